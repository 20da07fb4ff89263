#include "outside/imaging/PrintAssociations.h"

#include "outside/imaging/DocumentPrint.h"
#include "outside/imaging/PdfViewer.h"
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

QString ReadDefault(const QString& keyPath)
{
    reg::Key key = 0;
    if (reg::OpenKey(reg::kClassesRoot, keyPath, reg::kKeyQueryValue, &key) != 0)
        return {};
    QByteArray data;
    std::uint32_t type = 0;
    std::uint32_t size = 4096;
    const std::int32_t error = reg::QueryValue(key, QString(), &type, &data, &size);
    reg::CloseKey(key);
    return error == 0 && type == reg::kRegSz ? reg::TextFromData(data) : QString();
}

std::int32_t DeleteDefault(const QString& keyPath)
{
    reg::Key key = 0;
    if (reg::OpenKey(reg::kClassesRoot, keyPath, reg::kKeySetValue, &key) != 0)
        return 0;
    const std::int32_t error = reg::DeleteValue(key, QString());
    reg::CloseKey(key);
    return error == 2 ? 0 : error;
}

} // namespace

std::int32_t WritePrintAssociations(const QString& installDir, QStringList* extensions)
{
    const bool printsWebPages = !WebConverter().isEmpty();
    struct Type {
        QString className;
        QStringList extensions;
        bool available;
        QString command; ///< what comes before the file and printer: "" for the print helper
    };
    const Type types[] = {
        { QStringLiteral("QvilOffice.PdfDocument"), { QStringLiteral(".pdf") }, true,
            QStringLiteral("\"") + installDir + u'/' + kPdfViewerProgram
                + QStringLiteral("\" /pt") },
        { QStringLiteral("QvilOffice.Picture"),
            { QStringLiteral(".tif"), QStringLiteral(".tiff"), QStringLiteral(".png"),
                QStringLiteral(".jpg"), QStringLiteral(".jpeg"), QStringLiteral(".bmp"),
                QStringLiteral(".gif"), QStringLiteral(".ico"), QStringLiteral(".rle") },
            true },
        { QStringLiteral("QvilOffice.TextDocument"), { QStringLiteral(".txt") }, true },
        { QStringLiteral("QvilOffice.OfficeDocument"),
            { QStringLiteral(".doc"), QStringLiteral(".docx"), QStringLiteral(".rtf"),
                QStringLiteral(".odt"), QStringLiteral(".xls"), QStringLiteral(".xlsx"),
                QStringLiteral(".ods") },
            !OfficeConverter().isEmpty() },
        { QStringLiteral("QvilOffice.WebPage"), { QStringLiteral(".htm"), QStringLiteral(".html") },
            printsWebPages },
    };
    // The file and printer placeholders are the shell's, not QString's: spell them after arg().
    const QString helper = QStringLiteral("\"") + installDir + u'/' + kPrintHelper + u'"';
    const QString arguments = QStringLiteral(" \"%1\" \"%2\"");
    // Web addresses print through the classes of their schemes, by the same helper.
    for (const QString& scheme : { QStringLiteral("http"), QStringLiteral("https") }) {
        const QString commandKey = scheme + QStringLiteral("\\shell\\printto\\command");
        if (printsWebPages) {
            if (const std::int32_t error = WriteDefault(commandKey, helper + arguments))
                return error;
        } else if (ReadDefault(commandKey) == helper + arguments) {
            if (const std::int32_t error = DeleteDefault(commandKey))
                return error;
        }
    }
    for (const Type& type : types) {
        const QString commandKey = type.className + QStringLiteral("\\shell\\printto\\command");
        if (!type.available) {
            // A converter removed since an earlier set-up: its types must fail as having no
            // association again, not start a helper that cannot print them. Types that another
            // program has taken over are left to it.
            for (const QString& extension : type.extensions) {
                if (ReadDefault(extension).compare(type.className, Qt::CaseInsensitive) != 0)
                    continue;
                if (const std::int32_t error = DeleteDefault(extension))
                    return error;
            }
            if (const std::int32_t error = DeleteDefault(commandKey))
                return error;
            continue;
        }
        if (const std::int32_t error = WriteDefault(
                commandKey, (type.command.isEmpty() ? helper : type.command) + arguments))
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
