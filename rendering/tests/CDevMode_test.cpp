/*
 * Builds a platform DevMode record, turns it into bytes with ToBytes, passes them to
 * CDevMode::Init and compares what the getters give back. The tests cover the end of fixed-width
 * texts, the sign of numbers and an Init without a record.
 */
#include "rendering/CDevMode.h"

#include "platform/print/DevMode.h"

#include <gtest/gtest.h>

namespace {

using platform::print::DevMode;

TEST(CDevModeTest, TextsEndAtTheirFirstNulOrAreTrimmedWhenFull)
{
    struct Case {
        QByteArray field;
        QString expected;
    };
    // The second text has 33 characters; left(32) below cuts it to a full field with no NUL, so
    // its outer blanks are trimmed. In the last, the NUL at index 8 ends the text and the blanks
    // before it stay.
    const Case cases[] = {
        { "QvilOutlook", u"QvilOutlook"_qs },
        { QByteArray("  Fax printer with a name 32 ch  "), u"Fax printer with a name 32 ch"_qs },
        { QByteArray("\0ghost", 6), QString() },
        { QByteArray(" spaced \0 rest", 14), u" spaced "_qs },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field.toStdString());
        DevMode d;
        d.deviceName = c.field.left(32);
        d.formName = c.field.left(32);
        const QByteArray bytes = d.ToBytes();
        CDevMode mode;
        mode.Init(&bytes);
        EXPECT_EQ(mode.DeviceName(), c.expected);
        EXPECT_EQ(mode.FormName(), c.expected);
    }
}

TEST(CDevModeTest, NumbersAreSignedAndANullRecordReadsZero)
{
    DevMode d = platform::print::FaxDevMode("Fax");
    d.driverVersion = 0x8000;
    d.bitsPerPel = 0xFFFFFFFF;
    d.nup = 1;
    const QByteArray bytes = d.ToBytes();
    CDevMode mode;
    mode.Init(&bytes);
    // The top bit is the sign: 0x8000 reads as -32768 in 16 bits, and 0xFFFFFFFF as -1 in 32.
    EXPECT_EQ(mode.DriverVersion(), -32768);
    EXPECT_EQ(mode.BitsPerPel(), -1);
    EXPECT_EQ(mode.PaperSize(), 9);
    EXPECT_EQ(mode.PrintQuality(), 204);
    EXPECT_EQ(mode.YResolution(), 196);
    EXPECT_EQ(mode.Copies(), 1);
    EXPECT_EQ(mode.NUP(), 1);
    EXPECT_EQ(mode.SpecVersion(), 0x0401);

    // A later Init with no record changes nothing; a new object is all zeros.
    mode.Init(nullptr);
    EXPECT_EQ(mode.PaperSize(), 9);
    CDevMode empty;
    empty.Init(nullptr);
    EXPECT_EQ(empty.Fields(), 0);
    EXPECT_EQ(empty.Orientation(), 0);
    EXPECT_EQ(empty.DisplayFrequency(), 0);
    EXPECT_TRUE(empty.DeviceName().isEmpty());
    EXPECT_TRUE(empty.FormName().isEmpty());
}

} // namespace
