#include "platform/core/WorldRoot.h"
#include "platform/log/Log.h"
#include "platform/tray/Autostart.h"
#include "platform/tray/NotificationArea.h"
#include "platform/tray/SoundPlayer.h"
#include "tests/support/SoundServer.h"
#include "tests/support/WorldRootTest.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QThread>
#include <QtEndian>
#include <functional>

namespace {

using TrayTest = qvil::test::WorldRootTest;

QByteArray Wave(quint32 byteRate, quint32 dataBytes, quint16 format = 1)
{
    auto le32 = [](quint32 v) {
        QByteArray b(4, '\0');
        qToLittleEndian(v, b.data());
        return b;
    };
    auto le16 = [](quint16 v) {
        QByteArray b(2, '\0');
        qToLittleEndian(v, b.data());
        return b;
    };
    const QByteArray fmt
        = le16(format) + le16(1) + le32(byteRate) + le32(byteRate) + le16(1) + le16(8);
    return "RIFF" + le32(36 + dataBytes) + "WAVE" + "LIST" + le32(3) + "abc" + '\0' + "fmt "
        + le32(16) + fmt + "data" + le32(dataBytes) + QByteArray(dataBytes, '\x80');
}

TEST_F(TrayTest, WaveDurationFollowsTheChunksAndRefusesOtherFiles)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        int expected;
    };
    const Case cases[] = {
        { "a.wav", Wave(8000, 4000), 500 },
        { "b.wav", Wave(8000, 0), 0 },
        { "float.wav", Wave(8000, 800, 3), -1 },
        { "text.wav", "RIFF....WAVE", -1 },
        { "short.wav", "RIFF", -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = RootPath(QString::fromLatin1(c.name));
        qvil::test::WriteFile(path, c.bytes);
        EXPECT_EQ(platform::tray::WaveDurationMs(path), c.expected);
    }
    EXPECT_EQ(platform::tray::WaveDurationMs(RootPath(QStringLiteral("missing.wav"))), -1);
}

TEST_F(TrayTest, APlayEndsAfterTheFilesTimeAndAStopBeforeItSilencesTheEnd)
{
    const QString path = RootPath(QStringLiteral("tone.wav"));
    qvil::test::WriteFile(path, Wave(8000, 800)); // 100 ms
    int ends = 0;
    // Where no sound server is, the player records what it plays.
    platform::tray::SoundPlayer player(
        [&] { ++ends; }, platform::tray::SoundPlayerChoice { {}, {}, QStringLiteral("none") });
    QString why;
    EXPECT_FALSE(player.Open(RootPath(QStringLiteral("none.wav")), &why));
    EXPECT_TRUE(why.contains(u"no such file")) << why.toStdString();
    EXPECT_FALSE(player.Play());
    ASSERT_TRUE(player.Open(path));
    ASSERT_TRUE(player.Play());
    QElapsedTimer clock;
    clock.start();
    while (ends == 0 && clock.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(ends, 1);
    EXPECT_GE(clock.elapsed(), 90);
    ASSERT_TRUE(player.Play());
    player.Stop();
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_EQ(qvil::test::ReadFile(platform::tray::SoundRecordPath()),
        "play tone.wav\nplay tone.wav\nstop\n");
}

TEST_F(TrayTest, TheSoundsGoThroughThePlayerOfTheSessionsSoundServer)
{
    using platform::tray::SoundSystem;
    const QString pw = QStringLiteral("/usr/bin/pw-play");
    const QString pa = QStringLiteral("/usr/bin/paplay");
    const QString ca = QStringLiteral("/usr/bin/canberra-gtk-play");
    struct Case {
        const char* name;
        SoundSystem system;
        QString program; // "" for the record file
        const char* reason;
    };
    const Case cases[] = {
        { "PipeWire with its player", { true, true, pw, pa, ca }, pw, "" },
        { "PipeWire without pw-play plays through its PulseAudio side", { true, true, {}, pa, {} },
            pa, "" },
        { "PulseAudio", { false, true, pw, pa, ca }, pa, "" },
        { "PulseAudio with the event sound player only", { false, true, {}, {}, ca }, ca, "" },
        { "a server without a player", { false, true, pw, {}, {} }, {}, "no sound player" },
        { "no server", { false, false, pw, pa, ca }, {}, "no sound server" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto choice = platform::tray::ChooseSoundPlayer(c.system);
        EXPECT_EQ(choice.program, c.program);
        EXPECT_EQ(choice.reason.isEmpty(), !c.program.isEmpty());
        EXPECT_TRUE(choice.reason.contains(QLatin1StringView(c.reason)))
            << choice.reason.toStdString();
    }
    EXPECT_EQ(platform::tray::ChooseSoundPlayer({ false, true, {}, {}, ca }).arguments,
        QStringList { QStringLiteral("--file") });
}

TEST_F(TrayTest, ADamagedMissingOrHugeWaveIsRefusedWithItsReason)
{
    qvil::test::WriteFile(RootPath(QStringLiteral("damaged.wav")), Wave(8000, 800).left(30));
    {
        // A gigabyte whose header is right: its size alone refuses it (the file is sparse).
        QFile file(RootPath(QStringLiteral("huge.wav")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(Wave(8000, 0));
        ASSERT_TRUE(file.resize(qint64(1) << 30));
    }
    struct Case {
        const char* file;
        const char* reason;
    };
    const Case cases[] = { { "damaged.wav", "not a PCM wave file" }, { "gone.wav", "no such file" },
        { "huge.wav", "too large" } };
    int ends = 0;
    platform::tray::SoundPlayer player([&] { ++ends; }, { QStringLiteral("/bin/true"), {}, {} });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        QString why;
        EXPECT_FALSE(player.Open(RootPath(QString::fromLatin1(c.file)), &why));
        EXPECT_TRUE(why.contains(QLatin1StringView(c.reason))) << why.toStdString();
        EXPECT_FALSE(player.Play()) << "nothing to play";
        EXPECT_FALSE(player.IsPlaying());
    }
    EXPECT_EQ(ends, 0);
    EXPECT_FALSE(QFile::exists(platform::tray::SoundRecordPath()));

    // A file the player itself refuses: one line, the end told, and no second try.
    platform::tray::SoundPlayer refusing([&] { ++ends; }, { QStringLiteral("/bin/false"), {}, {} });
    const QString tone = RootPath(QStringLiteral("tone.wav"));
    qvil::test::WriteFile(tone, Wave(8000, 800));
    ASSERT_TRUE(refusing.Open(tone));
    ASSERT_TRUE(refusing.Play());
    QDeadlineTimer ended(20000);
    while (ends == 0 && !ended.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(refusing.Play());
    EXPECT_EQ(qvil::test::ReadFile(platform::log::LogFolder() + u"/Errors.log")
                  .count("the sound player failed"),
        1);
}

// A sound server of the test's own with a sink that plays into nothing: the fax sound reaches
// it as a playback stream, and the player ends when the sound has been played.
TEST_F(TrayTest, AWaveIsPlayedThroughTheSessionsSoundServer)
{
    if (QStandardPaths::findExecutable(QStringLiteral("paplay")).isEmpty())
        QVIL_SKIP_OR_FAIL("paplay is not installed");
    qvil::test::SoundServer server;
    if (server.Address().isEmpty())
        QVIL_SKIP_OR_FAIL(server.Why().toStdString());
    const QByteArray previousServer = qgetenv("PULSE_SERVER");
    const auto restore
        = qScopeGuard([&previousServer] { qputenv("PULSE_SERVER", previousServer); });
    qputenv("PULSE_SERVER", server.Address().toUtf8());

    const platform::tray::SoundPlayerChoice choice
        = platform::tray::ChooseSoundPlayer(platform::tray::ProbeSoundSystem());
    EXPECT_TRUE(choice.program.endsWith(u"/paplay")) << choice.reason.toStdString();
    int ends = 0;
    platform::tray::SoundPlayer player([&] { ++ends; }, choice);
    const QString wave = platform::InstallDir() + u"/Sounds/Sent.wav";
    ASSERT_TRUE(player.Open(wave));
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(player.Play());
    EXPECT_TRUE(player.IsPlaying());
    QDeadlineTimer played(30000);
    while (ends == 0 && !played.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(ends, 1);
    EXPECT_GE(clock.elapsed(), platform::tray::WaveDurationMs(wave)) << "played in real time";
    const QByteArray told = server.WaitForPlayedStream(10000);
    EXPECT_TRUE(told.contains("'new' on sink-input")) << told.toStdString();
    EXPECT_TRUE(told.contains("'remove' on sink-input")) << told.toStdString();
    EXPECT_FALSE(QFile::exists(platform::tray::SoundRecordPath())) << "heard, not recorded";
}

TEST_F(TrayTest, TheAutostartEntryKeepsEveryArgumentWhole)
{
    struct Case {
        QString program;
        QStringList arguments;
        QString exec;
    };
    const Case cases[] = {
        { QStringLiteral("/opt/q/Watchpost"), { QStringLiteral("-startup") },
            QStringLiteral("/opt/q/Watchpost -startup") },
        { QStringLiteral("/home/a b/Watch\"post"), { QStringLiteral("-startup") },
            QStringLiteral("\"/home/a b/Watch\\\"post\" -startup") },
        { QStringLiteral("/x/$HOME`id`\\%"), {}, QStringLiteral("\"/x/\\$HOME\\`id\\`\\\\%%\"") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program.toStdString());
        EXPECT_EQ(platform::tray::DesktopExecLine(c.program, c.arguments), c.exec);
    }
    const QString folder = platform::tray::AutostartFolder();
    EXPECT_TRUE(folder.startsWith(Root())) << "never the real home folder";
    EXPECT_FALSE(platform::tray::HasAutostart(QStringLiteral("QvilOffice")));
    ASSERT_TRUE(platform::tray::SetAutostart(
        QStringLiteral("QvilOffice"), cases[1].program, cases[1].arguments));
    EXPECT_TRUE(platform::tray::HasAutostart(QStringLiteral("QvilOffice")));
    const QByteArray entry = qvil::test::ReadFile(folder + u"/QvilOffice.desktop");
    EXPECT_TRUE(entry.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(entry.contains(QByteArray("\nExec=" + cases[1].exec.toUtf8() + '\n')));
    EXPECT_TRUE(platform::tray::RemoveAutostart(QStringLiteral("QvilOffice")));
    EXPECT_FALSE(platform::tray::HasAutostart(QStringLiteral("QvilOffice")));
    EXPECT_TRUE(platform::tray::RemoveAutostart(QStringLiteral("QvilOffice")));
}

} // namespace

namespace {

// The balloon lines of the notification area's record, in order.
QStringList RecordedBalloons()
{
    QStringList balloons;
    for (const QString& line : QString::fromUtf8(qvil::test::ReadFile(platform::tray::RecordPath()))
                                   .split(u'\n', Qt::SkipEmptyParts))
        if (line.startsWith(u"balloon ") || line == u"hide-balloon")
            balloons << line;
    return balloons;
}

// The session's notification service out of reach while it lives: the area shows its own
// balloons, one at a time, and records them.
class NoNotificationService {
public:
    NoNotificationService() { qunsetenv("DBUS_SESSION_BUS_ADDRESS"); }
    ~NoNotificationService()
    {
        if (!m_bus.isNull())
            qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus);
    }
    NoNotificationService(const NoNotificationService&) = delete;
    NoNotificationService& operator=(const NoNotificationService&) = delete;

private:
    QByteArray m_bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
};

bool ServeUntil(const std::function<bool()>& done)
{
    const QDeadlineTimer deadline(30000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return done();
}

} // namespace

// Without a notification service the tray's own balloons show one at a time: one put beside
// the one on show waits its turn and shows for its own time; one put in place of the last one
// takes that one's turn; hiding shows the next one waiting, removing the icon drops them.
TEST_F(TrayTest, WithoutANotificationServiceBalloonsWaitTheirTurn)
{
    const NoNotificationService noService;
    using platform::tray::NotificationArea;
    NotificationArea area([](int) {}, 300);
    area.Add();
    const auto received = area.ShowBalloon(u"Fax received"_qs, u"R"_qs, 1);
    const auto sent = area.ShowBalloon(u"Fax sent"_qs, u"S"_qs, 1, NotificationArea::Place::Beside);
    const auto failed
        = area.ShowBalloon(u"Fax not sent"_qs, u"F"_qs, 1, NotificationArea::Place::Beside);
    EXPECT_EQ(RecordedBalloons(), QStringList { u"balloon 1 Fax received|R"_qs })
        << "the received one shows alone";
    EXPECT_TRUE(area.IsBalloonShown(received));
    EXPECT_TRUE(area.IsBalloonShown(sent)) << "waiting its turn";
    ASSERT_TRUE(ServeUntil([&] { return RecordedBalloons().size() == 3; }));
    EXPECT_EQ(RecordedBalloons(),
        (QStringList { u"balloon 1 Fax received|R"_qs, u"balloon 1 Fax sent|S"_qs,
            u"balloon 1 Fax not sent|F"_qs }))
        << "each in its turn";
    ASSERT_TRUE(ServeUntil([&] { return !area.IsBalloonShown(failed); })) << "gone at its time";
    EXPECT_FALSE(area.IsBalloonShown(received));

    // In place of the last: of the one on show, or of the last one waiting.
    QFile::remove(platform::tray::RecordPath());
    const auto first = area.ShowBalloon(u"A"_qs, u"a"_qs, 1);
    const auto second = area.ShowBalloon(u"B"_qs, u"b"_qs, 1);
    EXPECT_FALSE(area.IsBalloonShown(first));
    const auto third = area.ShowBalloon(u"C"_qs, u"c"_qs, 1, NotificationArea::Place::Beside);
    const auto fourth = area.ShowBalloon(u"D"_qs, u"d"_qs, 1);
    EXPECT_FALSE(area.IsBalloonShown(third));
    EXPECT_TRUE(area.IsBalloonShown(second));
    EXPECT_TRUE(area.IsBalloonShown(fourth));
    ASSERT_TRUE(ServeUntil([&] { return RecordedBalloons().size() == 3; }));
    EXPECT_EQ(RecordedBalloons(),
        (QStringList { u"balloon 1 A|a"_qs, u"balloon 1 B|b"_qs, u"balloon 1 D|d"_qs }));

    // Hidden (a call starts): the one on show goes; those waiting were never seen, so the
    // first of them shows in its place and the others keep their turn.
    QFile::remove(platform::tray::RecordPath());
    area.ShowBalloon(u"E"_qs, u"e"_qs, 1);
    const auto waiting = area.ShowBalloon(u"G"_qs, u"g"_qs, 1, NotificationArea::Place::Beside);
    const auto next = area.ShowBalloon(u"H"_qs, u"h"_qs, 1, NotificationArea::Place::Beside);
    area.HideBalloon();
    EXPECT_TRUE(area.IsBalloonShown(waiting));
    EXPECT_EQ(RecordedBalloons(),
        (QStringList { u"balloon 1 E|e"_qs, u"hide-balloon"_qs, u"balloon 1 G|g"_qs }));
    area.HideBalloon();
    EXPECT_FALSE(area.IsBalloonShown(waiting));
    ASSERT_TRUE(ServeUntil([&] { return !area.IsBalloonShown(next); }));
    EXPECT_EQ(RecordedBalloons(),
        (QStringList { u"balloon 1 E|e"_qs, u"hide-balloon"_qs, u"balloon 1 G|g"_qs,
            u"hide-balloon"_qs, u"balloon 1 H|h"_qs }));

    // The icon removed: its balloons go, those waiting too.
    QFile::remove(platform::tray::RecordPath());
    area.ShowBalloon(u"J"_qs, u"j"_qs, 1);
    const auto dropped = area.ShowBalloon(u"K"_qs, u"k"_qs, 1, NotificationArea::Place::Beside);
    area.Remove();
    EXPECT_FALSE(area.IsBalloonShown(dropped));
    EXPECT_EQ(RecordedBalloons(), (QStringList { u"balloon 1 J|j"_qs, u"hide-balloon"_qs }));
}

// A balloon that stays its time (news that something did not happen) is neither closed by a
// hide (a call that starts at once) nor replaced by the next balloon, which waits its turn;
// removing the icon takes it all the same.
TEST_F(TrayTest, ABalloonThatStaysItsTimeIsNeitherHiddenNorReplaced)
{
    const NoNotificationService noService;
    using platform::tray::NotificationArea;
    NotificationArea area([](int) {}, 300);
    area.Add();
    const auto failed = area.ShowBalloon(u"Fax not sent"_qs, u"F"_qs, 1,
        NotificationArea::Place::Replace, NotificationArea::Stay::ItsTime);
    area.HideBalloon();
    EXPECT_TRUE(area.IsBalloonShown(failed)) << "a hide does not close it";
    const auto sent = area.ShowBalloon(u"Fax sent"_qs, u"S"_qs, 1);
    EXPECT_TRUE(area.IsBalloonShown(failed)) << "nor does a balloon put in its place";
    EXPECT_TRUE(area.IsBalloonShown(sent)) << "which waits its turn";
    EXPECT_EQ(RecordedBalloons(), QStringList { u"balloon 1 Fax not sent|F"_qs });
    ASSERT_TRUE(ServeUntil([&] { return !area.IsBalloonShown(failed); })) << "gone at its time";
    EXPECT_EQ(RecordedBalloons(),
        (QStringList { u"balloon 1 Fax not sent|F"_qs, u"balloon 1 Fax sent|S"_qs }));
    area.HideBalloon();
    EXPECT_FALSE(area.IsBalloonShown(sent)) << "one that does not stay goes at a hide";

    QFile::remove(platform::tray::RecordPath());
    const auto stays = area.ShowBalloon(u"Fax not received"_qs, u"R"_qs, 1,
        NotificationArea::Place::Replace, NotificationArea::Stay::ItsTime);
    area.Remove();
    EXPECT_FALSE(area.IsBalloonShown(stays));
    EXPECT_EQ(RecordedBalloons(),
        (QStringList { u"balloon 1 Fax not received|R"_qs, u"hide-balloon"_qs }));
}

// Without a notification service a balloon is on show when its line is recorded: its shown step
// runs then, not while it waits its turn (when its text can still change) and never for one that
// goes unseen (replaced while it waits, or the icon removed).
TEST_F(TrayTest, ABalloonIsShownWhenItsTurnComesAndAWaitingOneCanStillChange)
{
    const NoNotificationService noService;
    using platform::tray::NotificationArea;
    NotificationArea area([](int) {}, 300);
    area.Add();
    QStringList shown;
    const auto note = [&shown](const char* what) {
        return [&shown, what] { shown << QString::fromLatin1(what); };
    };
    const auto first = area.ShowBalloon(u"Fax not sent"_qs, u"A"_qs, 1,
        NotificationArea::Place::Replace, NotificationArea::Stay::ItsTime, note("first"));
    EXPECT_EQ(shown, QStringList { u"first"_qs }) << "nothing before it: shown at once";
    EXPECT_FALSE(area.IsBalloonWaiting(first));
    const auto second = area.ShowBalloon(u"Fax not sent"_qs, u"B"_qs, 1,
        NotificationArea::Place::Replace, NotificationArea::Stay::ItsTime, note("second"));
    EXPECT_TRUE(area.IsBalloonWaiting(second));
    EXPECT_FALSE(area.ChangeWaitingBalloon(first, u"X"_qs, u"x"_qs)) << "on show already";
    EXPECT_TRUE(area.ChangeWaitingBalloon(second, u"Fax not sent"_qs, u"B and C"_qs));
    EXPECT_EQ(shown, QStringList { u"first"_qs });
    ASSERT_TRUE(ServeUntil([&] { return shown.size() == 2; }));
    EXPECT_EQ(shown.back(), u"second"_qs);
    EXPECT_EQ(RecordedBalloons(),
        (QStringList { u"balloon 1 Fax not sent|A"_qs, u"balloon 1 Fax not sent|B and C"_qs }));
    EXPECT_FALSE(area.IsBalloonWaiting(second));

    // Unseen: replaced while waiting, or dropped with the icon.
    shown.clear();
    area.ShowBalloon(u"Fax sent"_qs, u"S"_qs, 1, NotificationArea::Place::Beside,
        NotificationArea::Stay::UntilHidden, note("replaced"));
    area.ShowBalloon(u"Fax sent"_qs, u"T"_qs, 1, NotificationArea::Place::Replace,
        NotificationArea::Stay::UntilHidden, note("replaced too"));
    area.ShowBalloon(u"Fax sent"_qs, u"V"_qs, 1, NotificationArea::Place::Beside,
        NotificationArea::Stay::UntilHidden, note("dropped"));
    area.Remove();
    EXPECT_EQ(shown, QStringList()) << "nothing of them was seen";
}
