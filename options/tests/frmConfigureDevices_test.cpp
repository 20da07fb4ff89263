// The modem-engine pages of the options dialog over a real engine of the test's root.
#include "foundation/CLang.h"
#include "foundation/CWinReg.h"
#include "foundation/mLogger.h"
#include "options/frmConfigure.h"
#include "outside/telvox/EngineClient.h"
#include "outside/telvox/EngineProtocol.h"
#include "outside/telvox/TelvoxControl.h"
#include "platform/core/WorldRoot.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/ReportListView.h"
#include "tests/support/UserHiveLock.h"
#include "tests/support/WorldRootTest.h"
#include "transports/frmTelvox.h"
#include "transports/mTelvox.h"

#include <QCheckBox>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>

namespace {

namespace forms = platform::forms;
using forms::ReportListView;
using platform::com::Variant;

constexpr int kDetectTimeoutMs = 30000;

template <typename Done> bool PumpDevicesUntil(Done done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired()) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

class ConfigureDevicesTest : public qvil::test::WorldRootTest {
protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        CWinReg machine;
        ASSERT_TRUE(machine.InitForWrite(
            CWinReg::HKEY_LOCAL_MACHINE, u"Software\\Korvane\\QvilOffice"_qs, true));
        ASSERT_TRUE(machine.SetString(u"!PhoneFaxAPI"_qs, u"TELVOX"_qs));
        QString error;
        ASSERT_TRUE(telvox::EnsureDefaultModems(&error)) << error.toStdString();
        telvox::RegisterTelvoxClasses();
        ASSERT_EQ(telvox::WriteTelvoxRegistration(), 0);
        ASSERT_TRUE(Lang().Init(platform::InstallDir() + u"/English.lng", u"qvilwzrd"_qs));
        m_dialogs = std::make_unique<forms::ScriptedDialogs>();
    }
    void TearDown() override
    {
        if (m_dialog) {
            m_dialog->m_bExitAppOnUnload = false;
            m_dialog->Unload();
            m_dialog.reset();
        }
        m_dialogs.reset();
        frmTelvox::Instance().Unload();
        telvox::StopEngineServer();
        WorldRootTest::TearDown();
    }
    static void SetDetection(int ms, bool endEvent)
    {
        auto config = telvox::ReadModemsConfig();
        ASSERT_TRUE(config.has_value());
        config->detectionMs = ms;
        config->detectionEndEvent = endEvent;
        QString error;
        ASSERT_TRUE(telvox::WriteModemsConfig(*config, &error)) << error.toStdString();
    }
    frmConfigure& Open()
    {
        m_dialog = std::make_unique<frmConfigure>();
        m_dialog->Load();
        m_dialog->m_bExitAppOnUnload = false;
        m_dialog->ShowTab(u"Telvox.Devices"_qs);
        return *m_dialog;
    }
    template <typename T> T* C(const char* name)
    {
        return m_dialog->Control<T>(QLatin1StringView(name));
    }
    static bool EngineSend(int device)
    {
        return frmTelvox::Instance()
            .ctl()
            ->Get(94, { Variant(std::int16_t(device)) })
            .value_or(Variant(false))
            .ToBool()
            .value_or(false);
    }
    static void SetEngineSend(int device, bool on)
    {
        ASSERT_TRUE(
            frmTelvox::Instance().ctl()->Put(94, Variant(on), { Variant(std::int16_t(device)) }));
    }

    std::unique_ptr<forms::ScriptedDialogs> m_dialogs;
    std::unique_ptr<frmConfigure> m_dialog;
};

TEST_F(ConfigureDevicesTest, SelectingNeverWritesTheEngineAndTheLastSenderAsks)
{
    Open();
    auto* list = C<ReportListView>("lvDevices");
    ASSERT_EQ(list->RowCount(), 2);
    EXPECT_EQ(list->Cell(0, 0), u"1");
    EXPECT_EQ(list->Cell(0, 1), u"1,2,1.0,2.0,2.1");
    // Only device 0 sends; the list still shows both sending, as read at load.
    ASSERT_NO_FATAL_FAILURE(SetEngineSend(1, false));
    list->SelectRow(list->RowKey(1));
    EXPECT_TRUE(C<QCheckBox>("chkDeviceSend")->isChecked());
    EXPECT_FALSE(EngineSend(1));
    list->ClearRowSelection();
    list->SelectRow(list->RowKey(0));
    // Unticking the last sender asks; No ticks the box again and leaves the engine.
    m_dialogs->AnswerMessageBox(forms::kIdNo);
    auto* send = C<QCheckBox>("chkDeviceSend");
    send->setFocus();
    send->click();
    EXPECT_TRUE(send->isChecked());
    EXPECT_TRUE(EngineSend(0));
    EXPECT_EQ(m_dialogs->MessagePrompts(),
        QStringList { Lang().Item(u"LID_TURN_OFF_LAST_SEND_DEVICE"_qs) });
    m_dialogs->AnswerMessageBox(forms::kIdYes);
    send->click();
    EXPECT_FALSE(EngineSend(0));
    // The row shows the engine's new state.
    EXPECT_EQ(list->Cell(list->FindRow(u"0"_qs), 3), u"off");
    // The switches reach the engine at once, outside Apply.
    EXPECT_FALSE(C<QPushButton>("btnApply")->isEnabled());
}

// Automatic reception that cannot be stored (the user's hive held by another program) is
// named as not stored and leaves the engine, the desktop's copy and the next dialog agreeing
// on the old choice; the same OK stores it once the hive is free.
TEST_F(ConfigureDevicesTest, AutomaticReceptionNotStoredLeavesEveryoneAgreeing)
{
    const auto copy = [] {
        CWinReg key;
        key.InitForRead(CWinReg::HKEY_CURRENT_USER, u"Software\\Korvane\\QvilOffice"_qs);
        return key.GetString(u"AutoReceive"_qs, u"<none>"_qs);
    };
    ASSERT_TRUE(mTelvox::SetAutoReceive(false));
    Open();
    ASSERT_TRUE(m_dialog->ShowTab(u"Telvox.Options"_qs));
    auto* box = C<QCheckBox>("chkAutoReceive");
    ASSERT_FALSE(box->isChecked());
    box->click();
    ASSERT_TRUE(C<QPushButton>("btnApply")->isEnabled());
    {
        qvil::test::UserHiveLock lock(std::chrono::milliseconds(20));
        ASSERT_TRUE(lock.Held());
        m_dialogs->AnswerMessageBox(forms::kIdOk);
        C<QPushButton>("btnOK")->click();
        EXPECT_TRUE(m_dialog->IsLoaded()) << "OK keeps the dialog open";
        ASSERT_EQ(m_dialogs->MessagePrompts().size(), 1);
        EXPECT_TRUE(m_dialogs->MessagePrompts()[0].contains(u"Fax configuration"_qs))
            << m_dialogs->MessagePrompts()[0].toStdString();
        EXPECT_EQ(mTelvox::ReadOption(u"AutoReceive"_qs), u"OFF"_qs) << "the engine";
    }
    EXPECT_EQ(copy(), u"0"_qs) << "the desktop's copy";
    {
        frmConfigure again;
        again.Load();
        again.m_bExitAppOnUnload = false;
        EXPECT_FALSE(again.Control<QCheckBox>(u"chkAutoReceive"_qs)->isChecked())
            << "the next dialog";
        again.Unload();
    }
    C<QPushButton>("btnOK")->click();
    EXPECT_FALSE(m_dialog->IsLoaded());
    EXPECT_EQ(mTelvox::ReadOption(u"AutoReceive"_qs), u"ON"_qs);
    EXPECT_EQ(copy(), u"1"_qs);
}

TEST_F(ConfigureDevicesTest, ASlowDetectionEndsWithItsEventAndALostOneAfterTheLimit)
{
    struct Case {
        const char* what;
        int ms;
        bool endEvent;
        bool logged;
    };
    const Case cases[] = {
        { "slow", 1500, true, false },
        { "lost", 500, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(SetDetection(c.ms, c.endEvent));
        Open();
        m_dialog->SetAutodetectLimitMs(3000);
        auto* detect = C<QPushButton>("btnAutodetect");
        detect->click();
        EXPECT_EQ(detect->text(), u"Please wait...");
        EXPECT_FALSE(C<QWidget>("lvDevices")->isEnabled());
        EXPECT_FALSE(C<QWidget>("chkDeviceSend")->isEnabled());
        ASSERT_TRUE(PumpDevicesUntil([&] { return detect->isEnabled(); }, kDetectTimeoutMs));
        EXPECT_EQ(detect->text(), u"Detect");
        EXPECT_TRUE(C<QWidget>("lvDevices")->isEnabled());
        EXPECT_EQ(C<ReportListView>("lvDevices")->RowCount(), 2);
        const QByteArray errors = qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log");
        EXPECT_EQ(errors.contains("did not report the end of device detection"), c.logged);
        m_dialog->m_bExitAppOnUnload = false;
        m_dialog->Unload();
        frmTelvox::Instance().Unload();
        telvox::StopEngineServer();
    }
}

} // namespace
