#pragma once

#include "platform/com/Com.h"
#include "platform/core/Types.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>

namespace platform {
class WorkFolder;
}
namespace imaging {
class PrintFailureRoom;
}

/// The argument record of a send through the fax-modem engine. Numbers and Names are indexed
/// from 1 (element 0 is empty).
struct TelvoxSendJob {
    QString Document;
    QString CoverFile;
    QStringList Numbers { QString() };
    QStringList Names { QString() };
    QString Prop12Text;
    QString Note;
    std::int32_t Priority = 1;
    QDateTime ScheduleTime;
    std::int32_t ScheduleType = 0;
    QString Subject;
    QString DocumentName; ///< what the user knows the fax by; "" when it has no document
    bool Fine = true;
    std::int32_t Retries = 0;
    std::int32_t RetryInterval = 0;
    QString Prop20Text;
    QString SenderName;
    QString SenderCompany;
    QString SenderVoice;
    QString SenderFax;
    QString TSID;
    std::int32_t Prop18Number = -1;
    std::int32_t Prop19Number = -1;
    bool CopyToOutbox = true;
    QString Printer;
    std::int32_t MaxPages = 0;
    QString PrintTiff;
};

/// Sending through the fax-modem engine and the engine's settings.
namespace mTelvox {

/// Submits one engine fax per recipient; true when every one was submitted. Failures are
/// logged under "mTelvox.SendTelvox"; faxes submitted before a failure stay queued.
bool SendTelvox(const TelvoxSendJob& job);
/// Why the last SendTelvox of this process failed at the engine (it could not be reached, it
/// refused the fax to a recipient, whom it names): what a run tells the user besides the log;
/// "" when the last one did not fail so.
QString SendTelvoxFailure();
/// A new copy of source in the outbox folder, made through the engine's ImportFiles; "" and
/// a log line when none was made, and then the engine's reason in *why when given.
QString SendTelvox_CopyToOutbox(
    const QString& source, const QString& prefix, const QString& extension, QString* why = nullptr);

QString GetTSID();
/// The setters of the suite's engine settings give false when the store refused the value.
bool SetTSID(const QString& tsid);
bool GetRetry();
bool SetRetry(bool on);
std::int32_t GetRetries();
bool SetRetries(std::int32_t retries);
std::int32_t GetRetryInterval();
bool SetRetryInterval(std::int32_t seconds);
std::int32_t GetManualReceiveDefaultPort();
void SetManualReceiveDefaultPort(std::int32_t port);
/// The engine's automatic reception; false and a log line when the engine cannot be asked.
bool GetAutoReceive();
/// The same, and the settings key's copy kept in step; why, when the engine cannot be asked.
std::expected<bool, QString> ReadAutoReceive();
/// Sets the engine's option and the settings key's copy; false when the engine refused (the
/// settings copy is then not written; *why says the engine's reason) or the copy could not be
/// written (the engine's option is then set back to what it was, and a line is logged).
bool SetAutoReceive(bool on, QString* why = nullptr);
QString GetReceiveID();
/// False when the engine cannot be asked or refused it; *why says why.
bool SetReceiveID(const QString& id, QString* why = nullptr);
/// An engine option's value; why not when the engine cannot be asked (the options dialog then
/// leaves the option alone).
std::expected<QString, QString> ReadOption(const QString& name);
QString GetReceivePath();
/// The outbox folder, created when missing; no trailing separator.
QString GetOutboxFolder();

// Received and sent engine faxes into disk files and mail items.

/// The parts of a "+"-joined file list; with existingOnly, trimmed and only files that exist.
QStringList SplitFileList(const QString& list, bool existingOnly);
/// True when the status is 0 and the cover or at least one listed document exists.
bool CanImportTelvoxFax_(std::int32_t status, const QString& cover, const QString& list);
/// False when the engine does not hold the fax; true when its properties cannot be read.
bool CanImportTelvoxFaxByID(std::int32_t id);
/// A date text ("MM-dd-yyyy" or the locale's) and the hours and minutes of a time text; an
/// invalid date, logged, when the date cannot be read.
QDateTime TelvoxStr2Date(const QString& dateText, const QString& timeText);
/// "TELVOX" and the whole 32-bit id, so ids above 32767 get keys too.
QString TelvoxFaxKey(std::int32_t id);
/// The value of a "name=" entry that starts the text or follows the separator, up to the next
/// CR LF; false when there is none.
bool ExtactPropFromStr(
    const QString& text, const QString& name, const QString& separator, QString& value);
/// The fax as one TIFF: its only document as it is (isTemp false), or a new file in folder
/// with the rendered cover page (current page 1) and every document. "" and a log line when a
/// part cannot be rendered or appended: a fax is never handed on with pages missing.
QString GetTelvoxFaxTif(const platform::com::DispatchPtr& fax, const QString& folder, bool& isTemp);
/// A work folder of this process to build a fax's TIFF in (GetTelvoxFaxTif), below the user's
/// temporary folder; removed with what it holds when it ends, and by RemoveLeftWorkFolders
/// once a process killed while it held one has ended.
std::unique_ptr<platform::WorkFolder> NewWorkFolder();
/// Removes the work folders that ended processes left, with the files GetTelvoxFaxTif writes;
/// a folder in use, or one holding anything else, stays. The folders removed.
QStringList RemoveLeftWorkFolders();
/// Copies the fax into the disk inbox or sent folder as "<id>.tif"; true only when that file
/// exists afterwards. Failures are logged under "mTelvox.ImportTelvoxFax2Disk".
bool ImportTelvoxFax2Disk(std::int32_t id);
/// Files the fax as a mail item (once per key), a received one forwarded by the rules when
/// forward is set; true when the item exists. Failures are logged.
bool ImportTelvoxFax2Outlook(
    std::int32_t id, const QString& ownName, const QString& ownNumber, bool forward);
/// Copies a fax image to a new file: true only when the target exists afterwards. An existing
/// target is never overwritten (and counts as done); a failure is logged under source and
/// leaves no partial file under the target's name.
bool CopyFaxNoOverwrite(const QString& from, const QString& to, const QString& source);
/// Rewrites each document of a received fax through the engine's ImportFiles; the repaired
/// copy replaces the original by a rename, so a failure keeps the original and gives false.
bool RepairTelvoxTiff(std::int32_t id);
/// The same for one file.
bool RepairTelvoxJrTiff(const QString& file);
/// A print helper started for one document: its process, and the document, for which a
/// helper that prints nothing leaves its reason (imaging::TakePrintFailure) in the room made
/// for it before the start, which a helper that printed takes away; or a helper that could not
/// be started (pid 0), and why.
struct StartedPrint {
    platform::ProcessId pid = 0;
    QString document;
    std::shared_ptr<imaging::PrintFailureRoom> room;
    QString failure;
};
/// Makes the room for the document's note and starts the imaging program's print of it
/// ("/pt"), at most maxPages pages (-1 all), without waiting. A program that cannot be started
/// is logged under source and gives pid 0 with the reason.
StartedPrint StartPrintHelper(
    const QString& document, const QString& printer, std::int32_t maxPages, const QString& source);
/// Why a started helper that has ended printed nothing (imaging::TakePrintFailure, taken);
/// one that left its room untouched (killed, say) is told so. "" when it printed.
QString TakeHelperFailure(const StartedPrint& started);
/// Starts the imaging program's print of each existing file of the fax on the printer, at
/// most maxPages pages each (-1 all), without waiting; the helpers started, and those that
/// could not be. Nothing for a fax without files; a warning for an empty printer name or a
/// limit of 0.
QList<StartedPrint> PrintTelvoxFax(std::int32_t id, const QString& printer, std::int32_t maxPages);

} // namespace mTelvox
