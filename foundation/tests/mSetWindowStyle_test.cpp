#include "foundation/mSetWindowStyle.h"

#include "platform/forms/Dialogs.h"
#include "platform/forms/WindowHandles.h"
#include "tests/support/WorldRootTest.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTest>
#include <QTreeWidget>

namespace {

using WindowStyleTest = qvil::test::WorldRootTest;
namespace forms = platform::forms;

TEST_F(WindowStyleTest, SpreadDeltaRoundsEachShareAndCarriesTheRest)
{
    struct Case {
        QList<int> widths;
        int delta;
        QList<int> expected;
        bool exact;
    };
    const Case cases[] = {
        { { 100, 100, 100 }, -17, { 94, 95, 94 }, true },
        { { 50, 150 }, 10, { 53, 157 }, true },
        { { 100, 200 }, -1000, { 0, 0 }, false },
        { { 0, 0 }, 5, { 0, 0 }, false },
        { { 10, 0, 30 }, 4, { 11, 0, 33 }, true },
        { { 80 }, 0, { 80 }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::vector<int>(c.widths.begin(), c.widths.end())));
        QList<int> widths = c.widths;
        EXPECT_EQ(mSetWindowStyle::SpreadDelta(widths, c.delta), c.exact);
        EXPECT_EQ(widths, c.expected);
    }
}

// A report-style list in a shown window: three columns, no stretching last column.
struct ListFixture {
    QWidget window;
    QTreeWidget* list;

    ListFixture()
    {
        window.resize(400, 300);
        list = new QTreeWidget(&window);
        list->setObjectName(u"lvFaxes"_qs);
        list->setGeometry(0, 0, 300, 200);
        list->setColumnCount(3);
        list->setRootIsDecorated(false);
        list->header()->setStretchLastSection(false);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    int Client() const { return list->viewport()->width(); }
    int Used() const
    {
        int sum = 0;
        for (int i = 0; i < 3; ++i)
            sum += list->header()->sectionSize(i);
        return sum;
    }
    void SetColumns(int a, int b, int c)
    {
        list->header()->resizeSection(0, a);
        list->header()->resizeSection(1, b);
        list->header()->resizeSection(2, c);
    }
    void Refill(int rows)
    {
        list->clear();
        for (int i = 0; i < rows; ++i)
            new QTreeWidgetItem(list, { u"a"_qs, u"b"_qs, u"c"_qs });
    }
};

TEST_F(WindowStyleTest, FitMakesColumnsFillTheVisibleWidth)
{
    ListFixture f;
    f.SetColumns(50, 50, 100);
    mSetWindowStyle::FitListViewColumns(f.list);
    EXPECT_EQ(f.Used(), f.Client());
    const int first = f.list->header()->sectionSize(0);
    mSetWindowStyle::FitListViewColumns(f.list); // already filling: nothing changes
    EXPECT_EQ(f.list->header()->sectionSize(0), first);
    EXPECT_EQ(mSetWindowStyle::GetClientWidth(f.list), float(f.Client() * 15));
}

TEST_F(WindowStyleTest, ColumnsFollowTheVerticalScrollBarOnlyWhenTheyFilledTheList)
{
    ListFixture f;
    mSetWindowStyle::FitListViewColumns(f.list);
    QCoreApplication::processEvents(); // the program's event loop runs between fit and refill
    const int before = f.Used();
    ASSERT_EQ(before, f.Client());

    std::uint32_t style = mSetWindowStyle::GetWindowStyle(f.list);
    EXPECT_FALSE(style & mSetWindowStyle::kWsVScroll);
    f.Refill(100);
    mSetWindowStyle::UpdateListViewColumns(style, f.list);
    QCoreApplication::sendPostedEvents();
    style = mSetWindowStyle::GetWindowStyle(f.list);
    EXPECT_TRUE(style & mSetWindowStyle::kWsVScroll);
    EXPECT_EQ(f.Used(), f.Client()); // shrunk by the bar: no horizontal scrolling
    EXPECT_LT(f.Used(), before);

    f.Refill(1);
    mSetWindowStyle::UpdateListViewColumns(style, f.list);
    EXPECT_FALSE(mSetWindowStyle::GetWindowStyle(f.list) & mSetWindowStyle::kWsVScroll);
    EXPECT_LE(std::abs(f.Used() - before), 1); // restored up to rounding

    f.SetColumns(40, 40, 40); // not filling: never touched
    QCoreApplication::processEvents();
    style = mSetWindowStyle::GetWindowStyle(f.list);
    f.Refill(100);
    mSetWindowStyle::UpdateListViewColumns(style, f.list);
    EXPECT_EQ(f.Used(), 120);
}

TEST_F(WindowStyleTest, MsgBoxExIsOwnedByTheForegroundWindowAndTitledByTheProgram)
{
    forms::ScriptedDialogs dialogs;
    dialogs.AnswerMessageBox(forms::kIdYes);
    dialogs.AnswerMessageBox(forms::kIdOk);
    QWidget window;
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QGuiApplication::setApplicationDisplayName(u"QvilWzrd"_qs);

    EXPECT_EQ(
        mSetWindowStyle::MsgBoxEx(u"Send now?"_qs, forms::kMbYesNo, QString(), 0), forms::kIdYes);
    EXPECT_EQ(mSetWindowStyle::MsgBoxEx(u"Done"_qs, forms::kMbOk, u"Fax"_qs, 0x1234), forms::kIdOk);
    ASSERT_EQ(dialogs.AllShown().size(), 2);
    EXPECT_EQ(dialogs.AllShown()[0].owner, forms::HandleOf(&window));
    EXPECT_EQ(dialogs.AllShown()[0].title, u"QvilWzrd");
    EXPECT_EQ(dialogs.AllShown()[1].owner, 0x1234u);
    EXPECT_EQ(dialogs.AllShown()[1].title, u"Fax");
}

TEST_F(WindowStyleTest, TopMostBandChangesNeitherPlaceNorVisibility)
{
    QWidget window;
    window.setGeometry(50, 60, 200, 100);
    window.show();
    const QRect geometry = window.geometry();
    const platform::Hwnd handle = forms::HandleOf(&window);
    mSetWindowStyle::SetTopMost(handle);
    EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.geometry(), geometry);
    mSetWindowStyle::SetNotTopMost(handle);
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(window.isVisible());
    mSetWindowStyle::SetTopMost(0); // no window: nothing happens
    EXPECT_EQ(mSetWindowStyle::GetWindowStyle(platform::Hwnd(0)), 0u);
}

} // namespace
