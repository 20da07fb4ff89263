#pragma once

#include <QString>

/// The mail store's own program, the running mail program of this system: it keeps the store
/// open, runs send-and-receive at the account's interval, and runs it at once when its hidden
/// window gets the text command "SendReceive" (WM_COPYDATA, dwData 0, the text and one NUL).
/// One runs per world root; a second start asks the running one to send and receive now (its
/// window's command) and ends.
namespace outlook {

inline const QString kMailStoreProgram = QStringLiteral("MailStore");
inline const QString kMailStoreWindowClass = QStringLiteral("Korvane.QvilOffice.MailStore");
inline const QString kMailStoreCaption = QStringLiteral("Korvane.QvilOffice.MailStore");
inline const QString kSendReceiveCommand = QStringLiteral("SendReceive");

/// The program's main; the process's QCoreApplication must exist. 0 when it ran or the
/// running copy took the request; 1 when the store cannot be opened or the running copy could
/// not be asked (with a log line).
int RunMailStoreProgram();

} // namespace outlook
