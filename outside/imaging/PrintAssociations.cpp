#include "outside/imaging/PrintAssociations.h"

#include "outside/imaging/DocumentPrint.h"
#include "platform/registry/Registry.h"

namespace imaging {
namespace {

namespace reg = platform::registry;

std::int32_t WriteDefault(const QString& keyPath, const QString& value)
{
    reg::Key key = 0;
    std::int32_t error = reg::CreateKey(reg::kClassesRoot, keyPath, reg::kKeySetValue, &key);
    if (error != 0)
        return error;
    error = reg::SetValue(key, QString(), reg::kRegSz, reg::TextData(value));
    reg::CloseKey(key);
    return error;
}

} // namespace

std::int32_t WritePrintAssociations(const QString& installDir, QStringList* extensions)
{
    struct Type {
        QString className;
        QStringList extensions;
        bool available;
    };
    const Type types[] = {
        { QStringLiteral("QvilOffice.PdfDocument"), { QStringLiteral(".pdf") }, true },
        { QStringLiteral("QvilOffice.Picture"),
            { QStringLiteral(".tif"), QStringLiteral(".tiff"), QStringLiteral(".png"),
                QStringLiteral(".jpg"), QStringLiteral(".jpeg"), QStringLiteral(".bmp"),
                QStringLiteral(".gif") },
            true },
        { QStringLiteral("QvilOffice.TextDocument"), { QStringLiteral(".txt") }, true },
        { QStringLiteral("QvilOffice.OfficeDocument"),
            { QStringLiteral(".doc"), QStringLiteral(".docx"), QStringLiteral(".rtf"),
                QStringLiteral(".odt"), QStringLiteral(".xls"), QStringLiteral(".xlsx"),
                QStringLiteral(".ods") },
            !OfficeConverter().isEmpty() },
        { QStringLiteral("QvilOffice.WebPage"), { QStringLiteral(".htm"), QStringLiteral(".html") },
            !WebConverter().isEmpty() },
    };
    // The file and printer placeholders are the shell's, not QString's: spell them after arg().
    const QString fullCommand = QStringLiteral("\"") + installDir + u'/' + kPrintHelper
        + QStringLiteral("\" \"%1\" \"%2\"");
    for (const Type& type : types) {
        if (!type.available)
            continue;
        if (const std::int32_t error = WriteDefault(
                type.className + QStringLiteral("\\shell\\printto\\command"), fullCommand))
            return error;
        for (const QString& extension : type.extensions) {
            if (const std::int32_t error = WriteDefault(extension, type.className))
                return error;
            if (extensions)
                *extensions << extension;
        }
    }
    return 0;
}

} // namespace imaging
