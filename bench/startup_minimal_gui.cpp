// The floor of bench/startup.sh for a program with windows: a Qt Widgets program that makes its
// application object and ends at once, linking the platform library as the main program does.
#include "platform/core/WorldRoot.h"

#include <QApplication>

int main(int argc, char** argv)
{
    if (!platform::InitWorldRootForProgram())
        return 1;
    QApplication app(argc, argv);
    return 0;
}
