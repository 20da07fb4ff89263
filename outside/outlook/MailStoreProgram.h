#pragma once

#include "outside/outlook/MailStore.h"

#include <QString>
#include <QStringList>

/// The mail store's own program, the running mail program of this system: it keeps the store
/// open, runs send-and-receive at the account's interval, and runs it at once when its hidden
/// window gets the text command "SendReceive" (WM_COPYDATA, dwData 0, the text and one NUL).
/// One runs per world root; a second start asks the running one to send and receive now (its
/// window's command) and ends. Started with kSendOnceArgument it only sends what waits in the
/// Outbox, once, and ends: that is how a mail the suite queues leaves without a running program.
namespace outlook {

inline const QString kMailStoreProgram = QStringLiteral("MailStore");
inline const QString kMailStoreWindowClass = QStringLiteral("Korvane.QvilOffice.MailStore");
inline const QString kMailStoreCaption = QStringLiteral("Korvane.QvilOffice.MailStore");
inline const QString kSendReceiveCommand = QStringLiteral("SendReceive");
inline const QString kSendOnceArgument = QStringLiteral("--send");
/// With kSendOnceArgument, followed by a message's entry id: the user asked for that message
/// (its window's Send Again), which goes now whatever its last try met. May be given more than
/// once.
inline const QString kSendAgainArgument = QStringLiteral("--again");

/// The program's main; the process's QCoreApplication must exist. 0 when it ran or the
/// running copy took the request; 1 when the store cannot be opened or the running copy could
/// not be asked (with a log line). With kSendOnceArgument: waits for any other sender of the
/// store to end its turn, sends what is due, and ends with 0 (1 when the store cannot be opened).
/// Every run, whatever asked for it, sends only what is due (MailStore::SendAndReceive): a
/// message refused for good goes only with kSendAgainArgument.
int RunMailStoreProgram(const QStringList& arguments = {});

/// Has the mail that is due in the store's Outbox sent now, as a running mail program's send
/// would, and the messages of askedFor (entry ids the user asked for) whatever their last try
/// met: starts the store program's one-shot send, which never sends a message twice beside any
/// other sender. Nothing is started when the account has no outgoing server (the mail waits
/// for one). False, with a log line, when the program cannot be started.
bool SendQueuedMail(const MailStore& store, const QStringList& askedFor = {});

} // namespace outlook
