// The fax service's cover pages (".cov") as the service reads them, then drawn with every
// field filled; small, so that a large page does not spend the run filling pixels.
#include "fuzz/FuzzSupport.h"
#include "outside/msfax/CovPage.h"

#include <QImage>
#include <QPainter>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Init();
    const auto page = msfax::ReadCovFile(fuzz::WriteInput(data, size, QStringLiteral("fuzz.cov")));
    if (!page)
        return 0;
    msfax::CovFields fields;
    for (const QString& name : msfax::CovFieldNames())
        fields[name] = name + QStringLiteral(" of a long, wrapping value: & %s \n next line");
    QImage image(216, 280, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    msfax::DrawCovPage(*page, fields, painter, 25.4, 25.4);
    return 0;
}
