/*
 * Checks how CIniFile reads a profile: which section and key win, how names and values are trimmed
 * and unquoted, and when the caller's default comes back. Each test writes its text to disk under
 * the fixture's root, points a reader at that path and queries it through GetString, GetSections
 * and GetKeys. A list with nothing in it is expected as a result that tests false, so the tests
 * assert a list before they look inside it. Sizes are pushed well past short names and values, up
 * to a single line of 4 MB.
 */
#include "foundation/CIniFile.h"

#include "tests/support/WorldRootTest.h"

namespace {

using qvil::test::WriteFile;

class CIniFileTest : public qvil::test::WorldRootTest {
protected:
    // Reuses the name table.ini, so a second call within one test would overwrite the file behind
    // a reader returned earlier. The file stays on disk after the return, so the reader can still
    // go back to it.
    CIniFile Table(const QByteArray& text)
    {
        const QString path = RootPath("table.ini");
        WriteFile(path, text);
        CIniFile ini;
        ini.SetFileName(path);
        return ini;
    }
};

TEST_F(CIniFileTest, FollowsTheProfileRules)
{
    // Line ends are mixed on purpose: CRLF down to Eq, bare LF from the Spaced header on. The two
    // escapes in City are the UTF-8 bytes of ü; the r after them is no hex digit, so the escape
    // ends where it should.
    const CIniFile ini = Table("; leading comment\r\n"
                               "orphan=before any section\r\n"
                               "[General]\r\n"
                               "  Name  =  Value with blanks  \r\n"
                               "Quoted=\"  padded  \"\r\n"
                               "Single='x'\r\n"
                               "Mismatch=\"abc'\r\n"
                               "Lone=\"\r\n"
                               "Empty=\r\n"
                               "NoEquals\r\n"
                               ";Hidden=comment\r\n"
                               "\r\n"
                               "name=second of the same name\r\n"
                               "Semi=a;b\r\n"
                               "Eq=a=b\r\n"
                               "  [ Spaced ]  ; trailing words\n"
                               "City=Z\xC3\xBCrich\n"
                               "[general]\n"
                               "Other=from the repeated section\n");
    struct Row {
        const char* section;
        const char* key;
        const char* defaultText;
        QString expected;
    };
    // Quotes come off only as a matching pair: 'x' gives x, while "abc' and a lone quote stay as
    // written. A key that exists without a value, or without an equals sign, gives an empty text
    // and not the default d. Only the first equals sign splits, so Eq gives a=b. The default loses
    // its trailing blanks as well.
    const Row rows[] = {
        { "General", "Name", "d", QStringLiteral("Value with blanks") },
        { "GENERAL", "nAmE", "d", QStringLiteral("Value with blanks") }, // first key wins
        { "General", "Quoted", "d", QStringLiteral("  padded  ") },
        { "General", "Single", "d", QStringLiteral("x") },
        { "General", "Mismatch", "d", QStringLiteral("\"abc'") },
        { "General", "Lone", "d", QStringLiteral("\"") },
        { "General", "Empty", "d", QString() },
        { "General", "NoEquals", "d", QString() },
        { "General", ";Hidden", "d", QStringLiteral("d") },
        { "General", "Semi", "d", QStringLiteral("a;b") },
        { "General", "Eq", "d", QStringLiteral("a=b") },
        { "General", "Missing", "def  ", QStringLiteral("def") },
        { "General", "Other", "d", QStringLiteral("d") }, // first section wins
        { "Spaced", "City", "d", QStringLiteral("Zürich") },
        { "", "orphan", "d", QStringLiteral("d") },
        { "Nowhere", "Name", "d", QStringLiteral("d") },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.section) + "/" + row.key);
        EXPECT_EQ(ini.GetString(QString::fromUtf8(row.section), QString::fromUtf8(row.key),
                      QString::fromUtf8(row.defaultText)),
            row.expected);
    }

    // The repeated section is listed again under its own spelling, although look-ups stop at the
    // first one. Keys ahead of the first header add no section.
    const auto sections = ini.GetSections();
    ASSERT_TRUE(sections);
    EXPECT_EQ(sections->Items(),
        (QStringList {
            QStringLiteral("General"), QStringLiteral("Spaced"), QStringLiteral("general") }));
    // Asking for general reaches the first section, General. The second name is listed too, the
    // commented-out key is not.
    const auto keys = ini.GetKeys(QStringLiteral("general"));
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->Items(),
        (QStringList { QStringLiteral("Name"), QStringLiteral("Quoted"), QStringLiteral("Single"),
            QStringLiteral("Mismatch"), QStringLiteral("Lone"), QStringLiteral("Empty"),
            QStringLiteral("NoEquals"), QStringLiteral("name"), QStringLiteral("Semi"),
            QStringLiteral("Eq") }));
    // Items count from 1; 0 and Count() + 1 fall outside and give an empty text.
    EXPECT_EQ(keys->Item(1), QStringLiteral("Name"));
    EXPECT_EQ(keys->Item(0), QString());
    EXPECT_EQ(keys->Item(keys->Count() + 1), QString());
}

TEST_F(CIniFileTest, ListsAndValuesOfAnyLengthComeBackWhole)
{
    QByteArray text = "[Keys]\n";
    QStringList keys;
    for (int i = 0; i < 400; ++i) { // about 4,000 characters of names
        keys << QStringLiteral("Prefix%1").arg(i, 3, 10, QLatin1Char('0'));
        text += keys.last().toUtf8() + "=" + QByteArray::number(i) + "\n";
    }
    // The lengths step from 255 over 300 to 1,048,576 bytes, so a value cut short anywhere below
    // that shows up as a mismatch.
    const QByteArray v255(255, 'a');
    const QByteArray v300(300, 'b');
    const QByteArray vHuge(1 << 20, 'c');
    text += "[Values]\nV255=" + v255 + "\nV300=" + v300 + "\nHuge=" + vHuge + "\n";
    // The order must follow the file, where Keys and Values are written before the Country
    // sections.
    QStringList sections { QStringLiteral("Keys"), QStringLiteral("Values") };
    for (int i = 0; i < 300; ++i) { // about 3,600 characters of names
        sections << QStringLiteral("Country_%1").arg(i, 3, 10, QLatin1Char('0'));
        text += "[" + sections.last().toUtf8() + "]\nPrefix=" + QByteArray::number(i) + "\n";
    }
    const CIniFile ini = Table(text);

    const auto keyList = ini.GetKeys(QStringLiteral("Keys"));
    ASSERT_TRUE(keyList);
    EXPECT_EQ(keyList->Items(), keys);
    EXPECT_EQ(keyList->Item(1), QStringLiteral("Prefix000"));
    const auto sectionList = ini.GetSections();
    ASSERT_TRUE(sectionList);
    EXPECT_EQ(sectionList->Items(), sections);
    EXPECT_EQ(ini.GetString(QStringLiteral("Values"), QStringLiteral("V255"), {}), v255);
    EXPECT_EQ(ini.GetString(QStringLiteral("Values"), QStringLiteral("V300"), {}), v300);
    EXPECT_EQ(ini.GetString(QStringLiteral("Values"), QStringLiteral("Huge"), {}), vHuge);
    EXPECT_EQ(ini.GetString(QStringLiteral("Country_299"), QStringLiteral("Prefix"), {}),
        QStringLiteral("299"));
}

TEST_F(CIniFileTest, MissingEmptyOrOddFilesGiveNoListAndTheDefault)
{
    struct Row {
        const char* what;
        QByteArray text; // null: no file at all
    };
    // QByteArray() is null and QByteArray("") is only empty, which is how the first two rows
    // differ. The junk needs its explicit length: 10 takes in nine written bytes and the literal's
    // closing zero, while without it the array would end at the leading zero.
    const Row rows[] = {
        { "missing file", QByteArray() },
        { "empty file", QByteArray("") },
        { "only keys before any section", QByteArray("a=1\nb=2\n") },
        { "binary junk", QByteArray("\0\xff\xfe[\0]=\n\x01", 10) },
        { "one over-long line", QByteArray(4 << 20, 'k') },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CIniFile ini;
        ini.SetFileName(RootPath("odd.ini"));
        // The rows share one path, so the file of the row before has to go, or a null text would
        // not mean a missing file.
        QFile::remove(ini.FileName());
        if (!row.text.isNull())
            WriteFile(ini.FileName(), row.text);
        EXPECT_FALSE(ini.GetSections());
        EXPECT_FALSE(ini.GetKeys(QStringLiteral("a")));
        EXPECT_EQ(ini.GetString(QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("dflt")),
            QStringLiteral("dflt"));
    }

    // A section that exists but holds no key looks the same to GetKeys as a missing one.
    const CIniFile empty = Table("[Empty]\n; nothing here\n[Full]\nk=v\n");
    EXPECT_FALSE(empty.GetKeys(QStringLiteral("Empty")));
    const auto full = empty.GetKeys(QStringLiteral("Full"));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->Count(), 1);
    EXPECT_EQ(full->Item(1), QStringLiteral("k"));
}

} // namespace
