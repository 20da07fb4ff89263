/*
 * Tests a tab strip at three levels: its layout, its click signal, and its control from another
 * process. The layout test resizes one strip through several widths and applies the same geometry
 * checks after each selection. The signal test separates selection by code, which is silent, from
 * mouse and key input, which reports the key. The last test starts a child process showing a form,
 * reads and selects its tabs through window calls, then repeats this with the command line driver.
 * Its steps build on each other: the label in the form keeps the last clicked key, and later
 * checks read it.
 */
#include "platform/forms/TabStrip.h"

#include "platform/forms/Form.h"
#include "platform/forms/FormLook.h"
#include "platform/forms/Ui.h"
#include "platform/forms/WindowHandles.h"
#include "platform/windows/WindowTable.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/WindowDriver.h"
#include "tests/support/WorldRootTest.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QTimer>
#include <functional>
#include <iostream>

namespace {

namespace win = platform::windows;
using platform::forms::TabStrip;
using TabStripTest = qvil::test::WorldRootTest;

constexpr int kTabStripTimeoutMs = 20000;

// The options dialog's tabs: seven captions that need two rows on its strip.
const QStringList kStripKeys = { u"Profiles"_qs, u"Routing"_qs, u"InterfaxAccounts"_qs,
    u"FwdRules"_qs, u"Telvox.Options"_qs, u"Telvox.Devices"_qs, u"Sounds"_qs };
// Captions pair with the keys by index, so both lists must keep the same length and order; index 2
// is "InterfaxAccounts" with the caption "InterFax Accounts".
const QStringList kStripCaptions = { u"Fax sending profiles"_qs, u"Send/Receive options"_qs,
    u"InterFax Accounts"_qs, u"Fax forwarding rules"_qs, u"Fax configuration"_qs,
    u"Dial-up devices"_qs, u"Sounds"_qs };

// A failed ASSERT leaves only this helper, not the calling test, which then goes on with a partly
// filled strip.
void FillStrip(TabStrip& strip)
{
    for (int i = 0; i < kStripKeys.size(); ++i)
        ASSERT_TRUE(strip.AddTab(kStripKeys.at(i), kStripCaptions.at(i)));
}

// Counts rows from the tab rectangles alone, which gives ExpectSoundLayout a figure to hold
// against the strip's own RowCount().
int DistinctTops(const TabStrip& strip)
{
    QSet<int> tops;
    for (int index = 0; index < strip.Count(); ++index)
        tops.insert(strip.TabRect(index).top());
    return int(tops.size());
}

// What every layout keeps: tabs inside the strip and above the page area, one row's tabs side
// by side in their order without overlap, the selected tab's row on the page area, and a strip
// of several rows filled to its width in every row.
void ExpectSoundLayout(const TabStrip& strip)
{
    const QRect client = strip.ClientRect();
    // The largest top belongs to the lowest row, since y grows downwards. The strip must have a
    // selected tab, because its rectangle is compared with this value.
    int bottomTop = -1;
    for (int index = 0; index < strip.Count(); ++index)
        bottomTop = std::max(bottomTop, strip.TabRect(index).top());
    EXPECT_EQ(strip.TabRect(strip.SelectedIndex()).top(), bottomTop)
        << "the selected tab's row lies on the page";
    EXPECT_EQ(strip.RowCount(), DistinctTops(strip));
    for (int index = 0; index < strip.Count(); ++index) {
        SCOPED_TRACE(strip.Key(index).toStdString());
        const QRect tab = strip.TabRect(index);
        EXPECT_EQ(tab.height(), strip.TabHeight());
        EXPECT_GE(tab.left(), 0);
        EXPECT_LE(tab.bottom(), client.top()) << "tabs end above the page area";
        // A row holds consecutive indexes, so it ends at the last tab or where the next tab has a
        // different top.
        const bool rowEnds
            = index + 1 == strip.Count() || strip.TabRect(index + 1).top() != tab.top();
        // A tab is alone when a row both starts and ends with it. At a width below any tab each
        // one is alone, and the right edge check must not apply.
        const bool alone = rowEnds && (index == 0 || strip.TabRect(index - 1).top() != tab.top());
        if (!alone) {
            EXPECT_LE(tab.right(), strip.width() - 1) << "only a tab alone in its row may overhang";
        }
        if (!rowEnds) {
            // QRect::right() is the last column inside the rectangle, so the neighbour starts one
            // column further on.
            EXPECT_EQ(strip.TabRect(index + 1).left(), tab.right() + 1)
                << "the next tab follows without gap or overlap";
        } else if (strip.RowCount() > 1) {
            // The slack is a few pixels: on a strip 457 pixels wide the last column is 456, and a
            // row must reach at least 451.
            EXPECT_GE(tab.right(), strip.width() - 6) << "every row is stretched to the width";
        }
    }
}

TEST_F(TabStripTest, TabsWrapIntoRowsAndTheSelectedRowLiesOnThePage)
{
    TabStrip strip;
    strip.setFont(platform::forms::DialogFont());
    FillStrip(strip);
    // The key differs from "Sounds" only in case, and the different caption does not make it
    // acceptable. An empty key is refused as well.
    EXPECT_FALSE(strip.AddTab(u"sounds"_qs, u"Again"_qs)) << "keys are unique without case";
    EXPECT_FALSE(strip.AddTab({}, u"No key"_qs));
    EXPECT_EQ(strip.SelectedKey(), u"Profiles") << "the first tab is selected from the start";

    struct WidthCase {
        const char* what;
        int widthTwips;
        int minRows;
        int maxRows;
    };
    // At 15 twips a pixel, 6855 is 457 pixels, 3600 is 240 and 150 is 10. The middle width accepts
    // a range of rows, since where the tabs wrap depends on the measured text.
    const WidthCase cases[] = {
        { "wide enough for every tab", 40000, 1, 1 },
        { "the options dialog's strip", 6855, 2, 2 },
        { "narrower than any tab", 150, 7, 7 },
        { "a middle width", 3600, 3, 5 },
    };
    for (const WidthCase& c : cases) {
        SCOPED_TRACE(c.what);
        strip.resize(platform::forms::TwipsToPixels(c.widthTwips), 300);
        EXPECT_GE(strip.RowCount(), c.minRows);
        EXPECT_LE(strip.RowCount(), c.maxRows);
        // These are the first tab, the last and one in between (index 4), so the row brought down
        // comes from both ends and the middle of the order.
        for (const QString& key : { u"Profiles"_qs, u"Sounds"_qs, u"Telvox.Options"_qs }) {
            SCOPED_TRACE(key.toStdString());
            ASSERT_TRUE(strip.SelectTab(key));
            ExpectSoundLayout(strip);
        }
    }

    // Selecting a tab of the top row brings its row down; the rows keep their cyclic order.
    strip.resize(platform::forms::TwipsToPixels(6855), 300);
    ASSERT_TRUE(strip.SelectTab(u"Profiles"_qs));
    ASSERT_EQ(strip.RowCount(), 2);
    // With the first tab selected its row is the lower one; both tops are kept to compare after
    // the selection changes.
    const int lowTop = strip.TabRect(0).top();
    const int sounds = strip.IndexOf(u"Sounds"_qs);
    const int highTop = strip.TabRect(sounds).top();
    ASSERT_LT(highTop, lowTop) << "the last tab is on the second row, above the first";
    // With two rows, bringing one down in cyclic order amounts to a swap, so the two tops recorded
    // above change places. The capitals also show that selection ignores case.
    ASSERT_TRUE(strip.SelectTab(u"SOUNDS"_qs));
    EXPECT_EQ(strip.TabRect(sounds).top(), lowTop);
    EXPECT_EQ(strip.TabRect(0).top(), highTop);

    // With the engine's two tabs removed the other five keep their keys and order.
    ASSERT_TRUE(strip.SelectTab(u"Telvox.Devices"_qs));
    // Telvox.Devices is selected at index 5. Removing Telvox.Options shifts it to 4; removing it
    // then moves Sounds from 5 to 4, and Sounds takes over the selection.
    ASSERT_TRUE(strip.RemoveTab(u"Telvox.Options"_qs));
    ASSERT_TRUE(strip.RemoveTab(u"telvox.devices"_qs));
    EXPECT_FALSE(strip.RemoveTab(u"Telvox.Devices"_qs));
    EXPECT_EQ(strip.Count(), 5);
    EXPECT_EQ(strip.SelectedKey(), u"Sounds") << "the tab that took the removed one's place";
    EXPECT_EQ(strip.Key(3), u"FwdRules");
    EXPECT_EQ(strip.Key(4), u"Sounds");
    ExpectSoundLayout(strip);
}

TEST_F(TabStripTest, OnlyAClickOrItsKeysRaiseTabClicked)
{
    TabStrip strip;
    FillStrip(strip);
    strip.resize(platform::forms::TwipsToPixels(6855), 300);
    // The spy is attached before the first SelectTab call, so a signal raised by selecting in code
    // would be counted.
    QSignalSpy clicks(&strip, &TabStrip::TabClicked);

    ASSERT_TRUE(strip.SelectTab(u"Routing"_qs));
    EXPECT_EQ(clicks.count(), 0) << "code selects without a click";
    EXPECT_FALSE(strip.SelectTab(u"Nothing"_qs));
    EXPECT_EQ(strip.SelectedKey(), u"Routing");
    // Seven tabs have the indexes 0 to 6, so 7 is the first one out of range.
    EXPECT_FALSE(strip.ClickTab(7));

    struct Input {
        const char* what;
        std::function<void()> act;
        QString selected;
    };
    // The order of the rows matters, as each starts from the selection the one before left: the
    // click gives index 3, a click there again keeps it but still signals, the right arrow moves
    // to 4 and Home goes to 0.
    const Input inputs[] = {
        { "a click on a tab",
            [&] {
                const QPointF at = strip.TabRect(strip.IndexOf(u"FwdRules"_qs)).center();
                QMouseEvent press(QEvent::MouseButtonPress, at, strip.mapToGlobal(at),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
                // sendEvent delivers before it returns, so the signal can be counted at once. The
                // press alone must select; no release follows.
                QCoreApplication::sendEvent(&strip, &press);
            },
            u"FwdRules"_qs },
        { "a click on the selected tab", [&] { strip.ClickTab(strip.SelectedIndex()); },
            u"FwdRules"_qs },
        { "the right arrow key",
            [&] {
                QKeyEvent key(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
                QCoreApplication::sendEvent(&strip, &key);
            },
            u"Telvox.Options"_qs },
        { "the Home key",
            [&] {
                QKeyEvent key(QEvent::KeyPress, Qt::Key_Home, Qt::NoModifier);
                QCoreApplication::sendEvent(&strip, &key);
            },
            u"Profiles"_qs },
    };
    for (const Input& input : inputs) {
        SCOPED_TRACE(input.what);
        // Clearing makes the count cover one input only. The ASSERT on it also protects the
        // clicks.at(0) access, which needs a recorded signal.
        clicks.clear();
        input.act();
        ASSERT_EQ(clicks.count(), 1);
        EXPECT_EQ(clicks.at(0).at(0).toString(), input.selected);
        EXPECT_EQ(strip.SelectedKey(), input.selected);
    }
    clicks.clear();
    // Home left the selection at index 0, so this also shows that the left arrow does not wrap
    // round to Sounds.
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    QCoreApplication::sendEvent(&strip, &left);
    EXPECT_EQ(clicks.count(), 0) << "no tab before the first";
}

// A window with a tab strip whose click writes the tab's key into a label, and a second,
// disabled strip.
class frmTabs final : public platform::forms::Form {
public:
    frmTabs()
        : Form(u"frmTabs"_qs)
    {
    }

protected:
    void Build(QWidget* window) override
    {
        window->setWindowTitle(u"Tabs"_qs);
        window->resize(platform::forms::TwipsToPixels(7185), platform::forms::TwipsToPixels(5820));
        auto* strip = new TabStrip(window);
        // The other process addresses the controls by these object names, so they must match the
        // names in the test below.
        strip->setObjectName(u"ctlTab"_qs);
        strip->setGeometry(platform::forms::TwipsRect(120, 120, 6855, 4575));
        for (int i = 0; i < kStripKeys.size(); ++i)
            strip->AddTab(kStripKeys.at(i), kStripCaptions.at(i));
        auto* shown = new QLabel(window);
        shown->setObjectName(u"lblShown"_qs);
        shown->setGeometry(platform::forms::TwipsRect(240, 4920, 3000, 375));
        // The label changes only when TabClicked is raised, which lets the other process tell a
        // real click from a mere change of selection.
        connect(strip, &TabStrip::TabClicked, shown, &QLabel::setText);
        auto* off = new TabStrip(window);
        off->setObjectName(u"ctlOff"_qs);
        off->setGeometry(platform::forms::TwipsRect(3600, 4920, 3000, 600));
        off->AddTab(u"A"_qs, u"A"_qs);
        off->AddTab(u"B"_qs, u"B"_qs);
        off->setEnabled(false);
    }
};

// Runs in the process the test starts under the name "TabsForm". The modal Show keeps it alive
// until the test closes the window, and then it ends with 0.
QVIL_TEST_CHILD(TabsForm)
{
    frmTabs form;
    QTimer::singleShot(0, [] { std::cout << "ready" << std::endl; });
    form.Show(platform::forms::Form::Modality::Modal);
    return 0;
}

// Reduces an outcome to its error code, 0 for success, so results with different value types fit
// into one table of refusals.
template <typename T> std::int32_t TabErrorOf(const std::expected<T, std::int32_t>& outcome)
{
    return outcome ? 0 : outcome.error();
}

TEST_F(TabStripTest, AnotherProcessReadsTheTabsAndSelectsOneByKeyOrIndex)
{
    // The test answers the windows it opens, so it says so as every driver does.
    const qvil::test::DrivingWindows driving;
    QProcess child;
    QStringList command = qvil::test::ChildCommand(u"TabsForm"_qs);
    // takeFirst() removes the program from the list, and start() takes the list by reference, so
    // the child receives only the remaining arguments.
    child.start(command.takeFirst(), command);
    const platform::Hwnd form
        = win::WaitForWindow(QString::fromLatin1(platform::forms::kFormWindowClass), u"Tabs"_qs,
            kTabStripTimeoutMs, win::Visibility::Shown);
    ASSERT_NE(form, 0u);

    auto tabs = win::GetTabs(form, u"ctlTab"_qs);
    ASSERT_TRUE(tabs.has_value()) << tabs.error();
    ASSERT_EQ(tabs->size(), 7u);
    EXPECT_EQ(tabs->at(2).key, u"InterfaxAccounts");
    EXPECT_EQ(tabs->at(2).caption, u"InterFax Accounts");
    EXPECT_TRUE(tabs->at(0).selected);
    // Rows count from the top, starting at 0, so with two rows the selected one is row 1.
    EXPECT_EQ(tabs->at(0).row, 1) << "the first tab's row lies on the page, below the other";
    EXPECT_EQ(tabs->at(6).row, 0);

    const auto byKey
        = [&](const QString& key) { return win::SelectTabByKey(form, u"ctlTab"_qs, key); };
    const auto byIndex
        = [&](std::int64_t index) { return win::SelectTabByIndex(form, u"ctlTab"_qs, index); };
    struct Selection {
        const char* what;
        std::function<std::expected<std::int64_t, std::int32_t>()> select;
        std::int64_t index;
        QString shown;
    };
    // The calls are wrapped in lambdas so that each runs inside the loop, directly before its
    // label is read; made while the table is built, both would have run before the first check.
    const Selection selections[] = {
        { "a key, without regard to case", [&] { return byKey(u"sounds"_qs); }, 6, u"Sounds"_qs },
        { "an index", [&] { return byIndex(1); }, 1, u"Routing"_qs },
    };
    for (const Selection& selection : selections) {
        SCOPED_TRACE(selection.what);
        const auto outcome = selection.select();
        ASSERT_TRUE(outcome.has_value()) << outcome.error();
        EXPECT_EQ(*outcome, selection.index);
        EXPECT_EQ(win::GetControlText(form, u"lblShown"_qs), selection.shown) << "as a click";
    }
    // The earlier list is a snapshot from before the selections, so the tabs are read again.
    tabs = win::GetTabs(form, u"ctlTab"_qs);
    ASSERT_TRUE(tabs.has_value());
    EXPECT_TRUE(tabs->at(1).selected);
    EXPECT_EQ(tabs->at(1).row, 1);
    EXPECT_EQ(tabs->at(0).row, 1) << "the first row came back down with Routing";

    struct Refusal {
        const char* what;
        std::int32_t error;
        std::int32_t expected;
    };
    // These calls run while the table is built, in the order written. The strip still has seven
    // tabs, so 7 and -1 lie just outside the valid indexes 0 to 6.
    const Refusal refusals[] = {
        { "an unknown key", TabErrorOf(byKey(u"Telvox"_qs)), platform::kErrorInvalidParameter },
        { "an index past the last", TabErrorOf(byIndex(7)), platform::kErrorInvalidParameter },
        { "a negative index", TabErrorOf(byIndex(-1)), platform::kErrorInvalidParameter },
        { "a disabled strip", TabErrorOf(win::SelectTabByKey(form, u"ctlOff"_qs, u"B"_qs)),
            win::kErrorControlDisabled },
        { "a label has no tabs", TabErrorOf(win::GetTabs(form, u"lblShown"_qs)),
            win::kErrorNotSupported },
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        EXPECT_EQ(refusal.error, refusal.expected);
    }
    EXPECT_EQ(win::GetControlText(form, u"lblShown"_qs), u"Routing") << "refusals click nothing";

    // The window driver program speaks the same messages.
    const QStringList window = { u"--window"_qs, QString::number(form) };
    struct Step {
        QStringList args;
        int exitCode;
        QString out;
    };
    // The steps run in order against the same form, and each "text" step reads what the last
    // successful selection clicked. A successful selection prints the tab's index, so FwdRules
    // gives 3. Exit code 1 stands for a refused request, 2 for an index that is not a number.
    // Lines from "tabs" hold key, row, selection mark and caption.
    const Step steps[] = {
        // No tab has the key "2": it is the index.
        { { u"tab"_qs, u"ctlTab"_qs, u"2"_qs }, 0, u"2\n"_qs },
        { { u"text"_qs, u"lblShown"_qs }, 0, u"InterfaxAccounts\n"_qs },
        // Two strips: the tool cannot choose one.
        { { u"tab"_qs, u"Routing"_qs }, 1, {} },
        { { u"tab"_qs, u"ctlTab"_qs, u"FwdRules"_qs }, 0, u"3\n"_qs },
        { { u"tabat"_qs, u"ctlTab"_qs, u"4"_qs }, 0, u"4\n"_qs },
        { { u"text"_qs, u"lblShown"_qs }, 0, u"Telvox.Options\n"_qs },
        { { u"tab"_qs, u"ctlTab"_qs, u"Nothing"_qs }, 1, {} },
        { { u"tabat"_qs, u"ctlTab"_qs, u"first"_qs }, 2, {} },
        { { u"tabs"_qs, u"ctlOff"_qs }, 0, u"A\t0\tselected\tA\nB\t0\t-\tB\n"_qs },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.args.join(u' ').toStdString());
        const qvil::test::WinCtlRun run
            = qvil::test::RunWinCtl(window + step.args, kTabStripTimeoutMs);
        EXPECT_EQ(run.exitCode, step.exitCode) << run.err.toStdString();
        // Output is compared only for successful steps; for the others the exit code decides, and
        // the error text appears if it differs.
        if (step.exitCode == 0) {
            EXPECT_EQ(run.out, step.out);
        }
    }
    // "tabat 4" was the last selection to succeed, so Telvox.Options is still selected after the
    // failed steps, on the lower row 1.
    const auto listed = qvil::test::RunWinCtl(window + QStringList { u"tabs"_qs, u"ctlTab"_qs });
    EXPECT_TRUE(listed.out.contains(u"Telvox.Options\t1\tselected\tFax configuration\n"_qs))
        << listed.out.toStdString();

    // Closing the form ends the child's modal loop. Waiting for it to finish matters because the
    // QProcess destructor kills a process that is still running.
    ASSERT_TRUE(win::CloseWindow(form));
    ASSERT_TRUE(child.waitForFinished(kTabStripTimeoutMs));
}

} // namespace
