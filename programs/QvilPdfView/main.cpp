// The PDF viewer of the ".pdf" "printto" association: prints documents through the fax
// printer while its window follows the caption protocol the rendering pipeline watches.
#include "outside/imaging/PdfViewer.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    return imaging::RunPdfViewer(QCoreApplication::arguments().mid(1));
}
