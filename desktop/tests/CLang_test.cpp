#include "desktop/CLang.h"

#include "desktop/tests/SkinTestSupport.h"
#include "foundation/CWinReg.h"

#include <QDir>
#include <QFileInfo>

namespace {

using desktop::test::SkinTest;
using DesktopLangTest = SkinTest;

struct LangFile {
    const char* name;
    QByteArray bytes; // whole file
};

QByteArray Lng(const QByteArray& langid, const QByteArray& signature = "Korvane.LangLngFile")
{
    return "[version]\r\nsignature=\"" + signature + "\"\r\nlang=\"L\"\r\nlangid=\"" + langid
        + "\"\r\n[QvilDesktop]\r\nLID_WHO=\"" + langid + "\"\r\n";
}

void SetValue(CWinReg::Handle root, const QString& key, const QString& name, const QString& value)
{
    CWinReg reg;
    ASSERT_TRUE(reg.InitForWrite(root, key, true));
    ASSERT_TRUE(reg.SetString(name, value));
    reg.CloseKey();
}

QString GetValue(CWinReg::Handle root, const QString& key, const QString& name)
{
    CWinReg reg;
    if (!reg.InitForRead(root, key))
        return u"<no key>"_qs;
    const QString value = reg.GetString(name, u"<none>"_qs);
    reg.CloseKey();
    return value;
}

TEST_F(DesktopLangTest, TheLanguageFileIsChosenByLangThenTheRememberedFileThenTheFolder)
{
    struct Row {
        const char* what;
        std::vector<LangFile> files;
        const char* userLang; // nullptr: not set
        const char* userFile;
        const char* machineLang;
        const char* machineFile;
        const char* loaded; // file name, or nullptr for none
        const char* rememberedAfter; // the user's "LANG_" afterwards
    };
    const Row rows[] = {
        { "a lower-case LANG finds the upper-case file, which LANG_ then remembers",
            { { "a.lng", Lng("EN") }, { "b.lng", Lng("DE") } }, "de", nullptr, nullptr, nullptr,
            "b.lng", "b.lng" },
        { "a remembered file of another language is dropped and the folder searched",
            { { "de.lng", Lng("DE") }, { "en.lng", Lng("EN") } }, "EN", "de.lng", nullptr, nullptr,
            "en.lng", "en.lng" },
        { "a remembered file of the language is taken and nothing written",
            { { "a.lng", Lng("EN") }, { "z.lng", Lng("EN") } }, "EN", "z.lng", nullptr, nullptr,
            "z.lng", "z.lng" },
        { "no LANG anywhere means EN", { { "x.lng", Lng("EN") }, { "y.lng", Lng("FR") } }, nullptr,
            nullptr, nullptr, nullptr, "x.lng", "x.lng" },
        { "of two files of one language the first by name",
            { { "b.lng", Lng("EN") }, { "a.lng", Lng("EN") } }, "EN", nullptr, nullptr, nullptr,
            "a.lng", "a.lng" },
        { "the signature in any case; no langid is no language file",
            { { "0.lng", "[version]\r\nsignature=Korvane.LangLngFile\r\nlang=L\r\n" },
                { "A.LNG", Lng("EN", "korvane.langlngFILE") } },
            "EN", nullptr, nullptr, nullptr, "A.LNG", "A.LNG" },
        { "garbage and another signature are no language files",
            { { "a.lng", QByteArray("\x00\xff[version\r\n=\r\n", 14) },
                { "b.lng", Lng("EN", "Other.Signature") } },
            "EN", nullptr, nullptr, nullptr, nullptr, "<none>" },
        { "a remembered name with a folder part is searched for instead",
            { { "en.lng", Lng("EN") } }, "EN", "../outside/en.lng", nullptr, nullptr, "en.lng",
            "en.lng" },
        { "the machine's file when the machine's language is the user's",
            { { "a.lng", Lng("EN") }, { "m.lng", Lng("EN") } }, nullptr, nullptr, nullptr, "m.lng",
            "m.lng", "<no key>" },
        { "not the machine's file of another language than the user's",
            { { "a.lng", Lng("EN") }, { "m.lng", Lng("EN") } }, "EN", nullptr, "DE", "m.lng",
            "a.lng", "a.lng" },
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QString key = QStringLiteral("Software\\Test\\Lang%1").arg(++n);
        const QString folder = RootPath(QStringLiteral("Program%1").arg(n));
        QDir().mkpath(folder);
        for (const LangFile& file : row.files)
            qvil::test::WriteFile(folder + u'/' + QString::fromLatin1(file.name), file.bytes);
        // A file outside the folder that a remembered path could reach.
        qvil::test::WriteFile(RootPath(u"outside/en.lng"_qs), Lng("EN"));
        const std::pair<const char*, std::pair<CWinReg::Handle, const char*>> values[] = {
            { row.userLang, { CWinReg::HKEY_CURRENT_USER, "LANG" } },
            { row.userFile, { CWinReg::HKEY_CURRENT_USER, "LANG_" } },
            { row.machineLang, { CWinReg::HKEY_LOCAL_MACHINE, "LANG" } },
            { row.machineFile, { CWinReg::HKEY_LOCAL_MACHINE, "LANG_" } },
        };
        for (const auto& [value, where] : values) {
            if (value)
                SetValue(where.first, key, QString::fromLatin1(where.second),
                    QString::fromLatin1(value));
        }
        desktop::CLang lang;
        const bool loaded = lang.InitEx2(key, folder, u"*.lng"_qs, u"QvilDesktop"_qs);
        EXPECT_EQ(loaded, row.loaded != nullptr);
        EXPECT_EQ(QFileInfo(lang.FilePath()).fileName(),
            row.loaded ? QString::fromLatin1(row.loaded) : QString());
        EXPECT_EQ(GetValue(CWinReg::HKEY_CURRENT_USER, key, u"LANG_"_qs).toStdString(),
            row.rememberedAfter);
        if (!row.userLang) {
            EXPECT_TRUE(GetValue(CWinReg::HKEY_CURRENT_USER, key, u"LANG"_qs).startsWith(u"<no"))
                << "LANG is never written";
        }
        const QStringList errors = NewErrors();
        if (row.loaded) {
            EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
        } else {
            ASSERT_EQ(errors.size(), 1);
            EXPECT_TRUE(errors[0].endsWith(u"Cant find lang file by langID=EN"))
                << errors[0].toStdString();
        }
    }
}

TEST_F(DesktopLangTest, TextsComeBackWithTheirEscapesResolved)
{
    const QString path = WriteLanguageFile(RootPath(u"t.lng"_qs),
        "LID_LINES = two\\nlines\r\n"
        "LID_CR = a\\rb\\tc\r\n"
        "LID_FOLDER = C:\\\\dir\\\\file\r\n"
        "LID_QUOTE = \\\"q\\\" \\0\r\n"
        "LID_END = end\\\r\n"
        "LID_DOUBLED = \"say \"\"hi\"\" \"\r\n"
        "LID_ONE = a\"b\r\n"
        "LID_COMMENT = text ; note\r\n"
        "LID_LONG = "
            + QByteArray(300, 'L')
            + "x\r\n"
              "[QvilDesktop.sub]\r\nLID_SUB = in sub\r\n");
    desktop::CLang lang;
    ASSERT_TRUE(lang.LoadFile(path, u"QvilDesktop"_qs));
    const std::pair<const char*, QString> rows[] = {
        { "LID_LINES", u"two\nlines"_qs },
        { "LID_CR", u"a\rb\tc"_qs },
        { "LID_FOLDER", u"C:\\dir\\file"_qs },
        { "LID_QUOTE", u"\"q\" 0"_qs },
        { "LID_END", u"end"_qs },
        { "LID_DOUBLED", u"say \"hi\" "_qs },
        { "LID_ONE", u"a\"b"_qs },
        { "LID_COMMENT", u"text ; note"_qs },
        { "LID_LONG", QString(300, u'L') + u'x' },
    };
    for (const auto& [key, expected] : rows) {
        SCOPED_TRACE(key);
        EXPECT_EQ(lang.GetText(QString::fromLatin1(key)).toStdString(), expected.toStdString());
    }
    EXPECT_EQ(lang.GetText(u"lid_sub"_qs, u"SUB"_qs), u"in sub");
    EXPECT_TRUE(NewErrors().isEmpty());
}

TEST_F(DesktopLangTest, AMissingKeyIsLoggedOncePerKeyAndRun)
{
    const QString path = WriteLanguageFile(RootPath(u"t.lng"_qs), "LID_THERE = here\r\n");
    desktop::CLang lang;
    ASSERT_TRUE(lang.LoadFile(path, u"QvilDesktop"_qs));
    // The desktop window looks its tooltips up every second.
    for (int second = 0; second < 5; ++second) {
        EXPECT_EQ(lang.GetText(u"LID_MISSING"_qs), QString());
        EXPECT_EQ(lang.GetText(u"LID_THERE"_qs), u"here");
        EXPECT_EQ(lang.GetText(u"LID_OTHER"_qs, u"part"_qs), QString());
    }
    const QStringList errors = NewErrors();
    ASSERT_EQ(errors.size(), 2) << errors.join(u'\n').toStdString();
    EXPECT_TRUE(
        errors[0].endsWith(u"value(key=\"LID_MISSING\", section=\"\") is empty or not found"))
        << errors[0].toStdString();
    EXPECT_TRUE(
        errors[1].endsWith(u"value(key=\"LID_OTHER\", section=\"part\") is empty or not found"))
        << errors[1].toStdString();

    desktop::CLang none;
    EXPECT_EQ(none.GetText(u"LID_THERE"_qs), QString());
    EXPECT_EQ(none.GetText(u"LID_THERE"_qs), QString());
    const QStringList unloaded = NewErrors();
    ASSERT_EQ(unloaded.size(), 1);
    EXPECT_TRUE(unloaded[0].endsWith(u"assert - section is empty"));
}

TEST(DesktopLangFormatTest, ATranslationFillsOnlyItsTextPlaceholdersWithTheArguments)
{
    // A translation is text: it never reads an argument that is not there, never reads one as
    // a number, and an argument is never read as a format.
    struct Row {
        const char* format;
        QStringList args;
        const char* result;
    };
    const std::vector<Row> rows {
        { "Sending profiles (default: %s)", { u"Office"_qs },
            "Sending profiles (default: Office)" },
        { "%s and %s", { u"a"_qs }, "a and %s" },
        { "%s", { u"%s%d%n"_qs, u"second"_qs }, "%s%d%n" },
        { "100%% of %s", { u"pages"_qs }, "100% of pages" },
        { "%%s stays", { u"x"_qs }, "%s stays" },
        { "%d %i %n %x %1 %", { u"x"_qs }, "%d %i %n %x %1 %" },
        { "%S is no placeholder", { u"x"_qs }, "%S is no placeholder" },
        { "", { u"x"_qs }, "" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.format);
        EXPECT_EQ(desktop::FormatLangText(QString::fromLatin1(row.format), row.args),
            QString::fromLatin1(row.result));
    }
}

} // namespace
