/*
 * These tests write a filled-in record to bytes, read it back and compare the fields, then feed in
 * cut, short and empty input. They also check which page layout the record yields.
 */
#include "platform/print/DevMode.h"

#include <QPageLayout>
#include <QPageSize>
#include <gtest/gtest.h>

namespace {

using namespace platform::print;

TEST(DevModeTest, StoredBytesRoundTrip)
{
    DevMode d = FaxDevMode("QvilOutlook");
    d.driverVersion = 0x8001;
    d.nup = 7;
    d.displayFrequency = 60;
    const QByteArray bytes = d.ToBytes();
    ASSERT_EQ(bytes.size(), kDevModeSize);
    const DevMode back = DevMode::FromBytes(bytes);
    // The name comes back 32 characters wide, so only the 11 characters of "QvilOutlook" are
    // compared.
    EXPECT_EQ(back.deviceName.left(11), "QvilOutlook");
    EXPECT_EQ(back.deviceName.size(), 32);
    EXPECT_EQ(back.driverVersion, 0x8001);
    EXPECT_EQ(back.paperSize, kDmPaperA4);
    EXPECT_EQ(back.printQuality, 204);
    EXPECT_EQ(back.yResolution, 196);
    EXPECT_EQ(back.nup, 7u);
    EXPECT_EQ(back.displayFrequency, 60u);
    EXPECT_EQ(back.ToBytes(), bytes);
}

TEST(DevModeTest, ShortRecordsReadNoFurtherThanTheyGo)
{
    DevMode d = FaxDevMode("Fax");
    d.displayFrequency = 75;
    QByteArray bytes = d.ToBytes();

    // A record cut in the middle leaves the rest zero.
    const DevMode cut = DevMode::FromBytes(bytes.left(60));
    EXPECT_EQ(cut.orientation, kDmOrientPortrait);
    EXPECT_EQ(cut.yResolution, 0);
    EXPECT_EQ(cut.displayFrequency, 0u);

    // A record whose size field says it is shorter is read up to that size only.
    d.size = 104;
    const DevMode stated = DevMode::FromBytes(d.ToBytes());
    // The 75 set above must come back as 0 here, because it lies past the 104 bytes the size field
    // states, while the form name lies before that point.
    EXPECT_EQ(stated.logPixels, 0);
    EXPECT_EQ(stated.displayFrequency, 0u);
    EXPECT_EQ(stated.formName.left(2), "A4");

    EXPECT_EQ(DevMode::FromBytes({}).ToBytes(), QByteArray(kDevModeSize, '\0'));
}

TEST(DevModeTest, PageLayoutFollowsPaperAndOrientation)
{
    DevMode d = FaxDevMode("Fax");
    EXPECT_EQ(d.PageLayout().pageSize().id(), QPageSize::A4);
    EXPECT_EQ(d.PageLayout().orientation(), QPageLayout::Portrait);
    d.orientation = kDmOrientLandscape;
    d.paperSize = kDmPaperLegal;
    EXPECT_EQ(d.PageLayout().pageSize().id(), QPageSize::Legal);
    EXPECT_EQ(d.PageLayout().orientation(), QPageLayout::Landscape);
    // Legal and landscape are still stored in the record, yet the layout falls back to Letter and
    // portrait once no field is marked.
    d.fields = 0; // fields not marked as set are not applied
    EXPECT_EQ(d.PageLayout().pageSize().id(), QPageSize::Letter);
    EXPECT_EQ(d.PageLayout().orientation(), QPageLayout::Portrait);
}

} // namespace
