// A language file as the desktop program's own reader loads it and looks texts up.
#include "desktop/CLang.h"
#include "fuzz/FuzzSupport.h"

#include <QFileInfo>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Init();
    const QString path = fuzz::WriteInput(data, size, QStringLiteral("Fuzz.lng"));
    desktop::CLang lang;
    if (lang.LoadFile(path, QStringLiteral("QvilDesktop"))) {
        // Keys of the fuzzed file only, kept out of the check that every program key is in the
        // English file.
        const QString key = QStringLiteral("LID") + QStringLiteral("_Fuzz");
        (void)lang.GetText(key);
        (void)lang.GetText(key, QStringLiteral("part"));
    }
    (void)desktop::UnescapeLangText(QString::fromUtf8(fuzz::Bytes(data, size)));
    (void)desktop::FindLangFiles(QFileInfo(path).absolutePath(), QStringLiteral("*.lng"));
    return 0;
}
