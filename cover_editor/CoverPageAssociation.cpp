#include "cover_editor/CoverPageAssociation.h"

#include "platform/registry/Registry.h"

namespace coverdraft {

namespace {

namespace reg = platform::registry;

std::int32_t WriteClassDefault(const QString& keyPath, const QString& value)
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

std::int32_t WriteCoverPageAssociation(const QString& installDir)
{
    // "%1" is the shell's placeholder for the page, not QString's: it is never passed to arg().
    const QString command
        = QStringLiteral("\"") + installDir + QStringLiteral("/Coverdraft\" \"%1\"");
    for (const QString& verb : { QStringLiteral("open"), QStringLiteral("edit") }) {
        if (const std::int32_t error = WriteClassDefault(
                kCoverPageClass + QStringLiteral("\\shell\\") + verb + QStringLiteral("\\command"),
                command))
            return error;
    }
    if (const std::int32_t error = WriteClassDefault(kCoverPageClass, QStringLiteral("Cover page")))
        return error;
    return WriteClassDefault(QStringLiteral(".pg"), kCoverPageClass);
}

} // namespace coverdraft
