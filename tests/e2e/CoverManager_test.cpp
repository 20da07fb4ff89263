// The cover page manager of "runcover" in a fresh root, driven by control name from this
// process: a page saved into the personal folder shows up, becomes the default, another page
// is deleted, and OK stores the order and ends the run.
#include "foundation/CWinReg.h"
#include "foundation/mCommon.h"
#include "foundation/mLogger.h"
#include "platform/core/WorldRoot.h"
#include "platform/windows/ControlMessages.h"
#include "tests/e2e/InstalledRootTest.h"
#include "tests/support/WindowDriver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <functional>

namespace {

namespace win = platform::windows;

constexpr int kCoverManagerTimeoutMs = 60000;
const QString kCoverManagerProduct = QStringLiteral("Software\\Korvane\\QvilOffice");

class CoverManagerTest : public qvil::test::InstalledRootTest {
    // The test answers the windows of the runs it starts, from outside.
    qvil::test::DrivingWindows m_driving;
};

// Waits (bounded) for an entry of the list whose text begins with the text; its index or -1.
std::int64_t WaitForEntry(platform::Hwnd form, const QString& text)
{
    const QDeadlineTimer deadline(kCoverManagerTimeoutMs);
    while (!deadline.hasExpired()) {
        const auto index = win::SelectControlItemByText(form, u"lvCoverPages"_qs, text);
        if (index.has_value())
            return *index;
        QThread::msleep(50);
    }
    return -1;
}

// Clicks are queued: waits (bounded) until the selected entry reads the text.
bool WaitForSelectedText(platform::Hwnd form, const QString& text)
{
    const QDeadlineTimer deadline(kCoverManagerTimeoutMs);
    while (!deadline.hasExpired()) {
        const auto current = win::GetControlText(form, u"lvCoverPages"_qs);
        if (current.has_value() && *current == text)
            return true;
        QThread::msleep(50);
    }
    return false;
}

// Waits (bounded) until the list satisfies the condition.
bool WaitForList(platform::Hwnd form, const std::function<bool(const win::ControlInfo&)>& ok)
{
    const QDeadlineTimer deadline(kCoverManagerTimeoutMs);
    while (!deadline.hasExpired()) {
        const auto controls = win::ListControls(form);
        if (controls.has_value()) {
            for (const win::ControlInfo& control : *controls) {
                if (control.name == u"lvCoverPages"_qs && ok(control))
                    return true;
            }
        }
        QThread::msleep(50);
    }
    return false;
}

TEST_F(CoverManagerTest, CreateMakeDefaultDeleteAndStoreTheOrder)
{
    // A common folder of this root's own, so nothing of the install folder is deleted.
    const QString common = RootPath(QStringLiteral("common-covers"));
    ASSERT_TRUE(QDir().mkpath(common));
    const QString standard = platform::InstallDir() + u"/CoverPages/Standard.pg";
    ASSERT_TRUE(QFile::copy(standard, common + u"/Business.pg"));
    ASSERT_TRUE(QFile::copy(standard, common + u"/Old.pg"));
    {
        CWinReg machine;
        ASSERT_TRUE(machine.InitForWrite(CWinReg::HKEY_LOCAL_MACHINE, kCoverManagerProduct, true));
        machine.SetString(QStringLiteral("CommonCoverPages"), common);
    }
    const QString script = RootPath(QStringLiteral("dialogs"));
    qvil::test::WriteFile(script, "1\n"); // OK to the deletion warning

    QProcess wizard;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QVIL_DIALOG_SCRIPT"), script);
    wizard.setProcessEnvironment(env);
    wizard.start(platform::InstallDir() + u"/QvilWzrd", { QStringLiteral("runcover") });
    const platform::Hwnd form = qvil::test::WaitForShownForm(
        QStringLiteral("Manage Cover Pages"), wizard, kCoverManagerTimeoutMs);
    ASSERT_NE(form, 0u);
    ASSERT_GE(WaitForEntry(form, u"Business"_qs), 0);

    // The editor saves a new page into the personal folder: the list follows.
    const QString personal = mCommon::GetMyDocumentsPath() + u"/QvilOffice/Personal Coverpages";
    ASSERT_TRUE(QFile::copy(standard, personal + u"/Memo.pg"));
    ASSERT_GE(WaitForEntry(form, u"Memo"_qs), 0);
    ASSERT_TRUE(win::ClickControl(form, u"btnSetDefault"_qs).has_value());
    ASSERT_TRUE(WaitForSelectedText(form, u"Memo (personal) (default)"_qs));
    ASSERT_TRUE(win::ClickControl(form, u"btnMoveTop"_qs).has_value());
    ASSERT_TRUE(WaitForList(form, [](const win::ControlInfo& list) {
        return list.current == 0 && list.items.value(0) == u"Memo (personal) (default)"_qs;
    }));

    ASSERT_GE(WaitForEntry(form, u"Old"_qs), 0);
    ASSERT_TRUE(win::ClickControl(form, u"btnDelete"_qs).has_value());
    // The entry goes with its file.
    ASSERT_TRUE(WaitForList(form, [](const win::ControlInfo& list) {
        return list.items.size() == 2 && !list.items.contains(u"Old"_qs);
    }));
    EXPECT_FALSE(QFile::exists(common + u"/Old.pg"));
    ASSERT_TRUE(win::ClickControl(form, u"btnOK"_qs).has_value());
    ASSERT_TRUE(wizard.waitForFinished(kCoverManagerTimeoutMs));
    EXPECT_EQ(wizard.exitCode(), 0);

    CWinReg user;
    ASSERT_TRUE(user.InitForRead(CWinReg::HKEY_CURRENT_USER, kCoverManagerProduct));
    EXPECT_EQ(user.GetString(QStringLiteral("DefaultCoverpage"), {}), personal + u"/Memo.pg");
    CWinReg order;
    ASSERT_TRUE(
        order.InitForRead(CWinReg::HKEY_CURRENT_USER, kCoverManagerProduct + u"\\CoverpageOrder"));
    EXPECT_EQ(order.GetString(QStringLiteral("1"), {}), personal + u"/Memo.pg");
    EXPECT_EQ(order.GetString(QStringLiteral("2"), {}), common + u"/Business.pg");
    EXPECT_EQ(order.GetString(QStringLiteral("3"), {}), QString());
    EXPECT_TRUE(qvil::test::ReadFile(script + u".shown").contains("recycle bin"));
}

} // namespace
