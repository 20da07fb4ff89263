// Coverdraft, the cover page editor: a new page without an argument, else the page named; "/p"
// and "/pt" print the page named and end.
#include "cover_editor/CMainFrame.h"
#include "foundation/HiveReport.h"
#include "outside/telvox/telvox4d.h"
#include "platform/core/WorldRoot.h"
#include "platform/forms/DialogScript.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/WindowedApplication.h"
#include "platform/gdi/Gdi.h"
#include "platform/process/StandardStreams.h"

#include <QApplication>
#include <optional>

constexpr char kUsage[] = R"(usage: Coverdraft [PAGE]
       Coverdraft /p PAGE
       Coverdraft /pt PAGE PRINTER DRIVER PORT

The cover page editor. Without PAGE it starts a new cover page; with it, it opens that page.
"/p" prints PAGE on the default printer and ends; "/pt" prints it on the printer named. "-"
may stand for "/".
)";

int main(int argc, char** argv)
{
    platform::process::KeepStandardStreamsOpen();
    platform::process::QuietToolkitNotices();
    if (platform::process::AnswerHelp(argc, argv, kUsage))
        return 0;
    if (!platform::InitWorldRootForProgram())
        return 1;
    platform::forms::WindowedApplication app(argc, argv);
    // The editor's window is the run, unless it only prints: one nobody could answer is refused
    // before a page is opened or a kept page taken up.
    if (CMainFrame::OpensWindow(QApplication::arguments().mid(1))
        && !platform::forms::RefuseWindowNobodyCanAnswer(
            QStringLiteral("window 'Cover Page Editor'"), QStringLiteral("Coverdraft"))
                .isEmpty())
        return 1;
    // An unattended run (a print with "/p") never waits for a click: its boxes take their
    // answers from the script, as the main program's do.
    std::optional<platform::forms::DialogScript> script;
    if (qEnvironmentVariableIsSet("QVIL_DIALOG_SCRIPT")) {
        script.emplace(qEnvironmentVariable("QVIL_DIALOG_SCRIPT"));
        platform::forms::SetDialogService(&*script);
    }
    hivereport::Install();
    QApplication::setApplicationName(QStringLiteral("Cover Page Editor"));
    platform::gdi::LoadFixedFonts();
    CMainFrame::SetEngineApps(
        { telvox::FaxRegisterApp, telvox::FaxSubscribe, telvox::FaxUnregisterApp });
    int result = 1; // on failure the reason was shown
    {
        CMainFrame frame;
        switch (frame.ProcessCommandLine(QApplication::arguments().mid(1))) {
        case CMainFrame::CommandLineOutcome::Show:
            frame.EndWithTheSession();
            frame.show();
            result = QApplication::exec();
            break;
        case CMainFrame::CommandLineOutcome::Printed:
            result = 0;
            break;
        case CMainFrame::CommandLineOutcome::Failed:
            break;
        }
    }
    platform::forms::SetDialogService(nullptr);
    return result;
}
