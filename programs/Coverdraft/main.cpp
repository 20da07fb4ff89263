// Coverdraft, the cover page editor: a new page without an argument, else the page named; "/p"
// and "/pt" print the page named and end.
#include "cover_editor/CMainFrame.h"
#include "foundation/HiveReport.h"
#include "outside/telvox/telvox4d.h"
#include "platform/core/WorldRoot.h"
#include "platform/gdi/Gdi.h"

#include <QApplication>

int main(int argc, char** argv)
{
    if (!platform::InitWorldRootForProgram())
        return 1;
    QApplication app(argc, argv);
    hivereport::Install();
    QApplication::setApplicationName(QStringLiteral("Cover Page Editor"));
    platform::gdi::LoadFixedFonts();
    CMainFrame::SetEngineApps(
        { telvox::FaxRegisterApp, telvox::FaxSubscribe, telvox::FaxUnregisterApp });
    CMainFrame frame;
    switch (frame.ProcessCommandLine(QApplication::arguments().mid(1))) {
    case CMainFrame::CommandLineOutcome::Show:
        frame.show();
        return QApplication::exec();
    case CMainFrame::CommandLineOutcome::Printed:
        return 0;
    case CMainFrame::CommandLineOutcome::Failed:
        break;
    }
    return 1; // the reason was shown
}
