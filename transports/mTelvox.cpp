#include "transports/mTelvox.h"

#include "foundation/CLang.h"
#include "foundation/CWinReg.h"
#include "foundation/SpoolJobs.h"
#include "foundation/mCommon.h"
#include "foundation/mCreateProcess.h"
#include "foundation/mFileUtils.h"
#include "foundation/mLogger.h"
#include "main_services/mFaxCommon.h"
#include "main_services/mMisc.h"
#include "platform/forms/Dialogs.h"
#include "transports/frmTelvox.h"
#include "transports/mFaxWizard.h"

#include <QFileInfo>
#include <optional>

namespace mTelvox {
namespace {

using platform::com::Variant;

// The engine's words of the last failed send, for the run's message.
QString& LastSendFailure()
{
    static auto* text = new QString;
    return *text;
}

const QString kProductKey = QStringLiteral("Software\\Korvane\\QvilOffice");
const QString kTelvoxKey = QStringLiteral("Software\\Korvane\\QvilOffice\\Telvox");
const QString kNoControl = QStringLiteral("the fax engine control is not available");
constexpr std::uint32_t kMbSetForeground = 0x10000;

/// A failure that ends a procedure through its error handler.
struct Failure {
    std::int32_t number = 13;
    QString description;
};

std::optional<Failure> FromCom(const std::expected<Variant, platform::com::ComError>& r)
{
    if (r)
        return std::nullopt;
    return Failure { r.error().code, r.error().description };
}

platform::com::DispatchPtr Control()
{
    return frmTelvox::Instance().ctl();
}

std::optional<Failure> Put(platform::com::DispatchPtr& ctl, platform::com::DispId id, Variant value)
{
    return FromCom(ctl->Put(id, std::move(value)));
}

/// A user-data value stays one entry: a CR or LF inside it would start a forged entry of its
/// own, so line breaks become blanks.
QString BagValue(QString value)
{
    value.replace(QLatin1Char('\r'), QLatin1Char(' '));
    value.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return value;
}

QString UserData(const TelvoxSendJob& job, const QString& broadcastKey, bool broadcast)
{
    const QString crlf = QStringLiteral("\r\n");
    QString text = QStringLiteral(".UserVoiceNumber=") + BagValue(job.SenderVoice) + crlf
        + QStringLiteral(".UserFaxNumber=") + BagValue(job.SenderFax);
    if (broadcast)
        text += crlf + QStringLiteral(".BroadcastingID=") + broadcastKey;
    // The tray names a fax that was not sent by it: every fax sent at once has the same subject.
    if (!job.DocumentName.isEmpty())
        text += crlf + QStringLiteral(".DocumentName=") + BagValue(job.DocumentName);
    text += crlf + QStringLiteral(".SubmissionTime=")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss"));
    return text;
}

QString DialString(const QString& number)
{
    QString dial = mFaxCommon::PlusToCallPrefix(number);
    dial.replace(QLatin1Char('p'), QLatin1Char(','));
    dial.replace(QLatin1Char('P'), QLatin1Char(','));
    return dial;
}

std::optional<Failure> SubmitOne(platform::com::DispatchPtr& ctl, const TelvoxSendJob& job, int i,
    const QDateTime& start, const QString& broadcastKey, const QString& prefix, bool* copyFailed,
    QString* copyFailure)
{
    QString document;
    if (!job.CopyToOutbox) {
        document = job.Document;
    } else if (!job.Document.isEmpty()) {
        document
            = SendTelvox_CopyToOutbox(job.Document, prefix, QStringLiteral("tif"), copyFailure);
        if (document.isEmpty()) {
            *copyFailed = true;
            return std::nullopt;
        }
    }
    std::optional<Failure> f;
    auto step = [&](platform::com::DispId id, Variant v) {
        if (!f)
            f = Put(ctl, id, std::move(v));
    };
    step(3, document);
    step(21, job.CoverFile);
    step(7, std::int16_t(job.Fine ? 1 : 0));
    step(8, job.Retries);
    step(9, job.RetryInterval);
    QDateTime when;
    if (job.ScheduleType == 0)
        when = start;
    else if (job.ScheduleType == 1)
        when = job.ScheduleTime;
    else
        return Failure { 13, QStringLiteral("assert79") };
    step(2, when.toString(QStringLiteral("MM-dd-yyyy")));
    step(11, when.toString(QStringLiteral("HH:mm")));
    static const std::int16_t kPriorities[] = { 0, 50, 99 };
    if (f)
        return f;
    if (job.Priority < 0 || job.Priority > 2)
        return Failure { 13, QStringLiteral("assert89") };
    step(17, kPriorities[job.Priority]);
    step(20, job.Prop20Text);
    step(10, job.Subject);
    step(1, job.Note);
    step(25, job.SenderName);
    step(23, job.SenderCompany);
    step(26, job.SenderVoice);
    step(24, job.SenderFax);
    // A names list shorter than the numbers list leaves the missing names empty.
    step(6, i < job.Names.size() ? job.Names.at(i) : QString());
    step(5, DialString(job.Numbers.at(i)));
    step(12, job.Prop12Text);
    if (job.Prop18Number != -1)
        step(18, job.Prop18Number);
    if (job.Prop19Number != -1)
        step(19, job.Prop19Number);
    step(22, job.TSID);
    step(13, UserData(job, broadcastKey, job.Numbers.size() - 1 > 1));
    if (f)
        return f;
    // A print job the fax is made of keeps which document the engine is given: should this
    // run end before it hears the engine's answer, the engine can still be asked.
    const QString handOver = SpoolJobs::HandOverStarts(SpoolJobs::kEngine, document, { i });
    f = FromCom(ctl->Call(42));
    mMisc::SendStepReached("Submitted");
    // A call that failed may still have reached the engine: its outcome stays open, and the
    // engine is asked if it matters.
    if (!f)
        SpoolJobs::HandOverEnds(handOver, SpoolJobs::HandOver::Accepted);
    return f;
}

std::int32_t ReadLong(const QString& name, std::int32_t fallback)
{
    CWinReg key;
    if (!key.InitForRead(CWinReg::HKEY_CURRENT_USER, kTelvoxKey))
        return fallback;
    const std::int32_t value = key.GetLong(name, fallback);
    key.CloseKey();
    return value;
}

bool WriteLong(const QString& name, std::int32_t value)
{
    CWinReg key;
    if (!key.InitForWrite(CWinReg::HKEY_CURRENT_USER, kTelvoxKey, true))
        return false;
    const bool stored = key.SetLong(name, value);
    key.CloseKey();
    return stored;
}

std::expected<QString, QString> Option(const QString& name)
{
    auto ctl = Control();
    if (!ctl)
        return std::unexpected(kNoControl);
    if (auto named = ctl->Put(16, name); !named)
        return std::unexpected(named.error().description);
    auto value = ctl->Get(39);
    if (!value)
        return std::unexpected(value.error().description);
    return value->ToText().value_or(QString());
}

bool SetOption(const QString& name, const QString& value, QString* why = nullptr)
{
    auto ctl = Control();
    std::expected<Variant, platform::com::ComError> set
        = ctl ? ctl->Put(16, name) : std::unexpected(platform::com::ComError { 0, kNoControl });
    if (set)
        set = ctl->Put(39, value);
    if (!set && why)
        *why = set.error().description;
    return set.has_value();
}

// The settings key's copy of the engine's automatic reception, written when it differs; false
// when it cannot be.
bool CopyAutoReceive(bool on)
{
    CWinReg key;
    if (!key.InitForWrite(CWinReg::HKEY_CURRENT_USER, kProductKey, true))
        return false;
    const QString wanted = on ? QStringLiteral("1") : QStringLiteral("0");
    const bool copied = key.GetString(QStringLiteral("AutoReceive"), QString()) == wanted
        || key.SetString(QStringLiteral("AutoReceive"), wanted);
    key.CloseKey();
    return copied;
}

} // namespace

bool SendTelvox(const TelvoxSendJob& job)
{
    const QString source = QStringLiteral("mTelvox.SendTelvox");
    const QDateTime start = QDateTime::currentDateTime();
    const QString broadcastKey = mMisc::NewUniqueKey();
    const QString prefix = QStringLiteral("Fax") + start.toString(QStringLiteral("yyyyMMddHHmm"));
    LastSendFailure().clear();
    auto ctl = Control();
    if (!ctl) {
        LastSendFailure() = kNoControl;
        mLogger::LogError(13, QStringLiteral("The fax engine control is not available"), source);
        return false;
    }
    auto devices = ctl->Get(30);
    if (!devices) {
        mLogger::LogError(devices.error().code, devices.error().description, source);
        LastSendFailure() = devices.error().description;
        return false;
    }
    if (devices->ToInt16().value_or(0) < 1) {
        platform::forms::MessageBoxRequest box;
        box.prompt = Lang().Item(QStringLiteral("LID_TELVOX_NO_MODEMS"));
        box.style = platform::forms::kMbYesNo | kMbSetForeground;
        if (platform::forms::Dialogs().MessageBox(box) == platform::forms::kIdYes)
            frmTelvox::Instance().AutoDetect();
    }
    if (job.Document.isEmpty() && job.CoverFile.isEmpty()) {
        mLogger::LogError(13, QStringLiteral("assert57"), source);
        return false;
    }
    if (job.Numbers.size() - 1 < 1) {
        mLogger::LogError(13, QStringLiteral("assert60"), source);
        return false;
    }
    for (int i = 1; i < job.Numbers.size(); ++i) {
        bool copyFailed = false;
        QString copyFailure;
        // The reason names the recipient: the faxes of those before stay queued.
        const QString name = job.Names.value(i);
        const QString recipient = name.isEmpty()
            ? job.Numbers.at(i)
            : QStringLiteral("%1 (%2)").arg(name, job.Numbers.at(i));
        if (auto f
            = SubmitOne(ctl, job, i, start, broadcastKey, prefix, &copyFailed, &copyFailure)) {
            mLogger::LogError(f->number, f->description, source);
            LastSendFailure() = QStringLiteral("the fax engine failed at the fax to %1: %2")
                                    .arg(recipient, f->description);
            return false;
        }
        if (copyFailed) {
            LastSendFailure()
                = QStringLiteral("the fax to %1 could not be copied into the fax engine's outbox")
                      .arg(recipient)
                + (copyFailure.isEmpty() ? QString() : u": " + copyFailure);
            return false;
        }
    }
    if (!job.Printer.isEmpty())
        mFaxWizard::PrintAfterSending(job.PrintTiff, job.Printer, job.MaxPages);
    return true;
}

QString SendTelvoxFailure()
{
    return LastSendFailure();
}

QString SendTelvox_CopyToOutbox(
    const QString& source, const QString& prefix, const QString& extension, QString* why)
{
    const QString folder = GetOutboxFolder();
    QString candidate;
    for (int n = 0;; ++n) {
        candidate = folder + QLatin1Char('/') + prefix + QString::number(n) + QLatin1Char('.')
            + extension;
        if (!QFileInfo::exists(candidate))
            break;
    }
    auto ctl = Control();
    QString failure;
    if (ctl) {
        // The engine's reason (a full disk, a folder that may not be written) is the user's.
        if (auto imported = ctl->Call(44, { candidate, source, std::int32_t { 0 } }); !imported)
            failure = imported.error().description;
    } else {
        failure = kNoControl;
    }
    if (QFileInfo::exists(candidate))
        return candidate;
    mLogger::LogError(0,
        QStringLiteral("Telvox.ImportFiles error")
            + (failure.isEmpty() ? QString() : u": " + failure),
        QStringLiteral("mTelvox.SendTelvox_CopyToOutbox"));
    if (why)
        *why = failure;
    return QString();
}

QString GetTSID()
{
    CWinReg key;
    if (!key.InitForRead(CWinReg::HKEY_CURRENT_USER, kTelvoxKey))
        return QStringLiteral("fax");
    const QString value = key.GetString(QStringLiteral("TSID"), QStringLiteral("fax"));
    key.CloseKey();
    return value;
}

bool SetTSID(const QString& tsid)
{
    CWinReg key;
    if (!key.InitForWrite(CWinReg::HKEY_CURRENT_USER, kTelvoxKey, true))
        return false;
    const bool stored = key.SetString(QStringLiteral("TSID"), tsid);
    key.CloseKey();
    return stored;
}

bool GetRetry()
{
    return ReadLong(QStringLiteral("Retry"), -1) != 0;
}
bool SetRetry(bool on)
{
    return WriteLong(QStringLiteral("Retry"), on ? -1 : 0);
}
std::int32_t GetRetries()
{
    return ReadLong(QStringLiteral("Retries"), 2);
}
bool SetRetries(std::int32_t retries)
{
    return WriteLong(QStringLiteral("Retries"), retries);
}
std::int32_t GetRetryInterval()
{
    return ReadLong(QStringLiteral("RetryInterval"), 300);
}
bool SetRetryInterval(std::int32_t seconds)
{
    return WriteLong(QStringLiteral("RetryInterval"), seconds);
}
std::int32_t GetManualReceiveDefaultPort()
{
    return ReadLong(QStringLiteral("ManualReceiveDefaultPort"), -1);
}
void SetManualReceiveDefaultPort(std::int32_t port)
{
    WriteLong(QStringLiteral("ManualReceiveDefaultPort"), port);
}

bool GetAutoReceive()
{
    const auto on = ReadAutoReceive();
    if (!on) {
        mLogger::LogError(13, on.error(), QStringLiteral("TelvoxServer_AutoReceive"));
        return false;
    }
    return *on;
}

std::expected<bool, QString> ReadAutoReceive()
{
    const auto option = Option(QStringLiteral("AutoReceive"));
    if (!option)
        return std::unexpected(option.error());
    const bool on = option->compare(QStringLiteral("ON"), Qt::CaseInsensitive) == 0;
    mLogger::LogInfo(QStringLiteral("TelvoxServer_AutoReceive"),
        QStringLiteral("Option=") + *option + QStringLiteral("; AutoReceive=")
            + (on ? QStringLiteral("1") : QStringLiteral("0")));
    (void)CopyAutoReceive(on);
    return on;
}

bool SetAutoReceive(bool on, QString* why)
{
    const QString name = QStringLiteral("AutoReceive");
    const auto before = Option(name);
    if (!SetOption(name, on ? QStringLiteral("ON") : QStringLiteral("OFF"), why))
        return false;
    // The desktop shows the copy: a copy left stale is a setting not stored, so the engine
    // goes back to what the copy still says and nobody shows a choice the others do not hold.
    if (CopyAutoReceive(on))
        return true;
    const QString previous = before.value_or(on ? QStringLiteral("OFF") : QStringLiteral("ON"));
    const bool restored = SetOption(name, previous);
    mLogger::LogError(0,
        QStringLiteral("the settings copy of automatic reception cannot be written; the engine's "
                       "option is set back to ")
            + previous + (restored ? QString() : QStringLiteral(", which the engine refused")),
        QStringLiteral("TelvoxServer_AutoReceive"));
    return false;
}

QString GetReceiveID()
{
    return Option(QStringLiteral("ReceiveID")).value_or(QString());
}
bool SetReceiveID(const QString& id, QString* why)
{
    return SetOption(QStringLiteral("ReceiveID"), id, why);
}
std::expected<QString, QString> ReadOption(const QString& name)
{
    return Option(name);
}

QString GetReceivePath()
{
    return Option(QStringLiteral("ReceivePath")).value_or(QString());
}

QString GetOutboxFolder()
{
    const QString folder
        = mLogger::GetCommonAppDataFolder() + QStringLiteral("/Korvane/QvilOffice/Outbox");
    if (!mFileUtils::DirExists(folder))
        mFileUtils::MkDirRecursive(folder);
    return folder;
}

} // namespace mTelvox
