// The console of the real tray program, driven by control name from this process: a fax from
// 5550101 to 5550102 shows in the inbox and the sent items, and the layout the user left is
// back after the tray's restart.
#include "console/tests/TrayRootTest.h"
#include "foundation/CLang.h"
#include "foundation/mAppSettings.h"
#include "foundation/mLogger.h"
#include "import/CBase.h"
#include "interfax_client/CInterfaxAccounts.h"
#include "main_services/WmCopyDataCommand.h"
#include "main_services/mFaxCommon.h"
#include "outside/interfax_service/InterfaxService.h"
#include "outside/interfax_service/tests/ServiceFixture.h"
#include "outside/outlook/ObjectModel.h"
#include "outside/telvox/EngineClient.h"
#include "outside/telvox/EngineProtocol.h"
#include "outside/telvox/TelvoxControl.h"
#include "outside/telvox/TiffPages.h"
#include "platform/core/WorldRoot.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"
#include "platform/tray/NotificationArea.h"
#include "platform/windows/ControlMessages.h"
#include "platform/windows/WindowTable.h"
#include "tests/support/WindowDriver.h"
#include "transports/mTelvox.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTimer>
#include <csignal>
#include <functional>

namespace {

namespace win = platform::windows;

// Waits on windows get the same limit as waits on the tray itself, so a slow start is not judged
// by two clocks.
constexpr int kJourneyTimeoutMs = qvil::test::TrayRootTest::kTrayTimeoutMs;

// Drives a tray that runs as another process: a test starts it with RunAndNotifyFaxConsole, finds
// its window with Console() and then works by control name. A click's effect may come after the
// call returns, so results are polled with WaitUntil. What a test prepares through the environment
// has to be in place before the tray starts, because a process takes its environment at its start.
class ConsoleJourneyTest : public qvil::test::TrayRootTest {
protected:
    ConsoleJourneyTest()
        : TrayRootTest(u"qvilwzrd"_qs)
    {
    }

    // Runs after failed tests too, so the tray is ended by SIGKILL, which a process cannot hold up
    // with an open dialog or a slow exit. The engine server stops after its client has gone, and
    // the base class cleans up last.
    void TearDown() override
    {
        EndTray(SIGKILL);
        telvox::StopEngineServer();
        // qgetenv gives a null array for a variable that was not set and an empty one for a
        // variable set to nothing. The test for null keeps the two apart, so an unset variable is
        // removed again and not left behind empty.
        if (m_installChanged && m_previousInstall.isNull())
            qunsetenv("QVIL_INSTALL_DIR");
        else if (m_installChanged)
            qputenv("QVIL_INSTALL_DIR", m_previousInstall);
        TrayRootTest::TearDown();
    }

    // Gives the first visible window whose caption starts with the console's title, or 0 when
    // there is none yet, so callers can poll it. A console that exists but is still hidden does
    // not count.
    static platform::Hwnd Console()
    {
        for (const win::WindowInfo& info : win::EnumWindows()) {
            if (info.caption.startsWith(u"QvilOffice - Fax Console") && info.visible)
                return info.handle;
        }
        return 0;
    }

    // Makes the tray's install folder a private copy of the staged one (links) whose main
    // program records its command lines into <root>/recorder/commands.txt; undone at the end.
    void UseRecordingMainProgram()
    {
        // Read before QVIL_INSTALL_DIR is changed below, so that the links point into the staged
        // folder and not back into the private copy.
        const QString staged = platform::InstallDir();
        const QString install = RootPath(u"install"_qs);
        ASSERT_TRUE(QDir().mkpath(install));
        // QDir::System also lists entries such as broken links, and NoDotAndDotDot keeps the
        // folder and its parent from being linked into the copy.
        for (const QString& name :
            QDir(staged).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
            // Just the entry named exactly QvilWzrd is swapped for the recorder; the others link
            // to their staged originals, so the tray itself still runs from real files.
            const QString target = name == u"QvilWzrd" ? QStringLiteral(QVIL_COMMAND_RECORDER)
                                                       : staged + u'/' + name;
            // Making a link fails when the name is taken, so the method works once per root. The
            // assertion leaves just this method, which is why the caller wraps the call in
            // ASSERT_NO_FATAL_FAILURE.
            ASSERT_TRUE(QFile::link(target, install + u'/' + name)) << name.toStdString();
        }
        // The old value and the flag are set after all links are made: if a link fails, the
        // environment is still untouched and TearDown has nothing to restore.
        m_previousInstall = qgetenv("QVIL_INSTALL_DIR");
        m_installChanged = true;
        // Takes effect for trays started from now on; one that already runs keeps the folder it
        // was started with.
        qputenv("QVIL_INSTALL_DIR", install.toUtf8());
    }

    // Reads the whole file anew at each call, so the list grows over a test and its size is the
    // number of commands so far. Skipping empty parts keeps the last line's newline from counting
    // as one more command.
    QStringList Recorded() const
    {
        return QString::fromUtf8(qvil::test::ReadFile(RootPath(u"recorder/commands.txt"_qs)))
            .split(u'\n', Qt::SkipEmptyParts);
    }

    // Sends a fax from 5550101 to 5550102, both modems of the root.
    void SendFax(const QString& subject)
    {
        // The same doc.tif is written at each call, so the loop that uses this method waits for
        // one fax to arrive before it sends the next.
        telvox::FaxPage page;
        page.width = 1728;
        page.height = 300;
        // fill with a size also resizes the buffer to the whole page, which has to happen before
        // the single byte below is set by index.
        page.bits.fill('\0', page.BytesPerRow() * page.height);
        page.bits[1000] = '\xFF';
        QString error;
        const QString document = RootPath(u"doc.tif"_qs);
        ASSERT_TRUE(telvox::WriteFaxPages(document, { page }, &error)) << error.toStdString();
        TelvoxSendJob job;
        job.Document = document;
        // Both lists begin with an empty entry and hold the recipient at index 1, so number and
        // name belong together by index.
        job.Numbers = { QString(), u"5550102"_qs };
        job.Names = { QString(), u"Bob"_qs };
        job.TSID = u"5550101"_qs;
        job.Subject = subject;
        // Success here does not say that the fax has arrived; callers poll the console or the
        // tray's record for that.
        ASSERT_TRUE(mTelvox::SendTelvox(job));
    }

    QByteArray m_previousInstall;
    bool m_installChanged = false;
};

// Finds a cell through the column's key, because cells carry no name of their own: cell i belongs
// to columns[i]. Row and columns therefore have to come from the same list with the same layout.
QString Cell(const std::vector<win::ListColumnInfo>& columns, const win::ListRowInfo& row,
    const QString& key)
{
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].key == key)
            return row.cells.value(qsizetype(i));
    }
    // A text no cell holds, so a missing column fails a comparison even where the expected cell is
    // empty, as for CallerId below.
    return u"<no column>"_qs;
}

// Runs the tray three times as long as one session would need: it fills both folders, changes the
// layout and ends the tray, then starts it again and compares. The columns of the sent items, the
// selected folder and the saved left edge from the first run are the values the second run is held
// to.
TEST_F(ConsoleJourneyTest, AFaxShowsInBothFoldersAndTheLayoutSurvivesARestart)
{
    // An empty command starts the tray without asking for the console, so the fax is sent while
    // the tray runs and before ShowConsole is requested.
    mFaxCommon::RunAndNotifyFaxConsole(QString());
    ASSERT_NE(Tray(), 0u);
    telvox::FaxPage page;
    page.width = 1728;
    page.height = 300;
    page.bits.fill('\0', page.BytesPerRow() * page.height);
    page.bits[1000] = '\xFF';
    QString error;
    const QString document = RootPath(u"doc.tif"_qs);
    ASSERT_TRUE(telvox::WriteFaxPages(document, { page }, &error));
    TelvoxSendJob job;
    job.Document = document;
    job.Numbers = { QString(), u"5550102"_qs };
    job.Names = { QString(), u"Bob"_qs };
    job.TSID = u"5550101"_qs;
    // The line break is deliberate: a row's tag holds its fields as lines, so a break copied
    // unchanged would make "figures" look like a line of its own. The check on the sent row's tag
    // looks for that.
    job.Subject = u"Quarterly\r\nfigures"_qs;
    ASSERT_TRUE(mTelvox::SendTelvox(job));

    mFaxCommon::RunAndNotifyFaxConsole(u"ShowConsole"_qs);
    ASSERT_TRUE(WaitUntil([] { return Console() != 0; }));
    const platform::Hwnd console = Console();
    // The fax events refresh the folder on show: the received fax arrives in the inbox.
    std::vector<win::ListRowInfo> inbox;
    // A list that gives no answer counts as empty, so the wait goes on. The rows that ended the
    // wait stay in inbox and are checked below without asking again.
    ASSERT_TRUE(WaitUntil([&] {
        auto rows = win::GetListRows(console, u"lvItems(0)"_qs);
        inbox = rows ? *rows : std::vector<win::ListRowInfo> {};
        return inbox.size() == 1;
    }));
    const auto inboxColumns = win::GetListColumns(console, u"lvItems(0)"_qs);
    ASSERT_TRUE(inboxColumns.has_value());
    // A reference into inbox, which is why nothing may refill that vector while the checks below
    // run. The wait above has made sure there is one row.
    const win::ListRowInfo& received = inbox.front();
    // Keys of the engine's faxes are "TV" followed by the fax's id; later tests build them that
    // way and cut the prefix off again to find the record.
    EXPECT_TRUE(received.key.startsWith(u"TV"));
    struct Golden {
        const char* column;
        const char* text;
    };
    for (const Golden& g : { Golden { "TSID", "5550101" }, Golden { "Pages", "1" },
             Golden { "Status", "OK" }, Golden { "Size", "1 KB" }, Golden { "CallerId", "" } }) {
        SCOPED_TRACE(g.column);
        EXPECT_EQ(
            Cell(*inboxColumns, received, QLatin1StringView(g.column)), QLatin1StringView(g.text));
    }
    // The time differs from run to run, so it is enough that the cell is filled.
    EXPECT_FALSE(Cell(*inboxColumns, received, u"ReceiveTime"_qs).isEmpty());
    // The line breaks on both sides make this match a whole line: "Log=4" inside "Log=40" or
    // behind a longer name would not pass.
    EXPECT_TRUE(received.tag.contains(u"\r\nLog=4\r\n"_qs)) << received.tag.toStdString();
    EXPECT_TRUE(received.tag.contains(u"\r\nRemoteID=5550101\r\n"_qs))
        << received.tag.toStdString();

    ASSERT_TRUE(win::SelectTreeNode(console, u"treFolders"_qs, u"SENTITEMS"_qs));
    std::vector<win::ListRowInfo> sent;
    // Going through INBOX makes each selection of SENTITEMS a real change of folder, so the list
    // is filled again at every look and the wait can end on a fax recorded late.
    ASSERT_TRUE(WaitUntil([&] {
        // A refill on each look: the sent fax may be recorded after the first.
        (void)win::SelectTreeNode(console, u"treFolders"_qs, u"INBOX"_qs);
        (void)win::SelectTreeNode(console, u"treFolders"_qs, u"SENTITEMS"_qs);
        auto rows = win::GetListRows(console, u"lvItems(1)"_qs);
        sent = rows ? *rows : std::vector<win::ListRowInfo> {};
        return sent.size() == 1;
    }));
    // Kept beyond these checks: key, position and width of each column are compared with the
    // restarted console at the end.
    const auto sentColumns = win::GetListColumns(console, u"lvItems(1)"_qs);
    ASSERT_TRUE(sentColumns.has_value());
    for (const Golden& g :
        { Golden { "RecipientName", "Bob" }, Golden { "RecipientNumber", "5550102" },
            Golden { "Pages", "1" }, Golden { "Size", "1 KB" } }) {
        SCOPED_TRACE(g.column);
        EXPECT_EQ(Cell(*sentColumns, sent.front(), QLatin1StringView(g.column)),
            QLatin1StringView(g.text));
    }
    // The same field reads 2 for a sent fax and 4 for the received one above, so the two rows
    // cannot be mixed up.
    EXPECT_TRUE(sent.front().tag.contains(u"\r\nLog=2\r\n"_qs));
    EXPECT_FALSE(sent.front().tag.contains(u"\r\nfigures"_qs)) << "a subject's line break";

    // The user's layout: no toolbar, the sent items shown; the tray's exit saves it.
    ASSERT_TRUE(win::ClickControl(console, u"mnuShowToolbar"_qs));
    // Waiting for the stored "0" proves that the tray has handled the click. A SIGTERM sent
    // straight after the click could end it first.
    ASSERT_TRUE(WaitUntil([&] {
        return mAppSettings::GetSetting(u"QvilOffice"_qs, u"Watchpost"_qs, u"ShowToolbar"_qs)
            == u"0";
    }));
    // SIGTERM lets the tray run its normal exit, which saves the folder and the window's place;
    // SIGKILL would skip that. The settings are read below without a wait, so they have to be
    // stored by the time EndTray returns.
    EndTray(SIGTERM);
    EXPECT_EQ(
        mAppSettings::GetSetting(u"QvilOffice"_qs, u"Watchpost"_qs, u"Folder"_qs), u"SENTITEMS");
    // Remembered for the last check of the test, after a second start and exit.
    const QString left = mAppSettings::GetSetting(u"QvilOffice"_qs, u"Watchpost"_qs, u".Left"_qs);
    EXPECT_FALSE(left.isEmpty());

    mFaxCommon::RunAndNotifyFaxConsole(u"ShowConsole"_qs);
    ASSERT_TRUE(WaitUntil([] { return Console() != 0; }));
    // The first handle belonged to the ended tray's window, so the new one has to be looked up.
    const platform::Hwnd again = Console();
    EXPECT_EQ(win::GetSelectedTreeNode(again, u"treFolders"_qs), u"SENTITEMS");
    const auto controls = win::ListControls(again);
    ASSERT_TRUE(controls.has_value());
    for (const win::ControlInfo& info : *controls) {
        if (info.name == u"ctlToolbar") {
            EXPECT_FALSE(info.visible) << "the toolbar stays hidden";
        }
        if (info.name == u"mnuShowToolbar") {
            EXPECT_EQ(info.check, win::kBstUnchecked);
        }
    }
    const auto columnsAgain = win::GetListColumns(again, u"lvItems(1)"_qs);
    ASSERT_TRUE(columnsAgain.has_value());
    // An assertion and not an expectation, because the loop below reads both vectors by the same
    // index.
    ASSERT_EQ(columnsAgain->size(), sentColumns->size());
    for (std::size_t i = 0; i < sentColumns->size(); ++i) {
        SCOPED_TRACE(sentColumns->at(i).key.toStdString());
        EXPECT_EQ(columnsAgain->at(i).key, sentColumns->at(i).key);
        EXPECT_EQ(columnsAgain->at(i).position, sentColumns->at(i).position);
        // Widths may differ by 15 twips, one pixel at 96 dots per inch (1440 / 96), since a width
        // kept in twips and shown in pixels can be rounded on the way. Keys and positions have to
        // match exactly.
        EXPECT_NEAR(columnsAgain->at(i).widthTwips, sentColumns->at(i).widthTwips, 15);
    }
    // The second exit saves the place again. Had the window come back shifted by a few units, the
    // new value would differ from the first one.
    EndTray(SIGTERM);
    EXPECT_EQ(mAppSettings::GetSetting(u"QvilOffice"_qs, u"Watchpost"_qs, u".Left"_qs), left)
        << "the window's place came back and was saved again";
}

// "Send a fax..." from the console's menu and from its toolbar opens the main program's new
// fax in the tray's own process, and the tray keeps receiving: a fax that arrives afterwards is
// recorded, announced and listed in the console's inbox.
TEST_F(ConsoleJourneyTest, SendAFaxKeepsTheTrayReceiving)
{
    // Comes before the first start of the tray, which takes its install folder from the
    // environment it inherits.
    ASSERT_NO_FATAL_FAILURE(UseRecordingMainProgram());
    mFaxCommon::RunAndNotifyFaxConsole(u"ShowConsole"_qs);
    ASSERT_TRUE(WaitUntil([] { return Console() != 0; }));
    const platform::Hwnd console = Console();
    const QString balloon
        = u"balloon 1 Fax received|A new fax has arrived. Click here to see it."_qs;
    // Counts the lines of the tray's record that equal the whole balloon text. The record is not
    // emptied between rounds, so the expected count is 1 after the first fax and 2 after the
    // second.
    auto balloons = [&balloon] {
        return QString::fromUtf8(qvil::test::ReadFile(platform::tray::RecordPath()))
            .split(u'\n')
            .count(balloon);
    };
    auto inbox = [console] {
        auto rows = win::GetListRows(console, u"lvItems(0)"_qs);
        return rows ? *rows : std::vector<win::ListRowInfo> {};
    };
    // The same command by two routes, the menu item and the toolbar button. The second round also
    // shows that the tray still received after the first command.
    const char* commands[] = { "mnuSendFax", "ctlToolbar_SendFax" };
    for (std::size_t i = 0; i < std::size(commands); ++i) {
        SCOPED_TRACE(commands[i]);
        ASSERT_TRUE(win::ClickControl(console, QLatin1StringView(commands[i])));
        // The recorder's file keeps growing too: size 1 after the menu, 2 after the toolbar.
        // Waiting for the exact size makes last() below the line of this round.
        ASSERT_TRUE(WaitUntil([&] { return Recorded().size() == qsizetype(i + 1); }));
        // A tab ends the command text in a recorded line, so including it in the comparison proves
        // that nothing follows the four semicolons.
        EXPECT_TRUE(Recorded().last().startsWith(u"new;;;;\t"_qs))
            << Recorded().last().toStdString();

        ASSERT_NO_FATAL_FAILURE(SendFax(QStringLiteral("Fax %1").arg(i)));
        // The record and both logs are read when the check fails, to show in the message why the
        // announcement did not come.
        EXPECT_TRUE(WaitUntil([&] { return balloons() == int(i + 1); }))
            << "the arrival is announced: "
            << qvil::test::ReadFile(platform::tray::RecordPath()).toStdString()
            << qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log").toStdString()
            << qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Watchpost.log").toStdString();
        std::vector<win::ListRowInfo> rows;
        EXPECT_TRUE(WaitUntil([&] {
            rows = inbox();
            return rows.size() == i + 1;
        })) << "the inbox shows it";
        // Goes over all rows, so the second round also confirms that the first fax is still
        // recorded.
        for (const win::ListRowInfo& row : rows) {
            SCOPED_TRACE(row.key.toStdString());
            ASSERT_TRUE(row.key.startsWith(u"TV"));
            // A new CBase is made at each look, so that a record the tray writes between two looks
            // is found. A failed Init counts as "not yet" and is tried again until the wait runs
            // out.
            EXPECT_TRUE(WaitUntil([&] {
                CBase base;
                if (!base.Init())
                    return false;
                for (const CBaseItem& item : base.NewEnum()) {
                    // mid(2) cuts the "TV" off the row's key and leaves the id under which the fax
                    // is recorded.
                    if (item.ID == row.key.mid(2))
                        return true;
                }
                return false;
            })) << "the fax is recorded";
        }
    }
}

// The keys of a list's columns from left to right.
QStringList ColumnOrder(platform::Hwnd console, const QString& list)
{
    // Without an answer the result is a marker text and not an empty list, so a comparison fails
    // with a readable reason.
    auto columns = win::GetListColumns(console, list);
    if (!columns)
        return { u"<no answer>"_qs };
    // The window reports columns in the order they were made; where the user sees them is in
    // position, so that is what gets sorted.
    std::sort(columns->begin(), columns->end(),
        [](const auto& a, const auto& b) { return a.position < b.position; });
    QStringList keys;
    for (const win::ListColumnInfo& column : *columns)
        keys << column.key;
    return keys;
}

// A control of a window as the window reports it; nullopt when it has none of that name.
std::optional<win::ControlInfo> ControlOf(platform::Hwnd window, const QString& name)
{
    // Both a window that does not answer and a window without such a control give nullopt. The
    // result is a snapshot: whether a control is enabled, visible or ticked has to be asked again
    // after each action.
    const auto controls = win::ListControls(window);
    if (!controls)
        return std::nullopt;
    for (const win::ControlInfo& info : *controls) {
        if (info.name.compare(name, Qt::CaseInsensitive) == 0)
            return info;
    }
    return std::nullopt;
}

// The marker keeps a missing control apart from a list that is there but has no items, which gives
// an empty result.
QStringList ItemsOf(platform::Hwnd window, const QString& name)
{
    const auto info = ControlOf(window, name);
    return info ? info->items : QStringList { u"<no control>"_qs };
}

// The column chooser of the tray's console: Cancel changes nothing; Add, Remove, Move Up and
// Move Down, then OK, give the list its new columns behind the Icon column, which the chooser
// never offers; the saved layout comes back after a tray killed right after the OK.
TEST_F(ConsoleJourneyTest, TheColumnChooserAddsRemovesAndMovesColumns)
{
    mFaxCommon::RunAndNotifyFaxConsole(u"ShowConsole"_qs);
    ASSERT_TRUE(WaitUntil([] { return Console() != 0; }));
    const platform::Hwnd console = Console();
    const QStringList before = ColumnOrder(console, u"lvItems(0)"_qs);
    // The default layout is a precondition of the whole test: the row numbers used in the chooser
    // and the final order in after are worked out from it.
    ASSERT_EQ(before,
        (QStringList { u"Icon"_qs, u"ReceiveTime"_qs, u"TSID"_qs, u"CallerId"_qs, u"Pages"_qs,
            u"Status"_qs, u"Size"_qs, u"CSID"_qs }));
    // The chooser lists columns by caption while the console's list is read by key, so this map
    // translates expected keys into what the chooser shows. A key without a caption is passed
    // through unchanged and then shows up in the failed comparison.
    QHash<QString, QString> captions;
    const auto columns = win::GetListColumns(console, u"lvItems(0)"_qs);
    ASSERT_TRUE(columns);
    for (const win::ListColumnInfo& column : *columns)
        captions.insert(column.key, column.caption);
    auto captionsOf = [&captions](const QStringList& keys) {
        QStringList out;
        for (const QString& key : keys)
            out << captions.value(key, key);
        return out;
    };
    // Uses EXPECT because a lambda that returns a value cannot contain ASSERT macros; the callers
    // check the handle for 0 instead.
    auto openChooser = [&] {
        EXPECT_TRUE(win::ClickControl(console, u"mnuConfigColumns"_qs));
        return win::WaitForWindow(WmCopyDataCommand::kFormWindowClass, u"Add/Remove Columns"_qs,
            kJourneyTimeoutMs, win::Visibility::Shown);
    };
    // Row -1 with false clears the selection first, so exactly the given rows are selected
    // afterwards, whatever an earlier press left selected.
    auto select = [](platform::Hwnd chooser, const char* list, std::initializer_list<int> rows) {
        ASSERT_TRUE(win::SetItemSelected(chooser, QLatin1StringView(list), -1, false));
        for (const int row : rows)
            ASSERT_TRUE(win::SetItemSelected(chooser, QLatin1StringView(list), row, true));
    };
    // Clicks a button and waits until the named list holds exactly the expected items in order.
    // The next step selects by row number, so it must not start on a list that is still changing.
    auto press = [](platform::Hwnd chooser, const char* button, const char* list,
                     const QStringList& items) {
        ASSERT_TRUE(win::ClickControl(chooser, QLatin1StringView(button)));
        ASSERT_TRUE(WaitUntil([&] { return ItemsOf(chooser, QLatin1StringView(list)) == items; }))
            << ItemsOf(chooser, QLatin1StringView(list)).join(u'|').toStdString();
    };

    // Cancel: the list keeps its columns.
    platform::Hwnd chooser = openChooser();
    ASSERT_NE(chooser, 0u);
    // Captions read from the chooser itself: index 0 is Duration, 1 ExtendedStatus and 2 Provider,
    // which the steps below count on.
    const QStringList hidden = ItemsOf(chooser, u"lstHidden"_qs);
    ASSERT_EQ(hidden.size(), 3) << "Duration, ExtendedStatus and Provider";
    EXPECT_EQ(ItemsOf(chooser, u"lstVisible"_qs), captionsOf(before.mid(1)))
        << "every shown column but the Icon column";
    // A column is really moved before Cancel, so the check on the unchanged list proves that a
    // pending change was dropped.
    ASSERT_NO_FATAL_FAILURE(select(chooser, "lstHidden", { 0 }));
    ASSERT_NO_FATAL_FAILURE(press(
        chooser, "btnShow", "lstVisible", captionsOf(before.mid(1)) + QStringList { hidden[0] }));
    ASSERT_TRUE(win::ClickControl(chooser, u"btnCancel"_qs));
    ASSERT_TRUE(win::WaitForWindowEnd(chooser, kJourneyTimeoutMs));
    EXPECT_EQ(ColumnOrder(console, u"lvItems(0)"_qs), before);

    // Add two, remove one, move one up and one down, OK.
    chooser = openChooser();
    ASSERT_NE(chooser, 0u);
    // Rows 0 and 2 are Duration and Provider again, because the cancelled chooser left the hidden
    // columns as they were.
    ASSERT_NO_FATAL_FAILURE(select(chooser, "lstHidden", { 0, 2 }));
    QStringList shown = captionsOf(before.mid(1)) + QStringList { hidden[0], hidden[2] };
    ASSERT_NO_FATAL_FAILURE(press(chooser, "btnShow", "lstVisible", shown));
    EXPECT_EQ(ItemsOf(chooser, u"lstHidden"_qs), QStringList { hidden[1] });
    ASSERT_NO_FATAL_FAILURE(select(chooser, "lstVisible", { 1 }));
    // Row 1 of the shown columns is TSID, since Icon is left out and ReceiveTime is row 0. takeAt
    // removes it from the expected list and keeps its caption for the check on the hidden ones.
    const QString tsid = shown.takeAt(1);
    ASSERT_NO_FATAL_FAILURE(press(chooser, "btnHide", "lstVisible", shown));
    // A removed column goes to the end of the hidden list, behind ExtendedStatus, which was not
    // added.
    EXPECT_EQ(ItemsOf(chooser, u"lstHidden"_qs), (QStringList { hidden[1], tsid }));
    // Seven columns plus two added less one removed leaves eight, so this selects row 7, Duration.
    // Moving it up swaps it with Provider in row 6.
    ASSERT_NO_FATAL_FAILURE(select(chooser, "lstVisible", { int(shown.size()) - 1 }));
    shown.swapItemsAt(shown.size() - 1, shown.size() - 2);
    ASSERT_NO_FATAL_FAILURE(press(chooser, "btnMoveUp", "lstVisible", shown));
    ASSERT_NO_FATAL_FAILURE(select(chooser, "lstVisible", { 0 }));
    EXPECT_FALSE(ControlOf(chooser, u"btnMoveUp"_qs).value().enabled) << "the first row";
    // ReceiveTime in row 0 trades places with CallerId in row 1, which gives the first two columns
    // behind Icon in after.
    shown.swapItemsAt(0, 1);
    ASSERT_NO_FATAL_FAILURE(press(chooser, "btnMoveDown", "lstVisible", shown));
    ASSERT_TRUE(win::ClickControl(chooser, u"btnOK"_qs));
    ASSERT_TRUE(win::WaitForWindowEnd(chooser, kJourneyTimeoutMs));
    const QStringList after = { u"Icon"_qs, u"CallerId"_qs, u"ReceiveTime"_qs, u"Pages"_qs,
        u"Status"_qs, u"Size"_qs, u"CSID"_qs, u"Provider"_qs, u"Duration"_qs };
    ASSERT_TRUE(WaitUntil([&] { return ColumnOrder(console, u"lvItems(0)"_qs) == after; }))
        << ColumnOrder(console, u"lvItems(0)"_qs).join(u'|').toStdString();
    // front() is the column made first, wherever it is shown. Its width of 0 keeps Icon out of
    // sight even though it holds the first place.
    const auto icon = win::GetListColumns(console, u"lvItems(0)"_qs).value().front();
    EXPECT_EQ(icon.key, u"Icon") << "the first column made";
    EXPECT_EQ(icon.widthTwips, 0);

    // The OK saved the layout: a tray killed now shows it at its next start.
    EndTray(SIGKILL);
    mFaxCommon::RunAndNotifyFaxConsole(u"ShowConsole"_qs);
    ASSERT_TRUE(WaitUntil([] { return Console() != 0; }));
    EXPECT_EQ(ColumnOrder(Console(), u"lvItems(0)"_qs), after);
}

// The real delete warning of the tray's console, reached by the Delete key, the menu and the
// toolbar: one item or "%d items", the remembered "Delete files from disk too", and Yes, No and
// Esc with what each leaves of the faxes and their files.
TEST_F(ConsoleJourneyTest, TheDeleteWarningAsksOnceAndRemembersTheFilesChoice)
{
    // The test's own connection to the engine, used to queue the faxes and later to ask what is
    // still pending without going through the console.
    telvox::TelvoxControl engine;
    // files and ids run side by side: index i in both is the same fax, and the rows of the cases
    // below are such indexes.
    QStringList files;
    std::vector<int> ids;
    for (int i = 0; i < 4; ++i) {
        files << mTelvox::GetOutboxFolder() + QStringLiteral("/fax%1.tif").arg(i);
        ASSERT_NO_FATAL_FAILURE(
            ids.push_back(qvil::test::QueueLaterFax(engine, files.last(), u"5550102"_qs)));
    }
    // Asks the engine for the ids of the pending faxes. The pending log has to be chosen with
    // property 31 first, since the count from 32 and the ids read by index from 63 are taken from
    // the chosen log.
    auto pending = [&engine] {
        (void)engine.Put(31, std::int16_t(telvox::kLogPending));
        QList<int> listed;
        const int n = engine.Get(32).value().ToInt32().value();
        for (int i = 0; i < n; ++i)
            listed << engine.Get(63, { platform::com::Variant(std::int32_t { i }) })
                          .value()
                          .ToInt32()
                          .value();
        return listed;
    };
    // The default "<unset>" tells a choice that was never stored from a stored "0".
    auto remembered = [] {
        return mAppSettings::GetSetting(
            u"QvilOffice"_qs, u"Watchpost"_qs, u"frmDeleteWarning.chkDelete"_qs, u"<unset>"_qs);
    };

    mFaxCommon::RunAndNotifyFaxConsole(u"ShowConsole"_qs);
    ASSERT_TRUE(WaitUntil([] { return Console() != 0; }));
    const platform::Hwnd console = Console();
    ASSERT_TRUE(win::SelectTreeNode(console, u"treFolders"_qs, u"OUTBOX"_qs));
    ASSERT_TRUE(WaitUntil([&] {
        const auto rows = win::GetListRows(console, u"lvItems(2)"_qs);
        return rows && rows->size() == 4;
    }));

    // Nothing selected: the key asks nothing. A key reaches the list after the answer to its
    // message, and an answered question about the list does not say it has: the next key, whose
    // selection shows, does, since keys reach it in their order.
    ASSERT_TRUE(qvil::test::Key(console, u"lvItems(2)"_qs, u"Delete"_qs));
    ASSERT_TRUE(qvil::test::Key(console, u"lvItems(2)"_qs, u"Down"_qs));
    ASSERT_TRUE(WaitUntil([&] {
        const auto rows = win::GetListRows(console, u"lvItems(2)"_qs);
        return rows && std::any_of(rows->begin(), rows->end(), [](const auto& row) {
            return row.selected;
        });
    })) << "the keys have been handled";
    // One look without waiting is enough here, because the Down key sent after Delete has already
    // been handled; a question would be open by now.
    EXPECT_EQ(win::FindWindow(WmCopyDataCommand::kFormWindowClass, u"Fax Console"_qs), 0u);

    enum class How { Key, Menu, Toolbar };
    enum class Answer { Yes, No, Esc, Enter };
    // The cases form one story and cannot be reordered. The first leaves fax 0 in place for the
    // second, the second and third delete faxes 0, 1 and 2, and fax 3 has to outlive the last two.
    const struct {
        const char* name;
        std::vector<int> rows; // indexes into ids
        How how;
        // What the question should show on opening, which is the tick the case before left,
        // whatever its answer was. The first case expects no tick, as nothing has been stored yet.
        bool tickedBefore;
        // The state the box is given before answering; it is stored on No, Esc and Enter as well.
        bool tick;
        Answer answer;
    } cases[] = {
        { "Delete key, one fax, No", { 0 }, How::Key, false, true, Answer::No },
        { "menu, two faxes, Yes", { 0, 1 }, How::Menu, true, false, Answer::Yes },
        { "toolbar, one fax, files too, Yes", { 2 }, How::Toolbar, false, true, Answer::Yes },
        { "Esc", { 3 }, How::Key, true, false, Answer::Esc },
        // A question that deletes answers No to Enter.
        { "Enter", { 3 }, How::Menu, false, true, Answer::Enter },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList keys;
        for (const int row : c.rows)
            keys << QStringLiteral("TV%1").arg(ids[row]);
        // Rows are chosen by key and not by position, because positions shift once earlier cases
        // have deleted faxes. Only drops the selection of the case before.
        ASSERT_TRUE(win::SelectListRows(console, u"lvItems(2)"_qs, keys, win::RowSelect::Only));
        switch (c.how) {
        case How::Key:
            ASSERT_TRUE(qvil::test::Key(console, u"lvItems(2)"_qs, u"Delete"_qs));
            break;
        case How::Menu:
            ASSERT_TRUE(win::ClickControl(console, u"mnuDeleteFax"_qs));
            break;
        case How::Toolbar:
            ASSERT_TRUE(win::ClickControl(console, u"ctlToolbar_Delete"_qs));
            break;
        }
        // The question's caption is plain "Fax Console", which together with the form class keeps
        // it apart from the console's own window. The previous question was seen to end, so this
        // finds the new one.
        const platform::Hwnd warning = win::WaitForWindow(WmCopyDataCommand::kFormWindowClass,
            u"Fax Console"_qs, kJourneyTimeoutMs, win::Visibility::Shown);
        ASSERT_NE(warning, 0u);
        const auto single = ControlOf(warning, u"lblSingle"_qs);
        const auto multi = ControlOf(warning, u"lblMulti"_qs);
        // Both labels exist in either case and visibility picks the one that applies, so both must
        // be found before they are read.
        ASSERT_TRUE(single && multi);
        EXPECT_EQ(single->visible, keys.size() == 1);
        EXPECT_EQ(multi->visible, keys.size() > 1);
        if (keys.size() == 1)
            EXPECT_EQ(single->text, u"Are you sure you want to delete this item?");
        else
            EXPECT_EQ(multi->text,
                QStringLiteral("Are you sure you want to delete these %1 items?").arg(keys.size()));
        // -1 stands for a box that gave no answer; it equals neither state, so the check fails
        // instead of passing as unticked.
        EXPECT_EQ(win::GetControlCheck(warning, u"chkDelFromDisk"_qs).value_or(-1),
            c.tickedBefore ? win::kBstChecked : win::kBstUnchecked)
            << "the choice of the last answer";
        ASSERT_TRUE(win::SetControlCheck(
            warning, u"chkDelFromDisk"_qs, c.tick ? win::kBstChecked : win::kBstUnchecked));
        switch (c.answer) {
        case Answer::Yes:
            ASSERT_TRUE(win::ClickControl(warning, u"btnYes"_qs));
            break;
        case Answer::No:
            ASSERT_TRUE(win::ClickControl(warning, u"btnNo"_qs));
            break;
        case Answer::Esc:
            ASSERT_TRUE(qvil::test::Key(warning, QString(), u"Esc"_qs));
            break;
        case Answer::Enter:
            // The question ends on the key's press: its release would find no window.
            ASSERT_TRUE(win::SendKeyMessage(
                warning, QString(), win::kWmKeyDown, win::VirtualKeyOf(u"Return"_qs)));
            break;
        }
        ASSERT_TRUE(win::WaitForWindowEnd(warning, kJourneyTimeoutMs));
        EXPECT_TRUE(WaitUntil([&] { return remembered() == (c.tick ? u"1"_qs : u"0"_qs); }))
            << "every answer keeps the choice";
        const bool deleted = c.answer == Answer::Yes;
        // Waits until the engine and the console's list agree with the answer. The comparison with
        // deleted catches both wrong states: after Yes a fax still listed keeps the wait going,
        // and after No, Esc or Enter a missing one does.
        EXPECT_TRUE(WaitUntil([&] {
            const QList<int> left = pending();
            const auto rows = win::GetListRows(console, u"lvItems(2)"_qs);
            for (const int row : c.rows) {
                const bool listed = left.contains(ids[row]);
                bool shown = false;
                // A list that does not answer is treated as having no rows.
                for (const win::ListRowInfo& info : rows.value_or(std::vector<win::ListRowInfo> {}))
                    shown = shown || info.key == QStringLiteral("TV%1").arg(ids[row]);
                if (listed == deleted || shown == deleted)
                    return false;
            }
            return true;
        })) << (deleted ? "the faxes and their rows go" : "the faxes and their rows stay");
        for (const int row : c.rows) {
            SCOPED_TRACE(row);
            // The file is gone just when the answer was Yes with the box ticked: fax 2 loses its
            // file, faxes 0 and 1 are deleted but keep theirs, and No with the tick set leaves the
            // file alone.
            EXPECT_EQ(QFile::exists(files[row]), !(deleted && c.tick))
                << "files go only with \"Delete files from disk too\"";
        }
    }
    // Fax 3 was asked about twice, by Esc and by Enter, and is the one left.
    EXPECT_EQ(pending(), QList<int> { ids[3] });
}

// The tray's InterFax commands from other programs reach the loaded console as its private
// messages: a login asked by the wizard, new faxes found by the import, and the options'
// account changes (a new password taken by the session, a deleted account logged out).
TEST_F(ConsoleJourneyTest, TheTraysInterfaxCommandsReachTheLoadedConsole)
{
    int httpPort = 0;
    int httpsPort = 0;
    // Fills in the two ports, which are written to the registry below so that the tray talks to
    // this local service.
    std::unique_ptr<QProcess> service
        = qvil::test::StartServiceProcess({ u"--list-limit"_qs, u"1000"_qs }, httpPort, httpsPort);
    ASSERT_TRUE(service);
    // Stops the service on any way out of the test, including an assertion that fails halfway.
    const auto stopService = qScopeGuard([&service] { qvil::test::StopServiceProcess(service); });
    {
        namespace reg = platform::registry;
        reg::Key key = 0;
        // Has to be written before the tray starts below. The values use EXPECT, so that a failed
        // write does not skip closing the key.
        ASSERT_EQ(reg::CreateKey(reg::kLocalMachine, u"Software\\Korvane\\QvilOffice"_qs,
                      reg::kKeySetValue, &key),
            0);
        EXPECT_EQ(reg::SetValue(key, u"InterfaxHost"_qs, reg::kRegSz,
                      reg::TextData(QStringLiteral("127.0.0.1:%1").arg(httpPort))),
            0);
        EXPECT_EQ(reg::SetValue(key, u"InterfaxSecureHost"_qs, reg::kRegSz,
                      reg::TextData(QStringLiteral("127.0.0.1:%1").arg(httpsPort))),
            0);
        reg::CloseKey(key);
    }
    QStringList keys;
    {
        // The account object lives just for this block. Later steps load the stored accounts
        // afresh, as a separate program changing the options would.
        CInterfaxAccounts accounts;
        accounts.Load();
        for (const char* name : { "dora", "emil" }) {
            // Each account is made twice with the same password, at the service and in the stored
            // list, since a login needs the two to agree. keys[0] is dora's and keys[1] emil's.
            ASSERT_TRUE(interfax_service::AddAccount(QLatin1StringView(name), u"pw"_qs));
            const auto added = accounts.Add(QLatin1StringView(name), u"pw"_qs, true, false);
            ASSERT_TRUE(added.has_value());
            keys << (*added)->Key();
        }
        ASSERT_TRUE(accounts.Save());
    }
    // Puts a fax into the user's account at the service and returns the key its inbox row should
    // have, "IF" and the id. A failed drop is reported at once and gives "IF0".
    auto drop = [](const QString& username) {
        interfax_service::InboundFax in;
        in.username = username;
        in.image = QByteArray(2000, 'i');
        const auto id = interfax_service::DropInbound(in);
        EXPECT_TRUE(id.has_value());
        return QStringLiteral("IF%1").arg(id.value_or(0));
    };
    // Each account holds one fax before the console opens, so the inbox rows tell whose session is
    // active.
    const QString doraFirst = drop(u"dora"_qs);
    const QString emilFax = drop(u"emil"_qs);

    mFaxCommon::RunAndNotifyFaxConsole(u"ShowConsole"_qs);
    ASSERT_TRUE(WaitUntil([] { return Console() != 0; }));
    const platform::Hwnd console = Console();
    ASSERT_TRUE(win::SelectTreeNode(console, u"treFolders"_qs, u"INBOX"_qs));

    // The account items shown, "*" after the ticked one; the InterFax rows of the inbox.
    auto items = [console] {
        QStringList shown;
        for (const win::ControlInfo& info :
            win::ListControls(console).value_or(std::vector<win::ControlInfo> {})) {
            // Hidden entries are skipped, so an account that was deleted drops out of the result
            // even if its menu control remains.
            if (info.name.startsWith(u"btnInterfaxAccount(") && info.visible)
                shown << info.text + (info.check == win::kBstChecked ? u"*"_qs : QString());
        }
        return shown;
    };
    auto rows = [console] {
        QStringList keys;
        for (const win::ListRowInfo& row : win::GetListRows(console, u"lvItems(0)"_qs)
                                               .value_or(std::vector<win::ListRowInfo> {})) {
            if (row.key.startsWith(u"IF"))
                keys << row.key;
        }
        // The order in the list does not matter to the test. Both sides are sorted as text, where
        // "IF10" comes before "IF9", so expected keys have to be sorted the same way.
        keys.sort();
        return keys;
    };
    auto remembered = [] {
        return mAppSettings::GetSetting(
            u"QvilOffice"_qs, u"Watchpost"_qs, u"InterfaxAccount"_qs, u"<unset>"_qs);
    };
    // A password the session lacks is asked for by the account window.
    auto asked = [] {
        return win::FindWindow(WmCopyDataCommand::kFormWindowClass, u"InterFax Account"_qs) != 0;
    };
    // The starting point: both accounts are offered, none is ticked and none has been remembered,
    // so what follows comes from the commands.
    ASSERT_EQ(items(), (QStringList { u"dora"_qs, u"emil"_qs }));
    ASSERT_EQ(remembered(), u"<unset>");

    QString doraSecond;
    // Each step starts from the state the one before left, so the order matters: dora is logged
    // in, changes her password, gives way to emil, and emil's account is deleted while active.
    const struct {
        const char* name;
        std::function<void()> before;
        QStringList commands;
        QStringList items;
        // A function and not a list, because doraSecond gets its value when the second step's
        // before runs, long after this table is built.
        std::function<QStringList()> rows;
        QString remembered;
    } steps[] = {
        { "login asked by the wizard", {}, { u"LoginInterfaxAccount,"_qs + keys[0] },
            { u"dora*"_qs, u"emil"_qs }, [&] { return QStringList { doraFirst }; }, keys[0] },
        { "new password, then new faxes found by the import",
            [&] {
                // The password changes at the service and in the stored account before any command
                // is sent; the session still holds the old one until it is told.
                ASSERT_TRUE(interfax_service::AddAccount(u"dora"_qs, u"new"_qs));
                CInterfaxAccounts accounts;
                accounts.Load();
                accounts.Item(keys[0])->SetPassword(u"new"_qs);
                ASSERT_TRUE(accounts.Save());
                doraSecond = drop(u"dora"_qs);
            },
            { u"InterfaxAccountsChanged"_qs, u"NewInterfaxFaxesDetected,DORA"_qs },
            { u"dora*"_qs, u"emil"_qs },
            [&] {
                QStringList both { doraFirst, doraSecond };
                both.sort();
                return both;
            },
            keys[0] },
        { "login to another account", {}, { u"LoginInterfaxAccount,"_qs + keys[1] },
            { u"dora"_qs, u"emil*"_qs }, [&] { return QStringList { emilFax }; }, keys[1] },
        { "the active account deleted",
            [&] {
                // Removes the account that the step before made active, which is the case where
                // the console has to log out and not merely drop a menu entry.
                CInterfaxAccounts accounts;
                accounts.Load();
                ASSERT_TRUE(accounts.Remove(keys[1]));
                ASSERT_TRUE(accounts.Save());
            },
            { u"InterfaxAccountsChanged"_qs }, { u"dora"_qs }, [] { return QStringList {}; },
            QString() },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.before) {
            // An assertion inside before leaves just that lambda, so the wrapper is needed to stop
            // the test.
            ASSERT_NO_FATAL_FAILURE(step.before());
        }
        // Commands go out in the listed order. In the second step the account change has to arrive
        // before the news of new faxes, or the session would ask the service with the old
        // password.
        for (const QString& command : step.commands)
            ASSERT_TRUE(mFaxCommon::NotifyFaxConsole(command)) << command.toStdString();
        const QStringList expected = step.rows();
        // An open account window ends the wait too, so a missing password fails at the assertion
        // below without using up the whole time limit.
        EXPECT_TRUE(WaitUntil([&] {
            return asked()
                || (items() == step.items && rows() == expected && remembered() == step.remembered);
        })) << items().join(u'|').toStdString()
            << " / " << rows().join(u'|').toStdString() << " / " << remembered().toStdString();
        ASSERT_FALSE(asked()) << "the session has the password the options stored";
    }
}

// The Enter key in a list opens the chosen fax with its type's "open" command; Properties shows
// the chosen fax's details in a message box of the tray.
TEST_F(ConsoleJourneyTest, EnterOpensTheFaxAndPropertiesDescribesIt)
{
    // "%L" has no digit behind it, so arg leaves it alone and replaces just "%1". It stays in the
    // open command as the place for the file's path, and the recorder writes down what it was
    // called with.
    ASSERT_NO_FATAL_FAILURE(SetTiffOpenCommand(
        u"QvilJourneyTiff"_qs, QStringLiteral("\"%1\" open \"%L\"").arg(QVIL_COMMAND_RECORDER)));
    const QString script = RootPath(u"dialogs"_qs);
    qvil::test::WriteFile(script, "1\n");
    const QByteArray previousScript = qgetenv("QVIL_DIALOG_SCRIPT");
    // Set before the tray starts, so that the tray inherits it. The text of the message box is
    // read further down from the file of the same name with ".shown" added.
    qputenv("QVIL_DIALOG_SCRIPT", script.toUtf8());
    // Puts the variable back on any way out, and removes it if it was not set before, which
    // qgetenv reports as a null array.
    const auto restore = qScopeGuard([&previousScript] {
        if (previousScript.isNull())
            qunsetenv("QVIL_DIALOG_SCRIPT");
        else
            qputenv("QVIL_DIALOG_SCRIPT", previousScript);
    });
    telvox::TelvoxControl engine;
    QStringList files;
    std::vector<int> ids;
    for (int i = 0; i < 2; ++i) {
        files << mTelvox::GetOutboxFolder() + QStringLiteral("/later%1.tif").arg(i);
        // The faxes go to 5550103 and 5550104. Different numbers let the Properties check tell
        // which fax was described.
        ASSERT_NO_FATAL_FAILURE(ids.push_back(qvil::test::QueueLaterFax(
            engine, files.last(), QStringLiteral("555010%1").arg(i + 3))));
    }

    mFaxCommon::RunAndNotifyFaxConsole(u"ShowConsole"_qs);
    ASSERT_TRUE(WaitUntil([] { return Console() != 0; }));
    const platform::Hwnd console = Console();
    ASSERT_TRUE(win::SelectTreeNode(console, u"treFolders"_qs, u"OUTBOX"_qs));
    ASSERT_TRUE(WaitUntil([&] {
        const auto rows = win::GetListRows(console, u"lvItems(2)"_qs);
        return rows && rows->size() == 2;
    }));

    // The second fax is chosen for opening and the first for Properties, so neither command can
    // pass by taking a fixed row.
    ASSERT_TRUE(win::SelectListRows(
        console, u"lvItems(2)"_qs, { QStringLiteral("TV%1").arg(ids[1]) }, win::RowSelect::Only));
    ASSERT_TRUE(qvil::test::Key(console, u"lvItems(2)"_qs, u"Return"_qs));
    EXPECT_TRUE(WaitUntil([&] { return !Recorded().isEmpty(); }));
    // Return must have opened the fax once; the assertion also makes first() below valid.
    ASSERT_EQ(Recorded().size(), 1);
    // A copy of the fax under its id, so that the viewer never holds the engine's file.
    const QString opened = Recorded().first().section(u'\t', 0, 0).mid(5);
    EXPECT_EQ(QFileInfo(opened).fileName(), QStringLiteral("%1.tif").arg(ids[1]))
        << Recorded().first().toStdString();
    // The name shows that a copy was opened, and the equal content shows that it is a copy of the
    // chosen fax.
    EXPECT_EQ(qvil::test::ReadFile(opened), qvil::test::ReadFile(files[1]));

    ASSERT_TRUE(win::SelectListRows(
        console, u"lvItems(2)"_qs, { QStringLiteral("TV%1").arg(ids[0]) }, win::RowSelect::Only));
    ASSERT_TRUE(win::ClickControl(console, u"mnuProperties"_qs));
    const QString shown = script + u".shown"_qs;
    // The newline at the end is the sign that the text has been written in full; reading as soon
    // as the file exists could give half of it.
    EXPECT_TRUE(WaitUntil([&] { return qvil::test::ReadFile(shown).endsWith('\n'); }));
    const QString text = QString::fromUtf8(qvil::test::ReadFile(shown));
    EXPECT_TRUE(text.contains(u"5550103"_qs)) << text.toStdString();
    EXPECT_FALSE(text.contains(u"5550104"_qs)) << "only the chosen fax";
}

} // namespace
