// The wizard's first page as a user presses it, driven from this process through the window
// layer in a freshly set-up root: the choice of transport decides the next page and the number
// checks, and each "More..." link opens its window, which is read, used and closed.
#include "foundation/CWinReg.h"
#include "platform/core/WorldRoot.h"
#include "platform/windows/ControlMessages.h"
#include "platform/windows/WindowTable.h"
#include "tests/e2e/InstalledRootTest.h"
#include "tests/support/WindowDriver.h"

#include <QFile>
#include <QProcess>

namespace {

using qvil::test::PumpUntil;

namespace win = platform::windows;

constexpr int kSendingMethodTimeoutMs = 60000;
const QString kPage1 = QStringLiteral("New Fax Wizard - Select Sending Method");
const QString kPage3 = QStringLiteral("New Fax Wizard - Enter Recipients");

class SendingMethodTest : public qvil::test::InstalledRootTest {
    // The test answers the windows of the runs it starts, from outside.
    qvil::test::DrivingWindows m_driving;

protected:
    void SetUp() override
    {
        InstalledRootTest::SetUp();
        if (HasFatalFailure())
            return;
        // The mail store as the mail program, so that e-mail to fax is offered too.
        QProcess setup;
        setup.start(platform::InstallDir() + u"/QvilSetup", { QStringLiteral("--mail-store") });
        ASSERT_TRUE(setup.waitForFinished(60000));
        ASSERT_EQ(setup.exitCode(), 0) << setup.readAllStandardError().toStdString();
        // Without a sending profile the wizard starts on its first page.
        CWinReg key;
        ASSERT_TRUE(key.InitForWrite(
            CWinReg::HKEY_CURRENT_USER, QStringLiteral("Software\\Korvane\\QvilOffice"), false));
        ASSERT_TRUE(key.DeleteKeyRec(QStringLiteral("SendingProfiles")));
        // Web addresses go to a browser of the test's own, which notes what it was given.
        m_opened = RootPath(QStringLiteral("opened.txt"));
        const QString browser = RootPath(QStringLiteral("browser"));
        qvil::test::WriteFile(
            browser, "#!/bin/sh\nprintf '%s' \"$1\" > '" + QFile::encodeName(m_opened) + "'\n");
        QFile::setPermissions(browser, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        CWinReg command;
        ASSERT_TRUE(command.InitForWrite(
            CWinReg::HKEY_CLASSES_ROOT, QStringLiteral("https\\shell\\open\\command"), true));
        command.SetString(QString(), u'"' + browser + QStringLiteral("\" \"%1\""));

        m_script = RootPath(QStringLiteral("dialogs"));
        qvil::test::WriteFile(m_script, {});
        const QString letter = RootPath(QStringLiteral("letter.txt"));
        qvil::test::WriteFile(letter, "Dear Bob,\r\nhello.\r\n");
        qvil::test::StartMainProgram(m_wizard, u"new;;;;"_qs + letter + u'#', m_script);
        m_page1 = Shown(kPage1);
        ASSERT_NE(m_page1, 0u);
    }
    void TearDown() override
    {
        if (m_wizard.state() != QProcess::NotRunning) {
            m_wizard.kill();
            m_wizard.waitForFinished();
        }
        InstalledRootTest::TearDown();
    }

    platform::Hwnd Shown(const QString& caption)
    {
        return qvil::test::WaitForShownForm(caption, m_wizard, kSendingMethodTimeoutMs);
    }
    // Whether a window of that caption is shown now.
    static bool IsShown(const QString& caption)
    {
        for (const win::WindowInfo& window : win::EnumWindows()) {
            if (window.visible && window.caption == caption)
                return true;
        }
        return false;
    }
    static std::optional<win::ControlInfo> Control(platform::Hwnd window, const QString& name)
    {
        const auto controls = win::ListControls(window);
        if (!controls)
            return std::nullopt;
        for (const win::ControlInfo& control : *controls) {
            if (control.name == name)
                return control;
        }
        return std::nullopt;
    }
    QString ShownMessages() const
    {
        return QString::fromUtf8(qvil::test::ReadFile(m_script + u".shown"));
    }

    QProcess m_wizard;
    platform::Hwnd m_page1 = 0;
    QString m_script;
    QString m_opened;
};

// Each choice leads where its transport goes: the phone line and e-mail to the recipients, the
// internet fax to its login; e-mail then wants international numbers, the phone line takes a
// local one. Back returns to the page with the choice kept.
TEST_F(SendingMethodTest, TheChoiceOfTransportDecidesTheRoadAndTheNumberCheck)
{
    // An installed root has the engine's modems and the mail program: all three are offered.
    for (const char* option : { "optPhoneFax", "optTPC", "optInterFax" }) {
        SCOPED_TRACE(option);
        const auto control = Control(m_page1, QString::fromLatin1(option));
        ASSERT_TRUE(control.has_value());
        EXPECT_TRUE(control->enabled);
        EXPECT_EQ(control->check, option == std::string("optPhoneFax") ? 1 : 0);
    }
    const QString required = QStringLiteral(
        "This transport needs every fax number in international notation, for example +1 212 555 "
        "0100.");
    const struct {
        const char* option;
        QString nextPage;
        bool localNumberRefused; // on the recipients page
    } cases[] = {
        { "optTPC", kPage3, true },
        { "optInterFax", QStringLiteral("New Fax Wizard - Interfax Login"), false },
        { "optPhoneFax", kPage3, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        const QString option = QString::fromLatin1(c.option);
        ASSERT_TRUE(win::SetControlCheck(m_page1, option, win::kBstChecked));
        // One choice at a time.
        for (const char* other : { "optPhoneFax", "optTPC", "optInterFax" }) {
            EXPECT_EQ(win::GetControlCheck(m_page1, QString::fromLatin1(other)).value_or(-1),
                std::string(other) == c.option ? win::kBstChecked : win::kBstUnchecked)
                << other;
        }
        ASSERT_TRUE(win::ClickControl(m_page1, u"btnNext"_qs));
        const platform::Hwnd next = Shown(c.nextPage);
        ASSERT_NE(next, 0u);
        if (c.nextPage == kPage3) {
            ASSERT_TRUE(win::SetControlText(next, u"txtName"_qs, u"Bob"_qs));
            ASSERT_TRUE(win::SetControlText(next, u"txtFax"_qs, u"5550102"_qs));
            const qsizetype toldBefore = ShownMessages().count(required);
            ASSERT_TRUE(win::ClickControl(next, u"btnNext"_qs));
            if (c.localNumberRefused) {
                EXPECT_TRUE(PumpUntil([&] { return ShownMessages().count(required) > toldBefore; },
                    kSendingMethodTimeoutMs));
                EXPECT_TRUE(IsShown(kPage3));
            } else {
                const platform::Hwnd page4 = Shown(QStringLiteral("New Fax Wizard - Cover Page"));
                ASSERT_NE(page4, 0u);
                EXPECT_EQ(ShownMessages().count(required), toldBefore);
                ASSERT_TRUE(win::ClickControl(page4, u"btnBack"_qs));
                ASSERT_NE(Shown(kPage3), 0u);
            }
            ASSERT_TRUE(win::ClickControl(Shown(kPage3), u"btnBack"_qs));
        } else {
            ASSERT_TRUE(win::ClickControl(next, u"btnBack"_qs));
        }
        m_page1 = Shown(kPage1);
        ASSERT_NE(m_page1, 0u);
        EXPECT_EQ(win::GetControlCheck(m_page1, option).value_or(-1), win::kBstChecked)
            << "Back keeps the choice";
    }
    // Cancel ends the run.
    ASSERT_TRUE(win::ClickControl(m_page1, u"btnCancel"_qs));
    EXPECT_TRUE(m_wizard.waitForFinished(kSendingMethodTimeoutMs));
    EXPECT_EQ(m_wizard.exitCode(), 0);
}

// The three "More..." windows: each opens modal over the page, says what it is for, does what
// its controls offer, and its Close button (or its close box) returns to the page as it was.
TEST_F(SendingMethodTest, EachMoreWindowOpensIsUsedAndClosesBackToThePage)
{
    ASSERT_TRUE(win::SetControlCheck(m_page1, u"optInterFax"_qs, win::kBstChecked));

    // The phone line: what to mind about the cable; closed by its button.
    ASSERT_TRUE(win::ClickControl(m_page1, u"lblMorePhone"_qs));
    const QString phoneCaption = QStringLiteral("To Send or Receive a Fax via Phone Line:");
    platform::Hwnd more = Shown(phoneCaption);
    ASSERT_NE(more, 0u);
    EXPECT_TRUE(win::GetControlText(more, u"Label1"_qs)
                    .value_or(QString())
                    .startsWith(u"If you are using a DSL, cable or WiFi Internet connection"_qs));
    ASSERT_TRUE(win::ClickControl(more, u"btnClose"_qs));
    EXPECT_TRUE(PumpUntil([&] { return !IsShown(phoneCaption); }, kSendingMethodTimeoutMs));

    // E-mail to fax: the area codes of the coverage table; choosing one shows its country and
    // comment. Closed by its close box.
    ASSERT_TRUE(win::ClickControl(m_page1, u"lblMoreTPC"_qs));
    const QString tpcCaption = QStringLiteral("TPC coverage");
    more = Shown(tpcCaption);
    ASSERT_NE(more, 0u);
    const auto codes = Control(more, u"cboAreaCode"_qs);
    ASSERT_TRUE(codes.has_value());
    ASSERT_EQ(codes->items.size(), 12) << "every area code of the shipped table";
    EXPECT_EQ(codes->items.first(), u"612"_qs) << "the key without its leading letter";
    EXPECT_EQ(codes->current, 0);
    EXPECT_EQ(win::GetControlText(more, u"txtCountry"_qs).value_or(QString()), u"Australia"_qs);
    EXPECT_EQ(win::GetControlText(more, u"txtComments"_qs).value_or(QString()), u"Sydney"_qs);
    ASSERT_TRUE(win::SelectControlItemByText(more, u"cboAreaCode"_qs, u"1416"_qs));
    EXPECT_EQ(win::GetControlText(more, u"txtCountry"_qs).value_or(QString()), u"Canada"_qs);
    EXPECT_EQ(win::GetControlText(more, u"txtComments"_qs).value_or(QString()), u"Toronto"_qs);
    ASSERT_TRUE(win::CloseWindow(more));
    EXPECT_TRUE(PumpUntil([&] { return !IsShown(tpcCaption); }, kSendingMethodTimeoutMs));

    // The internet fax: its link opens the registration page in the browser.
    ASSERT_TRUE(win::ClickControl(m_page1, u"lblMoreInterfax"_qs));
    more = Shown(QStringLiteral("InterFax"));
    ASSERT_NE(more, 0u);
    EXPECT_EQ(win::GetControlText(more, u"Label2"_qs).value_or(QString()),
        u"You will be redirected to the InterFax registration web page."_qs);
    ASSERT_TRUE(win::ClickControl(more, u"lblClickHere"_qs));
    EXPECT_TRUE(PumpUntil([&] { return QFile::exists(m_opened); }, kSendingMethodTimeoutMs));
    EXPECT_TRUE(PumpUntil(
        [&] {
            return qvil::test::ReadFile(m_opened) == "https://example.com/internet-fax/register";
        },
        kSendingMethodTimeoutMs))
        << qvil::test::ReadFile(m_opened).toStdString();
    ASSERT_TRUE(win::ClickControl(more, u"btnClose"_qs));
    EXPECT_TRUE(PumpUntil([&] { return !IsShown(u"InterFax"_qs); }, kSendingMethodTimeoutMs));

    // The page is as it was: the choice kept, nothing asked.
    EXPECT_EQ(win::GetControlCheck(m_page1, u"optInterFax"_qs).value_or(-1), win::kBstChecked);
    EXPECT_EQ(ShownMessages(), QString());
    ASSERT_TRUE(win::ClickControl(m_page1, u"btnCancel"_qs));
    EXPECT_TRUE(m_wizard.waitForFinished(kSendingMethodTimeoutMs));
}

} // namespace
