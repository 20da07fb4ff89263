// The per-user settings store: several settings written as one change of the hive.
#include "foundation/mAppSettings.h"

#include "platform/registry/Registry.h"
#include "tests/support/WorldRootTest.h"

namespace {

using AppSettingsTest = qvil::test::WorldRootTest;

QString Stored(const QString& name)
{
    return mAppSettings::GetSetting(u"App"_qs, u"Section"_qs, name, u"<none>"_qs);
}

TEST_F(AppSettingsTest, SettingsSavedTogetherAreAllWrittenOrNone)
{
    ASSERT_TRUE(mAppSettings::SaveSetting(u"App"_qs, u"Section"_qs, u"Kept"_qs, u"old"_qs));
    ASSERT_TRUE(mAppSettings::SaveSettings(u"App"_qs, u"Section"_qs,
        { { u"Kept"_qs, u"new"_qs }, { u"Width"_qs, u"2025"_qs }, { u"Empty"_qs, QString() } }));
    EXPECT_EQ(Stored(u"Kept"_qs), u"new");
    EXPECT_EQ(Stored(u"Width"_qs), u"2025");
    EXPECT_EQ(Stored(u"Empty"_qs), u"");

    // A name the hive refuses, last of three: the two before it are not written either.
    const QString tooLong(platform::registry::kMaxValueNameLength + 1, u'x');
    EXPECT_FALSE(mAppSettings::SaveSettings(u"App"_qs, u"Section"_qs,
        { { u"Kept"_qs, u"newer"_qs }, { u"Other"_qs, u"1"_qs }, { tooLong, u"1"_qs } }));
    EXPECT_EQ(Stored(u"Kept"_qs), u"new");
    EXPECT_EQ(Stored(u"Other"_qs), u"<none>");

    // A section that does not exist yet is created with its settings.
    ASSERT_TRUE(mAppSettings::SaveSettings(u"App"_qs, u"Fresh"_qs, { { u"One"_qs, u"1"_qs } }));
    EXPECT_EQ(mAppSettings::GetSetting(u"App"_qs, u"Fresh"_qs, u"One"_qs), u"1");
}

} // namespace
