#include "platform/print/SpoolFolder.h"

#include "platform/core/SpecialFolders.h"
#include "platform/core/WinError.h"
#include "platform/registry/Registry.h"

#include <QFile>
#include <sys/stat.h>

namespace platform::print {

namespace {

bool EndsWithSeparator(const QString& path)
{
    return path.endsWith(u'/') || path.endsWith(u'\\');
}

// One pass, left to right: a pair of equal separators becomes one; what was produced is not
// looked at again.
QString SingleSeparators(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        result.append(c);
        if ((c == u'\\' || c == u'/') && i + 1 < text.size() && text[i + 1] == c)
            ++i;
    }
    return result;
}

bool Exists(const QString& path)
{
    struct stat info;
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &info) == 0;
}

// The text value under the settings key; "" when it is missing or no text.
QString SettingsText(const QString& name)
{
    registry::Key key = 0;
    if (registry::OpenKey(registry::kLocalMachine, QStringLiteral("Software\\Korvane\\QvilOffice"),
            registry::kKeyQueryValue, &key)
        != 0)
        return {};
    std::uint32_t type = 0;
    std::uint32_t size = 256;
    QByteArray data;
    std::int32_t error = registry::QueryValue(key, name, &type, &data, &size);
    if (error == kErrorMoreData) // the first answer gave the size the value needs
        error = registry::QueryValue(key, name, &type, &data, &size);
    registry::CloseKey(key);
    if (error != 0 || size == 0 || (type != registry::kRegSz && type != registry::kRegExpandSz))
        return {};
    return registry::TextFromData(data);
}

} // namespace

QString SpoolFolder(bool* fromSetting)
{
    QString folder = SingleSeparators(SettingsText(QStringLiteral("QvilSpool")));
    if (!Exists(folder))
        folder.clear();
    if (fromSetting)
        *fromSetting = !folder.isEmpty();
    if (folder.isEmpty()) {
        QString common = SpecialFolderPath(SpecialFolder::CommonAppData);
        if (EndsWithSeparator(common))
            common.chop(1);
        folder = common + QStringLiteral("/Korvane/QvilOffice/QvilSpool/");
    }
    if (!EndsWithSeparator(folder))
        folder += u'/';
    return folder;
}

} // namespace platform::print
