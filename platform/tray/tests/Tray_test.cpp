#include "platform/tray/Autostart.h"
#include "platform/tray/NotificationArea.h"
#include "platform/tray/SoundPlayer.h"
#include "tests/support/WorldRootTest.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QtEndian>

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
    platform::tray::SoundPlayer player([&] { ++ends; });
    QString why;
    EXPECT_FALSE(player.Open(RootPath(QStringLiteral("none.wav")), &why));
    EXPECT_TRUE(why.contains(u"no such file")) << why.toStdString();
    EXPECT_FALSE(player.Play());
    ASSERT_TRUE(player.Open(path));
    ASSERT_TRUE(player.Play());
    QElapsedTimer clock;
    clock.start();
    while (ends == 0 && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(ends, 1);
    EXPECT_GE(clock.elapsed(), 90);
    ASSERT_TRUE(player.Play());
    player.Stop();
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_EQ(qvil::test::ReadFile(platform::tray::SoundRecordPath()),
        "play tone.wav\nplay tone.wav\nstop\n");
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
