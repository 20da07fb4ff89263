#include "tray/mMain.h"

#include "foundation/CLang.h"
#include "foundation/CWinReg.h"
#include "foundation/mLogger.h"
#include "foundation/mMailFuncs.h"
#include "main_services/WmCopyDataCommand.h"
#include "main_services/mFaxCommon.h"
#include "platform/core/WinError.h"
#include "platform/core/WindowsVersion.h"
#include "platform/core/WorldRoot.h"
#include "platform/kernel/NamedObjects.h"
#include "platform/process/StandardStreams.h"
#include "service_library/Init.h"
#include "transports/mTelvox.h"
#include "tray/frmInvisible.h"
#include "tray/frmTelvox.h"
#include "tray/mForms.h"
#include "tray/mTelvoxUtils.h"

#include <QTimer>
#include <memory>

namespace mMain {

namespace {

const QString kMainProductKey = QStringLiteral("Software\\Korvane\\QvilOffice");
const QString kMainSource = QStringLiteral("mMain::Main");

// The program's state lives on the heap, not in objects of static storage: an exit() from
// inside the event loop would run their destructors after those of the platform's own statics
// that they use (the window table's endpoint, the receive side's hook). End() releases them in
// order; an exit() that ends the program elsewhere leaves them to the system.
struct TrayState {
    std::unique_ptr<platform::kernel::NamedMutex> mutex;
    std::unique_ptr<frmInvisible> invisible;
    platform::com::DispatchPtr init;
};
TrayState& g_state = *new TrayState;
std::unique_ptr<platform::kernel::NamedMutex>& g_oMutex = g_state.mutex;
std::unique_ptr<frmInvisible>& g_frmInvisible = g_state.invisible;
platform::com::DispatchPtr& g_oInit = g_state.init;

// Reads a first-run flag with the key opened for writing (created when missing).
std::int32_t ReadFirstRun(const QString& name)
{
    CWinReg reg;
    if (!reg.InitForAllAccess(CWinReg::HKEY_CURRENT_USER, kMainProductKey, true))
        return 0;
    return reg.GetLong(name, 0);
}

// The engine looks for the machine's modems on its own time; its end is not awaited.
void StartModemDetection()
{
    const platform::com::DispatchPtr& ctl = tray::frmTelvox::Instance().ctl();
    if (!ctl) {
        mLogger::LogError(0, QStringLiteral("the fax engine is not loaded"), kMainSource,
            QStringLiteral("modem detection"));
        return;
    }
    if (auto started = ctl->Call(40); !started)
        mLogger::LogError(started.error().code, started.error().description, kMainSource,
            QStringLiteral("modem detection"));
}

} // namespace

QString GetInstallDir()
{
    return platform::InstallDir();
}

QString GetProductVersion()
{
    CWinReg reg;
    QString version;
    if (reg.InitForRead(
            CWinReg::HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Korvane\\QvilOffice")))
        version = reg.GetString(QStringLiteral("Version"), QString());
    return version.isEmpty() ? QStringLiteral("1.00.0000") : version;
}

bool IsWinXPOrLater()
{
    static const bool answer = [] {
        const platform::WindowsVersion v = platform::GetWindowsVersion();
        return v.major > 5 || (v.major == 5 && v.minor > 0);
    }();
    return answer;
}

QString GetOSName()
{
    const platform::WindowsVersion v = platform::GetWindowsVersion();
    if (v.platformId == 1) {
        switch (v.minor) {
        case 0:
            return QStringLiteral("95");
        case 10:
            return QStringLiteral("98");
        case 90:
            return QStringLiteral("ME");
        default:
            return {};
        }
    }
    if (v.platformId == 2) {
        if (v.major == 3)
            return QStringLiteral("3.51");
        if (v.major == 4)
            return QStringLiteral("4.0");
        if (v.major == 5 && v.minor == 0)
            return QStringLiteral("2000");
        if (v.major == 5 && v.minor == 1)
            return QStringLiteral("WinXP/.NET Server");
        return {};
    }
    return QStringLiteral("Failed");
}

QString GetOutlookPath()
{
    const QString fallback = QStringLiteral("OUTLOOK.EXE");
    CWinReg reg;
    if (!reg.InitForRead(CWinReg::HKEY_CLASSES_ROOT, QStringLiteral("Outlook.Application\\CLSID")))
        return fallback;
    const QString clsid = reg.GetString(QString(), QString());
    if (clsid.isEmpty())
        return fallback;
    CWinReg server;
    if (!server.InitForRead(CWinReg::HKEY_CLASSES_ROOT, u"CLSID\\" + clsid + u"\\LocalServer32"))
        return fallback;
    QString path = server.GetString(QString(), QString()).trimmed();
    // A server path may be registered in quotes (it may hold blanks); callers quote it
    // themselves, so the program alone is handed on.
    if (path.startsWith(u'"')) {
        const qsizetype end = path.indexOf(u'"', 1);
        path = end < 0 ? path.mid(1) : path.mid(1, end - 1);
    }
    return path.isEmpty() ? fallback : path;
}

bool IsOutlookAbove8()
{
    // Read at each ask: the mail program set up while the tray runs is offered at once.
    return mMailFuncs::ReadOutlookVersion() > 8;
}

QString SetPropToStr(
    const QString& sPropStr, const QString& sName, const QString& sSeparator, const QString& sValue)
{
    const QString entry = sName + u'=';
    qsizetype at = sPropStr.indexOf(entry, 0, Qt::CaseInsensitive);
    const bool startsEntry = at == 0
        || (at > 0 && !sSeparator.isEmpty() && at >= sSeparator.size()
            && sPropStr.mid(at - sSeparator.size(), sSeparator.size())
                    .compare(sSeparator, Qt::CaseInsensitive)
                == 0);
    if (at >= 0 && !startsEntry) {
        at = sSeparator.isEmpty() ? -1
                                  : sPropStr.indexOf(sSeparator + entry, 0, Qt::CaseInsensitive);
        if (at >= 0)
            at += sSeparator.size();
    }
    if (at < 0)
        return sPropStr + (sPropStr.isEmpty() ? QString() : sSeparator) + entry + sValue;
    const qsizetype valueStart = at + entry.size();
    const qsizetype end = sPropStr.indexOf(u"\r\n"_qs, valueStart);
    return sPropStr.left(valueStart) + sValue + (end < 0 ? QString() : sPropStr.mid(end));
}

bool ExtactDatePropFromStr(
    const QString& sPropStr, const QString& sName, const QString& sSeparator, QDateTime& dValue)
{
    QString value;
    if (!mTelvox::ExtactPropFromStr(sPropStr, sName, sSeparator, value))
        return false;
    value = value.trimmed();
    if (value.isEmpty())
        return false;
    const qsizetype length = value.size();
    bool digits = length == 8 || length == 12 || length == 14;
    for (const QChar c : value)
        digits = digits && c >= u'0' && c <= u'9';
    if (!digits) {
        mLogger::LogError(13, QStringLiteral("Type mismatch"),
            QStringLiteral("mMain.ExtactDatePropFromStr"), value);
        return false;
    }
    auto number
        = [&value](qsizetype from, qsizetype count) { return value.mid(from, count).toInt(); };
    // Months and days beyond their range carry over, as the date rule of the platform does.
    const QDate date
        = QDate(number(0, 4), 1, 1).addMonths(number(4, 2) - 1).addDays(number(6, 2) - 1);
    qint64 seconds = 0;
    if (length >= 12)
        seconds = number(8, 2) * 3600LL + number(10, 2) * 60LL;
    if (length == 14)
        seconds += number(12, 2);
    if (length == 8)
        mLogger::LogAssert(
            false, QStringLiteral("mMain.ExtactDatePropFromStr"), QStringLiteral("640"));
    if (!date.isValid()) {
        mLogger::LogError(13, QStringLiteral("Type mismatch"),
            QStringLiteral("mMain.ExtactDatePropFromStr"), value);
        return false;
    }
    dValue = QDateTime(date, QTime(0, 0)).addSecs(seconds);
    return true;
}

QString SetDatePropToStr(const QString& sPropStr, const QString& sName, const QString& sSeparator,
    const QDateTime& dValue)
{
    return SetPropToStr(sPropStr, sName, sSeparator, dValue.toString(u"yyyyMMddHHmmss"_qs));
}

bool CreateInitObject()
{
    // Errors of either call are not reported: only having an object matters.
    if (auto running = platform::com::GetObject(qviloffice::kInitProgId); running && *running)
        g_oInit = *running;
    else if (auto made = platform::com::CreateObject(qviloffice::kInitProgId); made && *made)
        g_oInit = *made;
    return g_oInit != nullptr;
}

const platform::com::DispatchPtr& InitObject()
{
    return g_oInit;
}

bool CallInit(const QString& member, std::vector<platform::com::Variant> args,
    const QString& source, QString* failure)
{
    if (!g_oInit) {
        mLogger::LogError(0, QStringLiteral("Cant get/create qviloffice object"), source, member);
        if (failure)
            *failure = QStringLiteral("the suite's core object cannot be created");
        return false;
    }
    auto result = g_oInit->InvokeByName(member, platform::com::InvokeKind::Method, args);
    if (!result) {
        mLogger::LogError(result.error().code, result.error().description, source, member);
        if (failure)
            *failure = result.error().description;
        return false;
    }
    return true;
}

void InstallReceiveSide()
{
    // The service library's receive side runs inside this process for the whole session.
    CallInit(QStringLiteral("InitFaxHandlers"), {}, kMainSource);
}

void RemoveReceiveSide()
{
    // The object's end unloads the library's windows, and with them its receive handlers.
    g_oInit.reset();
}

frmInvisible* InvisibleForm()
{
    return g_frmInvisible.get();
}

Started Main(const QString& commandLine)
{
    mLogger::LogInfo(kMainSource, QStringLiteral("->"));
    // A start that cannot run says why, also to a script that started it.
    const auto failed = [](const QString& why) {
        mLogger::LogError(0, why, kMainSource);
        platform::process::SayOnStandardError(why);
        return Started::Failed;
    };
    std::int32_t error = 0;
    g_oMutex = platform::kernel::NamedMutex::Create(WmCopyDataCommand::kTrayMutex, true, &error);
    if (!g_oMutex || error != 0) {
        g_oMutex.reset();
        // Only a mutex that exists means another tray; one that cannot be made (a full disk)
        // means this one cannot run.
        if (error != platform::kErrorAlreadyExists)
            return failed(u"the tray program cannot start: its mutex cannot be made: "_qs
                + platform::kernel::CreateFailureText(error));
        mLogger::LogInfo(kMainSource, QStringLiteral("unloading - other instance detected\r\n"));
        // The running tray shows its icon again, in case it was hidden.
        mFaxCommon::NotifyFaxConsole(WmCopyDataCommand::kShowTrayIcon);
        return Started::Second;
    }
    if (!Lang().InitEx(QStringLiteral("Watchpost")))
        mLogger::LogWarning(
            kMainSource, QStringLiteral("no language file; the tray shows its keys"));

    // The mutex is held before the object is made: the class starts the tray when it is absent.
    if (!CreateInitObject()) {
        g_oMutex.reset();
        return failed(QStringLiteral("Cant get/create qviloffice object"));
    }
    // Each start-up step stands on its own: one that fails is logged and the others run.
    InstallReceiveSide();

    g_frmInvisible = std::make_unique<frmInvisible>();
    if (!g_frmInvisible->Load()) {
        g_frmInvisible.reset();
        RemoveReceiveSide();
        g_oMutex.reset();
        // Its load logged why.
        platform::process::SayOnStandardError(QStringLiteral(
            "the tray program cannot start: its hidden window cannot be registered"));
        return Started::Failed;
    }

    if (commandLine.compare(u"-showconsole", Qt::CaseInsensitive) == 0) {
        mForms::ShowConsole();
    } else if (commandLine.compare(u"-startup", Qt::CaseInsensitive) == 0) {
        if (ReadFirstRun(QStringLiteral("QvilDesktop.FirstRun")) != 0)
            mForms::StartDesktop();
    }

    if (ReadFirstRun(QStringLiteral("Watchpost.FirstRun")) != 0) {
        if (mTelvoxUtils::IsTelvoxApi())
            StartModemDetection();
        CWinReg reg;
        if (reg.InitForAllAccess(CWinReg::HKEY_CURRENT_USER, kMainProductKey, true))
            reg.SetLong(QStringLiteral("Watchpost.FirstRun"), 0);
    }
    return Started::Runs;
}

void End()
{
    if (g_frmInvisible)
        g_frmInvisible->Unload();
    g_frmInvisible.reset();
    RemoveReceiveSide();
    g_oMutex.reset();
}

} // namespace mMain
