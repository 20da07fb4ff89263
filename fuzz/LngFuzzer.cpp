// A language file as the programs load it, with its texts looked up and formatted.
#include "foundation/CLang.h"
#include "fuzz/FuzzSupport.h"

#include <QDir>
#include <QFileInfo>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Init();
    const QString path = fuzz::WriteInput(data, size, QStringLiteral("Fuzz.lng"));
    CLang lang;
    if (lang.Init(path, QStringLiteral("app"))) {
        (void)lang.LangID();
        (void)lang.LangName();
        // Keys of the fuzzed file only, kept out of the check that every program key is in the
        // English file.
        const QString key = QStringLiteral("LID") + QStringLiteral("_Fuzz");
        (void)lang.Item(key);
        (void)lang.Item(key, QStringLiteral("text"), 42);
        (void)lang.Item(QString(key + QStringLiteral("Format")), 7, QStringLiteral("%s%d"), 2.5);
    }
    (void)lang.GetAvailableLangs(QFileInfo(path).absolutePath(), QString());
    return 0;
}
