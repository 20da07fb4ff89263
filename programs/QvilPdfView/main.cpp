// The PDF viewer of the ".pdf" "printto" association: prints documents through the fax
// printer while its window follows the caption protocol the rendering pipeline watches.
#include "foundation/HiveReport.h"
#include "outside/imaging/PdfViewer.h"
#include "platform/core/WorldRoot.h"

#include <QApplication>

int main(int argc, char** argv)
{
    if (!platform::InitWorldRootForProgram())
        return 1;
    QApplication app(argc, argv);
    hivereport::Install();
    return imaging::RunPdfViewer(QCoreApplication::arguments().mid(1));
}
