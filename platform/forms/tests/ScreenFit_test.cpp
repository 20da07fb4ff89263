// Every top-level window opens whole on the screen it opens on: a form or any other window,
// whatever its first size or its program's place for it (saved at another dpi, on a screen that
// is gone), and again each time it is shown.
#include "platform/forms/ScreenFit.h"

#include "platform/forms/Form.h"
#include "platform/forms/WindowHandles.h"
#include "tests/support/WorldRootTest.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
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

} // namespace
