// The system's library-entry runner, for the entries the suite starts: the printer-settings
// command ("rundll32 printui.dll,PrintUIEntry /Xs ...") and the image viewer's printing
// ("rundll32 shimgvw.dll,ImageView_PrintTo /pt <file> <printer>", the library named with or
// without its folder), which the install folder's imaging program carries out. Shows no
// window: what goes wrong is written to the error output unless "/q" asks for quiet; the exit
// code is 0 or 1.
#include "platform/core/WorldRoot.h"
#include "platform/print/PrintUi.h"
#include "platform/process/Process.h"
#include "platform/process/StandardStreams.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    platform::process::KeepStandardStreamsOpen();
    if (!platform::InitWorldRootForProgram())
        return 1;
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    QTextStream err(stderr);
    const QString entry = arguments.isEmpty() ? QString() : arguments.takeFirst();
    QString library = entry;
    library.replace(u'\\', u'/');
    library = library.section(u'/', -1);
    if (library.compare(QStringLiteral("shimgvw.dll,ImageView_PrintTo"), Qt::CaseInsensitive)
        == 0) {
        if (arguments.size() != 3
            || arguments[0].compare(QStringLiteral("/pt"), Qt::CaseInsensitive) != 0) {
            err << "rundll32: ImageView_PrintTo takes /pt <file> <printer>\n";
            return 1;
        }
        // The imaging program prints the image and says itself what went wrong; the entry
        // gives nothing back, as the viewer's does not.
        const QString command = QStringLiteral("console.exe /pt ")
            + platform::process::QuoteArgument(arguments[1]) + u' '
            + platform::process::QuoteArgument(arguments[2]);
        platform::ProcessId pid = 0;
        if (platform::process::StartCommandLine(command, {}, &pid) != 0) {
            err << "rundll32: the imaging program cannot be started\n";
            return 1;
        }
        platform::process::ProcessWatch watch(pid);
        return watch.Wait(-1) == platform::process::kWaitObject0 ? 0 : 1;
    }
    if (entry.compare(QLatin1StringView(platform::print::kPrintUiEntry), Qt::CaseInsensitive)
        != 0) {
        err << "rundll32: \"" << entry << "\" is not an entry this system offers; only "
            << platform::print::kPrintUiEntry << " and shimgvw.dll,ImageView_PrintTo are\n";
        return 1;
    }
    const platform::print::PrintUiResult result = platform::print::PrintUIEntry(arguments);
    if (result.error != 0 && !result.quiet)
        err << "rundll32: " << result.message << "\n";
    return result.error == 0 ? 0 : 1;
}
