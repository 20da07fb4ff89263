// The "setcover" verb in a fresh root, driven by control name from this process: the list
// follows a page saved into the personal folder, OK refuses a cover without subject and note,
// then stores the choice without writing back the profile it read at load.
#include "foundation/CWinReg.h"
#include "foundation/mCommon.h"
#include "platform/core/WorldRoot.h"
#include "platform/windows/ControlMessages.h"
#include "sending_profiles/mSendingProfile.h"
#include "tests/e2e/InstalledRootTest.h"
#include "tests/support/WindowDriver.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

namespace {

namespace win = platform::windows;

// One limit for each wait on the wizard: for its form, the refreshed list, the refusal message and
// the end of the run.
constexpr int kSetCoverVerbTimeoutMs = 60000;

class SetCoverVerbTest : public qvil::test::InstalledRootTest {
    // The test answers the windows of the runs it starts, from outside.
    qvil::test::DrivingWindows m_driving;
};

// Lists the form's controls anew on each call, so a caller that polls sees the current items and
// not an old copy. An unreadable form and a missing combo both give nullopt, which the polling
// loop below takes as "not yet".
std::optional<win::ControlInfo> Combo(platform::Hwnd form)
{
    const auto controls = win::ListControls(form);
    if (!controls.has_value())
        return std::nullopt;
    for (const win::ControlInfo& control : *controls) {
        if (control.name == u"cboCoverPage"_qs)
            return control;
    }
    return std::nullopt;
}

// The steps share one open form, so their order counts: the list is read before Memo.pg exists,
// and the refused OK must leave the form open for the second one.
TEST_F(SetCoverVerbTest, FollowsTheFolderAndStoresOnlyTheCoverChoice)
{
    const QString profileKey = mSendingProfile::GetDefaultProfileKey();
    ASSERT_FALSE(profileKey.isEmpty());
    const QString profilePath = u"Software\\Korvane\\QvilOffice\\SendingProfiles\\" + profileKey;
    const QString script = RootPath(QStringLiteral("dialogs"));
    // The run is pointed to this file by QVIL_DIALOG_SCRIPT. The messages it shows are read back
    // further down from the same path with ".shown" added.
    qvil::test::WriteFile(script, "1\n");

    QProcess wizard;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QVIL_DIALOG_SCRIPT"), script);
    wizard.setProcessEnvironment(env);
    wizard.start(platform::InstallDir() + u"/QvilWzrd", { QStringLiteral("setcover") });
    const platform::Hwnd form = qvil::test::WaitForShownForm(
        QStringLiteral("Set Cover Page"), wizard, kSetCoverVerbTimeoutMs);
    ASSERT_NE(form, 0u);
    const auto before = Combo(form);
    ASSERT_TRUE(before.has_value());
    EXPECT_FALSE(before->items.join(u'|').contains(u"Memo"));
    // value() gives an empty string for index -1, so an empty list fails this check instead of
    // reading out of bounds.
    EXPECT_EQ(before->items.value(before->items.size() - 1), u"(text only: subject and note)"_qs);

    // Someone else changes the profile while the dialog is open.
    {
        // Written only after the form is shown. If OK saved a whole profile read at load, it would
        // put the old name back and the last check of the test would fail.
        CWinReg profile;
        ASSERT_TRUE(profile.InitForWrite(CWinReg::HKEY_CURRENT_USER, profilePath, false));
        profile.SetString(QStringLiteral("ProfileName"), QStringLiteral("Renamed meanwhile"));
    }

    const QString personal = mCommon::GetMyDocumentsPath() + u"/QvilOffice/Personal Coverpages";
    ASSERT_TRUE(
        QFile::copy(platform::InstallDir() + u"/CoverPages/Standard.pg", personal + u"/Memo.pg"));
    {
        const QDeadlineTimer deadline(kSetCoverVerbTimeoutMs);
        std::optional<win::ControlInfo> combo;
        // The loop ends on success or on the deadline, and combo keeps the last reading. The
        // assertion after it therefore has to test again, for a combo that was never read as well
        // as for a missing item.
        while (!deadline.hasExpired()) {
            combo = Combo(form);
            if (combo && combo->items.contains(u"Memo (personal)"_qs))
                break;
            QThread::msleep(50);
        }
        ASSERT_TRUE(combo && combo->items.contains(u"Memo (personal)"_qs));
    }

    // The text-only cover needs a subject or a note: three blanks are none.
    ASSERT_TRUE(win::SetControlCheck(form, u"chkCoverPage"_qs, 1).has_value());
    // The start of the item's text is enough to select it: "(text only" finds "(text only: subject
    // and note)", and "Memo" below finds "Memo (personal)".
    ASSERT_TRUE(
        win::SelectControlItemByText(form, u"cboCoverPage"_qs, u"(text only"_qs).has_value());
    ASSERT_TRUE(win::SetControlText(form, u"txtFaxSubject"_qs, u"   "_qs).has_value());
    ASSERT_TRUE(win::ClickControl(form, u"btnOK"_qs).has_value());
    {
        const QDeadlineTimer deadline(kSetCoverVerbTimeoutMs);
        while (!qvil::test::ReadFile(script + u".shown").contains("subject or a note")
            && !deadline.hasExpired())
            QThread::msleep(50);
    }
    EXPECT_TRUE(qvil::test::ReadFile(script + u".shown").contains("subject or a note"));
    // The refusal also clears the blanks from the field. The fallback "x" keeps a failed read from
    // passing as an empty text.
    EXPECT_EQ(win::GetControlText(form, u"txtFaxSubject"_qs).value_or(u"x"_qs), QString());

    ASSERT_TRUE(win::SelectControlItemByText(form, u"cboCoverPage"_qs, u"Memo"_qs).has_value());
    ASSERT_TRUE(win::SetControlText(form, u"txtFaxSubject"_qs, u"Quarterly report"_qs).has_value());
    ASSERT_TRUE(win::ClickControl(form, u"btnOK"_qs).has_value());
    // The stored values are read only after the process has ended, so the checks cannot run ahead
    // of its writes.
    ASSERT_TRUE(wizard.waitForFinished(kSetCoverVerbTimeoutMs));
    EXPECT_EQ(wizard.exitCode(), 0);

    CoverChoice stored;
    mSendingProfile::LoadCoverpageData(stored, 0, QString());
    EXPECT_EQ(stored.CoverpageType, 1);
    EXPECT_EQ(stored.CoverpageFile, personal + u"/Memo.pg");
    EXPECT_EQ(stored.Subject, QStringLiteral("Quarterly report"));
    EXPECT_TRUE(stored.ResetAfterSend);
    CWinReg profile;
    ASSERT_TRUE(profile.InitForRead(CWinReg::HKEY_CURRENT_USER, profilePath));
    EXPECT_EQ(
        profile.GetString(QStringLiteral("ProfileName"), {}), QStringLiteral("Renamed meanwhile"));
}

} // namespace
