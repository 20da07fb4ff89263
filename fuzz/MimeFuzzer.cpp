// A mail message file as the mail store reads it.
#include "fuzz/FuzzSupport.h"
#include "outside/outlook/MimeMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Init();
    (void)outlook::ParseMime(fuzz::Bytes(data, size));
    return 0;
}
