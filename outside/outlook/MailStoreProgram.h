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
/// With kSendOnceArgument: messages the server refused for good go too (the user asked).
inline const QString kSendRefusedArgument = QStringLiteral("--refused");

/// The program's main; the process's QCoreApplication must exist. 0 when it ran or the
/// running copy took the request; 1 when the store cannot be opened or the running copy could
/// not be asked (with a log line). With kSendOnceArgument: waits for any other sender of the
/// store to end its turn, sends what waits, and ends with 0 (1 when the store cannot be opened).
/// A start and "SendReceive" are the user's asking: messages refused for good go again then;
/// the runs at the account's interval and the one-shot send leave them.
int RunMailStoreProgram(const QStringList& arguments = {});

/// Has the mail that waits in the store's Outbox sent now, as a running mail program's send
/// would: starts the store program's one-shot send, which never sends a message twice beside
/// any other sender. Nothing is started when the account has no outgoing server (the mail waits
/// for one). False, with a log line, when the program cannot be started.
bool SendQueuedMail(
    const MailStore& store, MailStore::RefusedMail refused = MailStore::RefusedMail::Leave);

} // namespace outlook
