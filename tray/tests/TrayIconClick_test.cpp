// Clicks on the tray's icon: what a single and a double click open while the icon shows a
// call, the received animation or nothing, with the console hidden or in front of the user.
#include "platform/core/WorldRoot.h"
#include "platform/forms/Form.h"
#include "platform/tray/NotificationArea.h"
#include "tests/support/WorldRootTest.h"
#include "tray/frmInvisible.h"
#include "tray/mForms.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// The console's window as the tray sees it: a loaded form of that name, shown or hidden.
class ConsoleStandIn final : public platform::forms::Form {
public:
    ConsoleStandIn()
        : Form(QStringLiteral("frmConsole"))
    {
    }

protected:
    void Build(QWidget*) override { }
};

class TrayIconClickTest : public qvil::test::WorldRootTest {
protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        // An install folder whose desktop program records each start.
        m_install = RootPath(QStringLiteral("install"));
        ASSERT_TRUE(QDir().mkpath(m_install));
        ASSERT_TRUE(QFile::link(platform::InstallDir() + u"/Icons", m_install + u"/Icons"));
        ASSERT_TRUE(QFile::link(
            QStringLiteral(QVIL_COMMAND_RECORDER), m_install + QStringLiteral("/QvilDesktop")));
        m_previousInstall = qgetenv("QVIL_INSTALL_DIR");
        qputenv("QVIL_INSTALL_DIR", QFile::encodeName(m_install));
        mForms::ConsoleHooks hooks;
        hooks.showConsole = [this] {
            ++m_consoleShown;
            m_console.Show();
        };
        mForms::SetConsoleHooks(hooks);
    }
    void TearDown() override
    {
        mForms::SetConsoleHooks({});
        m_console.Unload();
        qputenv("QVIL_INSTALL_DIR", m_previousInstall);
        WorldRootTest::TearDown();
    }

    qsizetype DesktopStarts() const
    {
        return QString::fromUtf8(
            qvil::test::ReadFile(RootPath(QStringLiteral("recorder/commands.txt"))))
            .split(u'\n', Qt::SkipEmptyParts)
            .size();
    }

    QString m_install;
    QByteArray m_previousInstall;
    ConsoleStandIn m_console;
    int m_consoleShown = 0;
};

TEST_F(TrayIconClickTest, ASingleClickOnACallOpensTheConsoleOrWithItShownTheDesktop)
{
    frmInvisible tray;
    struct Row {
        const char* what;
        int animation; // -1 none, 0 receiving, 1 sending, 2 received
        bool consoleShown;
        bool doubleClick;
        int consoleShows; // the console's shows so far
        qsizetype desktopStarts; // the desktop program's starts so far
    };
    const Row rows[] = {
        { "no animation: nothing", -1, false, false, 0, 0 },
        { "received animation: nothing", 2, false, false, 0, 0 },
        { "receiving, console hidden: the console", 0, false, false, 1, 0 },
        { "sending, console hidden: the console", 1, false, false, 2, 0 },
        { "receiving, console shown: the desktop", 0, true, false, 2, 1 },
        { "sending, console shown: the desktop", 1, true, false, 2, 2 },
        { "received animation, console shown: nothing", 2, true, false, 2, 2 },
        { "double click, no animation: the desktop", -1, true, true, 2, 3 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        tray.StopTrayAnimation();
        if (row.animation >= 0)
            tray.StartTrayAnimation(row.animation);
        ASSERT_EQ(tray.TrayAnimation(), row.animation);
        if (row.consoleShown)
            m_console.Show();
        else
            m_console.Hide();
        tray.OnTrayEvent(platform::tray::kLeftButtonDown);
        tray.OnTrayEvent(
            row.doubleClick ? platform::tray::kLeftDoubleClick : platform::tray::kLeftButtonUp);
        EXPECT_EQ(m_consoleShown, row.consoleShows);
        // A started program writes its line on its own time.
        QDeadlineTimer written(30000);
        while (DesktopStarts() < row.desktopStarts && !written.hasExpired())
            QThread::msleep(20);
        EXPECT_EQ(DesktopStarts(), row.desktopStarts);
    }
    tray.StopTrayAnimation();
}

} // namespace
