// The spool folder's page records: the spool copier walks a job's records and takes its pages.
#include "fuzz/FuzzSupport.h"
#include "platform/print/SpoolFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Init();
    const QString path = fuzz::WriteInput(data, size, QStringLiteral("fuzz.spl"));
    const auto pages = platform::print::spoolfile::ReadPages(path);
    if (!pages)
        return 0;
    // Every span must lie inside the file, or the copier would read past it.
    for (const auto& span : *pages)
        if (span.offset < 0 || span.offset + qint64(span.size) > qint64(size))
            __builtin_trap();
    return 0;
}
