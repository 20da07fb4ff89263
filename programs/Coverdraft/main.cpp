// Coverdraft, the cover page editor: a new page without an argument, else the page named.
#include "cover_editor/CMainFrame.h"
#include "foundation/HiveReport.h"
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
    CMainFrame frame;
    const QStringList arguments = QApplication::arguments().mid(1);
    if (arguments.isEmpty()) {
        frame.NewPage();
    } else if (!frame.OpenPage(arguments.constFirst())) {
        return 1; // the reason was shown
    }
    frame.show();
    return QApplication::exec();
}
