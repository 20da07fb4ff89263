#include "desktop/CPhoneCodes.h"

#include "desktop/tests/SkinTestSupport.h"
#include "foundation/FaxNumber.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string>
#include <time.h>

namespace {

// A root whose "Errors.log" is the test's, so the reader's one line is seen.
class PhoneCodesTest : public desktop::test::SkinTest {
protected:
    desktop::CPhoneCodes Codes(const QByteArray& ini)
    {
        const QString path = RootPath(u"database.ini"_qs);
        qvil::test::WriteFile(path, ini);
        desktop::CPhoneCodes codes;
        codes.SetFile(path);
        return codes;
    }
};

const QByteArray kExample
    = "[country]\r\nGermany=49\r\nUSA=1\r\nCanada=1\r\n[Germany]\r\n30=Berlin\r\n";

struct Row {
    const char* number;
    const char* prefix; // the user's international prefix
    const char* country; // the user's country
    const char* display;
    const char* name; // the country name part, "" for none
};

void CheckRows(desktop::CPhoneCodes& codes, const std::vector<Row>& rows)
{
    for (const Row& row : rows) {
        SCOPED_TRACE(row.number);
        int split = -2;
        const QString display = desktop::FormatNumber(
            QString::fromUtf8(row.number), codes, [&] { return QString::fromUtf8(row.prefix); },
            [&] { return QString::fromUtf8(row.country); }, &split);
        const QString name = QString::fromUtf8(row.name);
        if (name.isEmpty()) {
            EXPECT_EQ(display.toStdString(), row.display);
            EXPECT_EQ(split, -1);
        } else {
            EXPECT_EQ(display.toStdString(),
                QString(QString::fromUtf8(row.display) + u' ' + name).toStdString());
            EXPECT_EQ(split, int(qstrlen(row.display)));
        }
    }
}

TEST_F(PhoneCodesTest, NumbersOfTheExampleDatabaseShowAsTheirParts)
{
    desktop::CPhoneCodes codes = Codes(kExample);
    CheckRows(codes,
        {
            { "+49 30 123 456", "00", "DE", "+49-30-123-456", "Germany" },
            { "00 49 30 123 456", "00", "DE", "00-49-30-123-456", "Germany" },
            { "+99 123", "00", "DE", "+991-23", "" },
            { "+12125550100", "00", "DE", "+1-212-555-0100", "USA" },
            { "+", "00", "DE", "+", "" },
            { "p", "00", "DE", "p", "" },
            { "w", "00", "DE", "w", "" },
            { "0301234567", "00", "DE", "030-123-4567", "" },
            { "12125550100", "00", "US", "1-212-555-0100", "" },
            { "1", "00", "US", "1", "" },
            // A core object that does not answer gives "00" for both.
            { "0049301234", "00", "00", "00-49-30-1234", "Germany" },
            { "12345678901", "011", "DE", "123-456-789-01", "" },
            { "011 49 30 1", "011", "US", "011-49-30-1", "Germany" },
        });
}

// A national number written with separators of its own shows as it is dialled, with no dash
// put beside them; one of dial characters alone is still grouped.
TEST_F(PhoneCodesTest, ANationalNumberWithItsOwnSeparatorsShowsAsWritten)
{
    desktop::CPhoneCodes codes = Codes(kExample);
    CheckRows(codes,
        {
            { "555-0102", "00", "DE", "555-0102", "" },
            { "555 0102", "00", "DE", "555 0102", "" },
            { "(030) 123 4567", "00", "DE", "(030) 123 4567", "" },
            { "030/1234567", "00", "DE", "030/1234567", "" },
            { "1 212 555 0100", "00", "US", "1 212 555 0100", "" },
            { "1-212-5550100", "00", "US", "1-212-5550100", "" },
            { " 5550102", "00", "DE", " 5550102", "" },
            { "5550102", "00", "DE", "555-0102", "" },
            { "9w5550102", "00", "DE", "9w55-501-02", "" },
            { "12125550100", "00", "US", "1-212-555-0100", "" },
        });
}

// The field shows every character the number is dialled with: a pause or a wait ("," "d" "p"
// "w") stays where it stands, so the digits on either side never run together into a number
// other than the one Send hands on. Only separators go, and "-" comes between parts and groups.
TEST_F(PhoneCodesTest, EveryCharacterTheNumberIsDialledWithIsShown)
{
    desktop::CPhoneCodes codes = Codes(kExample);
    const std::vector<Row> rows {
        { "+49 30 1234567,1", "00", "DE", "+49-30-123-456-7,1", "Germany" },
        { "+49 30 1234567d1", "00", "DE", "+49-30-123-456-7d1", "Germany" },
        { "+49 30 1234567p1", "00", "DE", "+49-30-123-456-7p1", "Germany" },
        { "+49 30 1234567,,12", "00", "DE", "+49-30-123-456-7,,12", "Germany" },
        { "(+49) 30/123,4567", "00", "DE", "+49-30-123,-4567", "Germany" },
        { "+49,30 1234", "00", "DE", "+49,-30-1234", "Germany" },
        { "+1 212 555 0100,9", "00", "DE", "+1-212-555-010-0,9", "USA" },
        { "00 49 30 1234,5", "00", "DE", "00-49-30-123-4,5", "Germany" },
        { "+99 123,4", "00", "DE", "+991-23,4", "" },
        { "5550102,1", "00", "DE", "555-010-2,1", "" },
        { "12125550100d", "00", "US", "1-212-555-0100d", "" },
        // Nothing a number holds is hidden, not even what no road dials: Send refuses it.
        { "+49 30 123x", "00", "DE", "+49-30-123x", "Germany" },
    };
    CheckRows(codes, rows);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.number);
        int split = -1;
        QString display = desktop::FormatNumber(
            QString::fromUtf8(row.number), codes, [&] { return QString::fromUtf8(row.prefix); },
            [&] { return QString::fromUtf8(row.country); }, &split);
        if (split >= 0)
            display.truncate(split);
        EXPECT_EQ(faxnumber::DialableCharacters(display).toStdString(),
            faxnumber::DialableCharacters(QString::fromUtf8(row.number)).toStdString())
            << display.toStdString();
    }
}

TEST_F(PhoneCodesTest, TheTrunkDigitAfterTheCountryCodeIsNotShownAsItIsNotDialled)
{
    desktop::CPhoneCodes codes = Codes(kExample);
    CheckRows(codes,
        {
            { "+49 (0)30 1234567", "00", "US", "+49-30-123-4567", "Germany" },
            { "+49(0)30 1234567", "00", "US", "+49-30-123-4567", "Germany" },
            { "(+49) (0)30 1234567,1", "00", "US", "+49-30-123-456-7,1", "Germany" },
            { "011 49 (0)30 1234567", "011", "US", "011-49-30-123-4567", "Germany" },
            // Anywhere else, and in a national number, the "(0)" is a digit that is dialled.
            { "+49 30 (0)1234567", "00", "US", "+49-30-012-345-67", "Germany" },
            { "(0)30 1234567", "00", "DE", "(0)30 1234567", "" },
        });
}

// Italy's and San Marino's 0 is dialled from abroad, so it shows; another country's trunk digit
// beside them does not.
TEST_F(PhoneCodesTest, TheZeroThatIsDialledAfterTheCountryCodeIsShown)
{
    desktop::CPhoneCodes codes = Codes("[country]\r\nItaly=39\r\nVatican City=39\r\nSan "
                                       "Marino=378\r\nUnited Kingdom=44\r\n");
    CheckRows(codes,
        {
            { "+39 (0)6 6988 0000", "00", "DE", "+39-066-988-0000", "Italy" },
            { "0039 (0)6 6988 0000", "00", "DE", "00-39-066-988-0000", "Italy" },
            { "+378 (0)549 123456", "00", "DE", "+378-054-912-3456", "San Marino" },
            { "+44 (0)20 7946 0000", "00", "IT", "+44-207-946-0000", "United Kingdom" },
        });
}

TEST_F(PhoneCodesTest, SharedCodesTakeTheCountryWithTheLongestAreaCode)
{
    desktop::CPhoneCodes codes
        = Codes(kExample + "[Canada]\r\n416=Toronto\r\n[USA]\r\n4=Short\r\n");
    CheckRows(codes, { { "+14165550100", "00", "DE", "+1-416-555-0100", "Canada" } });
}

TEST_F(PhoneCodesTest, MalformedOrMissingDatabasesStillFormat)
{
    SCOPED_TRACE("missing");
    desktop::CPhoneCodes missing;
    missing.SetFile(RootPath(u"none.ini"_qs));
    int min = 0;
    int max = 0;
    EXPECT_TRUE(missing.GetCountryCodeLens(min, max));
    EXPECT_EQ(min, 1);
    EXPECT_EQ(max, 3);
    CheckRows(missing, { { "+49301234", "00", "DE", "+493-012-34", "" } });

    SCOPED_TRACE("malformed");
    desktop::CPhoneCodes bad
        = Codes("garbage\r\n[country]\r\nX=4 9\r\n=1\r\nNone=abc\r\nQ=\"44\"\r\n"
                "[X]\r\n30=\r\n3a=Bad\r\n301=Area\r\n\xff\xfe=1\r\n");
    CheckRows(bad,
        {
            { "+4930123", "00", "DE", "+49-301-23", "X" },
            { "+44 20", "00", "DE", "+44-20", "Q" },
        });
}

TEST_F(PhoneCodesTest, TakeDigitPrefixKeepsDialLettersAmongTheDigits)
{
    QString prefix;
    EXPECT_TRUE(desktop::TakeDigitPrefix(u"49W30"_qs, 2, prefix));
    EXPECT_EQ(prefix, u"49W"_qs);
    EXPECT_FALSE(desktop::TakeDigitPrefix(u"4"_qs, 2, prefix));
    const std::vector<std::pair<const char*, const char*>> groups { { "1234", "1234" },
        { "12345", "123-45" }, { "12345678", "123-456-78" }, { "12345678901", "123-456-789-01" },
        { "(030) 1234", "(030) -1234" }, { "", "" } };
    for (const auto& [in, out] : groups) {
        SCOPED_TRACE(in);
        EXPECT_EQ(desktop::GroupDigits(QString::fromLatin1(in)), QString::fromLatin1(out));
    }
}

TEST_F(PhoneCodesTest, AVeryLongNumberFormatsInLinearTime)
{
    desktop::CPhoneCodes codes = Codes(kExample);
    const QString small = u"+4930"_qs + QString(1000, u'7');
    const QString large = u"+4930"_qs + QString(64000, u'7');
    // The thread's own CPU time, the best of many runs: on a busy machine the long number's
    // runs are taken off their core and wait, the short ones are not, so the wall clock would
    // tell the load.
    const auto cpuNs = [] {
        timespec now {};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    };
    const auto time = [&](const QString& number) {
        qint64 best = std::numeric_limits<qint64>::max();
        for (int run = 0; run < 20; ++run) {
            const qint64 start = cpuNs();
            const QString display = desktop::FormatNumber(number, codes, {}, {}, nullptr);
            best = std::min(best, std::max<qint64>(cpuNs() - start, 1));
            EXPECT_TRUE(display.startsWith(u"+49-30-777-777"_qs));
        }
        return best;
    };
    const qint64 smallTime = time(small);
    const qint64 largeTime = time(large);
    // 64 times the digits: a square would take 4,096 times as long; linear work stays far
    // below 1,000 times even when the long number no longer fits the caches.
    EXPECT_LT(largeTime, smallTime * 1000);
}

TEST_F(PhoneCodesTest, TheFileIsReadOnceWhenItIsSet)
{
    desktop::CPhoneCodes codes = Codes(kExample);
    // What the program has read stays its database: the file going later changes nothing.
    ASSERT_TRUE(QFile::remove(RootPath(u"database.ini"_qs)));
    CheckRows(codes,
        {
            { "+49 30 123 456", "00", "DE", "+49-30-123-456", "Germany" },
            { "+12125550100", "00", "DE", "+1-212-555-0100", "USA" },
        });
    QStringList keys;
    ASSERT_TRUE(codes.ReadKeys(u"COUNTRY"_qs, keys));
    EXPECT_EQ(keys, (QStringList { u"Germany"_qs, u"USA"_qs, u"Canada"_qs }));
    EXPECT_EQ(codes.ReadString(u"germany"_qs, u"30"_qs), u"Berlin"_qs);
    EXPECT_TRUE(NewErrors().isEmpty());
}

TEST_F(PhoneCodesTest, AFileOfNoUseIsOneLineOfTheLog)
{
    struct Row {
        const char* what;
        std::optional<QByteArray> contents; // none: no file at all
        bool folder;
        const char* logged; // "": nothing logged
    };
    const std::vector<Row> rows {
        { "a good file", kExample, false, "" },
        { "missing", std::nullopt, false, "not found" },
        { "a folder", std::nullopt, true, "is a folder" },
        { "empty", QByteArray(), false, "is empty" },
        { "blanks only", QByteArray("\r\n  \r\n"), false, "is empty" },
        { "not a table",
            QByteArray("\x7f"
                       "ELF\x02\x01\x01\0\0\0garbage",
                17),
            false, "is damaged at line 1 (1 not understood in all) and holds no country codes" },
        { "no country codes", QByteArray("[Germany]\r\n30=Berlin\r\n"), false,
            "holds no country codes" },
        { "a damaged line among good ones",
            kExample + "no equals sign here\r\n=no key\r\n[unclosed\r\n", false,
            "is damaged at line 7 (3 not understood in all)" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QString path = RootPath(QString::fromLatin1(row.what) + u"/database.ini"_qs);
        if (row.folder)
            ASSERT_TRUE(QDir().mkpath(path));
        else if (row.contents)
            qvil::test::WriteFile(path, *row.contents);
        desktop::CPhoneCodes codes;
        codes.SetFile(path);
        // Looked up as the window does at every key: the file is not told of again.
        for (int key = 0; key < 3; ++key)
            (void)desktop::FormatNumber(u"+4930123"_qs, codes, {}, {}, nullptr);
        const QStringList errors = NewErrors();
        if (qstrlen(row.logged) == 0) {
            EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
            continue;
        }
        ASSERT_EQ(errors.size(), 1) << errors.join(u'\n').toStdString();
        EXPECT_TRUE(errors[0].contains(u"CPhoneCodes::SetFile"_qs));
        EXPECT_TRUE(errors[0].contains(
            u"Phone codes \""_qs + path + u"\" "_qs + QString::fromLatin1(row.logged) + u";"_qs))
            << errors[0].toStdString();
    }
}

TEST_F(PhoneCodesTest, AHugeSectionAndAHugeLineAreReadOnce)
{
    // 200,000 area codes of one country and one line of 5 MB: each look-up is a look in the
    // index (the old reader read the file again at each and never answered).
    QByteArray ini = "[country]\r\nGermany=49\r\nLong=7\r\n[Germany]\r\n";
    ini.reserve(5 * 1024 * 1024 + 200000 * 16);
    for (int area = 100000; area < 300000; ++area)
        ini += QByteArray::number(area) + "=Area\r\n";
    ini += "[Long]\r\n7=" + QByteArray(5 * 1024 * 1024, 'x') + "\r\n";
    desktop::CPhoneCodes codes = Codes(ini);
    CheckRows(codes,
        {
            { "+49 123456 789", "00", "DE", "+49-123456-789", "Germany" },
            { "+7 1234", "00", "DE", "+7-1234", "Long" },
        });
    int min = 0;
    int max = 0;
    ASSERT_TRUE(codes.GetAreaCodeLens(u"Germany"_qs, min, max));
    EXPECT_EQ(min, 6);
    EXPECT_EQ(max, 6);
    EXPECT_EQ(NewErrors().size(), 1) << "the long line, left out";
}

// No phone code needs a line of 5 MB: kept, a country's name of that length was measured and
// drawn at every key. Such lines are left out, each place they stand, with one line of the log
// for all of them; the rest of the file is read as before.
TEST_F(PhoneCodesTest, ALineLongerThanAnyPhoneCodeNeedsIsLeftOutWithOneLogLine)
{
    const QByteArray huge(5 * 1024 * 1024, 'x');
    const std::string longest(510, 'y'); // with "=7", a line of the longest length read
    const struct {
        const char* what;
        QByteArray ini;
        std::vector<Row> rows;
        int line; // the first long line
        int lines; // long lines in all
    } cases[] = {
        { "a country's name", "[country]\r\n" + huge + "=7\r\nGermany=49\r\n",
            { { "+7 1234", "00", "DE", "+712-34", "" },
                { "+49 30 123", "00", "DE", "+49-301-23", "Germany" } },
            2, 1 },
        { "an area's name and a section's",
            kExample + "[Germany]\r\n89=" + huge + "\r\n[" + huge
                + "]\r\n40=Hamburg\r\n[USA]\r\n212=New York\r\n",
            { { "+49 89 123", "00", "DE", "+49-891-23", "Germany" },
                { "+49 40 123", "00", "DE", "+49-401-23", "Germany" },
                { "+1 212 555", "00", "DE", "+1-212-555", "USA" } },
            8, 2 },
        { "a line just short enough",
            "[country]\r\n" + QByteArray::fromStdString(longest) + "=7\r\n",
            { { "+7 1234", "00", "DE", "+7-1234", longest.c_str() } }, 0, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        desktop::CPhoneCodes codes = Codes(c.ini);
        CheckRows(codes, c.rows);
        const QStringList errors = NewErrors();
        if (c.lines == 0) {
            EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
            continue;
        }
        ASSERT_EQ(errors.size(), 1) << errors.join(u'\n').toStdString();
        EXPECT_TRUE(errors[0].contains(QStringLiteral(
            "line %1 is longer than 512 characters and is left out (%2 such lines in all)")
                                           .arg(c.line)
                                           .arg(c.lines)))
            << errors[0].toStdString();
    }
}

} // namespace
