// The imaging program: renders the spool folder's pages into fax images, prints and shows
// fax images.
#include "outside/imaging/ImagingProgram.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    return imaging::RunImaging();
}
