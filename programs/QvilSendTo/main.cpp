// "QvilSendTo <target.Shellmenu> <paths...>": the file manager's Send To. The desktop file the
// set-up writes runs it with the chosen files and folders.
#include "platform/core/WorldRoot.h"
#include "platform/log/Log.h"
#include "platform/process/StandardStreams.h"
#include "platform/shell/SendTo.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    platform::process::KeepStandardStreamsOpen();
    if (!platform::InitWorldRootForProgram())
        return 1;
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: QvilSendTo <target.Shellmenu> <file or folder>...\n");
        return 2;
    }
    // A Send To that cannot be done says why to whoever started it, as the log does.
    QString failure;
    if (platform::shell::SendTo(arguments.first(), arguments.mid(1), &failure) == 0)
        return 0;
    std::fprintf(stderr, "QvilSendTo: %s\n", qPrintable(platform::log::EscapeControls(failure)));
    return 1;
}
