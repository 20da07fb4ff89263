// An address book's vCards as the address book reads them.
#include "fuzz/FuzzSupport.h"
#include "outside/outlook/VCard.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Init();
    (void)outlook::ParseVCards(fuzz::Bytes(data, size));
    return 0;
}
