// The Windows address book's module, as the address-book bridge loads it by the machine's
// "DLLPath" (or by its own name): WABOpen gives the user's book of vCard files.
#include "outside/wab/AddrBook.h"

#define QVIL_EXPORT __attribute__((visibility("default")))

extern "C" {

QVIL_EXPORT std::int32_t WABOpen(wab::AddrBook** book)
{
    if (!book)
        return -1;
    *book = wab::OpenVCardAddrBook();
    return *book ? 0 : -1;
}
}
