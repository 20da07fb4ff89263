// The spool copier: started by the fax printer's print processor after each spooled job.
// Reads no arguments, shows no window.
#include "app_log/CAppLog.h"
#include "entry/Jobmirror.h"
#include "foundation/HiveReport.h"
#include "platform/core/WorldRoot.h"
#include "platform/process/StandardStreams.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    platform::process::KeepStandardStreamsOpen();
    platform::process::QuietToolkitNotices();
    if (!platform::InitWorldRootForProgram())
        return 1;
    QCoreApplication app(argc, argv);
    hivereport::Install();
    AppLog().Init(QStringLiteral("Jobmirror"), false);
    Jobmirror::CopySpoolJob(AppLog());
    return 0;
}
