// An INI table read with the private-profile rules: every section, key and value.
#include "foundation/CIniFile.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Init();
    CIniFile ini;
    ini.SetFileName(fuzz::WriteInput(data, size, QStringLiteral("fuzz.ini")));
    const auto sections = ini.GetSections();
    (void)ini.GetKeys(QString());
    (void)ini.GetString(QStringLiteral("Fuzz"), QStringLiteral("Key"), QStringLiteral("default  "));
    if (!sections)
        return 0;
    int reads = 0;
    for (const QString& section : sections->Items()) {
        const auto keys = ini.GetKeys(section);
        if (!keys)
            continue;
        for (const QString& key : keys->Items()) {
            // Each read parses the file afresh; a bound keeps a large table from timing out.
            if (++reads > 64)
                return 0;
            (void)ini.GetString(section, key, QString());
        }
    }
    return 0;
}
