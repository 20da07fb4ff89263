#pragma once

#include "platform/core/Types.h"
#include "platform/windows/WindowTable.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

/// The text commands that the suite's programs send to each other's hidden windows: one
/// WM_COPYDATA with dwData 0 whose data is the command in the ANSI code page and one NUL,
/// counted in cbData. A command is its name, then its parameters, each after a ",". Names are
/// matched without regard to case. Senders and receivers both use this header.
///
/// The protocol has no escape, so a parameter that holds a "," arrives cut in two
/// ("SetRecipientName,Smith, John"). Every receiver therefore splits with SplitCommand, which
/// gives a command whose last parameter is free text (a name, a path, an account) its surplus
/// fields back, joined with ",". Never split a command with a plain split on ",".
namespace WmCopyDataCommand {

// The receivers' hidden windows and the tray's program and mutex.
inline const QString kFormWindowClass = QStringLiteral("ThunderRT6FormDC");
inline const QString kTrayCaption = QStringLiteral("Korvane.QvilOffice.TrayInvisibleForm");
inline const QString kDesktopWindowClass = QStringLiteral("Korvane.QvilDesktop.Exe");
inline const QString kDesktopCaption = QStringLiteral("Korvane.QvilDesktop.Exe");
inline const QString kOutlookAddinCaption = QStringLiteral("Korvane.QvilOffice.OlAddinWindow");
inline const QString kTrayMutex = QStringLiteral("Korvane.Watchpost.exe");
inline const QString kTrayProgram = QStringLiteral("Watchpost.exe");

// The tray's commands.
inline const QString kShowConsole = QStringLiteral("ShowConsole");
inline const QString kInterfaxAccountsChanged = QStringLiteral("InterfaxAccountsChanged");
inline const QString kNewPhoneFaxesDetected = QStringLiteral("NewPhoneFaxesDetected");
inline const QString kNewInterfaxFaxesDetected = QStringLiteral("NewInterfaxFaxesDetected");
inline const QString kReloadOutbox = QStringLiteral("ReloadOutbox");
inline const QString kShowNewFaxes = QStringLiteral("ShowNewFaxes");
inline const QString kOnFaxReceived = QStringLiteral("OnFaxReceived");
inline const QString kOnDerOroualReceived = QStringLiteral("OnDerOroualReceived");
/// Several faxes received while no host heard them, caught up at once: "OnFaxesReceived,<count>".
inline const QString kOnFaxesReceived = QStringLiteral("OnFaxesReceived");
inline const QString kOnFaxReceivedFailed = QStringLiteral("OnFaxReceivedFailed");
inline const QString kOnDerOroualReceivedFailed = QStringLiteral("OnDerOroualReceivedFailed");
inline const QString kOnFaxPending = QStringLiteral("OnFaxPending");
inline const QString kOnFaxSending = QStringLiteral("OnFaxSending");
inline const QString kOnFaxSent = QStringLiteral("OnFaxSent");
inline const QString kOnFaxSentFailed = QStringLiteral("OnFaxSentFailed");
/// Several faxes that failed for good while no tray was told, told at once:
/// "OnFaxesSentFailed,<count>,<id>,<id>..." (the ids, so that the tray records them as told
/// once it showed them; without ids only the count is shown).
inline const QString kOnFaxesSentFailed = QStringLiteral("OnFaxesSentFailed");
/// A received fax that automatic printing did not print: "OnFaxNotPrinted,<printer>" for a
/// printer that is not set up any more, "OnFaxNotPrinted,<printer>\n<reason>" for a print that
/// failed; the printer and the reason are free text, one line each, the last field.
inline const QString kOnFaxNotPrinted = QStringLiteral("OnFaxNotPrinted");
inline const QString kShowTrayIcon = QStringLiteral("ShowTrayIcon");
inline const QString kLoginInterfaxAccount = QStringLiteral("LoginInterfaxAccount");
inline const QString kStopTelvox = QStringLiteral("StopTelvox");
/// A print job another program printed is held back, from the print watcher:
/// "PrintJobHeld,<seconds until it is offered again; 0: when the tray starts again; -1: once the
/// run of the main program the reason names is over>,<title>\n<reason>". The title and the
/// reason are free text, one line each, the last field.
inline const QString kPrintJobHeld = QStringLiteral("PrintJobHeld");
/// A print job's pages cannot be written, from the spool copier:
/// "PrintJobNotTaken,<title>\n<reason>", both free text, one line each.
inline const QString kPrintJobNotTaken = QStringLiteral("PrintJobNotTaken");
// The desktop program's commands (it also takes OnFaxReceived and OnDerOroualReceived).
inline const QString kAddScan = QStringLiteral("AddScan");
inline const QString kSetRecipientNumber = QStringLiteral("SetRecipientNumber");
inline const QString kSetRecipientName = QStringLiteral("SetRecipientName");
inline const QString kOnShowReceivedFax = QStringLiteral("OnShowReceivedFax");
inline const QString kClosePleaseWait = QStringLiteral("ClosePleaseWait");
// The Outlook add-in's command.
inline const QString kSendReceive = QStringLiteral("SendReceive");

/// The longest command accepted, in bytes with its NUL; longer ones are refused by senders
/// and receivers alike.
constexpr int kMaxCommandBytes = 8192;

/// The data of one command: the text in the ANSI code page and one NUL. Empty when the text
/// holds a NUL or is too long.
QByteArray EncodeCommand(const QString& text);

/// The text of a received command, or nothing with a reason in *why: dwData not 0, no data,
/// no terminating NUL, a NUL inside, more than kMaxCommandBytes.
std::optional<QString> DecodeCommand(
    std::uint32_t dwData, const QByteArray& data, QString* why = nullptr);

/// The command's name and parameters. A command whose last parameter is free text (see
/// FreeTextFieldCount) gets its surplus fields rejoined with ",".
QStringList SplitCommand(const QString& text);

/// How many fields (name included) a command has when its last one is free text; 0 for a
/// command without free text, which is split at every ",". "ReloadOutbox" has three
/// ("ReloadOutbox,Interfax,<user>").
int FreeTextFieldCount(const QString& name);

/// For receivers: decodes and splits a received command; a refused one is logged as a warning
/// under source and gives nothing.
std::optional<QStringList> ReceiveCommand(
    std::uint32_t dwData, const QByteArray& data, const QString& source);

/// Sends one command to a window and waits until the receiver handled it, at most timeoutMs.
/// 0, or the window layer's error (1400 the window is gone, 1460 no answer in time, 87 too
/// long). A receiver that did not answer in time still gets the command.
std::int32_t SendCommand(platform::Hwnd window, const QString& text,
    int timeoutMs = platform::windows::kDefaultSendTimeoutMs);

/// The running tray's hidden window (kFormWindowClass, kTrayCaption); 0 when no tray runs.
platform::Hwnd FindTray();

} // namespace WmCopyDataCommand
