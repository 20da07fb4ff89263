// A skin file as the desktop program reads it: every section, line and field, and the language
// keys of its skin texts.
#include "desktop/SkinFile.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Init();
    const QString path = fuzz::WriteInput(data, size, QStringLiteral("Skin.ini"));
    const desktop::SkinFile skin = desktop::ReadSkinFile(path);
    const auto lookup = [](const QString& key) { return key; };
    for (const desktop::SkinButtonLine& button : skin.buttons) {
        (void)desktop::ResolveSkinText(button.tooltip, lookup);
        (void)desktop::ResolveSkinText(button.caption, lookup);
    }
    for (const desktop::SkinTextLine& text : skin.texts)
        (void)desktop::ResolveSkinText(text.tooltip, lookup);
    return 0;
}
