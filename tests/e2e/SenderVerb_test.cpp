// The "sender" verb in a fresh root: the default profile's sender information, edited through
// the dialog's controls from this process; OK stores it (hidden fields unchanged) and ends the
// run, the close box ends it without storing.
#include "foundation/CWinReg.h"
#include "main_services/mFaxCommon.h"
#include "platform/core/WorldRoot.h"
#include "platform/windows/ControlMessages.h"
#include "sending_profiles/mSendingProfile.h"
#include "tests/e2e/InstalledRootTest.h"
#include "tests/support/WindowDriver.h"

#include <QProcess>

namespace {

namespace win = platform::windows;

constexpr int kWizardTimeoutMs = 60000;

class SenderVerbTest : public qvil::test::InstalledRootTest {
    // The test answers the windows of the runs it starts, from outside.
    qvil::test::DrivingWindows m_driving;

protected:
    QString SenderKey() const
    {
        return u"Software\\Korvane\\QvilOffice\\SendingProfiles\\"
            + mSendingProfile::GetDefaultProfileKey() + u"\\SenderInformation";
    }
};

TEST_F(SenderVerbTest, OkStoresTheProfileSenderAndTheCloseBoxDoesNot)
{
    ASSERT_FALSE(mSendingProfile::GetDefaultProfileKey().isEmpty());
    UserInfo stored;
    stored.FullName = QStringLiteral("Ann Smith");
    stored.Address = QStringLiteral("1 Main St");
    stored.BillingCode = QStringLiteral("B-7");
    ASSERT_TRUE(mFaxCommon::SaveUserInfo(stored, SenderKey()));
    ASSERT_TRUE(mFaxCommon::SaveDefaultUserInfo(UserInfo {}));

    struct Case {
        const char* what;
        bool ok;
        QString expectedName;
    };
    const Case cases[] = {
        { "closed with the close box", false, QStringLiteral("Ann Smith") },
        { "OK", true, QStringLiteral("Bob Jones") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QProcess wizard;
        wizard.start(platform::InstallDir() + u"/QvilWzrd", { QStringLiteral("sender") });
        const platform::Hwnd form = qvil::test::WaitForShownForm(
            QStringLiteral("Sender Information"), wizard, kWizardTimeoutMs);
        ASSERT_NE(form, 0u);
        EXPECT_EQ(win::GetControlText(form, u"txtFullName"_qs).value_or(QString()),
            QStringLiteral("Ann Smith"));
        ASSERT_TRUE(win::SetControlText(form, u"txtFullName"_qs, u"Bob Jones"_qs).has_value());
        if (c.ok)
            ASSERT_TRUE(win::ClickControl(form, u"btnOk"_qs).has_value());
        else
            ASSERT_TRUE(win::CloseWindow(form).has_value());
        ASSERT_TRUE(wizard.waitForFinished(kWizardTimeoutMs));
        EXPECT_EQ(wizard.exitCode(), 0);
        UserInfo after;
        ASSERT_TRUE(mFaxCommon::LoadUserInfo(after, SenderKey()));
        EXPECT_EQ(after.FullName, c.expectedName);
        EXPECT_EQ(after.Address, QStringLiteral("1 Main St"));
        EXPECT_EQ(after.BillingCode, QStringLiteral("B-7"));
        // A blank default sender takes what OK stored.
        UserInfo defaults;
        mFaxCommon::LoadDefaultUserInfo(defaults);
        EXPECT_EQ(defaults.FullName, c.ok ? QStringLiteral("Bob Jones") : QString());
    }
}

} // namespace
