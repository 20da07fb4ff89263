// "QvilSendTo <target.Shellmenu> <paths...>": the file manager's Send To. The desktop file the
// set-up writes runs it with the chosen files and folders.
#include "platform/core/WorldRoot.h"
#include "platform/shell/SendTo.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    if (!platform::InitWorldRootForProgram())
        return 1;
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: QvilSendTo <target.Shellmenu> <file or folder>...\n");
        return 2;
    }
    return platform::shell::SendTo(arguments.first(), arguments.mid(1)) == 0 ? 0 : 1;
}
