#include "wizard_main/MainVerbs.h"

#include "foundation/CLibKorvane.h"
#include "foundation/mCommon.h"
#include "foundation/mLogger.h"
#include "main_services/mFaxCommon.h"
#include "main_services/mMisc.h"
#include "wizard_main/Init.h"
#include "wizard_main/mBugReport.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTimer>

namespace mMisc {

namespace {

const QString kMainVerbsSource = QStringLiteral("mMisc::Main");
const QString kFaxPrinter = QStringLiteral("QvilOutlook");

QString& HelpFile()
{
    static QString file;
    return file;
}

std::int32_t Checked(const LibKorvaneResult& result)
{
    if (!result)
        throw RunFailure(result.error().number, result.error().description);
    return *result;
}

// The program has one module; its process id stands for the module handle.
std::uint32_t ModuleHandle()
{
    return std::uint32_t(QCoreApplication::applicationPid());
}

// Waits while the program's windows and timers go on, as a pause of the program does.
void FirstRunPause(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

RunFailure::RunFailure(std::int32_t number, const QString& description)
    : std::runtime_error(description.toStdString())
    , m_number(number)
{
}

void InitSupportLibrary()
{
    const QString folder = QDir::currentPath();
    CLibKorvaneWrapper& library = CLibKorvaneWrapper::Instance();
    LibKorvaneInitRecord record;
    library.GetDefaultInitParams(record);
    record.onReport = callback_OnReport;
    record.onGetLangId = callback_OnGetLangID;
    record.onGetVersionInfo = callback_OnGetVersionInfo;
    const LibKorvaneResult result = library.InitEx(ModuleHandle(), record);
    // The library may change the current folder.
    QDir::setCurrent(folder);
    Checked(result);
    // There is no compiled help file: the support library shows the pages of the Help folder.
    HelpFile() = mCommon::GetInstallDir() + QStringLiteral("/Help/index.htm");
}

QString AppHelpFile()
{
    return HelpFile();
}

void FirstRun()
{
    // The engine may still be settling when the desktop program starts with the session: its
    // answer mode is read again after a second, and again once the printer is set up.
    const bool engine = mFaxCommon::GetDefaultPhoneFax() == mFaxCommon::kSendByTelvox;
    Init::AutoRecv_InitRegVal();
    if (engine) {
        FirstRunPause(1000);
        Init::AutoRecv_InitRegVal();
    }
    StartFaxPrinterSettingsCommand(kFaxPrinter);
    SetPrinterWMI(kFaxPrinter, QStringLiteral("NT EMF 1.008"), QStringLiteral("derazoz"));
    if (engine) {
        Init::AutoRecv_InitRegVal();
        FirstRunPause(1000);
        Init::AutoRecv_InitRegVal();
    }
}

void ShowHelp(const QString& topic)
{
    Checked(CLibKorvaneWrapper::Instance().ShowContextHelp(topic));
}

void ReportProblem()
{
    // The library told the user in its box why there is no report; the run fails with it too.
    if (Checked(CLibKorvaneWrapper::Instance().ReportProblem()) != 0)
        RunFailed(QStringLiteral("the problem report could not be made"));
}

} // namespace mMisc
