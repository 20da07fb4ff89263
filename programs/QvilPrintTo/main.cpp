// The print helper of the "printto" associations: prints one document file onto a named
// printer. "QvilPrintTo <file> <printer>"; exit code 0 when every page was spooled.
#include "foundation/HiveReport.h"
#include "foundation/mLogger.h"
#include "outside/imaging/DocumentPrint.h"
#include "platform/core/WorldRoot.h"

#include <QApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    if (!platform::InitWorldRootForProgram())
        return 1;
    QApplication app(argc, argv);
    hivereport::Install();
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.size() != 2 || args[0].isEmpty() || args[1].isEmpty()) {
        QTextStream(stderr) << "usage: QvilPrintTo <file> <printer>\n";
        mLogger::LogError(0, QStringLiteral("bad command line: ") + args.join(u' '),
            QStringLiteral("QvilPrintTo"));
        return 2;
    }
    const auto printed = imaging::PrintFileToPrinter(args[0], args[1]);
    if (!printed) {
        QTextStream(stderr) << "QvilPrintTo: " << printed.error() << "\n";
        mLogger::LogError(0, printed.error(), QStringLiteral("QvilPrintTo"));
        return 1;
    }
    mLogger::LogInfo(QStringLiteral("QvilPrintTo"),
        QStringLiteral("%1 page(s) of %2 printed to %3").arg(*printed).arg(args[0], args[1]));
    return 0;
}
