// The mail store's program: keeps the store open and delivers what waits in its Outbox.
#include "outside/outlook/MailStoreProgram.h"
#include "platform/core/WorldRoot.h"
#include "platform/process/Process.h"
#include "platform/process/StandardStreams.h"

#include <QCoreApplication>

constexpr char kUsage[] = R"(usage: MailStore [--send [--again ENTRY-ID]...]

The mail store's program: keeps the store open and sends what waits in its Outbox at the
account's interval. A second start asks the running one to send and receive now.

  --send            send what is due in the Outbox once, and end
  --again ENTRY-ID  with --send: send that mail now, also one refused for good (Send Again)
)";

int main(int argc, char** argv)
{
    platform::process::KeepStandardStreamsOpen();
    platform::process::QuietToolkitNotices();
    if (platform::process::AnswerHelp(argc, argv, kUsage))
        return 0;
    // Its store, index and logs are the user's alone, whatever mask it was started with.
    if (!platform::InitWorldRootForProgram())
        return 1;
    // It runs for the session: it keeps no folder busy, the install folder least of all.
    platform::process::WorkInSessionFolder();
    QCoreApplication app(argc, argv);
    return outlook::RunMailStoreProgram(QCoreApplication::arguments().mid(1));
}
