// The print watcher: hidden for the whole session, starts the new-fax wizard for each job the
// spool copier reports.
#include "entry/Jobcatch.h"
#include "foundation/HiveReport.h"
#include "platform/core/WorldRoot.h"
#include "platform/process/Process.h"
#include "platform/process/StandardStreams.h"

#include <QCoreApplication>

constexpr char kUsage[] = R"(usage: Jobcatch

The print watcher: runs hidden for the session (the tray starts it) and opens the fax wizard
for each job printed to the fax printer.
)";

int main(int argc, char** argv)
{
    platform::process::KeepStandardStreamsOpen();
    platform::process::QuietToolkitNotices();
    if (platform::process::AnswerHelp(argc, argv, kUsage))
        return 0;
    if (!platform::InitWorldRootForProgram())
        return 1;
    // It runs for the session: it keeps no folder busy, the install folder least of all.
    platform::process::WorkInSessionFolder();
    QCoreApplication app(argc, argv);
    hivereport::Install();
    return Jobcatch::Run();
}
