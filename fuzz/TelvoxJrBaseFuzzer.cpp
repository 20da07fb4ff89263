// The store of faxes received by hand, "telvoxjr.base", as the reception window and the import
// load it, then changed once so that what was read is written back and read again.
#include "fuzz/FuzzSupport.h"
#include "transports/CManualReceivedFaxes.h"

#include <QFile>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Init();
    const QString path = CManualReceivedFaxes::Filename();
    {
        QFile file(path);
        if (path.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
            __builtin_trap();
    }
    CManualReceivedFaxes store;
    if (!store.Load())
        return 0;
    const std::int32_t count = store.Count();
    for (std::int32_t i = 1; i <= count && i <= 64; ++i) {
        const auto item = store.Item(i);
        if (!item)
            __builtin_trap();
        if (!store.ItemByID(item->ID()))
            __builtin_trap();
        (void)item->Size();
    }
    (void)store.Item(0);
    (void)store.Item(count + 1);
    // A change keeps every good record it read: one more afterwards, none lost.
    const auto added
        = store.Add(QDateTime(QDate(2024, 3, 5), QTime(14, 2, 9)), 62, QStringLiteral("A,B\\C\r\n"),
            3, true, QString(), QStringLiteral("in.tif"), QStringLiteral("OWN"), 3, 1, 14400);
    if (!added)
        return 0;
    CManualReceivedFaxes again;
    if (!again.Load() || again.Count() != count + 1 || !again.ItemByID(added->ID()))
        __builtin_trap();
    (void)again.RemoveByID(added->ID());
    return 0;
}
