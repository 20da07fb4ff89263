#include "foundation/mCreateProcess.h"

#include "foundation/mLogger.h"
#include "platform/process/Process.h"

namespace mCreateProcess {

bool SuperShell(const QString& cmdLine, const QString& currentFolder, std::int32_t waitSlice,
    std::int16_t showWindow, std::uint32_t creationFlags, bool& applyShowWindow, bool& pumpMessages,
    bool& wait, std::uint32_t& processId, bool endWithRun)
{
    namespace process = platform::process;
    const QString source = QStringLiteral("mCreateProcess::SuperShell");
    processId = 0;
    try {
        process::StartOptions options;
        options.workingFolder = currentFolder;
        options.showWindow = showWindow;
        options.applyShowWindow = applyShowWindow;
        options.creationFlags = creationFlags;
        if (endWithRun)
            options.endWithRun = true;
        platform::ProcessId pid = 0;
        const std::int32_t error = process::StartCommandLine(cmdLine, options, &pid);
        if (error != 0) {
            mLogger::LogError(
                error, QStringLiteral("CreateProcess failed, sCmdLine=") + cmdLine, source);
            return false;
        }
        processId = pid;
        if (wait) {
            // Watching starts at once, so an early end is seen and the id cannot be reused
            // under us.
            process::ProcessWatch watch(pid);
            const auto pump = pumpMessages ? process::PumpEvents::Yes : process::PumpEvents::No;
            (void)watch.WaitInSlices(std::max(waitSlice, 1), pump);
        }
        return true;
    } catch (const std::exception& failure) {
        mLogger::LogError(0, QString::fromUtf8(failure.what()), source);
        return processId != 0;
    }
}

} // namespace mCreateProcess
