/*
 * Checks how a CommandBarView turns the command bar model into docked tool bars and button icons.
 * The docking tests fill a CommandBars with text-only bars, set their places through by-name
 * property puts, hang a view on a real QMainWindow and compare ToolBarRows() with the rows
 * expected for that width. The face test needs no window: it gives a control its picture by
 * clipboard or by property and reads single pixels of the icon FaceOf returns. The last test stays
 * in the model and shows that refused places leave a bar as it was.
 */
#include "outside/office/CommandBarView.h"

#include "platform/com/Picture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMainWindow>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

namespace office {
namespace {

using platform::com::DispatchPtr;
using platform::com::InvokeKind;
using platform::com::Variant;

// Puts a number as late-bound code would, so the value passes through the bar's by-name property
// call. The assertion ends only this helper when the put fails; the calling test records the
// failure and runs on.
void PutNumber(const CommandBarPtr& bar, const char* name, std::int32_t value)
{
    std::vector<Variant> args { Variant(value) };
    ASSERT_TRUE(bar->InvokeByName(QString::fromUtf8(name), InvokeKind::PropertyPut, args));
}

// A bar of n captioned buttons, so its width does not depend on faces.
CommandBarPtr AddTextBar(CommandBars& bars, const QString& name, int n)
{
    auto bar = bars.AddBar(name, kMsoBarTypeNormal);
    for (int i = 0; i < n; ++i) {
        auto c = bar->Add(kMsoControlButton, 1, 0, true);
        c->SetBuiltIn(QStringLiteral("Button %1").arg(i + 1), 0);
    }
    return bar;
}

// The "»" of a toolbar that is cut short.
bool Overflows(const QMainWindow& window, const QString& name)
{
    auto* toolBar = window.findChild<QToolBar*>(name);
    // Qt gives a tool bar's extension button this object name. A name without a tool bar also
    // counts as no overflow, so the row comparison made before this check has to prove that the
    // bar is there.
    auto* more = toolBar ? toolBar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"))
                         : nullptr;
    return more && more->isVisible();
}

// The rows follow RowIndex and Left; a bar that does not fit beside the ones before it starts
// a row of its own instead of hiding behind an overflow; the window's width decides again when
// it changes.
TEST(CommandBarViewTest, ToolbarsDockInRowsByRowIndexLeftAndWidth)
{
    struct Bar {
        const char* name;
        int buttons;
        int rowIndex;
        int left;
    };
    // Each entry of rows is one docked row from the top, its names from left to right. With Fax
    // and Web at RowIndex 3 and Standard at 1, Standard comes first although Fax was added before
    // it; a RowIndex of -1 sorts behind 1, not ahead of it.
    const struct {
        const char* what;
        int width;
        std::vector<Bar> bars;
        QList<QStringList> rows;
    } cases[] = {
        { "two small bars share a row", 900, { { "Standard", 3, 1, 0 }, { "Fax", 1, 1, 0 } },
            { { u"Standard"_qs, u"Fax"_qs } } },
        { "Left orders a row", 900, { { "Standard", 3, 1, 300 }, { "Fax", 1, 1, 0 } },
            { { u"Fax"_qs, u"Standard"_qs } } },
        { "another RowIndex, another row", 900,
            { { "Fax", 1, 3, 0 }, { "Standard", 3, 1, 0 }, { "Web", 1, 3, 200 } },
            { { u"Standard"_qs }, { u"Fax"_qs, u"Web"_qs } } },
        { "the last row (-1)", 900, { { "Fax", 1, -1, 0 }, { "Standard", 3, 1, 0 } },
            { { u"Standard"_qs }, { u"Fax"_qs } } },
        { "a bar that does not fit wraps", 420, { { "Standard", 5, 1, 0 }, { "Fax", 2, 1, 0 } },
            { { u"Standard"_qs }, { u"Fax"_qs } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto bars = std::make_shared<CommandBars>(9);
        // The expected rows never name this bar, so the comparison also holds that a bar of the
        // menu type takes no tool bar row.
        bars->AddBar(QStringLiteral("Menu Bar"), kMsoBarTypeMenuBar);
        for (const Bar& b : c.bars) {
            auto bar = AddTextBar(*bars, QString::fromUtf8(b.name), b.buttons);
            PutNumber(bar, "RowIndex", b.rowIndex);
            PutNumber(bar, "Left", b.left);
        }
        QMainWindow window;
        // The width is set before the view exists, so the first docking already has to respect it.
        // At 420 the five and two buttons need two rows although both bars ask for row 1.
        window.resize(c.width, 300);
        // The window is the view's parent and deletes it at the end of each pass.
        auto* view = new CommandBarView(bars, &window);
        window.show();
        EXPECT_EQ(view->ToolBarRows(), c.rows);
        for (const auto& row : c.rows) {
            for (const QString& name : row)
                EXPECT_FALSE(Overflows(window, name)) << name.toStdString();
        }
    }
}

TEST(CommandBarViewTest, ANarrowerWindowWrapsAndAWiderOneJoinsAgain)
{
    auto bars = std::make_shared<CommandBars>(9);
    // Neither bar is given a place, so both keep the same default row and only the width can part
    // them.
    AddTextBar(*bars, QStringLiteral("Standard"), 5);
    AddTextBar(*bars, QStringLiteral("Fax"), 2);
    QMainWindow window;
    window.resize(1200, 300);
    auto* view = new CommandBarView(bars, &window);
    window.show();
    const QList<QStringList> one { { u"Standard"_qs, u"Fax"_qs } };
    const QList<QStringList> two { { u"Standard"_qs }, { u"Fax"_qs } };
    EXPECT_EQ(view->ToolBarRows(), one);
    window.resize(420, 300);
    // The test runs no event loop between the resize and this read, so the bars must be docked
    // anew by the time the rows are asked for.
    EXPECT_EQ(view->ToolBarRows(), two);
    EXPECT_FALSE(Overflows(window, QStringLiteral("Fax")));
    window.resize(1200, 300);
    EXPECT_EQ(view->ToolBarRows(), one);
    // A bar the add-in moves to another row follows at the next rebuild.
    PutNumber(bars->Bar(QStringLiteral("Fax")), "RowIndex", 2);
    // At 1200 both bars fit side by side, so this split can come only from Fax's RowIndex of 2.
    view->Rebuild();
    EXPECT_EQ(view->ToolBarRows(), two);
}

// Faces pasted at version 9 come without a mask: the old button grey around them is not shown
// as a grey square; a picture with its mask shows only what the mask leaves.
TEST(CommandBarViewTest, PastedFacesLetTheButtonGreyThroughAndMasksCut)
{
    // The format has no alpha: the grey border, which holds pixel (0, 0), and the blue square from
    // 4 to 11, which holds (8, 8), are both opaque to begin with.
    QImage face(16, 16, QImage::Format_RGB32);
    face.fill(qRgb(192, 192, 192));
    for (int y = 4; y < 12; ++y)
        for (int x = 4; x < 12; ++x)
            face.setPixel(x, y, qRgb(30, 100, 200));
    QImage mask(16, 16, QImage::Format_RGB32);
    // White cuts and black keeps, so this mask leaves nothing of the face but its top-left pixel.
    mask.fill(Qt::white);
    mask.setPixel(0, 0, qRgb(0, 0, 0));
    const struct {
        const char* what;
        int version;
        bool pasted;
        bool corner; // the top-left pixel shows
    } cases[] = { { "pasted", 9, true, false }, { "picture with mask", 11, false, true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto bars = std::make_shared<CommandBars>(c.version);
        auto control = bars->AddBar(QStringLiteral("Fax"), kMsoBarTypeNormal)
                           ->Add(kMsoControlButton, 1, 0, true);
        if (c.pasted) {
            // PasteFace takes its image from the clipboard, so the face has to be there before the
            // call.
            QGuiApplication::clipboard()->setImage(face);
            std::vector<Variant> none;
            ASSERT_TRUE(
                control->InvokeByName(QStringLiteral("PasteFace"), InvokeKind::Method, none));
        } else {
            for (const auto& [name, image] :
                { std::pair { "Picture", face }, std::pair { "Mask", mask } }) {
                std::vector<Variant> args { platform::com::PictureToVariant(image) };
                ASSERT_TRUE(
                    control->InvokeByName(QString::fromUtf8(name), InvokeKind::PropertyPut, args));
            }
        }
        const QImage shown = CommandBarView::FaceOf(*control).pixmap(16, 16).toImage();
        // The two cases are opposites: pasting loses the grey corner and keeps the blue middle,
        // the mask keeps the corner and loses the middle.
        EXPECT_EQ(qAlpha(shown.pixel(0, 0)) > 0, c.corner);
        EXPECT_EQ(qAlpha(shown.pixel(8, 8)) > 0, c.pasted) << "the mask's white cuts";
    }
    QGuiApplication::clipboard()->clear();
}

TEST(CommandBarViewTest, BarPlacesOutsideTheirRangeAreRefused)
{
    auto bars = std::make_shared<CommandBars>(9);
    const DispatchPtr all = bars;
    std::vector<Variant> add { Variant(QStringLiteral("Fax")), Variant(7) };
    EXPECT_FALSE(all->InvokeByName(QStringLiteral("Add"), InvokeKind::Method, add));
    // The same name is used again on purpose: a taken name is refused, so this Add can succeed
    // only if the failed one left no bar behind.
    add[1] = Variant(kMsoBarBottom);
    ASSERT_TRUE(all->InvokeByName(QStringLiteral("Add"), InvokeKind::Method, add));
    auto fax = bars->Bar(QStringLiteral("Fax"));
    ASSERT_TRUE(fax);
    EXPECT_EQ(fax->Position(), kMsoBarBottom);
    // A RowIndex of -1 is valid and means the last row, which makes -2 the first value below the
    // range.
    for (const auto& [name, value] : { std::pair { "Position", 5 }, std::pair { "Position", -1 },
             std::pair { "RowIndex", -2 } }) {
        SCOPED_TRACE(name);
        std::vector<Variant> args { Variant(value) };
        EXPECT_FALSE(fax->InvokeByName(QString::fromUtf8(name), InvokeKind::PropertyPut, args));
    }
    EXPECT_EQ(fax->Position(), kMsoBarBottom);
    EXPECT_EQ(fax->RowIndex(), 1);
}

} // namespace
} // namespace office
