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
#include <QProcess>
#include <QTextStream>

namespace {

// The imaging program prints the image and says in its own words what went wrong; the entry
// ends as that print did, with those words on its standard error, so a failed print is never
// reported as done.
int PrintImage(const QString& file, const QString& printer, QTextStream& err)
{
    const QString program = platform::process::ResolveProgram(QStringLiteral("console.exe"));
    if (program.isEmpty()) {
        err << "rundll32: there is no imaging program (console) in the install folder\n";
        return 1;
    }
    QProcess imaging;
    imaging.setProgram(program);
    const QStringList arguments { QStringLiteral("/pt"), file, printer };
    imaging.setArguments(arguments);
    // The exact command line, so a path with blanks reaches it as one.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const auto [name, value] = platform::process::CommandLineVariable(arguments);
    environment.insert(name, value);
    imaging.setProcessEnvironment(environment);
    imaging.setStandardInputFile(QProcess::nullDevice());
    imaging.setStandardOutputFile(QProcess::nullDevice());
    imaging.start();
    if (!imaging.waitForStarted(-1)) {
        err << "rundll32: the imaging program cannot be started: " << imaging.errorString() << "\n";
        return 1;
    }
    imaging.waitForFinished(-1);
    const QByteArray said = imaging.readAllStandardError();
    err << QString::fromLocal8Bit(said);
    if (imaging.exitStatus() == QProcess::NormalExit && imaging.exitCode() == 0)
        return 0;
    if (said.trimmed().isEmpty())
        err << "rundll32: " << file << " was not printed: the imaging program "
            << (imaging.exitStatus() == QProcess::NormalExit
                       ? QStringLiteral("ended with %1").arg(imaging.exitCode())
                       : QStringLiteral("was ended by a signal"))
            << "\n";
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    platform::process::KeepStandardStreamsOpen();
    platform::process::QuietToolkitNotices();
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
        return PrintImage(arguments[1], arguments[2], err);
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
