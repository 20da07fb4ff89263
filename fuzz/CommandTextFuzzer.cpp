// Texts one program hands another: the main program's command line and the companion window's
// commands (as received, then split).
#include "fuzz/FuzzSupport.h"
#include "main_services/MainCommandLine.h"
#include "main_services/WmCopyDataCommand.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Init();
    const QByteArray bytes = fuzz::Bytes(data, size);
    // "@@" list files are deleted after reading; an absolute name could reach a file outside
    // the fuzz root, so only relative ones (inside it, the current folder) are tried.
    if (bytes.contains("@@/") || bytes.contains("@@~") || bytes.contains("@@\"/"))
        return 0;
    const QString text = QString::fromUtf8(bytes);
    const MainCommandLine line = MainCommandLine::Parse(text);
    (void)MainCommandLine::Compose(line.Verb(), line.Argument(), line.names, line.numbers,
        line.files, platform::Hwnd(line.windowField), true);

    (void)WmCopyDataCommand::ReceiveCommand(0, bytes, QStringLiteral("fuzz"));
    (void)WmCopyDataCommand::SplitCommand(text);
    return 0;
}
