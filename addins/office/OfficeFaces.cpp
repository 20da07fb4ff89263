#include "addins/office/OfficeFaces.h"

namespace addins {

QByteArray OfficeFacePng(const QString& name)
{
    for (int i = 0; i < kOfficeFaceCount; ++i) {
        if (name == QLatin1StringView(kOfficeFaces[i].name))
            return QByteArray::fromRawData(reinterpret_cast<const char*>(kOfficeFaces[i].png),
                qsizetype(kOfficeFaces[i].size));
    }
    return {};
}

} // namespace addins
