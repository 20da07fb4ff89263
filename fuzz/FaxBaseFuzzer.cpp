// The fax record base "faxes.base" as every recording process loads it, then compacted.
#include "fuzz/FuzzSupport.h"
#include "import/CBase.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Init();
    const QString path = fuzz::WriteInput(data, size, QStringLiteral("faxes.base"));
    CBase base;
    if (!base.InitEx(path))
        return 0;
    const std::int32_t count = base.Count();
    for (std::int32_t i = 1; i <= count && i <= 64; ++i) {
        const auto item = base.Item(i);
        if (!item)
            __builtin_trap();
        (void)base.Find(item->ID, item->nSendBy);
    }
    std::int32_t lines = 0, surplus = 0;
    base.GetBaseStats(lines, surplus);
    if (!base.CompactBase())
        return 0;
    // What a compaction wrote loads again with the same records.
    CBase again;
    if (!again.InitEx(path) || again.Count() != base.Count())
        __builtin_trap();
    return 0;
}
