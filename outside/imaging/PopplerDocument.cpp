#include "outside/imaging/PopplerDocument.h"

#include "outside/imaging/PdfRaster.h"

#include <GlobalParams.h>
#include <PDFDoc.h>
#include <Stream.h>
#include <mutex>

namespace imaging {

std::expected<std::unique_ptr<PDFDoc>, QString> OpenPopplerDocument(
    const QByteArray& bytes, const QString& name)
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (!globalParams)
            globalParams = std::make_unique<GlobalParams>();
        setErrorCallback([](ErrorCategory, Goffset, const char*) {});
    });
    if (bytes.isEmpty())
        return std::unexpected(QStringLiteral("%1 is empty").arg(name));
    if (bytes.size() > kMaxPdfBytes)
        return std::unexpected(QStringLiteral("%1 is too large").arg(name));
    auto document = std::make_unique<PDFDoc>(
        new MemStream(bytes.constData(), 0, bytes.size(), Object(objNull)));
    if (!document->isOk()) {
        if (document->getErrorCode() == errEncrypted)
            return std::unexpected(QStringLiteral("%1 is encrypted with a password").arg(name));
        return std::unexpected(QStringLiteral("%1 is not a readable PDF document").arg(name));
    }
    if (document->getNumPages() <= 0)
        return std::unexpected(QStringLiteral("%1 has no pages").arg(name));
    return document;
}

} // namespace imaging
