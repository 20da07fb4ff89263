// Reception by hand through the main program's verbs, with real programs: "recv" holds a
// modem port while its window is open and files the fax a caller sends there; "autorecv"
// switches the engine's automatic answering.
#include "foundation/CWinReg.h"
#include "foundation/mLogger.h"
#include "import/mFwdRule.h"
#include "outside/outlook/MailStore.h"
#include "outside/outlook/ObjectModel.h"
#include "outside/telvox/EngineClient.h"
#include "outside/telvox/EngineProtocol.h"
#include "outside/telvox/TelvoxControl.h"
#include "outside/telvox/TiffPages.h"
#include "platform/core/WorldRoot.h"
#include "tests/e2e/InstalledRootTest.h"
#include "tests/support/WindowDriver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <functional>

namespace {

// A generous limit for one wait; a run that passes through several waits can take a multiple of
// it.
constexpr int kManualReceiveTimeoutMs = 90000;

// Plays both sides of a call: the wizard process holds the receiving port while the test, through
// its own engine control, reads options and sends the fax that arrives there. The shared script
// path ties together what a run is told to answer and the boxes it reports.
class ManualReceiveTest : public qvil::test::InstalledRootTest {
    // The test answers the windows of the runs it starts, from outside.
    qvil::test::DrivingWindows m_driving;

protected:
    void SetUp() override
    {
        InstalledRootTest::SetUp();
        // Registration must come before the first call of Engine(), which creates the control by
        // its class name.
        telvox::RegisterTelvoxClasses();
        m_script = RootPath(u"dialogs"_qs);
        qvil::test::WriteFile(m_script, "1\n");
    }

    platform::com::DispatchPtr Engine()
    {
        // The control is created on first use and kept for the rest of the test. A failed creation
        // leaves null, so the next call tries again.
        if (!m_engine)
            m_engine = platform::com::CreateObject(u"TelvoxCtrl.Telvox"_qs).value_or(nullptr);
        return m_engine;
    }

    QString EngineOption(const QString& name)
    {
        // Reading an option takes two steps in this order: property 16 selects it by name, then
        // property 39 gives its value. A failed read comes back as empty text, which matches
        // neither "ON" nor "OFF".
        EXPECT_TRUE(Engine()->Put(16, name).has_value());
        return Engine()->Get(39).value_or(platform::com::Variant()).ToText().value_or(QString());
    }

    static QString Setting(const QString& name)
    {
        CWinReg key;
        // The two marker texts tell a missing key from a missing value when a comparison fails.
        if (!key.InitForRead(CWinReg::HKEY_CURRENT_USER, u"Software\\Korvane\\QvilOffice"_qs))
            return u"<no key>"_qs;
        return key.GetString(name, u"<none>"_qs);
    }

    static bool Ended(QProcess& program)
    {
        // The state is looked at first because waitForFinished returns false for a process that
        // has already ended, which would make a quick run look like a hanging one.
        return (program.state() == QProcess::NotRunning
                   || program.waitForFinished(kManualReceiveTimeoutMs))
            && program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0;
    }

    QByteArray Shown() const { return qvil::test::ReadFile(m_script + u".shown"); }

    // "recv" on port 2, a fax from 5550101 to it, the outcome box closed: the run ends. whileOpen
    // runs while the window holds the port.
    void ReceiveOneFaxByHand(const std::function<void()>& whileOpen = {})
    {
        // Only port 2 receives: the window listens on it at once.
        ASSERT_TRUE(
            Engine()->Put(93, false, { platform::com::Variant(std::int16_t { 0 }) }).has_value());
        QProcess wizard;
        qvil::test::StartMainProgram(wizard, u"recv;"_qs, m_script);
        // Its own caption: the tray's fax monitor may be open beside it.
        ASSERT_NE(
            qvil::test::WaitForShownForm(u"Receive a Fax"_qs, wizard, kManualReceiveTimeoutMs), 0U)
            << wizard.readAllStandardError().toStdString();
        // At this point the window is up and no fax has been sent yet, so the callback sees the
        // engine as the open window has set it.
        if (whileOpen)
            whileOpen();

        telvox::FaxPage page;
        page.width = 1728;
        page.height = 400;
        // The value 0x0F sets four bits of every eight, so the page is neither blank nor solid.
        page.bits.fill('\x0F', page.BytesPerRow() * page.height);
        QString error;
        const QString document = RootPath(u"letter.tif"_qs);
        ASSERT_TRUE(telvox::WriteFaxPages(document, { page }, &error));
        // Document, number dialled and the sender's own number are set first, as call 42 sends the
        // fax with the values the control holds at that moment.
        ASSERT_TRUE(Engine()->Put(3, document).has_value());
        ASSERT_TRUE(Engine()->Put(5, u"555-0102"_qs).has_value());
        ASSERT_TRUE(Engine()->Put(22, u"5550101"_qs).has_value());
        ASSERT_TRUE(Engine()->Call(42).has_value());

        // The outcome box, closed from outside as a person closes it; the run then ends.
        const qvil::test::WinCtlRun close = qvil::test::RunWinCtl({ u"--class"_qs,
            u"ThunderRT6FormDC"_qs, u"--caption"_qs, u"QvilOffice"_qs, u"--wait"_qs,
            QString::number(kManualReceiveTimeoutMs), u"--shown"_qs, u"click"_qs, u"btnClose"_qs });
        ASSERT_EQ(close.exitCode, 0) << close.err.toStdString();
        // Closing the box must be enough to end the run normally; a program that lingers after it
        // fails here.
        ASSERT_TRUE(Ended(wizard)) << wizard.readAllStandardError().toStdString();
    }

    platform::com::DispatchPtr m_engine;
    QString m_script;
};

TEST_F(ManualReceiveTest, RecvHoldsThePortFilesTheFaxAndRestoresAutomaticAnswering)
{
    // The starting state is checked first: if answering were off already, finding it off during
    // the run would prove nothing.
    ASSERT_EQ(EngineOption(u"AutoReceive"_qs), u"ON"_qs);
    // The callback checks that answering is off while the window holds the port; the lines after
    // the run check that it came back on, in the engine and in the stored setting alike.
    ASSERT_NO_FATAL_FAILURE(
        ReceiveOneFaxByHand([this] { EXPECT_EQ(EngineOption(u"AutoReceive"_qs), u"OFF"_qs); }));
    EXPECT_EQ(Shown(), QByteArray());
    EXPECT_EQ(EngineOption(u"AutoReceive"_qs), u"ON"_qs);
    EXPECT_EQ(Setting(u"AutoReceive"_qs), u"1"_qs);

    const QByteArray store
        = qvil::test::ReadFile(RootPath(u"appdata/Korvane/QvilOffice/Bases/telvoxjr.base"_qs));
    // Item 1 with 2 as the next id shows that the engine's store took in exactly one fax, and the
    // following check finds the caller's number 5550101 in it.
    EXPECT_TRUE(store.startsWith("NextID=2\r\nItem=1,")) << store.toStdString();
    EXPECT_TRUE(store.contains(",5550101,1,1,,")) << store.toStdString();
    const QByteArray base
        = qvil::test::ReadFile(RootPath(u"appdata/Korvane/QvilOffice/Bases/faxes.base"_qs));
    // The fax must also be in the program's own base, since reception by the engine does not yet
    // mean the program has filed it.
    EXPECT_TRUE(base.contains("TJ1")) << base.toStdString();
    const QByteArray errors = qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log");
    EXPECT_EQ(errors, QByteArray()) << errors.toStdString();
}

// A fax received by hand is forwarded by the rules, as one the tray receives is.
TEST_F(ManualReceiveTest, RecvForwardsTheFaxByTheRules)
{
    QProcess setup;
    setup.start(platform::InstallDir() + u"/QvilSetup",
        { u"--mail-store"_qs, u"--smtp=127.0.0.1:9"_qs, u"--mail-address=fax@qvil.test"_qs });
    // The mail store has to be set up before the fax arrives, because the forwarded message is
    // written there and opened again below.
    ASSERT_TRUE(setup.waitForFinished(60000));
    ASSERT_EQ(setup.exitCode(), 0) << setup.readAllStandardError().toStdString();
    FwdRule rule;
    rule.Key = u"1"_qs;
    rule.Enabled = true;
    // The rule applies to any sender, so the test does not depend on how the caller's number is
    // matched.
    rule.FromAll = true;
    rule.To = { FwdRecipient { u"Boss"_qs, u"boss@example.test"_qs } };
    ASSERT_TRUE(mFwdRule::SaveFwdRules({ rule }));
    // The rule's own Enabled flag and this general switch are separate settings, and both are
    // turned on before the wizard starts.
    mFwdRule::SetFwdRulesEnabled(true);

    ASSERT_NO_FATAL_FAILURE(ReceiveOneFaxByHand());
    auto store = outlook::MailStore::Open();
    ASSERT_TRUE(store);
    EXPECT_EQ((*store)->ItemIds((*store)->DefaultFolder(outlook::kFolderInbox)->id).size(), 1U);
    const auto outbox = (*store)->ItemIds((*store)->DefaultFolder(outlook::kFolderOutbox)->id);
    // This must be fatal, as front() on an empty list below would be undefined.
    ASSERT_EQ(outbox.size(), 1U) << mLogger::GetLogFolder().toStdString();
    // The addressee is what links the message in the outbox to the rule: it is the rule's address,
    // not the caller or the local mailbox.
    EXPECT_EQ((*store)->Load(outbox.front())->Prop(outlook::tags::kDisplayTo),
        platform::com::Variant(u"boss@example.test"_qs));
}

TEST_F(ManualReceiveTest, AutorecvSwitchesAnsweringAndSaysSo)
{
    // The same verb is run twice and switches the other way each time. Answering starts on, so the
    // "off" message has to come first.
    for (const char* expected :
        { "Automatic fax reception is switched off.", "Automatic fax reception is switched on." }) {
        SCOPED_TRACE(expected);
        // The text of the earlier run is removed, so a match can come from the current run alone.
        QFile::remove(m_script + u".shown");
        QProcess wizard;
        qvil::test::StartMainProgram(wizard, u"autorecv;"_qs, m_script);
        ASSERT_TRUE(Ended(wizard)) << wizard.readAllStandardError().toStdString();
        EXPECT_TRUE(Shown().contains(expected)) << Shown().toStdString();
    }
    // Two switches lead back to the start, and the engine and the stored setting must agree on it.
    EXPECT_EQ(EngineOption(u"AutoReceive"_qs), u"ON"_qs);
    EXPECT_EQ(Setting(u"AutoReceive"_qs), u"1"_qs);
}

TEST_F(ManualReceiveTest, RecvWithoutAReceivingModemSaysWhy)
{
    // Receiving is turned off on both ports, where the reception helper turns it off on port 0
    // alone and leaves the wizard one to listen on.
    for (std::int16_t i : { 0, 1 })
        ASSERT_TRUE(Engine()->Put(93, false, { platform::com::Variant(i) }).has_value());
    QProcess wizard;
    qvil::test::StartMainProgram(wizard, u"recv;"_qs, m_script);
    // No window is driven here: the run has to report the reason and end by itself, with its box
    // answered from the script.
    ASSERT_TRUE(Ended(wizard)) << wizard.readAllStandardError().toStdString();
    EXPECT_TRUE(Shown().contains("No fax modem is enabled for receiving")) << Shown().toStdString();
    // A refused reception must leave automatic answering as it was.
    EXPECT_EQ(EngineOption(u"AutoReceive"_qs), u"ON"_qs);
}

} // namespace
