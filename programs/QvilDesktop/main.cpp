// The desktop fax program: one window per user logon, behind the mutex
// "Korvane.QvilOffice.QvilDesktop"; it talks to the suite through the core object
// "QvilOffice.Init", loaded in process from QvilOffice.so. It takes no arguments.
#include "app_log/CAppLog.h"
#include "desktop/CLang.h"
#include "desktop/CQvilDesktopDlg.h"
#include "platform/core/WorldRoot.h"
#include "platform/forms/DialogScript.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/WindowedApplication.h"
#include "platform/kernel/NamedObjects.h"
#include "platform/process/StandardStreams.h"

#include <QEventLoop>
#include <optional>

constexpr char kUsage[] = R"(usage: QvilDesktop

The desktop fax window: a fax machine on the desktop, drawn from a skin. Type a number or pick
one from the address book, add documents and send; it reaches the suite through the main
program. One window a user: a second start ends with 0. Needs a display.
)";

namespace {

int InitInstance()
{
    AppLog().Init(QStringLiteral("QvilDesktop"), true);
    // The window is the program: one nobody could answer is refused before the first run is
    // counted, the language remembered or the tray started.
    if (!platform::forms::RefuseWindowNobodyCanAnswer(
            QStringLiteral("desktop fax window"), QStringLiteral("InitInstance"))
             .isEmpty())
        return 1;
    // Created in one step: opening first and creating after let two starts at one moment
    // both run. A second start ends silently; one that cannot tell says why.
    std::int32_t error = 0;
    auto mutex = platform::kernel::NamedMutex::Create(
        QStringLiteral("Korvane.QvilOffice.QvilDesktop"), true, &error);
    if (error == 183)
        return 0;
    if (mutex == nullptr) {
        const QString text = QStringLiteral("the desktop fax window cannot tell whether it runs "
                                            "already (error %1)")
                                 .arg(error);
        AppLog().Error(QStringLiteral("InitInstance"), text);
        platform::process::SayOnStandardError(text);
        return 1;
    }

    (void)desktop::DesktopLang().InitEx2(QStringLiteral("Software\\Korvane\\QvilOffice"),
        platform::InstallDir(), QStringLiteral("*.lng"), QStringLiteral("QvilDesktop"));

    desktop::CQvilDesktopDlg dialog;
    if (QString why; !dialog.CreateCoreObject(&why)) {
        AppLog().Error(QStringLiteral("InitInstance"),
            QStringLiteral("Critial error - cant create qviloffice object: ") + why);
        platform::process::SayOnStandardError(
            QStringLiteral("the desktop fax window cannot start: the suite's core object "
                           "cannot be made: ")
            + why);
        return 1;
    }
    dialog.OnInitDialog();
    QEventLoop loop;
    // The window's own close ends the program: this loop is no application exec, so the
    // application's last-window signal never comes.
    QObject::connect(
        &dialog, &desktop::CQvilDesktopDlg::Closed, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    dialog.show();
    loop.exec();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    platform::process::KeepStandardStreamsOpen();
    platform::process::QuietToolkitNotices();
    if (platform::process::AnswerHelp(argc, argv, kUsage))
        return 0;
    if (!platform::InitWorldRootForProgram())
        return 1;
    platform::forms::WindowedApplication app(argc, argv);
    // Unattended runs answer the pickers and boxes from a script.
    std::optional<platform::forms::DialogScript> script;
    if (qEnvironmentVariableIsSet("QVIL_DIALOG_SCRIPT")) {
        script.emplace(qEnvironmentVariable("QVIL_DIALOG_SCRIPT"));
        platform::forms::SetDialogService(&*script);
    }
    const int result = InitInstance();
    platform::forms::SetDialogService(nullptr);
    return result;
}
