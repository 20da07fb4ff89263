// The skin engine driven from another process: the test host shows the test skin and prints
// its notifications; this process presses, holds, releases and reads its controls by name.
#include "desktop/CSkinButton.h"
#include "desktop/tests/SkinTestSupport.h"
#include "platform/windows/ControlMessages.h"
#include "tests/support/WindowDriver.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QStyleHints>

namespace {

using desktop::test::SkinTest;
namespace win = platform::windows;

constexpr int kBoundMs = 20000;

class SkinHostTest : public SkinTest {
protected:
    void SetUp() override
    {
        SkinTest::SetUp();
        const QString lang = WriteLanguageFile(
            RootPath(u"t.lng"_qs), "LID_TIP_A = Tip of A\r\nLID_CAP_A = one\\ntwo\\nthree\r\n");
        m_host.setProcessChannelMode(QProcess::SeparateChannels);
        m_host.start(QStringLiteral(QVIL_SKINHOST),
            { u"--lang"_qs, lang, u"--autorepeat"_qs, u"BUTTON_A"_qs, u"--dblclick"_qs,
                u"TEXT_NUMBER"_qs, u"--caption"_qs, u"Skin host"_qs,
                WriteTestSkin(RootPath(u"Skin"_qs)) });
        const QString ready = NextLine();
        ASSERT_TRUE(ready.startsWith(u"ready 0x")) << ready.toStdString();
        bool ok = false;
        m_window = ready.mid(6).toUInt(&ok, 16);
        ASSERT_TRUE(ok);
    }
    void TearDown() override
    {
        (void)win::CloseWindow(m_window);
        if (!m_host.waitForFinished(kBoundMs))
            m_host.kill();
        SkinTest::TearDown();
    }

    // The host's next line; "" when none came within the bound.
    QString NextLine(int boundMs = kBoundMs)
    {
        const QDeadlineTimer deadline(boundMs);
        while (!m_host.canReadLine() && !deadline.hasExpired())
            m_host.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        return m_host.canReadLine() ? QString::fromUtf8(m_host.readLine()).trimmed() : QString();
    }

    // The lines that come within a while (for "nothing more came").
    QStringList LinesWithin(int ms)
    {
        QStringList lines;
        const QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            const QString line = NextLine(int(std::max<qint64>(1, deadline.remainingTime())));
            if (!line.isEmpty())
                lines << line;
        }
        return lines;
    }

    // The control's look once it is the one wanted (or at the bound): input acts after its
    // answer.
    std::int64_t LookOnceItIs(const QString& control, desktop::SkinLook wanted)
    {
        const QDeadlineTimer deadline(kBoundMs);
        std::int64_t look = -1;
        while ((look = win::GetControlCheck(m_window, control).value_or(-1)) != std::int64_t(wanted)
            && !deadline.hasExpired())
            m_host.waitForReadyRead(10);
        return look;
    }

    QProcess m_host;
    platform::Hwnd m_window = 0;
};

TEST_F(SkinHostTest, AnotherProcessClicksRightClicksAndDragsTheSkinsControls)
{
    using qvil::test::Press;
    using qvil::test::Release;
    ASSERT_TRUE(win::ClickControl(m_window, u"BUTTON_C"_qs));
    EXPECT_EQ(NextLine(), u"OnSkinButton BUTTON_C");
    ASSERT_TRUE(qvil::test::RightClick(m_window, u"BUTTON_C"_qs));
    EXPECT_EQ(NextLine(), u"OnSkinButtonRightClick BUTTON_C");

    // Pressed inside and released outside: nothing, then a click inside.
    ASSERT_TRUE(Press(m_window, u"PROG"_qs, QPoint(10, 4)));
    ASSERT_TRUE(Release(m_window, u"PROG"_qs, QPoint(10, 40)));
    ASSERT_TRUE(Press(m_window, u"BUTTON_C"_qs));
    ASSERT_TRUE(Release(m_window, u"BUTTON_C"_qs, QPoint(-5, -5)));
    ASSERT_TRUE(win::ClickControl(m_window, u"PROG"_qs));
    EXPECT_EQ(NextLine(), u"OnSkinProgressClick PROG");

    // A trackbar dragged by its thumb reports tracks (4) and the end (8).
    ASSERT_TRUE(Press(m_window, u"TRACK_H"_qs, QPoint(15, 5)));
    ASSERT_TRUE(qvil::test::Move(m_window, u"TRACK_H"_qs, QPoint(20, 5)));
    ASSERT_TRUE(Release(m_window, u"TRACK_H"_qs, QPoint(20, 5)));
    const QString track = NextLine();
    const QString end = NextLine();
    EXPECT_TRUE(track.startsWith(u"OnSkinTrackbar TRACK_H 4 ")) << track.toStdString();
    EXPECT_TRUE(end.startsWith(u"OnSkinTrackbar TRACK_H 8 ")) << end.toStdString();
    EXPECT_EQ(track.section(u' ', 3), end.section(u' ', 3));

    // Texts and looks read back.
    EXPECT_EQ(win::GetControlText(m_window, u"BUTTON_A"_qs), u"one\ntwo\nthree");
    EXPECT_EQ(win::GetControlText(m_window, u"TEXT_B"_qs), u"Q&A.pdf");
    ASSERT_TRUE(Press(m_window, u"BUTTON_C"_qs));
    EXPECT_EQ(LookOnceItIs(u"BUTTON_C"_qs, desktop::SkinLook::Pressed),
        std::int64_t(desktop::SkinLook::Pressed));
    ASSERT_TRUE(Release(m_window, u"BUTTON_C"_qs));
    EXPECT_EQ(NextLine(), u"OnSkinButton BUTTON_C");
    EXPECT_EQ(
        win::GetControlCheck(m_window, u"BUTTON_C"_qs), std::int64_t(desktop::SkinLook::Hover))
        << "the mouse is still over it";
}

TEST_F(SkinHostTest, AHeldButtonRepeatsOverTimeUntilItsRelease)
{
    // From before the press: the host's timer starts after it, however late its answer comes.
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(qvil::test::Press(m_window, u"BUTTON_A"_qs));
    EXPECT_EQ(NextLine(), u"OnSkinButtonRepeat BUTTON_A 1");
    EXPECT_EQ(NextLine(), u"OnSkinButtonRepeat BUTTON_A 2");
    EXPECT_GE(clock.elapsed(), 450) << "the first repeat comes after half a second";
    for (int count = 3; count <= 6; ++count)
        EXPECT_EQ(NextLine(), QStringLiteral("OnSkinButtonRepeat BUTTON_A %1").arg(count));
    ASSERT_TRUE(qvil::test::Release(m_window, u"BUTTON_A"_qs));
    // Repeats that were on their way before the release, then nothing: no click either.
    QStringList after = LinesWithin(300);
    while (!after.isEmpty() && after.first().startsWith(u"OnSkinButtonRepeat BUTTON_A "))
        after.removeFirst();
    EXPECT_TRUE(after.isEmpty()) << after.join(u'|').toStdString();
    EXPECT_TRUE(LinesWithin(200).isEmpty());
}

TEST_F(SkinHostTest, ASingleClickWaitsForTheDoubleClickTimeADoubleClickIsOne)
{
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(win::ClickControl(m_window, u"TEXT_NUMBER"_qs));
    EXPECT_EQ(NextLine(), u"OnSkinTextClick TEXT_NUMBER");
    EXPECT_GE(clock.elapsed(), interval - 50);
    ASSERT_TRUE(qvil::test::DoubleClick(m_window, u"TEXT_NUMBER"_qs));
    EXPECT_EQ(NextLine(), u"OnSkinTextDblClick TEXT_NUMBER");
    EXPECT_TRUE(LinesWithin(interval + 200).isEmpty()) << "no single click after it";
    const qvil::test::WinCtlRun run = qvil::test::RunWinCtl(
        { u"--window"_qs, QString::number(m_window), u"rclick"_qs, u"TEXT_B"_qs });
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(NextLine(), u"OnSkinTextRightClick TEXT_B");
}

} // namespace
