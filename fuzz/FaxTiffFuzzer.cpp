// Fax images as the imaging program reads them (TIFF Class F through libtiff), each page also
// turned into the image it shows.
#include "fuzz/FuzzSupport.h"
#include "outside/faxtiff/FaxTiff.h"

#include <QImage>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Init();
    const QString path = fuzz::WriteInput(data, size, QStringLiteral("fuzz.tif"));
    const auto pages = faxtiff::ReadPages(path);
    if (!pages)
        return 0;
    for (const faxtiff::TiffPage& page : *pages)
        (void)faxtiff::ToMonoImage(page.bitmap);
    return 0;
}
