// Fax images as the modem engine reads them: a received fax's pages, and what the receive
// side's repair gives the engine's ImportFiles (a TIFF, or a picture made into a fax page).
#include "fuzz/FuzzSupport.h"
#include "outside/telvox/TiffPages.h"

#include <QFile>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Init();
    const QString path = fuzz::WriteInput(data, size, QStringLiteral("fuzz.tif"));
    (void)telvox::ReadFaxPages(path);
    const QString target = path + QStringLiteral(".repaired.tif");
    QFile::remove(target);
    QString error;
    (void)telvox::ImportFiles(target, path, &error);
    return 0;
}
