// The tray's balloons through a notification service on a private session bus of the test's.
#include "foundation/CWinReg.h"
#include "foundation/mLogger.h"
#include "main_services/WmCopyDataCommand.h"
#include "main_services/mFaxCommon.h"
#include "main_services/mToldFailures.h"
#include "platform/core/WorldRoot.h"
#include "platform/tray/NotificationArea.h"
#include "platform/windows/ControlMessages.h"
#include "platform/windows/WindowTable.h"
#include "service_library/Init.h"
#include "tests/support/WindowDriver.h"
#include "tests/support/WorldRootTest.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QVariantMap>
#include <csignal>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// A notification service that keeps what it was asked to show. While it holds its answers, a
// notification's id reaches the caller only when they are let go, as a busy service answers.
class FakeNotifications : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    QStringList shown;
    QList<uint> replaces; // the notification each one was to replace, 0 for none
    QList<uint> closed;
    bool holdAnswers = false;

    void LetAnswersGo()
    {
        holdAnswers = false;
        for (const auto& [call, id] : std::as_const(m_held))
            QDBusConnection(QStringLiteral("fake-notifications")).send(call.createReply(id));
        m_held.clear();
    }

public Q_SLOTS:
    uint Notify(const QString&, uint replacesId, const QString& icon, const QString& summary,
        const QString& body, const QStringList& actions, const QVariantMap&, int)
    {
        shown << icon + u'|' + summary + u'|' + body + u'|' + actions.join(u',');
        replaces << replacesId;
        const uint id = static_cast<uint>(shown.size()) + 40;
        if (holdAnswers) {
            setDelayedReply(true);
            m_held.append({ message(), id });
        }
        return id;
    }
    void CloseNotification(uint id) { closed << id; }

private:
    QList<std::pair<QDBusMessage, uint>> m_held;
};

class NotificationsTest : public qvil::test::WorldRootTest {
protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        // The tray's receive side is the service library's class, made from its module.
        ASSERT_EQ(qviloffice::WriteInitRegistration(), 0);
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            QVIL_SKIP_OR_FAIL("dbus-daemon is not installed");
        m_bus.start(QStringLiteral("dbus-daemon"),
            { QStringLiteral("--session"), QStringLiteral("--nofork"),
                QStringLiteral("--print-address") });
        ASSERT_TRUE(m_bus.waitForReadyRead(10000));
        const QString address = QString::fromUtf8(m_bus.readLine()).trimmed();
        ASSERT_FALSE(address.isEmpty());
        m_previousBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        m_connection = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(address, QStringLiteral("fake-notifications")));
        ASSERT_TRUE(m_connection->isConnected());
        ASSERT_TRUE(m_connection->registerObject(kPath, &m_fake, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(m_connection->registerService(kService));
    }

    void TearDown() override
    {
        const platform::Hwnd tray = platform::windows::FindWindow(
            WmCopyDataCommand::kFormWindowClass, WmCopyDataCommand::kTrayCaption);
        if (const auto info = platform::windows::GetWindowInfo(tray))
            ::kill(static_cast<pid_t>(info->process), SIGKILL);
        if (m_connection)
            QDBusConnection::disconnectFromBus(QStringLiteral("fake-notifications"));
        m_connection.reset();
        m_bus.kill();
        m_bus.waitForFinished(10000);
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_previousBus);
        WorldRootTest::TearDown();
    }

    // Lets the bus deliver until the condition holds or timeoutMs have passed.
    static bool Until(const std::function<bool()>& condition, int timeoutMs = 10000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!condition() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        return condition();
    }

    static QByteArray TrayLog()
    {
        return qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Watchpost.log");
    }

    FakeNotifications m_fake;
    std::unique_ptr<QDBusConnection> m_connection;
    QProcess m_bus;
    QByteArray m_previousBus;
};

TEST_F(NotificationsTest, BalloonsGoToTheServiceAndTheirClickComesBack)
{
    // The test answers the windows it opens, so it says so as every driver does.
    const qvil::test::DrivingWindows driving;
    CWinReg reg;
    ASSERT_TRUE(reg.InitForWrite(
        CWinReg::HKEY_CURRENT_USER, QStringLiteral("SOFTWARE\\Korvane\\QvilOffice"), true));
    ASSERT_TRUE(reg.SetLong(QStringLiteral("LogLevel"), 1));
    mFaxCommon::RunAndNotifyFaxConsole(QString());
    ASSERT_TRUE(mFaxCommon::NotifyFaxConsole(QStringLiteral("OnFaxReceived,17")));
    ASSERT_TRUE(Until([&] { return !m_fake.shown.isEmpty(); }));
    EXPECT_EQ(m_fake.shown,
        QStringList { QStringLiteral("dialog-information|Fax received|A new fax has arrived. "
                                     "Click here to see it.|default,Fax received") });
    // Nothing of it went to the record of a missing service.
    EXPECT_FALSE(qvil::test::ReadFile(platform::tray::RecordPath()).contains("balloon"));

    // The click on the balloon opens the console on the received faxes.
    QDBusMessage click
        = QDBusMessage::createSignal(kPath, kService, QStringLiteral("ActionInvoked"));
    click << uint(41) << QStringLiteral("default");
    ASSERT_TRUE(m_connection->send(click));
    namespace win = platform::windows;
    const auto consoleShown = [] {
        const platform::Hwnd console = win::FindWindow(WmCopyDataCommand::kFormWindowClass,
            QStringLiteral("QvilOffice - Fax Console - Inbox"));
        const auto info = win::GetWindowInfo(console);
        return info && info->visible ? console : platform::Hwnd(0);
    };
    ASSERT_TRUE(Until([&] { return consoleShown() != 0; })) << TrayLog().toStdString();
    const platform::Hwnd console = consoleShown();
    EXPECT_EQ(win::GetSelectedTreeNode(console, QStringLiteral("treFolders")), u"INBOX");

    // Showing the notice hid its balloon: a later click on it, as on a balloon the tray did not
    // show, is not the tray's own and shows nothing; the folder chosen meanwhile stays.
    ASSERT_TRUE(Until([&] { return m_fake.closed.contains(41u); }));
    ASSERT_TRUE(win::SelectTreeNode(console, QStringLiteral("treFolders"), u"OUTBOX"_qs));
    ASSERT_TRUE(win::CloseWindow(console));
    ASSERT_TRUE(win::WaitForWindowEnd(console, 10000, win::WaitUntil::Hidden)) << "closing hides";
    for (const uint id : { 7u, 41u }) {
        QDBusMessage again
            = QDBusMessage::createSignal(kPath, kService, QStringLiteral("ActionInvoked"));
        again << id << QStringLiteral("default");
        ASSERT_TRUE(m_connection->send(again));
    }
    ASSERT_TRUE(mFaxCommon::NotifyFaxConsole(QStringLiteral("ShowConsole")));
    ASSERT_TRUE(Until([&] {
        const auto info = win::GetWindowInfo(console);
        return info && info->visible;
    })) << "the same window, shown again";
    EXPECT_EQ(win::GetSelectedTreeNode(console, QStringLiteral("treFolders")), u"OUTBOX")
        << "a notice is shown once";
    EXPECT_FALSE(TrayLog().contains("not available")) << TrayLog().toStdString();
}

TEST_F(NotificationsTest, AReceivedFaxsBalloonStaysWhenTheSentOneComesAndShowsItsOwnFax)
{
    // The test answers the windows it opens, so it says so as every driver does.
    const qvil::test::DrivingWindows driving;
    // A fax to the machine's own number: received and sent are told within the same second.
    mFaxCommon::RunAndNotifyFaxConsole(QString());
    ASSERT_TRUE(mFaxCommon::NotifyFaxConsole(QStringLiteral("OnFaxReceived,17")));
    ASSERT_TRUE(Until([&] { return m_fake.shown.size() == 1; }));
    ASSERT_TRUE(mFaxCommon::NotifyFaxConsole(QStringLiteral("OnFaxSent,18")));
    ASSERT_TRUE(Until([&] { return m_fake.shown.size() == 2; }));
    // Nor does a balloon after that take the received one's place.
    ASSERT_TRUE(mFaxCommon::NotifyFaxConsole(QStringLiteral("OnFaxSentFailed,19")));
    ASSERT_TRUE(Until([&] { return m_fake.shown.size() == 3; }));
    EXPECT_TRUE(m_fake.shown[0].contains(u"|Fax received|"));
    EXPECT_TRUE(m_fake.shown[1].contains(u"|Fax sent|"));
    EXPECT_EQ(m_fake.replaces.mid(0, 2), (QList<uint> { 0, 0 }));
    EXPECT_FALSE(m_fake.replaces.contains(41u)) << "the received balloon (41) stays readable";

    // Its click shows the received fax, not the last one told.
    QDBusMessage click
        = QDBusMessage::createSignal(kPath, kService, QStringLiteral("ActionInvoked"));
    click << uint(41) << QStringLiteral("default");
    ASSERT_TRUE(m_connection->send(click));
    namespace win = platform::windows;
    const auto shownConsole = [] {
        for (const win::WindowInfo& info : win::EnumWindows()) {
            if (info.caption.startsWith(u"QvilOffice - Fax Console") && info.visible)
                return info.handle;
        }
        return platform::Hwnd(0);
    };
    ASSERT_TRUE(Until([&] { return shownConsole() != 0; })) << TrayLog().toStdString();
    EXPECT_EQ(win::GetSelectedTreeNode(shownConsole(), QStringLiteral("treFolders")), u"INBOX");
    ASSERT_TRUE(Until([&] { return m_fake.closed.contains(41u); }))
        << "showing the notice hides the balloons";
}

// A failure's balloon stays its time with the service too: the hide that comes when the console
// shows the last faxes closes the received fax's balloon beside it, not the failure's, and the
// balloon after it goes beside it, not in its place.
TEST_F(NotificationsTest, AFailuresBalloonIsNeitherClosedByAHideNorReplaced)
{
    // The test answers the windows it opens, so it says so as every driver does.
    const qvil::test::DrivingWindows driving;
    mFaxCommon::RunAndNotifyFaxConsole(QString());
    ASSERT_TRUE(mFaxCommon::NotifyFaxConsole(QStringLiteral("OnFaxReceived,17")));
    ASSERT_TRUE(Until([&] { return m_fake.shown.size() == 1; }));
    ASSERT_TRUE(mFaxCommon::NotifyFaxConsole(QStringLiteral("OnFaxSentFailed,19")));
    ASSERT_TRUE(Until([&] { return m_fake.shown.size() == 2; }));
    EXPECT_TRUE(m_fake.shown[1].contains(u"|Fax not sent|")) << m_fake.shown[1].toStdString();
    ASSERT_TRUE(mFaxCommon::NotifyFaxConsole(QStringLiteral("ShowNewFaxes")));
    // The console's first load, which fills its folders, comes first.
    ASSERT_TRUE(Until([&] { return m_fake.closed.contains(41u); }, 60000))
        << "showing the last faxes hides the received fax's balloon";
    ASSERT_TRUE(mFaxCommon::NotifyFaxConsole(QStringLiteral("OnFaxSent,18")));
    ASSERT_TRUE(Until([&] { return m_fake.shown.size() == 3; }));
    EXPECT_FALSE(m_fake.closed.contains(42u)) << "the failure's balloon (42) stays";
    EXPECT_EQ(m_fake.replaces.value(2), 0u) << "the next one goes beside it";
}

// A balloon hidden before the service answered with its id is closed once the id comes: it does
// not stay on show for its whole time.
TEST_F(NotificationsTest, ABalloonHiddenBeforeTheServiceAnsweredIsClosedOnceItDoes)
{
    // The test answers the windows it opens, so it says so as every driver does.
    const qvil::test::DrivingWindows driving;
    mFaxCommon::RunAndNotifyFaxConsole(QString());
    m_fake.holdAnswers = true;
    ASSERT_TRUE(mFaxCommon::NotifyFaxConsole(QStringLiteral("OnFaxReceived,17")));
    ASSERT_TRUE(Until([&] { return m_fake.shown.size() == 1; }));
    ASSERT_TRUE(mFaxCommon::NotifyFaxConsole(QStringLiteral("ShowNewFaxes")));
    namespace win = platform::windows;
    ASSERT_TRUE(Until(
        [] {
            const auto info
                = win::GetWindowInfo(win::FindWindow(WmCopyDataCommand::kFormWindowClass,
                    QStringLiteral("QvilOffice - Fax Console - Inbox")));
            return info && info->visible;
        },
        60000))
        << "the console shows the last faxes, and hides the balloon";
    EXPECT_TRUE(m_fake.closed.isEmpty());
    m_fake.LetAnswersGo();
    EXPECT_TRUE(Until([&] { return m_fake.closed.contains(41u); }))
        << "the balloon goes once its id is known";
}

// With the service, a failure counts as told once the service took its balloon: while the
// service has not answered, the next tray would still tell it.
TEST_F(NotificationsTest, AFailureIsToldOnceTheServiceTookItsBalloon)
{
    mFaxCommon::RunAndNotifyFaxConsole(QString());
    m_fake.holdAnswers = true;
    ASSERT_TRUE(mFaxCommon::NotifyFaxConsole(QStringLiteral("OnFaxSentFailed,19")));
    ASSERT_TRUE(Until([&] { return m_fake.shown.size() == 1; }));
    EXPECT_TRUE(m_fake.shown[0].contains(u"|Fax not sent|")) << m_fake.shown[0].toStdString();
    EXPECT_FALSE(mToldFailures::IsTold(u"19"_qs));
    m_fake.LetAnswersGo();
    EXPECT_TRUE(Until([] { return mToldFailures::IsTold(u"19"_qs); }));
}

} // namespace

#include "Notifications_test.moc"
