#include "tray/TrayMenu.h"

#include "foundation/CLang.h"
#include "foundation/CWinReg.h"
#include "foundation/mConfig.h"
#include "foundation/mLogger.h"
#include "main_services/WmCopyDataCommand.h"
#include "platform/core/WorldRoot.h"
#include "platform/tray/NotificationArea.h"
#include "platform/tray/SoundPlayer.h"
#include "platform/windows/WindowTable.h"
#include "tests/support/WindowDriver.h"
#include "tests/support/WorldRootTest.h"
#include "tray/frmExitWarning.h"
#include "tray/frmInvisible.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <functional>

namespace {

class TrayMenuTest : public qvil::test::WorldRootTest {
protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        ASSERT_TRUE(Lang().InitEx(QStringLiteral("Watchpost")));
    }

    static QList<int> Commands(const QMenu& menu)
    {
        QList<int> commands;
        for (const QAction* action : menu.actions())
            commands << (action->isSeparator() ? 0 : action->data().toInt());
        return commands;
    }

    static QAction* Entry(const QMenu& menu, int command)
    {
        for (QAction* action : menu.actions())
            if (!action->isSeparator() && action->data().toInt() == command)
                return action;
        return nullptr;
    }

    static void SetPhoneTransport(const QString& api)
    {
        CWinReg reg;
        ASSERT_TRUE(reg.InitForWrite(
            CWinReg::HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Korvane\\QvilOffice"), true));
        ASSERT_TRUE(reg.SetString(QStringLiteral("!PhoneFaxAPI"), api));
    }
};

TEST_F(TrayMenuTest, TheMenuFollowsTheTransportTheAnimationAndTheSessionStart)
{
    frmInvisible tray;
    auto menu = TrayMenu::Build(tray);
    EXPECT_EQ(Commands(*menu),
        (QList<int> { 100, 101, 0, 102, 103, 104, 105, 107, 108, 0, 109, 112, 0, 113, 114 }));
    EXPECT_EQ(menu->defaultAction(), Entry(*menu, TrayMenu::kFaxDesktop));
    EXPECT_EQ(Entry(*menu, TrayMenu::kExit)->text(), QStringLiteral("Exit"));
    EXPECT_FALSE(Entry(*menu, TrayMenu::kStartWithSession)->isChecked());

    ASSERT_NO_FATAL_FAILURE(SetPhoneTransport(QStringLiteral("telvox")));
    tray.StartTrayAnimation(2);
    TrayMenu::Run(tray, TrayMenu::kStartWithSession);
    menu = TrayMenu::Build(tray);
    ASSERT_NE(Entry(*menu, TrayMenu::kFaxMonitor), nullptr);
    EXPECT_FALSE(Entry(*menu, TrayMenu::kFaxMonitor)->isEnabled()) << "no call in progress";
    EXPECT_EQ(menu->defaultAction(), Entry(*menu, TrayMenu::kFaxConsole));
    EXPECT_TRUE(Entry(*menu, TrayMenu::kStartWithSession)->isChecked());
    TrayMenu::Run(tray, TrayMenu::kStartWithSession);
    EXPECT_FALSE(tray.RunWithWindows());

    // A dismissed menu does nothing; an unknown id is logged.
    TrayMenu::Run(tray, 0);
    TrayMenu::Run(tray, 999);
    const QByteArray errors = qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log");
    EXPECT_EQ(errors.count("Unsupported command = "), 1);
    EXPECT_TRUE(errors.contains("Unsupported command = 999"));
}

TEST_F(TrayMenuTest, SevenEntriesShowTheirIconsFromTheInstallFolder)
{
    frmInvisible tray;
    const auto menu = TrayMenu::Build(tray);
    const QList<int> withIcons { 100, 103, 104, 105, 107, 109, 112 };
    for (const QAction* action : menu->actions()) {
        if (action->isSeparator())
            continue;
        const int command = action->data().toInt();
        SCOPED_TRACE(command);
        const bool has = withIcons.contains(command);
        EXPECT_EQ(!action->icon().isNull(), has);
        if (has) {
            EXPECT_FALSE(action->icon().pixmap(16, 16).isNull()) << "the picture is there";
            EXPECT_TRUE(TrayMenu::GetIconFile(command).endsWith(u".png"));
        } else {
            EXPECT_TRUE(TrayMenu::GetIconFile(command).isEmpty());
        }
    }
    EXPECT_TRUE(TrayMenu::GetIconFile(99).isEmpty());
    const QByteArray errors = qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log");
    EXPECT_TRUE(errors.contains("unknown cmd")) << "an unknown id is logged";
}

TEST_F(TrayMenuTest, AHiddenIconComesBackOnShowTrayIcon)
{
    frmInvisible tray;
    ASSERT_TRUE(tray.Load());
    ASSERT_TRUE(tray.TrayIconPresent());
    TrayMenu::Run(tray, TrayMenu::kHideIcon);
    EXPECT_FALSE(tray.TrayIconPresent());
    tray.OnCopyData(0, WmCopyDataCommand::EncodeCommand(QStringLiteral("showtrayicon")));
    EXPECT_TRUE(tray.TrayIconPresent());
}

// The exit warning's answers: only Cancel and Esc keep the tray.
TEST_F(TrayMenuTest, TheExitWarningKeepsTheTrayOnlyWhenCancelled)
{
    // The test answers the windows it opens, so it says so as every driver does.
    const qvil::test::DrivingWindows driving;
    struct Case {
        const char* name;
        std::function<void(QWidget* dialog)> answer; // nullptr: no dialog may show
        bool dontShow;
        bool keeps;
    };
    auto click = [](const char* button) {
        return [button](QWidget* dialog) {
            dialog->findChild<QPushButton*>(QLatin1StringView(button))->click();
        };
    };
    const Case cases[] = {
        { "Cancel", click("btnCancel"), false, true },
        { "Esc",
            [](QWidget* dialog) {
                // Esc is the Cancel button's shortcut, which only the active window takes; on a
                // busy machine the new window may not be active yet when it is first seen.
                dialog->activateWindow();
                const QDeadlineTimer active(10000);
                while (QApplication::activeWindow() != dialog && !active.hasExpired())
                    QApplication::processEvents(QEventLoop::AllEvents, 10);
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(dialog, &press);
                QApplication::sendEvent(dialog, &release);
            },
            false, true },
        { "Exit", click("btnExit"), false, false },
        { "close box", [](QWidget* dialog) { dialog->close(); }, false, false },
        { "not shown for this version", nullptr, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frmExitWarning::SetDontShow(c.dontShow);
        frmInvisible tray;
        ASSERT_TRUE(tray.Load());
        bool shown = false;
        QTimer answer;
        answer.setInterval(10);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (window->objectName() == u"frmExitWarning" && window->isVisible()) {
                    answer.stop();
                    shown = true;
                    if (c.answer)
                        c.answer(window);
                    else
                        window->findChild<QPushButton*>(QStringLiteral("btnCancel"))->click();
                    return;
                }
            }
        });
        answer.start();
        tray.ExitFromMenu();
        EXPECT_EQ(shown, c.answer != nullptr);
        EXPECT_EQ(tray.IsLoaded(), c.keeps);
        EXPECT_EQ(platform::windows::FindWindow(
                      WmCopyDataCommand::kFormWindowClass, WmCopyDataCommand::kTrayCaption)
                != 0,
            c.keeps);
        tray.Unload();
    }
}

TEST_F(TrayMenuTest, AnimationsStartAtTheirFirstFrameAndStopBackToTheDefaultIcon)
{
    frmInvisible tray;
    auto newLines = [start = qsizetype(0)]() mutable {
        const QList<QByteArray> lines
            = qvil::test::ReadFile(platform::tray::RecordPath()).split('\n').mid(start);
        start += lines.size() - 1;
        return QByteArrayList(lines.begin(), lines.end() - 1);
    };
    EXPECT_EQ(tray.TrayAnimation(), -1);
    tray.StopTrayAnimation();
    EXPECT_TRUE(newLines().isEmpty()) << "stopping no animation leaves the icon alone";
    struct Case {
        int kind;
        QByteArray firstFrame;
    };
    const Case cases[]
        = { { 0, "icon receiving3.png" }, { 1, "icon sending3.png" }, { 2, "icon received1.png" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        tray.StartTrayAnimation(c.kind);
        EXPECT_EQ(tray.TrayAnimation(), c.kind);
        QByteArrayList lines = newLines();
        lines.removeAll("add");
        lines.removeAll("icon default.png");
        lines.removeAll("tip QvilOffice");
        EXPECT_EQ(lines, QByteArrayList { c.firstFrame });
    }
    tray.StopTrayAnimation();
    EXPECT_EQ(tray.TrayAnimation(), -1);
    EXPECT_EQ(newLines(), QByteArrayList { "icon default.png" });
}

TEST_F(TrayMenuTest, TheRecordHoldsTheAnimationsStartAndStopNotItsFrames)
{
    frmInvisible tray;
    tray.StartTrayAnimation(0);
    const QByteArray started = qvil::test::ReadFile(platform::tray::RecordPath());
    // Several frames of a third of a second each; the animation is time itself.
    QEventLoop loop;
    QTimer::singleShot(1500, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(tray.TrayAnimation(), 0);
    EXPECT_EQ(qvil::test::ReadFile(platform::tray::RecordPath()), started);
    tray.StopTrayAnimation();
    EXPECT_EQ(qvil::test::ReadFile(platform::tray::RecordPath()), started + "icon default.png\n");
}

TEST_F(TrayMenuTest, ARepeatingSoundPlaysAgainUntilStoppedAndAOnceSoundEnds)
{
    const QString sounds = platform::InstallDir() + u"/Sounds/";
    for (const int sound : { 1, 2 }) {
        mConfig::SetFaxSoundEnabled(sound, true);
        mConfig::SetFaxSoundWav(sound, sounds + mConfig::GetFaxSoundName(sound) + u".wav");
    }
    frmInvisible tray;
    auto plays
        = [] { return qvil::test::ReadFile(platform::tray::SoundRecordPath()).count("play "); };
    auto waitFor = [](const std::function<bool()>& done) {
        QDeadlineTimer deadline(10000);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        return done();
    };
    tray.PlayFaxSound(1, true);
    ASSERT_TRUE(waitFor([&] { return plays() >= 3; }));
    EXPECT_EQ(tray.CurFaxSound(), 1) << "a repeating sound stays current";
    tray.StopFaxSound();
    EXPECT_EQ(tray.CurFaxSound(), 0);
    const qsizetype stopped = plays();
    tray.PlayFaxSound(2, false);
    EXPECT_EQ(tray.CurFaxSound(), 2);
    ASSERT_TRUE(waitFor([&] { return tray.CurFaxSound() == 0; }));
    EXPECT_EQ(plays(), stopped + 1) << "no repetition after a stop, one play of a once sound";
    // A disabled sound plays nothing and leaves nothing current.
    mConfig::SetFaxSoundEnabled(2, false);
    tray.PlayFaxSound(2, false);
    EXPECT_EQ(tray.CurFaxSound(), 0);
    EXPECT_EQ(plays(), stopped + 1);
}

TEST_F(TrayMenuTest, NotShowingTheWarningHoldsForOneProductVersion)
{
    frmExitWarning::SetDontShow(true);
    EXPECT_TRUE(frmExitWarning::DontShow());
    CWinReg reg;
    ASSERT_TRUE(reg.InitForWrite(
        CWinReg::HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Korvane\\QvilOffice"), true));
    ASSERT_TRUE(reg.SetString(QStringLiteral("Version"), QStringLiteral("1.01.0002")));
    EXPECT_FALSE(frmExitWarning::DontShow()) << "an update brings the warning back";

    frmExitWarning warning;
    warning.Load();
    auto* box = warning.Control<QCheckBox>(QStringLiteral("chkDontShow"));
    EXPECT_FALSE(box->isChecked());
    box->click();
    EXPECT_TRUE(frmExitWarning::DontShow());
    warning.Unload();
}

} // namespace
