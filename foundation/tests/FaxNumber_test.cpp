// The length a phone network carries, counted on what is dialled: separators are free, digits,
// the plus sign and dial characters count.
#include "foundation/FaxNumber.h"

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
