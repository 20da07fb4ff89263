// The system's library-entry runner, for the one entry the suite starts: the printer-settings
// command ("rundll32 printui.dll,PrintUIEntry /Xs ..."). Shows no window: what goes wrong is
// written to the error output unless "/q" asks for quiet; the exit code is 0 or 1.
#include "platform/core/WorldRoot.h"
#include "platform/print/PrintUi.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    if (!platform::InitWorldRootForProgram())
        return 1;
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    QTextStream err(stderr);
    const QString entry = arguments.isEmpty() ? QString() : arguments.takeFirst();
    if (entry.compare(QLatin1StringView(platform::print::kPrintUiEntry), Qt::CaseInsensitive)
        != 0) {
        err << "rundll32: \"" << entry << "\" is not an entry this system offers; only "
            << platform::print::kPrintUiEntry << " is\n";
        return 1;
    }
    const platform::print::PrintUiResult result = platform::print::PrintUIEntry(arguments);
    if (result.error != 0 && !result.quiet)
        err << "rundll32: " << result.message << "\n";
    return result.error == 0 ? 0 : 1;
}
