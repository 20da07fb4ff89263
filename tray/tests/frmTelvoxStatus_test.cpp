// The fax monitor against a stand-in engine control: what it shows of each status event, and
// what its Stop asks and cancels.
#include "tray/frmTelvoxStatus.h"

#include "foundation/CLang.h"
#include "foundation/CWinReg.h"
#include "foundation/mAppSettings.h"
#include "foundation/mLogger.h"
#include "interfax_client/CInterfaxAccounts.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Ui.h"
#include "platform/tray/NotificationArea.h"
#include "tests/support/WindowDriver.h"
#include "tests/support/WorldRootTest.h"
#include "tray/TrayMenu.h"
#include "tray/frmInvisible.h"
#include "tray/frmTelvoxStatusStop.h"
#include "tray/mForms.h"
#include "tray/mTelvoxUtils.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <map>

namespace {

using platform::com::ComError;
using platform::com::DispatchPtr;
using platform::com::InvokeKind;
using platform::com::InvokeResult;
using platform::com::Variant;

// Answers by dispatch id as one fax object: 10 gives its id, 24 its user data, 27 its log. The
// invoke kind and the arguments are ignored, and any other id comes back as a member-not-found
// error, so a read these tests don't foresee fails instead of yielding a made-up value.
class FakeFax : public platform::com::Dispatch {
public:
    FakeFax(std::int32_t id, std::int32_t log, QString userData)
        : m_id(id)
        , m_log(log)
        , m_userData(std::move(userData))
    {
    }
    InvokeResult Invoke(platform::com::DispId id, InvokeKind, std::vector<Variant>&) override
    {
        switch (id) {
        case 10:
            return Variant(m_id);
        case 24:
            return Variant(m_userData);
        case 27:
            return Variant(m_log);
        default:
            return std::unexpected(ComError { platform::com::kDispEMemberNotFound, {} });
        }
    }

private:
    std::int32_t m_id;
    std::int32_t m_log;
    QString m_userData;
};

// The engine control as the monitor reads it: one device's properties, a fax list, and the
// cancels it is asked for.
class FakeEngine : public platform::com::Dispatch {
public:
    // Keyed by dispatch id. A test sets just the properties its call has; an id left out makes the
    // read fail, as a property that can't be read at that moment would.
    std::map<std::int32_t, Variant> device;
    std::map<std::int32_t, DispatchPtr> faxes;
    std::vector<std::int32_t> list; // what list 5 with the monitor's query selects
    // Fax ids in the order the cancels came in. Tests compare the whole vector, so a doubled or
    // misordered cancel fails as well as a missing one.
    std::vector<std::int32_t> cancelled;
    QString query;

    InvokeResult Invoke(
        platform::com::DispId id, InvokeKind kind, std::vector<Variant>& args) override
    {
        // Puts are handled before the id is looked at. Each one succeeds, but only 28 leaves a
        // trace; its new value is the last argument.
        if (kind == InvokeKind::PropertyPut) {
            if (id == 28)
                query = args.back().ToText().value_or(QString());
            return Variant();
        }
        switch (id) {
        case 32:
            return Variant(static_cast<std::int32_t>(list.size()));
        // The index counts from zero, and at() throws when it reaches the size reported by 32, so
        // a loop that runs one too far can't pass unnoticed.
        case 63:
            return Variant(list.at(static_cast<std::size_t>(args.at(0).ToInt32().value_or(0))));
        case 48: {
            // An unknown fax id yields an empty Variant and no error, so a caller gets a
            // successful result with no object in it.
            const auto it = faxes.find(args.at(0).ToInt32().value_or(0));
            return it == faxes.end() ? Variant() : Variant(it->second);
        }
        // The cancel is only recorded. The fax stays in both list and faxes, which lets the
        // broadcast test run case after case against the same engine.
        case 43:
            cancelled.push_back(args.at(0).ToInt32().value_or(0));
            return Variant();
        default:
            break;
        }
        const auto it = device.find(id);
        if (it == device.end())
            return std::unexpected(ComError { platform::com::kDispEException, {} });
        return it->second;
    }

    // Sets up a device that is sending: 106 is true and 107 false, the reverse of a receiving one.
    // Text properties such as 87 and 89 are not touched, so they stay unset or keep what the test
    // gave them earlier.
    void Sending(std::int32_t faxId, std::int16_t pages, std::int16_t sent)
    {
        device[81] = Variant(faxId);
        device[83] = Variant(pages);
        device[84] = Variant(sent);
        device[85] = Variant(std::int16_t { 100 });
        device[106] = Variant(true);
        device[107] = Variant(false);
    }
};

class TelvoxStatusTest : public qvil::test::WorldRootTest {
protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        // A fatal assertion inside a helper returns only from that helper; the wrapper makes it
        // end SetUp too, so no test starts on a half-made installation.
        ASSERT_NO_FATAL_FAILURE(qvil::test::RunInstalledSetup());
        ASSERT_TRUE(Lang().InitEx(QStringLiteral("Watchpost")));
        engine = std::make_shared<FakeEngine>();
    }

    template <typename T> T* Get(frmTelvoxStatus& monitor, const char* name)
    {
        return monitor.Control<T>(QLatin1StringView(name));
    }

    // Runs action once the stop dialog is on screen, from the modal dialog's own loop.
    static void WhenStopDialogShows(std::function<void(QWidget*)> action)
    {
        auto* poll = new QTimer;
        poll->setInterval(20);
        QObject::connect(poll, &QTimer::timeout, [poll, action] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == u"frmTelvoxStatusStop" && w->isVisible()) {
                    // Stopped before the action runs, so the action happens once even if it spins
                    // an event loop itself. The timer is deleted later and not at once, because
                    // this lambda, which holds the action, belongs to its connection and is still
                    // running.
                    poll->stop();
                    poll->deleteLater();
                    action(w);
                    return;
                }
        });
        poll->start();
    }

    std::shared_ptr<FakeEngine> engine;
};

TEST_F(TelvoxStatusTest, AReceiveCallShowsTheMonitorUntilThePortCloses)
{
    frmTelvoxStatus monitor;
    engine->device[81] = Variant(std::int32_t { 0 });
    engine->device[89] = Variant(QStringLiteral("Answering"));
    engine->device[107] = Variant(true);
    engine->device[83] = Variant(std::int16_t { 0 });
    engine->device[87] = Variant(QStringLiteral("5550101"));

    monitor.OnStatus(engine, 1, 21);
    EXPECT_TRUE(monitor.IsVisible());
    EXPECT_TRUE(monitor.m_bValid);
    EXPECT_TRUE(mTelvoxUtils::g_bTelvoxStatusLoaded);
    EXPECT_EQ(Get<QLabel>(monitor, "lblStatus")->text(), QStringLiteral("Answering"));
    // Only the start of the time is compared, which leaves the last digits free to move on while
    // the test runs.
    EXPECT_TRUE(Get<QLabel>(monitor, "lblTimeElapsed")->text().startsWith(u"Time elapsed: 00:0"));
    EXPECT_TRUE(Get<QPlainTextEdit>(monitor, "txtDetails")
                    ->toPlainText()
                    .contains(u"Remote FaxID:\t5550101\n"));

    monitor.OnStatus(engine, 1, 22);
    EXPECT_TRUE(monitor.IsVisible());
    // A call that answers has no fax of this machine to cancel: Stop is not offered.
    EXPECT_FALSE(Get<QPushButton>(monitor, "btnCancel")->isEnabled());
    platform::forms::ScriptedDialogs dialogs;
    // Clicking a disabled button emits nothing in Qt, so neither a question nor a cancel may
    // follow.
    Get<QPushButton>(monitor, "btnCancel")->click();
    EXPECT_TRUE(dialogs.AllShown().isEmpty());
    EXPECT_TRUE(engine->cancelled.empty());
    monitor.OnStatus(engine, 1, 16);
    EXPECT_FALSE(monitor.IsVisible());
    EXPECT_FALSE(monitor.m_bValid);
    EXPECT_TRUE(monitor.IsLoaded()) << "hidden, not unloaded";
}

TEST_F(TelvoxStatusTest, ProgressFollowsThePagesAndAConnectingLineReadsInTheUsersLanguage)
{
    frmTelvoxStatus monitor;
    auto* progress = Get<QProgressBar>(monitor, "ctlProgress");
    struct Case {
        const char* what;
        bool receiving;
        std::int16_t pages;
        std::int16_t sent;
        std::int16_t status;
        int expected;
    };
    // Receiving has no known total, so the bar follows pages / (pages + 1): 1 page gives 50, 2
    // give 66.7 and so 67, 4 give 80. With 400 the formula would round to 100, yet 0 is expected.
    // Sending uses sent / pages, 1 of 3 being 33, and no pages must give 0 and not a division by
    // zero. Status 18 gives 100 whatever the counts say, here 1 of 3.
    const Case cases[] = {
        { "receiving, no page yet", true, 0, 0, 23, 0 },
        { "receiving, 1 page", true, 1, 0, 24, 50 },
        { "receiving, 2 pages", true, 2, 0, 24, 67 },
        { "receiving, 3 pages", true, 3, 0, 24, 75 },
        { "receiving, 4 pages", true, 4, 0, 24, 80 },
        { "receiving, too many pages to count", true, 400, 0, 24, 0 },
        { "sending, 1 of 3", false, 3, 1, 15, 33 },
        { "sending, 2 of 4", false, 4, 2, 15, 50 },
        { "sending, no pages", false, 0, 0, 14, 0 },
        { "complete", false, 3, 1, 18, 100 },
    };
    // One monitor serves all the cases, so a value left over from the case before would show: the
    // 400 pages must bring the bar from 80 back to 0, and sending no pages must bring it back from
    // 50.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine->Sending(7, c.pages, c.sent);
        // Sending() has just marked the device as sending, so the two direction flags are set
        // again after it, always opposite to each other.
        engine->device[106] = Variant(!c.receiving);
        engine->device[107] = Variant(c.receiving);
        monitor.OnStatus(engine, 0, c.status);
        EXPECT_EQ(progress->value(), c.expected);
    }

    // The page counts are still those of the last case, 3 pages with 1 sent, which is where the "1
    // of 3" below comes from.
    engine->device[89] = Variant(QStringLiteral("WAITING FOR CONNECT"));
    monitor.OnStatus(engine, 0, 12);
    EXPECT_EQ(Get<QLabel>(monitor, "lblStatus")->text(),
        Lang().Item(QStringLiteral("LID_MONITOR_STATUS_CONNECTING")));
    EXPECT_EQ(Get<QLabel>(monitor, "lblStatus")->text(), QStringLiteral("Connecting..."));
    const QString details = Get<QPlainTextEdit>(monitor, "txtDetails")->toPlainText();
    EXPECT_TRUE(details.contains(u"Page:\t\t1 of 3\n")) << details.toStdString();
    EXPECT_FALSE(details.contains(u'%')) << "every placeholder is replaced";
}

TEST_F(TelvoxStatusTest, DetailsAndOnTopStartClosedAndAreSavedAtTheExitOnly)
{
    {
        frmTelvoxStatus monitor;
        monitor.Load();
        QWidget* window = monitor.Window();
        // With the details closed the window is 4995 - 2940 = 2055 twips high; the button then
        // opens it to the full 4995.
        EXPECT_EQ(window->height(), platform::forms::TwipsToPixels(4995 - 2940))
            << "no stored choice: the details are closed";
        EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        // Load has not shown the window, so isVisible() would be false for every control in it.
        // isVisibleTo() tells whether the button would appear once the window does.
        EXPECT_TRUE(Get<QPushButton>(monitor, "btnShowDetails")->isVisibleTo(window));
        Get<QPushButton>(monitor, "btnShowDetails")->click();
        EXPECT_EQ(window->height(), platform::forms::TwipsToPixels(4995));
        Get<QCheckBox>(monitor, "chkOnTop")->setChecked(true);
        EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

        // Closing by the user only hides it.
        monitor.Show();
        EXPECT_FALSE(monitor.Unload(platform::forms::Form::UnloadMode::UserClose));
        EXPECT_TRUE(monitor.IsLoaded());
        EXPECT_FALSE(monitor.IsVisible());
        // An empty string means nothing is stored yet, although the details were opened and the
        // window closed by the user. Saving at that point would fail here.
        EXPECT_EQ(mAppSettings::GetSetting(QStringLiteral("QvilOffice"),
                      QStringLiteral("Watchpost"), QStringLiteral("frmTelvoxStatus.ShowDetails")),
            QString());
        // Without this flag the form refuses to go. With it the unload completes, which also
        // clears the global loaded flag and writes the choices.
        monitor.m_bCanUnload = true;
        EXPECT_TRUE(monitor.Unload());
        EXPECT_FALSE(mTelvoxUtils::g_bTelvoxStatusLoaded);
    }
    // A second form, made after the first is destroyed, so the open details and the on-top state
    // can only come from the stored settings.
    frmTelvoxStatus monitor;
    monitor.Load();
    EXPECT_EQ(monitor.Window()->height(), platform::forms::TwipsToPixels(4995));
    EXPECT_TRUE(monitor.Window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(Get<QCheckBox>(monitor, "chkOnTop")->isChecked());
}

TEST_F(TelvoxStatusTest, StopAsksYesOrNoForASingleFaxAndNothingBeforeTheFirstEvent)
{
    platform::forms::ScriptedDialogs dialogs;
    frmTelvoxStatus monitor;
    Get<QPushButton>(monitor, "btnCancel")->click();
    EXPECT_TRUE(dialogs.AllShown().isEmpty()) << "no call seen: nothing to ask";

    engine->Sending(41, 1, 0);
    // The user data has no .BroadcastingID line, which makes this a single fax: Stop asks in a
    // message box and not in the stop dialog.
    engine->faxes[41] = std::make_shared<FakeFax>(41, 1, QStringLiteral(".UserFaxNumber=1"));
    monitor.OnStatus(engine, 0, 2);
    // The answering modem of the same machine reports no fax: the one being sent stays.
    engine->device[81] = Variant(std::int32_t { 0 });
    monitor.OnStatus(engine, 1, 21);
    EXPECT_EQ(monitor.FaxId(), 41);

    // Each answer is queued before its click, because the question is asked and answered within
    // the click.
    dialogs.AnswerMessageBox(platform::forms::kIdNo);
    Get<QPushButton>(monitor, "btnCancel")->click();
    EXPECT_TRUE(engine->cancelled.empty());
    dialogs.AnswerMessageBox(platform::forms::kIdYes);
    Get<QPushButton>(monitor, "btnCancel")->click();
    EXPECT_EQ(engine->cancelled, std::vector<std::int32_t> { 41 });
    // Two clicks, two questions. The click before the first event added none.
    ASSERT_EQ(dialogs.AllShown().size(), 2);
    EXPECT_EQ(dialogs.AllShown().at(0).prompt, Lang().Item(QStringLiteral("LID_CANCEL_FAX")));
    EXPECT_EQ(dialogs.AllShown().at(0).title, QStringLiteral("QvilOffice"));
    EXPECT_EQ(dialogs.AllShown().at(0).style, platform::forms::kMbYesNo);
}

TEST_F(TelvoxStatusTest, TheStopDialogOfABroadcastCancelsOnlyByItsButtonsNeverByEscOrItsCloseBox)
{
    // The test answers the windows it opens, so it says so as every driver does.
    const qvil::test::DrivingWindows driving;
    platform::forms::ScriptedDialogs dialogs;
    const QString key
        = QStringLiteral(".UserFaxNumber=1\r\n.BroadcastingID=12345678-20260101120000");
    // Only 50, the fax being sent, has log 1. 52 shares its broadcast id, 51 has another, and 53
    // has the same id followed by a further line, so the id must be compared as one line of the
    // user data and not as all the text that follows it.
    engine->faxes[50] = std::make_shared<FakeFax>(50, 1, key);
    engine->faxes[51] = std::make_shared<FakeFax>(51, 8, QStringLiteral(".BroadcastingID=other"));
    engine->faxes[52] = std::make_shared<FakeFax>(52, 8, key);
    engine->faxes[53]
        = std::make_shared<FakeFax>(53, 8, key + u"\r\n.SubmissionTime=20260101120000");
    engine->list = { 50, 51, 52, 53 };
    engine->Sending(50, 1, 0);

    struct Case {
        const char* how;
        std::function<void(QWidget*)> answer;
        std::vector<std::int32_t> cancelled;
    };
    // "Terminate This One" cancels just the current fax, 50. "Terminate All" goes through the list
    // and skips 51, giving 50, 52 and 53 in list order.
    const Case cases[] = {
        { "Esc", [](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); }, {} },
        { "close box", [](QWidget* w) { w->close(); }, {} },
        { "Cancel",
            [](QWidget* w) { w->findChild<QPushButton*>(QStringLiteral("btnCancel"))->click(); },
            {} },
        { "Terminate This One",
            [](QWidget* w) { w->findChild<QPushButton*>(QStringLiteral("btnYes"))->click(); },
            { 50 } },
        { "Terminate All",
            [](QWidget* w) { w->findChild<QPushButton*>(QStringLiteral("btnAbort"))->click(); },
            { 50, 52, 53 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        engine->cancelled.clear();
        // A fresh monitor for each case, so nothing it remembers of the last answer carries over;
        // the engine is shared, hence the clearing of its cancels.
        frmTelvoxStatus monitor;
        monitor.OnStatus(engine, 0, 2);
        bool shown = false;
        WhenStopDialogShows([&shown, &c](QWidget* w) {
            shown = true;
            EXPECT_TRUE(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
            c.answer(w);
        });
        Get<QPushButton>(monitor, "btnCancel")->click();
        EXPECT_TRUE(shown);
        EXPECT_EQ(engine->cancelled, c.cancelled);
        // Esc is the first case, so this also shows that the fax list is queried when nothing ends
        // up cancelled.
        EXPECT_EQ(engine->query, QStringLiteral("LOG=8 or LOG=1"));
    }
    EXPECT_TRUE(dialogs.AllShown().isEmpty()) << "a broadcast is never asked Yes or No";
}

TEST_F(TelvoxStatusTest, TheMenusMonitorEntryOpensTheMonitorOnlyDuringACall)
{
    CWinReg reg;
    ASSERT_TRUE(reg.InitForWrite(
        CWinReg::HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Korvane\\QvilOffice"), true));
    ASSERT_TRUE(reg.SetString(QStringLiteral("!PhoneFaxAPI"), QStringLiteral("TELVOX")));
    frmInvisible tray;
    // Builds a new menu at each call, since the entry's enabled state is settled when the menu is
    // built. A missing entry is reported as a failure, so it can't pass for a disabled one.
    auto monitorEntry = [&tray] {
        auto menu = TrayMenu::Build(tray);
        for (QAction* action : menu->actions())
            if (action->data().toInt() == TrayMenu::kFaxMonitor)
                return action->isEnabled();
        ADD_FAILURE() << "no monitor entry";
        return false;
    };
    // The shared instance, not a local form as in the other tests: the menu, the tray icon and the
    // exit have no other way to reach the monitor from here.
    frmTelvoxStatus& monitor = frmTelvoxStatus::Instance();
    EXPECT_FALSE(monitorEntry()) << "not loaded";

    // Fax 9 is not among the engine's faxes, so looking it up gives an empty result; the entry
    // must be enabled all the same.
    engine->Sending(9, 1, 0);
    monitor.OnStatus(engine, 0, 2);
    EXPECT_TRUE(monitorEntry());
    monitor.Hide();
    TrayMenu::Run(tray, TrayMenu::kFaxMonitor);
    EXPECT_TRUE(monitor.IsVisible());

    // A click on the animated icon shows the hidden monitor of the call.
    monitor.Hide();
    tray.StartTrayAnimation(1);
    tray.OnTrayEvent(platform::tray::kLeftButtonDown);
    tray.OnTrayEvent(platform::tray::kLeftButtonUp);
    EXPECT_TRUE(monitor.IsVisible());

    monitor.OnStatus(engine, 0, 16);
    EXPECT_FALSE(monitorEntry()) << "the call has ended";
    // Running the command directly, past the disabled entry, must not bring the window back
    // either.
    TrayMenu::Run(tray, TrayMenu::kFaxMonitor);
    EXPECT_FALSE(monitor.IsVisible());

    // The exit unloads it, and its choices are saved then.
    mForms::UnloadTelvoxForms();
    EXPECT_FALSE(monitor.IsLoaded());
    // The details were never opened, so the closed state is stored as an explicit "0", unlike the
    // empty string of a choice that was never saved.
    EXPECT_EQ(mAppSettings::GetSetting(QStringLiteral("QvilOffice"), QStringLiteral("Watchpost"),
                  QStringLiteral("frmTelvoxStatus.ShowDetails")),
        QStringLiteral("0"));
}

TEST_F(TelvoxStatusTest, TheAccountDialogsDriverKeepsTheAccountOnCancelAndItsHelpOpens)
{
    // The test answers the windows it opens, so it says so as every driver does.
    const qvil::test::DrivingWindows driving;
    CInterfaxAccount account;
    account.SetUsername(QStringLiteral("alice"));
    account.SetPassword(QStringLiteral("secret"));
    account.SetHttps(false);
    // The user asks for help, closes it, and cancels the dialog. Clicks that open a modal
    // window are posted, so this poll goes on meanwhile.
    auto click = [](QWidget* window, const char* name) {
        QPushButton* button = window->findChild<QPushButton*>(QLatin1StringView(name));
        QTimer::singleShot(0, button, [button] { button->click(); });
    };
    // Doubles as the state of the poll: empty means Help is still to be clicked, "account" means
    // the help window is awaited, and with "help" added the dialog is cancelled. Each step is
    // noted before its click is posted, so a later tick does not repeat it.
    QStringList seen;
    auto* poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [poll, &seen, click] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible())
                continue;
            if (w->objectName() == u"frmHelp" && !seen.contains(u"help"_qs)) {
                seen << QStringLiteral("help");
                click(w, "btnClose");
                return;
            }
            if (w->objectName() == u"frmInterfaxAccount" && seen.isEmpty()) {
                seen << QStringLiteral("account");
                click(w, "btnHelp");
                return;
            }
            if (w->objectName() == u"frmInterfaxAccount" && seen.contains(u"help"_qs)) {
                // Stopped before the cancel is posted, so the poll no longer runs, or touches the
                // local list it refers to, once the dialog has returned.
                poll->stop();
                poll->deleteLater();
                click(w, "btnCancel");
                return;
            }
        }
    });
    poll->start();
    EXPECT_FALSE(mForms::EditInterfaxAccount(account, QString()));
    EXPECT_EQ(seen, (QStringList { QStringLiteral("account"), QStringLiteral("help") }));
    EXPECT_EQ(account.Password(), QStringLiteral("secret"));
    EXPECT_FALSE(account.Https());
    const QByteArray errors = qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log");
    EXPECT_FALSE(errors.contains("mHtmlHelp")) << errors.toStdString();

    // Both start as true, so the false results prove that the call wrote them. The poll is gone by
    // now, and nothing in this test answers a window for it.
    bool confirm = true;
    bool deleteFiles = true;
    mForms::AskDeleteItems(3, confirm, deleteFiles);
    EXPECT_FALSE(confirm);
    EXPECT_FALSE(deleteFiles);
}

TEST_F(TelvoxStatusTest, StopIsDisabledOnlyOnTheOldHomeSystems)
{
    const QByteArray previous = qgetenv("QVIL_WINVER");
    const std::pair<const char*, bool> cases[]
        = { { "4.0.950.1", false }, { "4.10.1998.1", false }, { "4.90.3000.1", false },
              { "4.0.1381.2", true }, { "5.1.2600.2", true }, { "6.0.6002.2", true } };
    for (const auto& [version, enabled] : cases) {
        SCOPED_TRACE(version);
        // Set before the form is made, since the button is checked right after Load with no status
        // event in between.
        qputenv("QVIL_WINVER", version);
        frmTelvoxStatus monitor;
        monitor.Load();
        EXPECT_EQ(Get<QPushButton>(monitor, "btnCancel")->isEnabled(), enabled);
    }
    // The environment belongs to the whole process, so later tests would see the last version. A
    // null value means the variable was not set, and it is removed again and not left behind as an
    // empty one.
    if (previous.isNull())
        qunsetenv("QVIL_WINVER");
    else
        qputenv("QVIL_WINVER", previous);
}

} // namespace
