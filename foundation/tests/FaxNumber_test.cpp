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

} // namespace
