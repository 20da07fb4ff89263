// The length a phone network carries, counted on what is dialled: separators are free, digits,
// the plus sign and dial characters count.
#include "foundation/FaxNumber.h"

#include "platform/core/WorldRoot.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

TEST(FaxNumberTest, OnlyWhatIsDialledCountsTowardsTheLongestNumber)
{
    const QString forty(40, u'5');
    const struct {
        const char* why;
        QString number;
        QString dialable;
        bool fits;
    } cases[] = {
        { "nothing", QString(), QString(), true },
        { "forty digits", forty, forty, true },
        { "forty-one digits", forty + u'5', forty + u'5', false },
        { "ten thousand digits", QString(10000, u'7'), QString(10000, u'7'), false },
        { "separators are free", u" (555) 555-5555 / "_qs + QString(30, u'5'), QString(40, u'5'),
            true },
        { "a plus sign counts", u'+' + forty, u'+' + forty, false },
        { "pauses and waits count", QString(38, u'5') + u"p,w"_qs, QString(38, u'5') + u"p,w"_qs,
            false },
        { "letters are kept for the syntax check", u"call Bob"_qs, u"callBob"_qs, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(faxnumber::DialableCharacters(c.number), c.dialable);
        EXPECT_EQ(faxnumber::FitsPhoneNetwork(c.number), c.fits);
    }
}

// A "+" stands for the international call prefix only where a number starts: behind a pause, a
// wait or a digit the modem would dial it as it stands.
TEST(FaxNumberTest, APlusIsAFaxNumberOnlyAsItsFirstCharacter)
{
    const struct {
        const char* number;
        bool valid;
        const char* why;
    } cases[] = {
        { "+15550102", true, "a leading plus" },
        { "  +1 (617) 555-0100", true, "a leading plus after blanks" },
        { "(+1) 617 555-0100", true, "a leading plus inside a bracket" },
        { "+p15550102", true, "a pause after the plus" },
        { "P+15550102", false, "a plus after a pause" },
        { "W+15550102", false, "a plus after a wait" },
        { "p+15550102", false, "a plus after a lower-case pause" },
        { ",+15550102", false, "a plus after a comma" },
        { "d+15550102", false, "a plus after a d" },
        { "555+0102", false, "a plus between the digits" },
        { "5550102+", false, "a plus at the end" },
        { "+1555+0102", false, "a second plus" },
        { "++15550102", false, "two plus signs" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(faxnumber::IsFaxNumber(QString::fromLatin1(c.number)), c.valid) << c.number;
    }
}

// The country code after a "+" ends where the ITU's code ends: no code is the start of another.
TEST(FaxNumberTest, TheCountryCodeIsTheOneItsDigitsStartWith)
{
    const struct {
        const char* digits;
        qsizetype length;
    } cases[] = {
        { "442079460000", 2 },
        { "16175550100", 1 },
        { "35312345678", 3 },
        { "7495", 1 },
        { "212", 3 },
        { "21", 0 }, // every code of 21 has three digits
        { "2", 0 },
        { "28123", 0 }, // not given out
        { "0207946", 0 },
        { "", 0 },
        { " 44", 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.digits);
        EXPECT_EQ(faxnumber::CountryCodeLength(QString::fromLatin1(c.digits)), c.length);
    }
}

// The codes a person picks in the phone-code database are all codes the number reading knows, so
// a trunk digit after any of them is found.
TEST(FaxNumberTest, EveryCountryOfThePhoneCodeDatabaseHasAKnownCode)
{
    QFile file(platform::InstallDir() + u"/database.ini"_qs);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    bool inCountries = false;
    int codes = 0;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(u'['))
            inCountries = line.compare(u"[country]"_qs, Qt::CaseInsensitive) == 0;
        if (!inCountries || line.startsWith(u';') || !line.contains(u'='))
            continue;
        const QString code = line.section(u'=', 1).trimmed();
        SCOPED_TRACE(line.toStdString());
        ASSERT_TRUE(QRegularExpression(u"^[0-9]{1,3}$"_qs).match(code).hasMatch());
        EXPECT_EQ(faxnumber::CountryCodeLength(code), code.size());
        ++codes;
    }
    EXPECT_GT(codes, 200);
}

// A "(0)" right after the country code is the trunk digit a caller from abroad leaves out; the
// check reads the number as it is dialled. A "(0)" anywhere else is a digit that is dialled.
TEST(FaxNumberTest, ATrunkDigitRightAfterTheCountryCodeIsNotDialled)
{
    const struct {
        const char* number;
        const char* dialled;
    } cases[] = {
        { "+44 (0)20 7946 0000", "+44 20 7946 0000" },
        { "+44(0)20 7946 0000", "+44 20 7946 0000" },
        { "+44 (0) 20 7946 0000", "+44 20 7946 0000" },
        { "+44 ( 0 ) 20 7946 0000", "+44 20 7946 0000" },
        { "  +49 (0)30 1234567 ", "+49 30 1234567" },
        { "(+44) (0)20 7946 0000", "(+44) 20 7946 0000" },
        { "(+44)(0)20 7946 0000", "(+44) 20 7946 0000" },
        { "+353 (0)1 234 5678", "+353 1 234 5678" },
        { "+44-(0)20-7946-0000", "+44-20-7946-0000" },
        { "+44 (0)", "+44" },
        // Not right after the country code: dialled as written.
        { "+44 20 (0)7946 0000", "+44 20 (0)7946 0000" },
        { "+441 (0)20 7946", "+441 (0)20 7946" },
        { "+4420 (0)7946 0000", "+4420 (0)7946 0000" },
        { "+28 (0)123 4567", "+28 (0)123 4567" },
        { "+44 (00)20 7946", "+44 (00)20 7946" },
        { "+44 (0)(0)20", "+44 (0)20" },
        // Without a "+" the number is national: its "(0)" is dialled.
        { "(0)20 7946 0000", "(0)20 7946 0000" },
        { "0044 (0)20 7946 0000", "0044 (0)20 7946 0000" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        const QString number = QString::fromLatin1(c.number);
        EXPECT_EQ(faxnumber::WithoutTrunkZero(number).toStdString(), c.dialled);
        EXPECT_TRUE(faxnumber::IsFaxNumber(number));
    }
    // The international call prefix is the caller's to name: the country code starts behind it.
    EXPECT_EQ(faxnumber::WithoutTrunkZero(u"0044 (0)20 7946"_qs, 2), u"0044 20 7946"_qs);
    EXPECT_EQ(faxnumber::WithoutTrunkZero(u"011 44 (0)20 7946"_qs, 3), u"011 44 20 7946"_qs);
    // Forty characters are dialled: the trunk digit does not count towards them.
    const QString forty = u"+44 (0)"_qs + QString(37, u'5');
    EXPECT_TRUE(faxnumber::IsFaxNumber(forty));
    EXPECT_FALSE(faxnumber::IsFaxNumber(forty + u'5'));
}

// Italy, San Marino and the Vatican dial the 0 of their numbers from abroad too: a "(0)" after
// their country code is a digit to dial, written without its brackets, while the trunk digit of
// other countries still goes. The check counts that 0 as dialled.
TEST(FaxNumberTest, TheZeroOfCountriesThatDialItFromAbroadIsDialled)
{
    const struct {
        const char* number;
        qsizetype codeStart; // -1: after the number's leading "+"
        const char* dialled;
    } cases[] = {
        { "+39 (0)6 6988 0000", -1, "+39 06 6988 0000" },
        { "+39(0)6 6988 0000", -1, "+39 06 6988 0000" },
        { "+39 (0) 6 6988 0000", -1, "+39 06 6988 0000" },
        { "+39 ( 0 )6 6988 0000", -1, "+39 06 6988 0000" },
        { "(+39) (0)6 6988 0000", -1, "(+39) 06 6988 0000" },
        { "(+39)(0)6 6988 0000", -1, "(+39) 06 6988 0000" },
        { "+39-(0)6-6988-0000", -1, "+39-06-6988-0000" },
        { "+39 (0)", -1, "+39 0" },
        { "+378 (0)549 123456", -1, "+378 0549 123456" },
        { "+379 (0)6 6988 0000", -1, "+379 06 6988 0000" },
        // Written with the call prefix in the "+"'s place.
        { "0039 (0)6 6988 0000", 2, "0039 06 6988 0000" },
        { "011 378 (0)549 123456", 3, "011 378 0549 123456" },
        // The trunk digit of every other country is still left out, also beside them.
        { "+44 (0)20 7946 0000", -1, "+44 20 7946 0000" },
        { "+33 (0)1 23 45 67 89", -1, "+33 1 23 45 67 89" },
        { "+380 (0)44 123 4567", -1, "+380 44 123 4567" },
        { "0044 (0)20 7946 0000", 2, "0044 20 7946 0000" },
        // A "(0)" that is not right after the country code is dialled as written.
        { "+39 06 (0)6988 0000", -1, "+39 06 (0)6988 0000" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        const QString number = QString::fromLatin1(c.number);
        if (c.codeStart < 0)
            EXPECT_EQ(faxnumber::WithoutTrunkZero(number).toStdString(), c.dialled);
        else
            EXPECT_EQ(faxnumber::WithoutTrunkZero(number, c.codeStart).toStdString(), c.dialled);
        EXPECT_TRUE(faxnumber::IsFaxNumber(number));
    }
    // Forty characters are dialled: the 0 that is dialled counts towards them.
    const QString forty = u"+39 (0)"_qs + QString(36, u'5');
    EXPECT_TRUE(faxnumber::IsFaxNumber(forty));
    EXPECT_FALSE(faxnumber::IsFaxNumber(forty + u'5'));
}

// A refused number is named in a message, on standard error and in the logs: what cannot be
// seen there is written escaped, and a long number is cut where the wrong character shows.
TEST(FaxNumberTest, ShownNamesWhatIsWrongVisibly)
{
    const QString d30(30, u'5');
    const struct {
        const char* why;
        QString number;
        QString shown;
    } cases[] = {
        { "a good number", u"+1 (617) 555-0100"_qs, u"+1 (617) 555-0100"_qs },
        { "an escape sequence", u"\x1b[2J555-0102"_qs, u"\\x1b[2J555-0102"_qs },
        { "a right-to-left mark", u"555\u200f0102"_qs, u"555\\u200f0102"_qs },
        { "a left-to-right mark", u"\u200e555-0102"_qs, u"\\u200e555-0102"_qs },
        { "a zero-width space", u"555\u200b-0102"_qs, u"555\\u200b-0102"_qs },
        { "a byte-order mark", u"\ufeff5550102"_qs, u"\\ufeff5550102"_qs },
        { "a soft hyphen", u"555\u00ad0102"_qs, u"555\\u00ad0102"_qs },
        { "a right-to-left override", u"555\u202e0102"_qs, u"555\\u202e0102"_qs },
        { "a line separator", u"555\u20280102"_qs, u"555\\u20280102"_qs },
        { "a language tag beyond the basic plane",
            u"555"_qs + QString::fromUcs4(U"\U000E0001") + u"0102"_qs, u"555\\U000e00010102"_qs },
        { "sixty characters are shown whole", QString(60, u'5'), QString(60, u'5') },
        { "only too long: its start", QString(10000, u'5'), QString(60, u'5') + u"..."_qs },
        { "a letter within the first sixty", QString(50, u'5') + u'J' + QString(49, u'5'),
            QString(50, u'5') + u'J' + QString(9, u'5') + u"..."_qs },
        { "a letter after the first sixty", QString(39, u'5') + d30 + u'J' + d30,
            u"..."_qs + d30 + u'J' + QString(29, u'5') + u"..."_qs },
        { "a letter near the end", QString(90, u'5') + u'J' + QString(5, u'5'),
            u"..."_qs + QString(54, u'5') + u'J' + QString(5, u'5') },
        { "a mark after the first sixty", QString(100, u'5') + u"\u200f"_qs + d30,
            u"..."_qs + d30 + u"\\u200f"_qs + QString(29, u'5') + u"..."_qs },
        { "a plus after the first sixty", QString(80, u'5') + u'+' + d30,
            u"..."_qs + d30 + u'+' + QString(29, u'5') + u"..."_qs },
        { "a control character after the first sixty", QString(80, u'5') + u'\n' + d30,
            u"..."_qs + d30 + u"\\x0a"_qs + QString(29, u'5') + u"..."_qs },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(faxnumber::Shown(c.number).toStdString(), c.shown.toStdString());
    }
}

} // namespace
