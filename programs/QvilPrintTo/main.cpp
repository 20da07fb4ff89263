// The print helper of the "printto" associations: prints one document file onto a named
// printer. "QvilPrintTo <file> <printer>"; exit code 0 when every page was spooled.
#include "foundation/HiveReport.h"
#include "foundation/mLogger.h"
#include "outside/imaging/PrintFile.h"
#include "outside/imaging/Renderer.h"
#include "platform/core/WorldRoot.h"
#include "platform/log/Log.h"
#include "platform/process/StandardStreams.h"

#include <QCoreApplication>
#include <QTextStream>
#include <memory>

constexpr char kUsage[] = R"(usage: QvilPrintTo FILE PRINTER

Prints one document (PDF, a picture, text; office documents and web pages through LibreOffice
or Chromium where they are installed) onto the printer named, such as the fax printer
"QvilOffice". Ends with 0 when every page was spooled, 1 with the reason on standard error
when it could not be printed.
)";

int main(int argc, char** argv)
{
    platform::process::KeepStandardStreamsOpen();
    platform::process::QuietToolkitNotices();
    if (platform::process::AnswerHelp(argc, argv, kUsage))
        return 0;
    if (!platform::InitWorldRootForProgram())
        return 1;
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const bool usage = args.size() == 2 && !args[0].isEmpty() && !args[1].isEmpty();
    // A document that cannot be printed fails before the renderer and Qt's GUI are loaded;
    // drawing text needs Qt's fonts, so a printing run has a QApplication.
    const auto printable = usage ? imaging::PrintableLocation(args[0]) : QString();
    std::unique_ptr<QCoreApplication> app;
    if (usage && printable)
        app = imaging::MakeGuiApplicationFor(*printable, argc, argv);
    if (!app)
        app = std::make_unique<QCoreApplication>(argc, argv);
    hivereport::Install();
    if (!usage) {
        QTextStream(stderr) << "usage: QvilPrintTo <file> <printer>\n";
        mLogger::LogError(0, QStringLiteral("bad command line: ") + args.join(u' '),
            QStringLiteral("QvilPrintTo"));
        return 2;
    }
    // What helpers killed on the way (with the run they printed for) left of their work.
    imaging::RemoveEndedWorkFolders();
    const auto printed = printable ? imaging::PrintFile(args[0], args[1])
                                   : std::expected<int, QString>(std::unexpect, printable.error());
    if (!printed) {
        // One line, as in the log; the program that asked for the print reads the reason from
        // its note.
        QTextStream(stderr) << "QvilPrintTo: " << platform::log::EscapeControls(printed.error())
                            << "\n";
        mLogger::LogError(0, printed.error(), QStringLiteral("QvilPrintTo"));
        imaging::RecordPrintFailure(args[0], printed.error());
        return 1;
    }
    mLogger::LogInfo(QStringLiteral("QvilPrintTo"),
        QStringLiteral("%1 page(s) of %2 printed to %3").arg(*printed).arg(args[0], args[1]));
    return 0;
}
