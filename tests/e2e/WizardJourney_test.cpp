// The fax wizard as a user goes through it, driven page by page from this process through the
// window layer, in a freshly set-up root: a PDF with a cover page to the other virtual modem,
// the same fax saved as a sending profile and then sent on the one-page road with it, and a
// scanned page faxed.
#include "foundation/CWinReg.h"
#include "foundation/mLogger.h"
#include "outside/telvox/EngineProtocol.h"
#include "outside/telvox/TelvoxControl.h"
#include "outside/telvox/TiffPages.h"
#include "platform/core/WorldRoot.h"
#include "platform/windows/ControlMessages.h"
#include "tests/e2e/InstalledRootTest.h"
#include "tests/support/SaneTestScanner.h"
#include "tests/support/WindowDriver.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTimer>

namespace {

using qvil::test::PumpUntil;

namespace win = platform::windows;

const QString kWizardJourneyProduct = QStringLiteral("Software\\Korvane\\QvilOffice");
constexpr int kPageTimeoutMs = 60000;

class WizardJourneyTest : public qvil::test::InstalledRootTest {
    // The test answers the windows of the runs it starts, from outside.
    qvil::test::DrivingWindows m_driving;

protected:
    void SetUp() override
    {
        InstalledRootTest::SetUp();
        if (HasFatalFailure())
            return;
        telvox::RegisterTelvoxClasses();
        auto control = platform::com::CreateObject(QStringLiteral("TelvoxCtrl.Telvox"));
        ASSERT_TRUE(control.has_value());
        m_engine = *control;
        m_engine->Events()->Advise(
            [this](const platform::com::EventInfo& e, std::vector<platform::com::Variant>& a) {
                if (e.position == telvox::kEventFaxLogAdd
                    && a[0].ToInt32().value() == telvox::kAddReceived)
                    m_received << a[1].ToInt32().value();
            });
        m_pdf = RootPath(QStringLiteral("offer.pdf"));
        QPdfWriter writer(m_pdf);
        writer.setPageSize(QPageSize(QPageSize::A4));
        QPainter painter(&writer);
        painter.setFont(QFont(QStringLiteral("Liberation Sans"), 24));
        painter.drawText(QRect(0, 0, 4000, 1000), QStringLiteral("Our offer, page 1"));
        writer.newPage();
        painter.drawText(QRect(0, 0, 4000, 1000), QStringLiteral("Page 2"));
        painter.end();
        m_script = RootPath(QStringLiteral("dialogs"));
        qvil::test::WriteFile(m_script, {});
    }

    static void RemoveProfiles()
    {
        CWinReg key;
        ASSERT_TRUE(key.InitForWrite(CWinReg::HKEY_CURRENT_USER, kWizardJourneyProduct, false));
        ASSERT_TRUE(key.DeleteKeyRec(QStringLiteral("SendingProfiles")));
    }

    // Waits for the page of that caption and returns it.
    platform::Hwnd Page(const QString& caption)
    {
        const platform::Hwnd page = qvil::test::WaitForShownForm(caption, m_wizard, kPageTimeoutMs);
        EXPECT_NE(page, 0u) << "no page \"" << caption.toStdString() << "\"; shown: "
                            << qvil::test::ReadFile(m_script + u".shown").toStdString();
        return page;
    }
    static void Type(platform::Hwnd page, const QString& control, const QString& text)
    {
        EXPECT_TRUE(win::SetControlText(page, control, text)) << control.toStdString();
    }
    static void Click(platform::Hwnd page, const QString& control)
    {
        EXPECT_TRUE(win::ClickControl(page, control)) << control.toStdString();
    }

    // Page 4: the shipped cover page with a subject, then Next.
    void CoverPage()
    {
        const platform::Hwnd page4 = Page(QStringLiteral("New Fax Wizard - Cover Page"));
        ASSERT_NE(page4, 0u);
        ASSERT_TRUE(win::SetControlCheck(page4, QStringLiteral("chkCoverPage"), win::kBstChecked));
        ASSERT_TRUE(
            win::SelectControlItemByText(page4, QStringLiteral("cboCoverPage"), u"Standard"_qs));
        Type(page4, QStringLiteral("txtFaxSubject"), QStringLiteral("Our offer"));
        Click(page4, QStringLiteral("btnNext"));
    }

    // The send road of a new user: pages 1, 3, 4, 5, 6 and 7.
    void SendRoad(bool saveAsProfile)
    {
        qvil::test::StartMainProgram(m_wizard, u"new;;;;" + m_pdf + u"#", m_script);
        const platform::Hwnd page1 = Page(QStringLiteral("New Fax Wizard - Select Sending Method"));
        ASSERT_NE(page1, 0u);
        Click(page1, QStringLiteral("btnNext"));
        const platform::Hwnd page3 = Page(QStringLiteral("New Fax Wizard - Enter Recipients"));
        ASSERT_NE(page3, 0u);
        Type(page3, QStringLiteral("txtName"), QStringLiteral("Bob Example"));
        Type(page3, QStringLiteral("txtFax"), QStringLiteral("5550102"));
        Click(page3, QStringLiteral("btnAdd"));
        Click(page3, QStringLiteral("btnNext"));
        ASSERT_NO_FATAL_FAILURE(CoverPage());
        Click(Page(QStringLiteral("New Fax Wizard - Priority, Printing Settings")),
            QStringLiteral("btnNext"));
        Click(Page(QStringLiteral("New Fax Wizard - Schedule, Select Fax Quality")),
            QStringLiteral("btnNext"));
        const platform::Hwnd page7 = Page(QStringLiteral("New Fax Wizard - Finish"));
        ASSERT_NE(page7, 0u);
        ASSERT_TRUE(win::SetControlCheck(page7, QStringLiteral("chkSave"),
            saveAsProfile ? win::kBstChecked : win::kBstUnchecked));
        if (saveAsProfile)
            Type(page7, QStringLiteral("txtProfileName"), QStringLiteral("Office fax"));
        Click(page7, QStringLiteral("btnNext"));
    }

    // The run ends by itself after the send, the fax arrives, and nothing was asked or failed.
    std::vector<telvox::FaxPage> Received()
    {
        EXPECT_TRUE(PumpUntil([&] { return m_wizard.state() == QProcess::NotRunning; }, 180000));
        EXPECT_EQ(m_wizard.exitCode(), 0);
        EXPECT_EQ(qvil::test::ReadFile(m_script + u".shown"), QByteArray());
        EXPECT_EQ(qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log"), QByteArray());
        const qsizetype before = m_seen;
        if (!PumpUntil([&] { return m_received.size() > before; }, 120000)) {
            ADD_FAILURE() << "no fax arrived";
            return {};
        }
        m_seen = m_received.size();
        auto fax
            = m_engine->Get(48, { platform::com::Variant(std::int32_t { m_received.last() }) });
        EXPECT_TRUE(fax.has_value() && fax->ToObject());
        if (!fax || !fax->ToObject())
            return {};
        const QString file = fax->ToObject()->Get(7).value().ToText().value();
        auto pages = telvox::ReadFaxPages(file);
        EXPECT_TRUE(pages.has_value());
        return pages ? *pages : std::vector<telvox::FaxPage> {};
    }

    platform::com::DispatchPtr m_engine;
    QList<int> m_received;
    qsizetype m_seen = 0;
    QString m_pdf;
    QString m_script;
    QProcess m_wizard;
};

TEST_F(WizardJourneyTest, ANewUserFaxesAPdfWithACoverPage)
{
    ASSERT_NO_FATAL_FAILURE(RemoveProfiles());
    ASSERT_NO_FATAL_FAILURE(SendRoad(false));
    // The cover page and the two pages of the document.
    EXPECT_EQ(Received().size(), 3u);
    CWinReg profiles;
    EXPECT_FALSE(profiles.InitForRead(
                     CWinReg::HKEY_CURRENT_USER, kWizardJourneyProduct + u"\\SendingProfiles")
        && profiles.GetString(QStringLiteral("DefaultProfile"), {}) != QString());
}

TEST_F(WizardJourneyTest, AFaxSavedAsProfileThenSentWithItOnOnePage)
{
    ASSERT_NO_FATAL_FAILURE(RemoveProfiles());
    ASSERT_NO_FATAL_FAILURE(SendRoad(true));
    EXPECT_EQ(Received().size(), 3u);
    // The first profile saved becomes the default.
    const QString path = DefaultProfilePath();
    CWinReg profile;
    ASSERT_TRUE(profile.InitForRead(CWinReg::HKEY_CURRENT_USER, path));
    EXPECT_EQ(profile.GetString(QStringLiteral("ProfileName"), {}), u"Office fax"_qs);

    // Now the wizard starts with that profile: the cover page, then "Send a Fax".
    qvil::test::StartMainProgram(m_wizard, u"new;;;;" + m_pdf + u"#", m_script);
    ASSERT_NO_FATAL_FAILURE(CoverPage());
    const platform::Hwnd page5b = Page(QStringLiteral("Send a Fax..."));
    ASSERT_NE(page5b, 0u);
    auto profiles = win::ListControls(page5b);
    ASSERT_TRUE(profiles);
    for (const auto& control : *profiles) {
        if (control.name == u"cboProfiles") {
            // The stored profile, then the road through the pages that set each option.
            EXPECT_EQ(control.items.join(u'|'),
                u"Office fax (default)|Choose each setting (step by step)"_qs);
        }
    }
    Type(page5b, QStringLiteral("txtRecipName"), QStringLiteral("Bob Example"));
    Type(page5b, QStringLiteral("txtRecipFax"), QStringLiteral("5550102"));
    Click(page5b, QStringLiteral("btnFinish"));
    EXPECT_EQ(Received().size(), 3u);
    CWinReg used;
    ASSERT_TRUE(used.InitForRead(CWinReg::HKEY_CURRENT_USER, path));
    EXPECT_EQ(used.GetLong(QStringLiteral("NumRuns"), 0), 2);
}

// "Send a Fax" with recipients another program handed over, or typed into a wizard that Send
// To opened: an empty one (the desktop's empty form) is no recipient, and a number longer than
// a phone network carries is refused with a warning that names the recipient and the number.
// The engine dials nothing, and the last recipients stay as they were.
TEST_F(WizardJourneyTest, SendAFaxRefusesRecipientsNoPhoneCanDial)
{
    const QString list = RootPath(QStringLiteral("sendto.lst"));
    const QString noRecipient = QStringLiteral("0\tPlease enter at least one recipient.");
    const QString tooLong = u"+1 617 "_qs + QString(40, u'5');
    // As the dialog script records a message: its style (48, the warning icon), a tab, the text
    // with its line ends written as "\r\n".
    const auto notDialable = [&](const QString& recipient) -> QString {
        return u"48\tThe fax number of "_qs + recipient + u" cannot be dialled:\\r\\n"_qs + tooLong
            + u"\\r\\n"_qs;
    };
    const struct {
        const char* what;
        QString line;
        QString typedNumber; // typed on the page, "" for none
        QString shown;
    } cases[] = {
        { "the desktop's empty form", u"new;;#;#;"_qs + m_pdf + u'#', QString(), noRecipient },
        { "a command line's number too long", u"new;;Bob#;"_qs + tooLong + u"#;" + m_pdf + u'#',
            QString(), notDialable(u"'Bob' (recipient 1)"_qs) },
        { "typed after Send To", u"new;;;;@@"_qs + list + u"#;", tooLong,
            notDialable(u"'Bob'"_qs) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qvil::test::WriteFile(list, m_pdf.toUtf8() + "\r\n");
        qvil::test::WriteFile(m_script, {});
        QFile::remove(m_script + u".shown");
        qvil::test::StartMainProgram(m_wizard, c.line, m_script);
        const platform::Hwnd page4 = Page(QStringLiteral("New Fax Wizard - Cover Page"));
        ASSERT_NE(page4, 0u);
        ASSERT_TRUE(
            win::SetControlCheck(page4, QStringLiteral("chkCoverPage"), win::kBstUnchecked));
        Click(page4, QStringLiteral("btnNext"));
        const platform::Hwnd page5b = Page(QStringLiteral("Send a Fax..."));
        ASSERT_NE(page5b, 0u);
        if (!c.typedNumber.isEmpty()) {
            Type(page5b, QStringLiteral("txtRecipName"), QStringLiteral("Bob"));
            Type(page5b, QStringLiteral("txtRecipFax"), c.typedNumber);
        }
        Click(page5b, QStringLiteral("btnFinish"));
        EXPECT_TRUE(PumpUntil(
            [&] { return qvil::test::ReadFile(m_script + u".shown").contains(c.shown.toUtf8()); },
            kPageTimeoutMs))
            << qvil::test::ReadFile(m_script + u".shown").toStdString();
        // The page stays, for the user to mend the recipient.
        EXPECT_EQ(win::GetControlText(page5b, QString()).value_or(QString()), u"Send a Fax..."_qs);
        Click(page5b, QStringLiteral("btnCancel"));
        ASSERT_TRUE(PumpUntil([&] { return m_wizard.state() == QProcess::NotRunning; }, 60000));
        EXPECT_EQ(qvil::test::ReadFile(m_script + u".shown").count('\n'), 1);
    }
    // Nothing reached the engine, and no recipient was kept.
    EXPECT_TRUE(m_engine->Put(28, QStringLiteral("LOG=8 or LOG=1 or LOG=2 or LOG=3")).has_value());
    EXPECT_TRUE(m_engine->Put(31, std::int16_t(5)).has_value());
    EXPECT_EQ(m_engine->Get(32).value().ToInt32().value_or(-1), 0);
    CWinReg last;
    ASSERT_TRUE(last.InitForRead(CWinReg::HKEY_CURRENT_USER, kWizardJourneyProduct));
    EXPECT_EQ(last.GetString(QStringLiteral("LastRecipientNumber01"), {}), QString());
}

TEST_F(WizardJourneyTest, AScannedPageIsFaxed)
{
    if (!qvil::test::SaneTestScanner::Available())
        QVIL_SKIP_OR_FAIL("SANE's scanimage is not installed");
    qvil::test::SaneTestScanner scanner(RootPath(QStringLiteral("sane")));
    qvil::test::StartMainProgram(m_wizard, u"scan;;Bob Example#;5550102#;"_qs, m_script);
    // The set-up's default profile is in use: the cover page, then "Send a Fax".
    const platform::Hwnd page4 = Page(QStringLiteral("New Fax Wizard - Cover Page"));
    ASSERT_NE(page4, 0u);
    ASSERT_TRUE(win::SetControlCheck(page4, QStringLiteral("chkCoverPage"), win::kBstUnchecked));
    auto controls = win::ListControls(page4);
    ASSERT_TRUE(controls);
    for (const auto& control : *controls) {
        if (control.name == u"lvAttaches") {
            ASSERT_EQ(control.items.size(), 1);
            EXPECT_TRUE(control.items[0].endsWith(u"/FaxScan1.bmp"))
                << control.items[0].toStdString();
        }
    }
    Click(page4, QStringLiteral("btnNext"));
    Click(Page(QStringLiteral("Send a Fax...")), QStringLiteral("btnFinish"));
    EXPECT_EQ(Received().size(), 1u);
}

} // namespace
