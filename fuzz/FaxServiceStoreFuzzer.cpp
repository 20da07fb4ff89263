// The fax service server's store ("store.json") as the server reads it when it starts: every
// record it keeps has an id below the next one it gives, and the ids and statuses read as the
// automation objects show them.
#include "fuzz/FuzzSupport.h"
#include "outside/msfax/FaxServiceProtocol.h"
#include "outside/msfax/ServiceStore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Init();
    const msfax::ServiceStore store = msfax::ParseServiceStore(fuzz::Bytes(data, size));
    if (store.nextId < msfax::kFirstServiceId || store.nextId >= msfax::kServiceIdLimit)
        __builtin_trap();
    for (const auto* records : { &store.outgoing, &store.inbox, &store.sent }) {
        for (const auto& [id, record] : *records) {
            if (id <= 0 || id >= store.nextId)
                __builtin_trap();
            if (msfax::IdOfHex(msfax::HexId(id)) != id)
                __builtin_trap();
            (void)msfax::AvailableOperations(record.value(QStringLiteral("status")).toInt());
        }
    }
    return 0;
}
