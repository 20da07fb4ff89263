#include "desktop/CSkinDialog.h"

#include "desktop/CLang.h"
#include "desktop/CSkinButton.h"
#include "desktop/CSkinDialogText.h"
#include "desktop/CSkinSlider.h"
#include "desktop/tests/SkinTestSupport.h"
#include "platform/forms/WindowHandles.h"
#include "platform/windows/ControlMessages.h"
#include "tests/support/WindowDriver.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QStyleHints>
#include <QTimer>
#include <functional>

namespace {

using desktop::test::SkinTest;
namespace win = platform::windows;

// A skinned dialog that writes down every notification that reaches the program's level.
class RecordingDialog final : public desktop::CSkinDialog {
public:
    QStringList events;
    QElapsedTimer clock;
    QList<qint64> repeatTimes; // ms on the clock at each repeat
    void OnSkinProgressClick(const QString& name) override { events << u"progress "_qs + name; }
    void OnSkinButton(const QString& name) override { events << u"button "_qs + name; }
    void OnSkinButtonRepeat(const QString& name, int count) override
    {
        events << QStringLiteral("repeat %1 %2").arg(name).arg(count);
        repeatTimes << clock.elapsed();
    }
    void OnSkinButtonRightClick(const QString& name) override { events << u"right "_qs + name; }
    void OnSkinTrackbar(const QString& name, int code, int position) override
    {
        events << QStringLiteral("trackbar %1 %2 %3").arg(name).arg(code).arg(position);
    }
    void OnSkinTextClick(const QString& name) override { events << u"text "_qs + name; }
    void OnSkinTextDblClick(const QString& name) override { events << u"dbl "_qs + name; }
    void OnSkinTextRightClick(const QString& name) override { events << u"textright "_qs + name; }
    // Moves over the background only: those over controls would crowd the record.
    void OnSkinMouseMove(const QString& name, int x, int y) override
    {
        if (name.isEmpty())
            events << QStringLiteral("move %1,%2").arg(x).arg(y);
    }
};

class SkinDialogTest : public SkinTest {
protected:
    void SetUp() override
    {
        SkinTest::SetUp();
        ASSERT_TRUE(desktop::DesktopLang().LoadFile(
            WriteLanguageFile(RootPath(u"t.lng"_qs),
                "LID_TIP_A = Tip of A\r\nLID_CAP_A = one\\ntwo\\nthree\r\nLID_TIP_T = Number\r\n"),
            u"QvilDesktop"_qs));
        m_dialog.SetSkinFile(WriteTestSkin(RootPath(u"Skin"_qs)));
        m_dialog.InitDialog();
        m_dialog.show();
    }
    void TearDown() override
    {
        desktop::DesktopLang().Clear();
        SkinTest::TearDown();
    }
    // Lets the queued mouse messages reach the controls.
    static void Deliver()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    static void RunFor(int ms)
    {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }
    platform::Hwnd Window() { return platform::forms::HandleOf(&m_dialog); }

    RecordingDialog m_dialog;
};

TEST_F(SkinDialogTest, TheWindowIsShapedByTheMasksNonWhitePixels)
{
    EXPECT_EQ(m_dialog.size(), QSize(100, 80));
    const QRegion expected
        = desktop::BitmapToRegion(desktop::test::TestMask(), qRgb(255, 255, 255), 16);
    EXPECT_EQ(m_dialog.mask(), expected);
    const std::pair<QPoint, bool> points[] = { { { 5, 5 }, false }, { { 50, 40 }, true },
        { { 95, 5 }, false }, { { 95, 75 }, true }, { { 89, 69 }, true }, { { 90, 70 }, false } };
    for (const auto& [point, inside] : points) {
        SCOPED_TRACE(QStringLiteral("%1,%2").arg(point.x()).arg(point.y()).toStdString());
        EXPECT_EQ(m_dialog.mask().contains(point), inside);
    }
    EXPECT_TRUE(m_dialog.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(NewErrors().isEmpty());
}

TEST_F(SkinDialogTest, EachButtonShowsTheImageOfItsState)
{
    using desktop::test::kDisabledColour;
    using desktop::test::kDownColour;
    using desktop::test::kMainColour;
    using desktop::test::kOverColour;
    desktop::CSkinDialogButton* a = m_dialog.FindSkinButton(u"BUTTON_A"_qs);
    desktop::CSkinDialogButton* b = m_dialog.FindSkinButton(u"BUTTON_B "_qs);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(m_dialog.FindSkinButton(u"BUTTON_B"_qs), nullptr) << "the blank is part of the name";
    const auto colourOf = [](desktop::CSkinDialogButton* button) {
        // A corner outside the caption's rectangle.
        return QColor(button->grab().toImage().pixel(0, button->height() - 1));
    };
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QEvent leave(QEvent::Leave);
    struct Row {
        const char* what;
        std::function<void(desktop::CSkinDialogButton*)> make;
        QColor a;
        QColor fixed; // the fixed-look button in the same state
    };
    const Row rows[] = {
        { "normal", [](auto*) {}, kMainColour, kMainColour },
        { "hovered", [&](auto* button) { QCoreApplication::sendEvent(button, &enter); },
            kOverColour, kMainColour },
        { "pressed under the mouse", [](auto* button) { button->setDown(true); }, kDownColour,
            kMainColour },
        { "state 1 while pressed and hovered", [](auto* button) { button->SetState(1); },
            kDisabledColour, kMainColour },
        { "state 2 draws like 0", [](auto* button) { button->SetState(2); }, kDownColour,
            kMainColour },
        { "released and left",
            [&](auto* button) {
                button->setDown(false);
                QCoreApplication::sendEvent(button, &leave);
            },
            kMainColour, kMainColour },
        { "disabled", [](auto* button) { button->setEnabled(false); }, kDisabledColour,
            kMainColour },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.make(a);
        row.make(b);
        EXPECT_EQ(colourOf(a), row.a);
        EXPECT_EQ(colourOf(b), row.fixed);
    }
    EXPECT_EQ(m_dialog.GetSkinButtonState(u"BUTTON_A"_qs), 2);
    EXPECT_EQ(m_dialog.GetSkinButtonState(u"NO_SUCH"_qs), 0);
    EXPECT_EQ(a->toolTip(), u"Tip of A");
    EXPECT_EQ(a->Text(), u"one\ntwo\nthree");
}

TEST_F(SkinDialogTest, ACaptionTooLongForItsRoomEndsInALineOfDots)
{
    struct Row {
        const char* caption;
        int room; // in lines of 10 pixels, plus 5
        QStringList lines;
    };
    const Row rows[] = {
        { "one\ntwo\nthree", 2, { u"one"_qs, u"..."_qs } },
        { "one\ntwo\nthree", 3, { u"one"_qs, u"two"_qs, u"three"_qs } },
        { "one\ntwo", 0, { u"..."_qs } },
        { "one\n\nthree", 3, { u"one"_qs, QString(), u"three"_qs } },
        { "one\n", 2, { u"one"_qs, QString() } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.caption);
        EXPECT_EQ(desktop::CSkinButton::CaptionLines(
                      QString::fromLatin1(row.caption), row.room * 10 + 5, 10),
            row.lines);
    }
}

TEST_F(SkinDialogTest, TextsAreDrawnAsWrittenAmpersandIncluded)
{
    desktop::CSkinDialogText* text = m_dialog.FindSkinText(u"TEXT_B"_qs);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->DisplayText(), u"Q&A.pdf");
    const QImage shown = text->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const auto drawn = [&](const QString& words) {
        QImage image(shown.size(), QImage::Format_RGB32);
        image.fill(desktop::test::kMainColour);
        QPainter painter(&image);
        painter.setFont(text->TextFont());
        painter.setPen(text->TextColour());
        painter.drawText(image.rect(), Qt::AlignHCenter | Qt::AlignTop, words);
        return image;
    };
    EXPECT_EQ(shown, drawn(u"Q&A.pdf"_qs));
    EXPECT_NE(shown, drawn(u"QA.pdf"_qs));
    EXPECT_EQ(m_dialog.FindSkinText(u"TEXT_NUMBER"_qs)->DisplayText(), u"%LID_NOT_LOOKED_UP%");
    EXPECT_EQ(m_dialog.FindSkinText(u"TEXT_NUMBER"_qs)->toolTip(), u"Number");
}

// A number field in a test dialog: the desktop's own makes it for "TEXT_NUMBER".
class NumberDialog final : public desktop::CSkinDialog {
protected:
    desktop::CSkinDialogText* CreateTextControl(const QString& name, int index) override
    {
        if (name == u"TEXT_NUMBER")
            return new desktop::CSkinNumberText(this, name, index, Scale());
        return CSkinDialog::CreateTextControl(name, index);
    }
};

TEST_F(SkinDialogTest, ANumberTooWideScrollsInStepsOfAtMost16Pixels)
{
    NumberDialog dialog;
    dialog.SetSkinFile(m_dialog.SkinFilePath());
    dialog.InitDialog();
    dialog.show();
    auto* number = dynamic_cast<desktop::CSkinNumberText*>(dialog.FindSkinText(u"TEXT_NUMBER"_qs));
    ASSERT_TRUE(number);
    const QFontMetrics metrics(number->TextFont());

    number->SetTexts(u"12"_qs, u"Al"_qs);
    EXPECT_FALSE(number->CanScrollLeft());
    EXPECT_FALSE(number->CanScrollRight());

    const QString name = u"Somebody with a very long name indeed"_qs;
    number->SetTexts(u"12"_qs, name);
    ASSERT_TRUE(number->CanScrollRight());
    EXPECT_FALSE(number->CanScrollLeft());
    const int full = metrics.horizontalAdvance(u"12 "_qs + name);
    int steps = 0;
    while (number->CanScrollRight() && steps < 1000) {
        const int before = number->Offset();
        number->ScrollRight();
        EXPECT_GT(number->Offset() - before, 0);
        EXPECT_LE(number->Offset() - before, 16);
        ++steps;
    }
    EXPECT_EQ(number->Offset(), full - number->width()) << "the end stops at the right edge";
    EXPECT_TRUE(number->CanScrollLeft());
    number->ScrollLeft();
    EXPECT_TRUE(number->CanScrollRight());
    number->SetTexts(u"12"_qs, name);
    EXPECT_EQ(number->Offset(), 0);

    const QString wide(40, u'9');
    number->SetTexts(wide, QString());
    EXPECT_TRUE(number->CanScrollLeft()) << "the number's end is shown, its start hidden";
    EXPECT_FALSE(number->CanScrollRight());
}

TEST_F(SkinDialogTest, ControlsReportClicksRepeatsAndDragsByName)
{
    const platform::Hwnd window = Window();
    using qvil::test::Press;
    using qvil::test::Release;
    struct Step {
        const char* what;
        std::function<void()> act;
        QStringList events;
    };
    const Step steps[] = {
        { "a click", [&] { ASSERT_TRUE(win::ClickControl(window, u"BUTTON_C"_qs)); },
            { u"button BUTTON_C"_qs } },
        { "released outside: nothing",
            [&] {
                ASSERT_TRUE(Press(window, u"BUTTON_C"_qs));
                ASSERT_TRUE(Release(window, u"BUTTON_C"_qs, QPoint(-3, 5)));
            },
            {} },
        { "a right click", [&] { ASSERT_TRUE(qvil::test::RightClick(window, u"BUTTON_C"_qs)); },
            { u"right BUTTON_C"_qs } },
        { "a right release outside: nothing",
            [&] {
                ASSERT_TRUE(win::SendMouseMessage(window, u"BUTTON_C"_qs, win::kWmRButtonDown));
                ASSERT_TRUE(win::SendMouseMessage(
                    window, u"BUTTON_C"_qs, win::kWmRButtonUp, QPoint(40, 40)));
            },
            {} },
        { "a progress zone pressed inside, released outside: nothing",
            [&] {
                ASSERT_TRUE(Press(window, u"PROG"_qs, QPoint(24, 4)));
                ASSERT_TRUE(Release(window, u"PROG"_qs, QPoint(24, 30)));
            },
            {} },
        { "the mouse over the background",
            [&] { ASSERT_TRUE(qvil::test::Move(window, QString(), QPoint(92, 75))); },
            { u"move 92,75"_qs } },
        { "a progress zone clicked", [&] { ASSERT_TRUE(win::ClickControl(window, u"PROG"_qs)); },
            { u"progress PROG"_qs } },
        { "a text clicked twice quickly, double clicks off",
            [&] { ASSERT_TRUE(qvil::test::DoubleClick(window, u"TEXT_B"_qs)); },
            { u"text TEXT_B"_qs, u"text TEXT_B"_qs } },
        { "a trackbar dragged",
            [&] {
                auto* bar = m_dialog.findChild<desktop::CSkinDialogTrackbar*>(u"TRACK_H"_qs);
                const QPoint thumb = bar->ThumbRect().center();
                ASSERT_TRUE(Press(window, u"TRACK_H"_qs, thumb));
                ASSERT_TRUE(qvil::test::Move(window, u"TRACK_H"_qs, thumb + QPoint(6, 0)));
                ASSERT_TRUE(Release(window, u"TRACK_H"_qs, thumb + QPoint(6, 0)));
            },
            {} },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        m_dialog.events.clear();
        step.act();
        Deliver();
        if (QString::fromLatin1(step.what) == u"a trackbar dragged") {
            ASSERT_EQ(m_dialog.events.size(), 2) << m_dialog.events.join(u'|').toStdString();
            EXPECT_TRUE(m_dialog.events[0].startsWith(u"trackbar TRACK_H 4 "));
            EXPECT_TRUE(m_dialog.events[1].startsWith(u"trackbar TRACK_H 8 "));
            EXPECT_EQ(m_dialog.events[0].section(u' ', 3), m_dialog.events[1].section(u' ', 3));
            continue;
        }
        EXPECT_EQ(m_dialog.events, step.events) << m_dialog.events.join(u'|').toStdString();
    }
}

TEST_F(SkinDialogTest, AHeldAutoRepeatButtonReportsCountsOverTimeAndNoClick)
{
    desktop::CSkinDialogButton* a = m_dialog.FindSkinButton(u"BUTTON_A"_qs);
    a->SetAutoRepeat(true);
    const platform::Hwnd window = Window();
    m_dialog.clock.start();
    ASSERT_TRUE(qvil::test::Press(window, u"BUTTON_A"_qs));
    Deliver();
    EXPECT_EQ(m_dialog.events, QStringList { u"repeat BUTTON_A 1"_qs });
    RunFor(900);
    ASSERT_TRUE(qvil::test::Release(window, u"BUTTON_A"_qs));
    Deliver();
    const qint64 released = m_dialog.clock.elapsed();
    ASSERT_GE(m_dialog.events.size(), 2);
    for (qsizetype i = 0; i < m_dialog.events.size(); ++i)
        EXPECT_EQ(m_dialog.events[i], QStringLiteral("repeat BUTTON_A %1").arg(i + 1));
    // Count 2 half a second after the press, then one every 50 ms, each measured from the press:
    // timers come late on a loaded machine, never early, but the test itself may be held up
    // for a moment between the press and its record, hence the slack.
    constexpr qint64 kSlackMs = 60;
    const QList<qint64>& at = m_dialog.repeatTimes;
    for (qsizetype i = 1; i < at.size(); ++i)
        EXPECT_GE(at[i] - at[0], 500 + 50 * (i - 1) - kSlackMs) << "repeat " << i + 1;
    EXPECT_LE(at.size(), 2 + (released - at[0] + kSlackMs - 500) / 50);
    const qsizetype reported = m_dialog.events.size();
    RunFor(120);
    EXPECT_EQ(m_dialog.events.size(), reported) << "no click and no repeat after the release";

    // Hidden while held, the repeats stop and showing it again does not bring them back.
    m_dialog.events.clear();
    ASSERT_TRUE(qvil::test::Press(window, u"BUTTON_A"_qs));
    Deliver();
    m_dialog.ShowSkinButton(u"BUTTON_A"_qs, false);
    m_dialog.ShowSkinButton(u"BUTTON_A"_qs, true);
    RunFor(700);
    EXPECT_EQ(m_dialog.events, QStringList { u"repeat BUTTON_A 1"_qs });
}

TEST_F(SkinDialogTest, InDoubleClickModeASingleClickWaitsAndADoubleClickIsOne)
{
    desktop::CSkinDialogText* text = m_dialog.FindSkinText(u"TEXT_NUMBER"_qs);
    text->SetDoubleClickMode(true);
    const platform::Hwnd window = Window();
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    ASSERT_TRUE(win::ClickControl(window, u"TEXT_NUMBER"_qs));
    Deliver();
    EXPECT_TRUE(m_dialog.events.isEmpty()) << "not before the double-click time";
    RunFor(interval + 50);
    EXPECT_EQ(m_dialog.events, QStringList { u"text TEXT_NUMBER"_qs });

    m_dialog.events.clear();
    ASSERT_TRUE(qvil::test::DoubleClick(window, u"TEXT_NUMBER"_qs));
    Deliver();
    RunFor(interval + 50);
    EXPECT_EQ(m_dialog.events, QStringList { u"dbl TEXT_NUMBER"_qs });

    // Switching the mode off drops a pending click.
    m_dialog.events.clear();
    ASSERT_TRUE(win::ClickControl(window, u"TEXT_NUMBER"_qs));
    Deliver();
    text->SetDoubleClickMode(false);
    RunFor(interval + 50);
    EXPECT_TRUE(m_dialog.events.isEmpty());
}

TEST_F(SkinDialogTest, ControlsAnswerTheirTextsAndStatesToOtherWindows)
{
    const platform::Hwnd window = Window();
    const auto controls = win::ListControls(window);
    ASSERT_TRUE(controls.has_value());
    QStringList names;
    for (const win::ControlInfo& info : *controls)
        names << info.name;
    for (const char* name : { "BUTTON_A", "BUTTON_C", "BUTTON_IMG", "BUTTON_IMG2", "TEXT_NUMBER",
             "TEXT_B", "TRACK_V", "TRACK_H", "PROG", "PROG_V" }) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(names.contains(QString::fromLatin1(name)));
    }
    EXPECT_EQ(win::GetControlText(window, u"BUTTON_A"_qs), u"one\ntwo\nthree");
    EXPECT_EQ(win::GetControlText(window, u"TEXT_B"_qs), u"Q&A.pdf");
    EXPECT_EQ(
        win::GetControlCheck(window, u"BUTTON_A"_qs), std::int64_t(desktop::SkinLook::Normal));
    m_dialog.SetSkinButtonState(u"BUTTON_A"_qs, 1);
    EXPECT_EQ(
        win::GetControlCheck(window, u"BUTTON_A"_qs), std::int64_t(desktop::SkinLook::StateOne));
    ASSERT_TRUE(qvil::test::Press(window, u"BUTTON_C"_qs));
    Deliver();
    EXPECT_EQ(
        win::GetControlCheck(window, u"BUTTON_C"_qs), std::int64_t(desktop::SkinLook::Pressed));
    ASSERT_TRUE(qvil::test::Release(window, u"BUTTON_C"_qs));
    Deliver();
    EXPECT_EQ(win::GetControlCheck(window, u"BUTTON_C"_qs), std::int64_t(desktop::SkinLook::Hover))
        << "the mouse is still over it";
    EXPECT_FALSE(m_dialog.FindSkinButton(u"BUTTON_IMG"_qs)->isVisible())
        << "[BUTTONINFO2] \"false\" is created hidden";
}

TEST_F(SkinDialogTest, BadSkinInputIsOneLineAndLosesNothingElse)
{
    // No file: one line and a window with the window manager's frame.
    RecordingDialog none;
    none.SetSkinFile(RootPath(u"Nowhere/Skin.ini"_qs));
    none.InitDialog();
    EXPECT_FALSE(none.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(none.FindSkinButton(u"BUTTON_A"_qs), nullptr);
    QStringList errors = NewErrors();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(u"Nowhere/Skin.ini")) << errors[0].toStdString();

    // A control's missing, undecodable or huge image skips that control only.
    const QString folder = RootPath(u"Bad"_qs);
    WriteTestSkin(folder);
    qvil::test::WriteFile(folder + u"/d.png", "not an image");
    QImage huge(8193, 1, QImage::Format_Mono);
    huge.fill(0);
    ASSERT_TRUE(huge.save(folder + u"/t.png", "PNG"));
    RecordingDialog bad;
    bad.SetSkinFile(folder + u"/Skin.ini");
    bad.InitDialog();
    EXPECT_EQ(bad.FindSkinButton(u"BUTTON_IMG"_qs), nullptr) << "its down image is broken";
    EXPECT_NE(bad.FindSkinButton(u"BUTTON_IMG2"_qs), nullptr);
    EXPECT_EQ(bad.findChild<desktop::CSkinDialogTrackbar*>(u"TRACK_V"_qs), nullptr);
    EXPECT_NE(bad.FindSkinButton(u"BUTTON_A"_qs), nullptr);
    errors = NewErrors();
    ASSERT_EQ(errors.size(), 3) << errors.join(u'\n').toStdString() << " (d.png, t.png twice)";
    EXPECT_TRUE(errors[0].contains(u"d.png"));
    EXPECT_TRUE(errors[1].contains(u"t.png") && errors[1].contains(u"8192"));

    // A screen image missing: as without a skin.
    QFile::remove(folder + u"/over.png");
    RecordingDialog noOver;
    noOver.SetSkinFile(folder + u"/Skin.ini");
    noOver.InitDialog();
    EXPECT_FALSE(noOver.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(noOver.FindSkinButton(u"BUTTON_A"_qs), nullptr);
    errors = NewErrors();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(u"over.png"));

    // Loaded again without it, a skinned window gets its frame back.
    ASSERT_TRUE(m_dialog.windowFlags() & Qt::FramelessWindowHint);
    QFile::remove(RootPath(u"Skin/over.png"_qs));
    m_dialog.Setup();
    EXPECT_FALSE(m_dialog.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(m_dialog.FindSkinButton(u"BUTTON_A"_qs), nullptr);
    EXPECT_EQ(NewErrors().size(), 1);

    // Rectangles are clipped to the window; a control with nothing inside it is left out, with
    // one line each naming it.
    qvil::test::WriteFile(RootPath(u"Clip/Skin.ini"_qs),
        "[Screen]\r\nMain=main.png\r\n[BUTTONINFO]\r\n1=OUT, 200, 200, 10, 10\r\n"
        "2=EDGE, 90, 70, 50, 50\r\n3=EMPTY, 5, 5, 0, 9\r\n");
    WriteImage(RootPath(u"Clip/main.png"_qs), QSize(100, 80), Qt::blue);
    RecordingDialog clip;
    clip.SetSkinFile(RootPath(u"Clip/Skin.ini"_qs));
    clip.InitDialog();
    EXPECT_EQ(clip.FindSkinButton(u"OUT"_qs), nullptr);
    EXPECT_EQ(clip.FindSkinButton(u"EMPTY"_qs), nullptr);
    ASSERT_NE(clip.FindSkinButton(u"EDGE"_qs), nullptr);
    EXPECT_EQ(clip.FindSkinButton(u"EDGE"_qs)->geometry(), QRect(90, 70, 10, 10));
    errors = NewErrors();
    ASSERT_EQ(errors.size(), 2) << errors.join(u'\n').toStdString();
    EXPECT_TRUE(errors[0].contains(u"[BUTTONINFO] \"OUT\": its rectangle 200, 200, 10, 10 has "
                                   u"nothing inside the window (100 x 80); the control is left "
                                   u"out"_qs))
        << errors[0].toStdString();
    EXPECT_TRUE(errors[1].contains(u"[BUTTONINFO] \"EMPTY\": its rectangle 5, 5, 0, 9"_qs))
        << errors[1].toStdString();
}

} // namespace
