// libFuzzer entry for the .pg reader: load any bytes as a page and save it again.
#include "cover_editor/ObjColl.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ObjColl page;
    page.Load(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)),
        QStringLiteral("/nonexistent"), PageMetrics {});
    (void)page.Save(QStringLiteral("/nonexistent"), PageMetrics {});
    return 0;
}
