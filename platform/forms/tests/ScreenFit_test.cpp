// Every top-level window opens whole on the screen it opens on: a form or any other window,
// whatever its first size or its program's place for it (saved at another dpi, on a screen that
// is gone), and again each time it is shown.
#include "platform/forms/ScreenFit.h"

#include "platform/forms/Form.h"
#include "platform/forms/WindowHandles.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/WorldRootTest.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QProcess>
#include <QScreen>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

using namespace platform::forms;
using ScreenFitTest = qvil::test::WorldRootTest;

std::string Describe(const QRect& r)
{
    return std::to_string(r.x()) + ',' + std::to_string(r.y()) + ' ' + std::to_string(r.width())
        + 'x' + std::to_string(r.height());
}

// A form whose program puts it where its settings say, as the console does.
class frmPlaced final : public Form {
public:
    explicit frmPlaced(const QRect& place)
        : Form(u"frmPlaced"_qs)
        , m_place(place)
    {
    }

protected:
    void Build(QWidget*) override { }
    void OnLoad() override { Window()->setGeometry(m_place); }

private:
    QRect m_place;
};

TEST_F(ScreenFitTest, EveryWindowOpensWholeOnItsScreenWhereverItsPlaceCameFrom)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize larger = area.size() + QSize(300, 400);
    const struct {
        const char* what;
        QRect place; // the inside's place the program gives
        bool fixed = false;
        bool frameless = false;
        bool keepsSize = true;
    } cases[] = {
        { "a main window larger than the screen", QRect(area.topLeft(), larger), false, false,
            false },
        { "a place past the right and bottom edges",
            QRect(area.right() - 10, area.bottom() - 10, 300, 200) },
        { "a place left of and above the screen",
            QRect(area.left() - 500, area.top() - 400, 300, 200) },
        { "a place on a screen that is gone", QRect(area.right() + 3000, 100, 300, 200) },
        { "a frameless window in the corner",
            QRect(area.right() - 299, area.bottom() - 199, 300, 200), false, true },
        { "a place that fits", QRect(area.left() + 40, area.top() + 60, 300, 200) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto window = std::make_unique<QMainWindow>();
        if (c.frameless)
            window->setWindowFlag(Qt::FramelessWindowHint);
        window->setGeometry(c.place);
        HandleOf(window.get()); // a window of the suite
        window->show();
        EXPECT_TRUE(area.contains(window->frameGeometry()))
            << Describe(window->frameGeometry()) << " in " << Describe(area);
        if (c.keepsSize) {
            EXPECT_EQ(window->size(), c.place.size());
        }
        if (area.contains(c.place.marginsAdded(FrameMarginsOf(window.get())))) {
            EXPECT_EQ(window->geometry(), c.place) << "a place that fits stays";
        }

        // Moved off by its program while hidden, it comes back when shown again.
        window->hide();
        window->move(area.right() + 50, area.bottom() + 50);
        window->show();
        EXPECT_TRUE(area.contains(window->frameGeometry()))
            << Describe(window->frameGeometry()) << " in " << Describe(area);
    }

    // A window that cannot be resized keeps its title bar on the screen.
    QWidget fixed;
    fixed.setFixedSize(larger);
    fixed.move(area.left() - 100, area.top() - 100);
    HandleOf(&fixed);
    fixed.show();
    EXPECT_EQ(fixed.frameGeometry().topLeft(), area.topLeft());
    EXPECT_EQ(fixed.size(), larger);
}

TEST_F(ScreenFitTest, AFormPlacedByItsProgramOpensWholeOnItsScreen)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Saved at a higher dpi: 291 pixels past the right edge and 145 past the bottom.
    frmPlaced form(QRect(area.right() - 400 + 291, area.bottom() - 300 + 145, 400, 300));
    form.Show();
    QWidget* window = form.Window();
    EXPECT_TRUE(area.contains(window->frameGeometry()))
        << Describe(window->frameGeometry()) << " in " << Describe(area);
    EXPECT_EQ(window->size(), QSize(400, 300));
    form.Unload();
}

// The device pixels a place stands for: the window system rounds each place and size.
QRect DevicePixels(const QRect& r, qreal scale)
{
    return QRect(qRound(r.x() * scale), qRound(r.y() * scale), qRound(r.width() * scale),
        qRound(r.height() * scale));
}

// Shows windows at places a program restores on the screen the platform was given (its device
// size in the arguments) and prints each whose frame reaches past the screen's device pixels.
QVIL_TEST_CHILD(ScreenFitOnScaledScreen)
{
    const QSize device(args.value(0).toInt(), args.value(1).toInt());
    const qreal expectedScale = args.value(2).toDouble();
    QScreen* screen = QGuiApplication::primaryScreen();
    const qreal scale = screen->devicePixelRatio();
    if (!qFuzzyCompare(scale, expectedScale)) {
        std::printf("the screen's scale is %g, not %g\n", scale, expectedScale);
        return 2;
    }
    const QRect area = screen->availableGeometry();
    const struct {
        const char* what;
        QRect place;
    } places[] = {
        { "the screen's whole area", area },
        { "a place larger than the screen", QRect(area.topLeft(), area.size() * 2) },
        { "a place past the right and bottom edges",
            QRect(area.right() - 100, area.bottom() - 100, 300, 200) },
        { "a place that fits", QRect(area.left() + 40, area.top() + 30, 300, 200) },
    };
    int faults = 0;
    for (const auto& p : places) {
        QMainWindow window;
        window.setGeometry(p.place);
        HandleOf(&window);
        window.show();
        // The offscreen platform's frame is 2 device pixels on each side.
        const QRect frame = DevicePixels(window.geometry(), scale).adjusted(-2, -2, 2, 2);
        if (!QRect(QPoint(0, 0), device).contains(frame)) {
            ++faults;
            std::printf("%s: the frame's device pixels %s are not on the screen of %dx%d\n", p.what,
                Describe(frame).c_str(), device.width(), device.height());
        }
        // Fitted, not shrunk beyond what the frame and the rounding take.
        if (p.place.width() >= area.width() && window.width() < area.width() - 6) {
            ++faults;
            std::printf("%s: %d wide of %d\n", p.what, window.width(), area.width());
        }
    }
    std::fflush(stdout);
    return faults;
}

TEST_F(ScreenFitTest, AWindowOpensWholeInTheScreensDevicePixelsAtEveryScale)
{
    const struct {
        int dpi;
        QSize device;
    } screens[] = {
        { 96, { 1024, 768 } },
        { 144, { 1024, 768 } },
        { 120, { 1024, 768 } },
        { 144, { 1366, 768 } },
        { 168, { 1280, 800 } },
        { 144, { 1280, 1024 } },
    };
    for (const auto& s : screens) {
        const std::string what = std::to_string(s.dpi) + " dpi, " + std::to_string(s.device.width())
            + 'x' + std::to_string(s.device.height());
        SCOPED_TRACE(what);
        const QString config = RootPath(QStringLiteral("screen.json"));
        qvil::test::WriteFile(config,
            QStringLiteral(R"({"screens": [{"name": "s", "x": 0, "y": 0, "width": %1,)"
                           R"( "height": %2, "logicalDpi": %3, "logicalBaseDpi": 96,)"
                           R"( "dpr": 1}]})")
                .arg(s.device.width())
                .arg(s.device.height())
                .arg(s.dpi)
                .toUtf8());
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), u"offscreen:configfile="_qs + config);
        child.setProcessEnvironment(environment);
        QStringList command = qvil::test::ChildCommand(QStringLiteral("ScreenFitOnScaledScreen"),
            { QString::number(s.device.width()), QString::number(s.device.height()),
                QString::number(s.dpi / 96.0) });
        child.start(command.takeFirst(), command);
        ASSERT_TRUE(child.waitForFinished(60000));
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
    }
}

} // namespace
