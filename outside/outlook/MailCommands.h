#pragma once

#include "platform/com/Com.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <expected>
#include <functional>
#include <vector>

class QWidget;

/// The mail program's commands on mails, one way for every window that offers them: a mail's
/// own window acts on its mail, an explorer on the mails selected in its list.
namespace outlook {

class MailStore;

/// A field of a mail's head as its window shows it: the control's name, its caption, its text.
struct MailHeadField {
    QString control; ///< "txtFrom", "txtTo", "txtSubject", "txtReceived", "txtSent", "txtStatus"
    QString caption; ///< "From:", "To:", "Subject:", "Received:", "Sent:" or "Status:"
    QString value;
};

/// The head of a mail received or sent, in the order its window shows it: From (the sender,
/// else whom it was sent for; for a mail of the Outbox without either, the store's account it
/// goes out from), To, Subject, and Received, or Sent for a mail of the Sent Items or Drafts (in
/// the user's locale; empty without a time), or for a mail of the Outbox, which was not sent,
/// its Status (OutboxStatus as its window says it; "waiting to be sent" while nothing went
/// wrong). Empty values for an object that is not a mail.
std::vector<MailHeadField> MailHead(const platform::com::DispatchPtr& mail);

/// The mail's text; a mail that carries only its HTML part gives that part's text.
QString MailText(const platform::com::DispatchPtr& mail);

/// A new mail of the store's Drafts, not yet shown; why not in a sentence's end.
std::expected<platform::com::DispatchPtr, QString> NewMail(
    const platform::com::DispatchPtr& application);

/// The mail's forward, kept in Drafts: "FW: " and its subject, its text below a head that says
/// whose it was, its attachments, and no HTML part (which would go out in place of what the user
/// writes). Why not in a sentence's end; nothing is kept then.
std::expected<platform::com::DispatchPtr, QString> ForwardMail(
    const platform::com::DispatchPtr& mail);

/// Prints the mail on the default printer as one job (subject, head, attachments' names, text);
/// why not in a sentence's end ("there is no default printer.").
std::expected<void, QString> PrintMailItem(const platform::com::DispatchPtr& mail);

/// Deletes mails as Delete does: a mail outside Deleted Items moves there; the mails in it are
/// deleted for good, and only when confirm, asked once with the question, says yes. False when
/// the user said no (nothing was deleted); why not in a sentence's end, after the mails done
/// before the failure.
std::expected<bool, QString> DeleteMails(MailStore& store, const QStringList& entryIds,
    const std::function<bool(const QString& question)>& confirm);

/// A message box over the window (the store's refusals it tells, an OK box, are logged too);
/// the button the user pressed.
int AskOver(QWidget* window, const QString& text, std::uint32_t buttons);

/// Whether a window of the mail program shows a message box now.
bool MailWindowAsks();

} // namespace outlook
