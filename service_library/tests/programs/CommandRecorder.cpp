// Stands in for the main program in the tests of the service library's class: appends the
// command line it was given and its working folder, tab-separated, to
// <root>/recorder/commands.txt, and ends.
#include "platform/core/WorldRoot.h"
#include "platform/process/Process.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString folder = platform::WorldRoot() + u"/recorder";
    QDir().mkpath(folder);
    QFile file(folder + u"/commands.txt");
    if (!file.open(QIODevice::Append))
        return 1;
    // One write, so lines of programs started together never mix.
    file.write(
        (platform::process::CommandLineTail() + u'\t' + QDir::current().canonicalPath() + u'\n')
            .toUtf8());
    return 0;
}
