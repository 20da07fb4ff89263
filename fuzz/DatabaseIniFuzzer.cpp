// The desktop program's phone-code database "database.ini" as its reader loads it, and numbers
// analysed and formatted with it.
#include "desktop/CPhoneCodes.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Init();
    const QString path = fuzz::WriteInput(data, size, QStringLiteral("database.ini"));
    desktop::CPhoneCodes codes;
    codes.SetFile(path);
    int min = 0;
    int max = 0;
    (void)codes.GetCountryCodeLens(min, max);
    QStringList names;
    (void)codes.GetCountryNames(QStringLiteral("1"), &names);
    for (const QString& name : names) {
        (void)codes.GetAreaCodeLens(name, min, max);
        QString area;
        (void)codes.GetAreaName(name, QStringLiteral("212"), area);
    }
    QStringList keys;
    (void)codes.ReadKeys(QStringLiteral("country"), keys);
    const desktop::TextLookup prefix = [] { return QStringLiteral("00"); };
    for (const char* country : { "US", "DE" }) {
        const desktop::TextLookup user = [country] { return QString::fromLatin1(country); };
        for (const char* number : { "+49 30 123 456", "0049301234567", "+1 212 555 0101",
                 "12125550101", "+99 123", "+", "5550102", "+4930p12w3" }) {
            int split = -1;
            (void)desktop::FormatNumber(QString::fromLatin1(number), codes, prefix, user, &split);
        }
    }
    return 0;
}
