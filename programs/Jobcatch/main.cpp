// The print watcher: hidden for the whole session, starts the new-fax wizard for each job the
// spool copier reports.
#include "entry/Jobcatch.h"
#include "foundation/HiveReport.h"
#include "platform/core/WorldRoot.h"
#include "platform/process/Process.h"
#include "platform/process/StandardStreams.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    platform::process::KeepStandardStreamsOpen();
    platform::process::QuietToolkitNotices();
    if (!platform::InitWorldRootForProgram())
        return 1;
    // It runs for the session: it keeps no folder busy, the install folder least of all.
    platform::process::WorkInSessionFolder();
    QCoreApplication app(argc, argv);
    hivereport::Install();
    return Jobcatch::Run();
}
