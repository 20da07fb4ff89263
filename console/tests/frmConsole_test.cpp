// The console window over a real engine of the test's root, in the test's own process.
#include "console/frmConsole.h"

#include "console/CTempFiles.h"
#include "console/ConsoleTexts.h"
#include "console/frmConsoleParts.h"
#include "foundation/CLang.h"
#include "foundation/CWinReg.h"
#include "foundation/mAppSettings.h"
#include "foundation/mConfig.h"
#include "foundation/mLogger.h"
#include "foundation/mMailFuncs.h"
#include "outside/msfax/FaxComEx.h"
#include "outside/msfax/FaxServiceProtocol.h"
#include "outside/outlook/Application.h"
#include "outside/outlook/ObjectModel.h"
#include "outside/telvox/CoverPage.h"
#include "outside/telvox/EngineClient.h"
#include "outside/telvox/EngineProtocol.h"
#include "outside/telvox/TelvoxControl.h"
#include "outside/telvox/TiffPages.h"
#include "platform/core/SpecialFolders.h"
#include "platform/core/WorldRoot.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/ReportListView.h"
#include "platform/shell/Shell.h"
#include "platform/windows/ControlMessages.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/WindowDriver.h"
#include "tests/support/WorldRootTest.h"
#include "transports/CManualReceivedFaxes.h"
#include "transports/mTelvox.h"
#include "tray/frmTelvox.h"
#include "tray/mForms.h"

#include <QAction>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QHeaderView>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimer>
#include <csignal>
#include <functional>
#include <map>

namespace {

namespace win = platform::windows;
using platform::com::Variant;
using platform::forms::ReportListView;

// Upper bound of the waits in this file, in milliseconds, so one minute. The polling loops leave
// as soon as their condition holds, so the length of the bound costs time only in a run that is
// failing anyway.
constexpr int kConsoleTimeoutMs = 60000;

// Fixture with the engine as the phone transport. The console form lives in the test's own process
// while the engine answers from a process of its own, so what a test queues shows up with a delay.
// The usual order is therefore Submit, then WaitListed on the engine list where the fax should
// end, then a fill of the console's folder and a look at its rows.
class ConsoleTest : public qvil::test::WorldRootTest {
protected:
    // The base class goes first because the registry values and RootPath below belong to the root
    // it makes. A fatal failure in here makes the test framework skip the test body, but TearDown
    // still runs and has to cope with a setup that stopped half way.
    void SetUp() override
    {
        WorldRootTest::SetUp();
        CWinReg reg;
        ASSERT_TRUE(reg.InitForWrite(
            CWinReg::HKEY_LOCAL_MACHINE, u"Software\\Korvane\\QvilOffice"_qs, true));
        // This value is what sets the two fixtures of this file apart: TELVOX here, MSFAX in
        // ConsoleFaxServiceTest. It is written before the console is shown.
        ASSERT_TRUE(reg.SetString(u"!PhoneFaxAPI"_qs, u"TELVOX"_qs));
        QString error;
        ASSERT_TRUE(telvox::EnsureDefaultModems(&error)) << error.toStdString();
        telvox::RegisterTelvoxClasses();
        ASSERT_EQ(telvox::WriteTelvoxRegistration(), 0);
        ASSERT_TRUE(Lang().InitEx(u"Watchpost"_qs));
        telvox::FaxPage page;
        page.width = 1728;
        page.height = 200;
        page.bits = QByteArray(page.BytesPerRow() * page.height, '\0');
        // The mark sits at byte 50 of row 100, half way down the 200 rows. It gives the page
        // content of its own, which the later comparisons of page bits rely on to tell doc.tif
        // from other pages.
        page.bits[page.BytesPerRow() * 100 + 50] = char(0xff); // one black mark
        ASSERT_TRUE(telvox::WriteFaxPages(RootPath(u"doc.tif"_qs), { page }, &error))
            << error.toStdString();
    }

    // The order runs from the users of the engine to the engine: the console goes first, then the
    // test's control and the tray's engine form, and the server process is stopped after them. The
    // root is taken down last, since the steps before it still work inside it.
    void TearDown() override
    {
        // The hooks hold lambdas that capture locals of the test body by reference, such as a
        // counter of questions. The body has returned by now, so they must be dropped before the
        // console is unloaded and could call one.
        mForms::SetConsoleHooks({});
        // Some tests, for example those that call PropertiesText alone, never show the console, so
        // there may be no window to unload. Where there is one, m_bCanUnload is set before Unload,
        // as the child processes further down do too.
        if (m_console.IsLoaded()) {
            m_console.m_bCanUnload = true;
            m_console.Unload();
        }
        m_engine.reset();
        tray::frmTelvox::Instance().Unload();
        telvox::StopEngineServer();
        WorldRootTest::TearDown();
    }

    // One control serves the whole test and is made at its first use. What is put into it stays
    // there for the faxes after: Submit clears neither the date and time of a fax scheduled for
    // later nor the cover page. Faxes to be sent now must therefore be submitted before those with
    // later set, and a test that puts a cover page has to take it back itself.
    telvox::TelvoxControl& Engine()
    {
        if (!m_engine)
            m_engine = std::make_shared<telvox::TelvoxControl>();
        return *m_engine;
    }

    // Submits a fax (of doc.tif unless files are given); a year ahead it stays pending.
    int Submit(const QString& number, const QString& subject, bool later = false,
        const std::optional<QString>& files = std::nullopt)
    {
        telvox::TelvoxControl& c = Engine();
        const QDateTime when = later ? QDateTime::currentDateTime().addYears(1) : QDateTime();
        if (later) {
            // The date goes in month first and the time separately, so a fax for later is due at
            // ten in the morning a year from today. When later is false neither member is touched,
            // and the values of an earlier call remain in force.
            EXPECT_TRUE(c.Put(2, when.toString(u"MM-dd-yyyy"_qs)).has_value());
            EXPECT_TRUE(c.Put(11, u"10:00"_qs).has_value());
        }
        // An optional tells "no files given", which means doc.tif, from an empty text, which is
        // passed on as it is and gives a fax without documents. Several files are joined with a
        // plus sign, as in a.tif+b.tif.
        EXPECT_TRUE(c.Put(3, files.value_or(RootPath(u"doc.tif"_qs))).has_value());
        EXPECT_TRUE(c.Put(5, number).has_value());
        EXPECT_TRUE(c.Put(6, u"Bob"_qs).has_value());
        // With 0 here a fax that cannot be delivered goes straight to the failed list, which the
        // tests of failed faxes wait for. The retry test puts 2 instead, and its fax stays in the
        // pending list after the first failure.
        EXPECT_TRUE(c.Put(8, std::int32_t { 0 }).has_value());
        EXPECT_TRUE(c.Put(10, subject).has_value());
        // A fixed submission moment, noon on the first day of 2009, travels with the fax as an
        // entry of its user data. It makes the SubmissionTime column predictable: the restart test
        // checks that a queued copy still shows this moment and not the time of the restart.
        EXPECT_TRUE(c.Put(13, u".SubmissionTime=20090101120000"_qs).has_value());
        const auto id = c.Call(42);
        EXPECT_TRUE(id.has_value());
        // A refused submission is reported by the expectation above and then returned as 0, so the
        // test goes on to its next check with an id that belongs to no fax of its own.
        return id ? id->ToInt32().value() : 0;
    }

    // The ids of an engine list (a control of the test's own).
    std::vector<int> Listed(int log)
    {
        // Which list is read is a state of the control: member 31 chooses it, member 32 gives its
        // length and member 63 the id at a position. The choice outlasts this call, and callers
        // depend on that when they pass a position found in the result to method 45, which takes
        // positions in the list chosen last.
        telvox::TelvoxControl& c = Engine();
        (void)c.Put(31, std::int16_t(log));
        std::vector<int> ids;
        const int n = c.Get(32).value().ToInt32().value();
        for (int i = 0; i < n; ++i)
            ids.push_back(c.Get(63, { Variant(std::int32_t { i }) }).value().ToInt32().value());
        return ids;
    }

    // The count is a total and not an increase: faxes already in the list count too. A test that
    // expects one more therefore takes the size beforehand and waits for that size plus one. A
    // list longer than asked for also satisfies the wait.
    bool WaitListed(int log, std::size_t count)
    {
        const QDeadlineTimer deadline(kConsoleTimeoutMs);
        while (Listed(log).size() < count && !deadline.hasExpired()) {
            // The pause runs an event loop instead of sleeping, so timers and events of this
            // process, the console's among them, are still served between two looks at the engine.
            QEventLoop loop;
            QTimer::singleShot(50, &loop, &QEventLoop::quit);
            loop.exec();
        }
        // The list is read once more after the loop, so a fax that arrives just as the bound
        // passes still counts.
        return Listed(log).size() >= count;
    }

    // Selecting the folder in the tree is what a click does, and the rows are then read through
    // the window messages a foreign program would use. The position in the string list is the
    // index of the control array: INBOX is lvItems(0), SENTITEMS lvItems(1) and OUTBOX lvItems(2).
    // Another name gives -1 and ends in a failed expectation and an empty result.
    std::vector<win::ListRowInfo> Rows(const QString& folder)
    {
        EXPECT_TRUE(win::SelectTreeNode(m_console.HWnd(), u"treFolders"_qs, folder).has_value());
        const auto index
            = QStringList { u"INBOX"_qs, u"SENTITEMS"_qs, u"OUTBOX"_qs }.indexOf(folder);
        auto rows = win::GetListRows(m_console.HWnd(), QStringLiteral("lvItems(%1)").arg(index));
        EXPECT_TRUE(rows.has_value());
        return rows ? *rows : std::vector<win::ListRowInfo> {};
    }

    // Cells are found by the column's key, so the checks hold wherever the column stands. A key
    // without a column gives a text of its own, which keeps a missing column from passing as an
    // empty cell.
    static QString Cell(const ReportListView& list, const win::ListRowInfo& row, const char* key)
    {
        const int index = list.ColumnIndex(QLatin1StringView(key));
        return index < 0 ? u"<no column>"_qs : row.cells.value(index);
    }

    bool Enabled(const char* item)
    {
        return m_console.Control<QAction>(QLatin1StringView(item))->isEnabled();
    }

    // The form object is made together with the fixture, before SetUp has run. Its window comes
    // later, which leaves a test free to queue faxes and save settings before the first fill.
    frmConsole m_console;
    // Empty until Engine is called for the first time; TearDown lets go of it before the engine's
    // server is stopped.
    std::shared_ptr<telvox::TelvoxControl> m_engine;
};

// Brings one fax into each of the engine's sent, failed, pending and received lists, adds a manual
// reception, and then checks keys, cells and bags folder by folder. A row's key is a two-letter
// prefix with the id of its source: TV for an engine fax and TJ for a manual reception. The bag is
// the row's tag, a text of name=value lines from which Properties is made.
TEST_F(ConsoleTest, EngineAndManualFaxesFillTheirFoldersWithCellsAndBags)
{
    // The number belongs to the engine's other modem, so this one fax gives two entries: one in
    // the sent list and, a little later, one in the received list under an id of its own. The fax
    // for later comes last because its schedule stays on the control.
    const int sent = Submit(u"5550102"_qs, u"Report"_qs);
    ASSERT_TRUE(WaitListed(telvox::kLogSent, 1));
    // The number has no modem behind it, so the fax fails. Its subject carries a line break
    // followed by text that looks like an entry: written raw into the bag, it would add a second
    // Log line. The bag must hold "Two  Log=3" instead, with one blank for the carriage return and
    // one for the line feed.
    const int failed = Submit(u"0 999 12"_qs, u"Two\r\nLog=3"_qs);
    ASSERT_TRUE(WaitListed(telvox::kLogFailed, 1));
    const int pending = Submit(u"5550102"_qs, u"Later"_qs, true);
    ASSERT_TRUE(WaitListed(telvox::kLogPending, 1));
    ASSERT_TRUE(WaitListed(telvox::kLogReceived, 1));
    const int received = Listed(telvox::kLogReceived).front();
    // A manual reception whose file is gone and whose TSID has blanks around it.
    CManualReceivedFaxes store;
    const auto manual = store.Add(QDateTime(QDate(2009, 1, 1), QTime(9, 30)), 75, u"  555 "_qs, 2,
        false, u"Line cut"_qs, RootPath(u"gone.tif"_qs), u"CS"_qs, 1, 1, 9600);
    ASSERT_TRUE(manual.has_value());

    m_console.ShowConsole();
    auto* inboxList = m_console.Control<ReportListView>(u"lvItems(0)"_qs);
    auto* outboxList = m_console.Control<ReportListView>(u"lvItems(2)"_qs);
    auto* sentList = m_console.Control<ReportListView>(u"lvItems(1)"_qs);

    const auto inbox = Rows(u"INBOX"_qs);
    // One row is the fax that came over the line and the other the manual reception. The failed
    // and the pending fax never reached a modem, so they add nothing here.
    ASSERT_EQ(inbox.size(), 2u);
    // Rows are looked up by key because the test takes no order of the two for granted; their
    // times differ by years.
    const auto tv = std::find_if(inbox.begin(), inbox.end(),
        [&](const auto& r) { return r.key == QStringLiteral("TV%1").arg(received); });
    const auto tj = std::find_if(inbox.begin(), inbox.end(),
        [&](const auto& r) { return r.key == u"TJ"_qs + manual->ID(); });
    ASSERT_NE(tv, inbox.end());
    ASSERT_NE(tj, inbox.end());
    EXPECT_EQ(Cell(*inboxList, *tv, "Pages"), u"1");
    EXPECT_EQ(Cell(*inboxList, *tv, "Status"), u"OK");
    EXPECT_FALSE(Cell(*inboxList, *tv, "ReceiveTime").isEmpty())
        << "the engine's date form is read";
    // The line breaks on both sides belong to the pattern: without them Log=4 would also match
    // inside a longer name or before further digits.
    EXPECT_TRUE(tv->tag.contains(u"\r\nLog=4\r\n"_qs)) << tv->tag.toStdString();
    EXPECT_TRUE(
        QRegularExpression(u"\r\nSentTime=\\d\\d:\\d\\d:\\d\\d\r\n"_qs).match(tv->tag).hasMatch())
        << "the engine keeps the second: " << tv->tag.toStdString();
    // The user data is a block of several lines in braces and stands last in the bag, hence the
    // closing brace at the very end.
    EXPECT_TRUE(tv->tag.endsWith(u"}"_qs));
    // The blanks around the TSID are cut off in the cell only. The bag compared below keeps them,
    // with two before and one after the number.
    EXPECT_EQ(Cell(*inboxList, *tj, "TSID"), u"555");
    EXPECT_EQ(Cell(*inboxList, *tj, "Status"), u"Error");
    EXPECT_EQ(Cell(*inboxList, *tj, "Size"), u"0 KB");
    // The whole bag is compared, so its form is fixed here: entries in alphabetical order, each
    // ended by a carriage return and a line feed, the last one included. The size is 0 because the
    // file is gone, and the status is 0 because the reception was stored as failed.
    EXPECT_EQ(tj->tag,
        u"CSID=CS\r\nDuration=75\r\nErrorDesc=Line cut\r\nFileName="_qs + RootPath(u"gone.tif"_qs)
            + u"\r\nID="_qs + manual->ID() + u"\r\nPages=2\r\nPort=1\r\nReceiveTime="_qs
            + ConsoleTexts::FormatDate(
                QDateTime(QDate(2009, 1, 1), QTime(9, 30)), ConsoleTexts::DateStyle::General)
            + u"\r\nResolution=1\r\nSize=0\r\nSpeed=9600\r\nStatus=0\r\nTSID=  555 \r\n"_qs);

    // The outbox gathers two of the engine's lists: the fax still pending and the one that failed.
    // Their order is left open, so the loop tells them apart by key.
    const auto outbox = Rows(u"OUTBOX"_qs);
    ASSERT_EQ(outbox.size(), 2u);
    for (const auto& row : outbox) {
        SCOPED_TRACE(row.key.toStdString());
        const bool isFailed = row.key == QStringLiteral("TV%1").arg(failed);
        EXPECT_TRUE(isFailed || row.key == QStringLiteral("TV%1").arg(pending));
        EXPECT_EQ(Cell(*outboxList, row, "Status"), isFailed ? u"Error"_qs : u"Pending"_qs);
        EXPECT_EQ(Cell(*outboxList, row, "RecipientName"), u"Bob");
        EXPECT_EQ(Cell(*outboxList, row, "CurrentPage"), isFailed ? u"1"_qs : u"1"_qs);
        EXPECT_FALSE(Cell(*outboxList, row, "SubmissionTime").isEmpty());
        // The Log entry records which engine list the fax was read from: 3 for the failed one and
        // 8 for the pending one.
        EXPECT_EQ(ConsoleTexts::BagValue(row.tag, u"Log"_qs), isFailed ? u"3"_qs : u"8"_qs);
    }
    const auto twoLines = std::find_if(outbox.begin(), outbox.end(),
        [&](const auto& r) { return r.key == QStringLiteral("TV%1").arg(failed); });
    EXPECT_TRUE(twoLines->tag.contains(u"\r\nSubject=Two  Log=3\r\n"_qs))
        << "a line break in a subject makes no entry";

    const auto sentItems = Rows(u"SENTITEMS"_qs);
    ASSERT_EQ(sentItems.size(), 1u);
    EXPECT_EQ(sentItems.front().key, QStringLiteral("TV%1").arg(sent));
    EXPECT_EQ(Cell(*sentList, sentItems.front(), "Subject"), u"Report");
    EXPECT_EQ(Cell(*sentList, sentItems.front(), "Pages"), u"1");

    // Commands: nothing selected, then one failed outbox fax (restartable), then both.
    ASSERT_TRUE(win::SelectTreeNode(m_console.HWnd(), u"treFolders"_qs, u"OUTBOX"_qs).has_value());
    // One selection and the state it must leave the commands in. View has no field of its own
    // because it is checked against the value for Properties.
    struct Step {
        QStringList keys;
        bool properties;
        bool del;
        bool resend;
    };
    // The rules behind the table: Properties needs exactly one row, Delete at least one, and
    // Restart exactly one row whose fax has failed. With the failed and the pending row together
    // only Delete stays available, although the failed one alone could be restarted.
    const Step steps[] = {
        { {}, false, false, false },
        { { QStringLiteral("TV%1").arg(failed) }, true, true, true },
        { { QStringLiteral("TV%1").arg(pending) }, true, true, false },
        { { QStringLiteral("TV%1").arg(failed), QStringLiteral("TV%1").arg(pending) }, false, true,
            false },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.keys.join(u' ').toStdString());
        // Each step starts from no selection. The first step has no keys and is made by this call
        // alone, since nothing is selected after it.
        outboxList->ClearRowSelection();
        if (!step.keys.isEmpty()) {
            ASSERT_TRUE(win::SelectListRows(
                m_console.HWnd(), u"lvItems(2)"_qs, step.keys, win::RowSelect::Only)
                            .has_value());
        }
        EXPECT_EQ(Enabled("mnuProperties"), step.properties);
        EXPECT_EQ(Enabled("mnuDeleteFax"), step.del);
        EXPECT_EQ(Enabled("mnuResendRestartFax"), step.resend);
        EXPECT_EQ(Enabled("mnuView"), step.properties) << "one row (its command logs for now)";
        EXPECT_TRUE(Enabled("mnuSendFax"));
        EXPECT_TRUE(Enabled("mnuRefresh"));
    }
}

// A fax whose first try failed waits for its retry: its status says so and when, not "Error".
TEST_F(ConsoleTest, AFaxWaitingForItsRetrySaysSoAndWhenItIsTriedAgain)
{
    // No modem answers the number: the first try fails and the fax waits an hour for the next.
    telvox::TelvoxControl& c = Engine();
    // Scheduled for now: the first try's time stays the schedule.
    const QDateTime now = QDateTime::currentDateTime();
    ASSERT_TRUE(c.Put(2, now.toString(u"MM-dd-yyyy"_qs)).has_value());
    ASSERT_TRUE(c.Put(11, now.toString(u"hh:mm"_qs)).has_value());
    ASSERT_TRUE(c.Put(3, RootPath(u"doc.tif"_qs)).has_value());
    ASSERT_TRUE(c.Put(5, u"0 999 12"_qs).has_value());
    // Retries are left after the first failure, so the engine puts the fax back among the pending
    // ones instead of the failed ones. The 3600 seconds put next keep the second try well away
    // from the time this test takes.
    ASSERT_TRUE(c.Put(8, std::int32_t { 2 }).has_value());
    ASSERT_TRUE(c.Put(9, std::int32_t { 3600 }).has_value());
    const auto submitted = c.Call(42);
    ASSERT_TRUE(submitted.has_value());
    const std::int32_t id = submitted->ToInt32().value();
    // The fax object is fetched anew for each reading, because its values change while the engine
    // works. A failure at any step gives an empty text, which lets the wait below simply go on.
    // The object numbers its members in its own way: 5 is its date here, while the control takes
    // the fax number under 5.
    const auto property = [&](platform::com::DispId member) {
        const auto fax = Engine().Get(48, { Variant(id) });
        const platform::com::DispatchPtr object = fax ? fax->ToObject() : nullptr;
        if (!object)
            return QString();
        const auto value = object->Get(member);
        return value ? value->ToText().value_or(QString()) : QString();
    };
    const QDeadlineTimer deadline(kConsoleTimeoutMs);
    // The count turns to 1 when the first try has failed and the next one is scheduled, so this is
    // the moment from which the row can say that it waits.
    while (property(16) != u"1" && !deadline.hasExpired()) {
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // The engine counts a retry when it schedules it. At this point none has been made, which is
    // why the list and Properties must both show 0 although the engine says 1.
    ASSERT_EQ(property(16), u"1") << "one retry counted";
    ASSERT_EQ(property(27), QString::number(telvox::kLogPending));
    // Members 31 and 32 hold the next try, members 5 and 21 the original schedule. Both are turned
    // into text with the conversion and the date style that the console's texts are compared with.
    const QString retryAt = ConsoleTexts::FormatDate(
        mTelvox::TelvoxStr2Date(property(31), property(32)), ConsoleTexts::DateStyle::NoSeconds);
    ASSERT_FALSE(retryAt.isEmpty());
    const QString firstScheduled = ConsoleTexts::FormatDate(
        mTelvox::TelvoxStr2Date(property(5), property(21)), ConsoleTexts::DateStyle::NoSeconds);
    ASSERT_FALSE(firstScheduled.isEmpty());
    // The two texts have to differ, here by about an hour. If they were the same, the checks below
    // could not tell a row that shows the next try from one that still shows the first schedule.
    ASSERT_NE(firstScheduled, retryAt);

    // The retries shown in the list too.
    ASSERT_TRUE(mAppSettings::SaveSettings(
        u"QvilOffice"_qs, u"Watchpost"_qs, { { u"OUTBOX.Retries.Visible"_qs, u"1"_qs } }));
    m_console.ShowConsole();
    auto* outboxList = m_console.Control<ReportListView>(u"lvItems(2)"_qs);
    const auto outbox = Rows(u"OUTBOX"_qs);
    const auto row = std::find_if(outbox.begin(), outbox.end(),
        [&](const auto& r) { return r.key == QStringLiteral("TV%1").arg(id); });
    ASSERT_NE(row, outbox.end());
    EXPECT_EQ(Cell(*outboxList, *row, "Status").toStdString(),
        QString(u"Waiting to retry at "_qs + retryAt).toStdString());
    // Read whole at the column's first width.
    const int status = outboxList->ColumnIndex(u"Status"_qs);
    // Both sides are pixels in the list's own font. The column has to be wider than the text and
    // not just as wide, since a cell also has margins.
    EXPECT_GT(outboxList->header()->sectionSize(status),
        outboxList->fontMetrics().horizontalAdvance(Cell(*outboxList, *row, "Status")));

    // Properties: names and values a person reads; the row keeps its bag.
    ASSERT_TRUE(
        win::SelectListRows(m_console.HWnd(), u"lvItems(2)"_qs, { row->key }, win::RowSelect::Only)
            .has_value());
    // Stands in for the user. The message box is modal and the command does not return before it
    // is closed, so the answer has to be lined up before the command is triggered.
    platform::forms::ScriptedDialogs dialogs;
    dialogs.AnswerMessageBox(platform::forms::kIdOk);
    m_console.Control<QAction>(u"mnuProperties"_qs)->trigger();
    ASSERT_EQ(dialogs.MessagePrompts().size(), 1);
    // The text is cut into lines so that the checks compare whole lines: a value with something
    // added to it would not pass as the expected one.
    const QStringList lines = dialogs.MessagePrompts().first().split(u'\n');
    for (const char* expected : { "State: Waiting to be sent", "Fax number: 0 999 12",
             "Retries made: 0", "Resolution: Standard" }) {
        SCOPED_TRACE(expected);
        EXPECT_TRUE(lines.contains(QLatin1StringView(expected)))
            << lines.join(u" | ").toStdString();
    }
    // One count and one next try, as the list has them.
    EXPECT_EQ(Cell(*outboxList, *row, "Retries"), u"0") << "as Properties counts them";
    EXPECT_TRUE(lines.contains(u"Next try: "_qs + retryAt)) << lines.join(u" | ").toStdString();
    EXPECT_TRUE(lines.contains(u"First scheduled for: "_qs + firstScheduled))
        << lines.join(u" | ").toStdString();
    // The search respects case on purpose: "First scheduled for" is a line that must be there, and
    // its small s keeps it out of this filter.
    EXPECT_TRUE(lines.filter(u"Scheduled for"_qs, Qt::CaseSensitive).isEmpty())
        << "no schedule that has passed reads as the next try: "
        << lines.join(u" | ").toStdString();
    // An equals sign is the mark of a bag entry copied as it stands. The three prefixes are
    // entries that mean something to the program but nothing to a reader, and they must not come
    // through under their raw names either.
    for (const QString& line : lines) {
        SCOPED_TRACE(line.toStdString());
        EXPECT_FALSE(line.contains(u'=')) << "no raw entry";
        EXPECT_FALSE(
            line.startsWith(u"StatusIDX") || line.startsWith(u"Queue") || line.startsWith(u"Log"));
    }
    EXPECT_TRUE(row->tag.contains(u"\r\nLog=8\r\n"_qs)) << "the bag stays as the fill wrote it";
}

// Properties shows a row's bag as names and values a person reads, the bag itself unchanged.
TEST_F(ConsoleTest, PropertiesOfAManualReceptionAndAReceivedFaxAreReadable)
{
    // PropertiesText works on text alone, so these cases need neither an engine fax nor a window:
    // a bag, the folder and the row's key go in, and the lines of the message come out.
    const QString bag = u"CSID=CS\r\nDuration=75\r\nErrorDesc=\r\nFileName=/f/a.tif\r\nID=7\r\n"
                        u"Pages=2\r\nPort=1\r\nReceiveTime=1/2/2009 9:30 AM\r\nResolution=1\r\n"
                        u"Size=5000000\r\nSpeed=9600\r\nStatus=1\r\nTSID=555\r\n"_qs;
    // Traced by value: 75 seconds become 01:15, and 5000000 bytes divided by 1024 are 4882.8,
    // shown as 4 882 KB with the fraction dropped. Status 1 reads OK because the key begins with
    // TJ. The empty ErrorDesc gives no line at all.
    EXPECT_EQ(ConsoleTexts::PropertiesText(bag, u"INBOX"_qs, u"TJ7"_qs),
        u"Receiving station: CS\nDuration: 01:15\nFile: /f/a.tif\nFax ID: 7\nPages: 2\n"
        u"Modem port: 1\nReceived: 1/2/2009 9:30 AM\nResolution: Fine\nSize: 4 882 KB\n"
        u"Speed: 9600 bit/s\nStatus: OK\nSending station: 555"_qs);

    // An engine bag has two values that run over several lines: Files, where a tab before the line
    // break says that another file follows, and UserData, a block in braces whose entries begin
    // with a dot. A reader that took each line for an entry of its own would lose the second file.
    // Empty comments and codes such as HangupCode, Queue and StatusIDX give no line.
    const QString engine = u"Comments=\r\nDate=01-02-2009\r\nFiles=/r/a.tif\t\r\n/r/b.tif\r\n"
                           u"HangupCode=0\r\nID=4\r\nLog=4\r\nQueue=4\r\nSentDate=01-02-2009\r\n"
                           u"SentTime=09:30\r\nStatusIDX=0\r\nTime=09:30\r\nUserData={\r\n"
                           u".UserFaxNumber=5550101\r\n.SubmissionTime=20090102092900\r\n}"_qs;
    // The engine writes the month first, so 01-02-2009 is the second of January. Its moments are
    // shown without seconds, while the submission time, which holds seconds, uses the general
    // style.
    const QString when = ConsoleTexts::FormatDate(
        QDateTime(QDate(2009, 1, 2), QTime(9, 30)), ConsoleTexts::DateStyle::NoSeconds);
    const QString submitted = ConsoleTexts::FormatDate(
        QDateTime(QDate(2009, 1, 2), QTime(9, 29)), ConsoleTexts::DateStyle::General);
    EXPECT_EQ(ConsoleTexts::PropertiesText(engine, u"INBOX"_qs, u"TV4"_qs),
        u"Received: "_qs + when
            + u"\nFiles: /r/a.tif\n    /r/b.tif\nFax ID: 4\nState: Received\n"
              u"Sender's fax number: 5550101\nSubmitted: "_qs
            + submitted);
    // The same bag read in another folder: the sent date is now named Sent instead of Received,
    // and the schedule, which a received fax leaves out, gets its own line. The folder therefore
    // has to be passed along with the bag.
    EXPECT_TRUE(ConsoleTexts::PropertiesText(engine, u"OUTBOX"_qs, u"TV4"_qs)
                    .startsWith(u"Sent: "_qs + when + u"\nScheduled for: "_qs + when));
}

// Each source gives its status codes a meaning of its own: Properties reads a row's codes by
// the row's own transport, and its durations as the lists show them.
TEST_F(ConsoleTest, PropertiesReadEachRowsStatusByItsOwnTransport)
{
    struct Row {
        const char* what;
        const char* folder;
        const char* key;
        QString bag;
        QStringList shown; // lines that Properties must show
    };
    // The same number means different things by key prefix. Status 1 is OK for TJ, an error for IF
    // and pending for MS, while 0 is an error for TJ and OK for IF. The fax service's status is a
    // set of flags: 10 is 2 and 8 together, hence "In progress,Failed". For engine faxes the retry
    // count is lowered by one only while the fax waits with Log=8.
    const Row rows[] = {
        { "a manual reception that came", "INBOX", "TJ7", u"Duration=75\r\nStatus=1\r\n"_qs,
            { u"Status: OK"_qs, u"Duration: 01:15"_qs } },
        { "a manual reception that failed", "INBOX", "TJ8", u"Status=0\r\n"_qs,
            { u"Status: Error"_qs } },
        { "an engine fax, its status a text", "OUTBOX", "TV4",
            u"Duration=17\r\nLog=3\r\nStatus=Line busy\r\nStatusIDX=11\r\n"_qs,
            { u"Status: Line busy"_qs, u"Duration: 00:17"_qs, u"State: Failed"_qs } },
        // The engine counts the retries it schedules: one waiting for its first retry has made
        // none yet.
        { "an engine fax waiting for its first retry", "OUTBOX", "TV5",
            u"Log=8\r\nRetryCount=1\r\nStatusIDX=11\r\n"_qs, { u"Retries made: 0"_qs } },
        { "an engine fax waiting for its second retry", "OUTBOX", "TV6",
            u"Log=8\r\nRetryCount=2\r\nStatusIDX=11\r\n"_qs, { u"Retries made: 1"_qs } },
        { "an engine fax on the line for its first retry", "OUTBOX", "TV7",
            u"Log=1\r\nRetryCount=1\r\nStatusIDX=0\r\n"_qs, { u"Retries made: 1"_qs } },
        { "an engine fax that failed after two retries", "OUTBOX", "TV8",
            u"Log=3\r\nRetryCount=2\r\nStatusIDX=11\r\n"_qs, { u"Retries made: 2"_qs } },
        { "an engine fax sent at its first call", "SENTITEMS", "TV9",
            u"Log=2\r\nRetryCount=0\r\nStatusIDX=0\r\n"_qs, { u"Retries made: 0"_qs } },
        { "a sent InterFax fax", "SENTITEMS", "IF12",
            u"TransactionID=12\r\nStatus=0\r\nDuration=61\r\n"_qs,
            { u"Status: OK"_qs, u"Duration: 01:01"_qs } },
        { "an InterFax fax still to go", "OUTBOX", "IF13", u"Status=-1\r\n"_qs,
            { u"Status: Pending"_qs } },
        { "an InterFax fax that failed", "OUTBOX", "IF14", u"Status=1\r\n"_qs,
            { u"Status: Error"_qs } },
        { "a received InterFax fax", "INBOX", "IF15", u"MessageStatus=0\r\n"_qs,
            { u"Message status: OK"_qs } },
        { "a waiting fax service job", "OUTBOX", "MS20", u"ExtendedStatusCode=0\r\nStatus=1\r\n"_qs,
            { u"Status: Pending"_qs } },
        { "a fax service job that failed on a busy line", "OUTBOX", "MS21",
            u"ExtendedStatusCode=8\r\nStatus=10\r\n"_qs,
            { u"Status: In progress,Failed"_qs, u"Extended status code: Busy"_qs } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QStringList lines = ConsoleTexts::PropertiesText(
            row.bag, QLatin1StringView(row.folder), QLatin1StringView(row.key))
                                      .split(u'\n');
        // Just the lines named in the table are required, and as whole lines; other lines of the
        // message are not judged here.
        for (const QString& line : row.shown)
            EXPECT_TRUE(lines.contains(line)) << lines.join(u'|').toStdString();
    }
}

// The outbox's scheduled moments show the engine's local date and time, on ordinary days with
// many rows of one date and on the days the clock changes, as each moment converted on its own
// shows them. (A fax scheduled in the hour that does not exist is sent at once by the engine.)
TEST_F(ConsoleTest, ScheduledMomentsShowTheirLocalTimeAlsoOnTheDaysTheClockChanges)
{
    const QByteArray zone = qgetenv("TZ");
    // The zone is set before the test's control is made and before the console reads a schedule,
    // and a process started from here inherits it. This zone puts its clock forward in March and
    // back in October.
    qputenv("TZ", "Europe/Berlin");
    // Runs on every way out of the test, a failed assertion included. A variable that was not set
    // has to be removed again and not set to an empty text, and the null byte array tells these
    // two apart.
    const auto restore = qScopeGuard([&] {
        if (zone.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", zone);
    });
    // On the two days of the clock change, midnight plus elapsed time gives a wrong hour: 3 h 30
    // min after midnight the March clock shows 04:30, and twelve hours after midnight the October
    // clock shows 11:00. The four moments of the June day check the ordinary case, with both ends
    // of the day and a time written without leading zeros.
    const struct {
        const char* date;
        const char* time;
    } moments[] = {
        { "06-01-2027", "09:15" },
        { "06-01-2027", "23:59" },
        { "06-01-2027", "00:00" },
        { "06-01-2027", "7:5" },
        { "03-28-2027", "01:30" },
        { "03-28-2027", "03:30" }, // the clock went from 2:00 to 3:00
        { "03-28-2027", "10:00" },
        { "10-31-2027", "02:30" }, // comes twice
        { "10-31-2027", "12:00" },
    };
    // Keyed by the row's key, so the rows can be compared in whatever order the list shows them.
    std::map<QString, QString> expected;
    telvox::TelvoxControl& c = Engine();
    // Submit is not used because it knows only one schedule. Date and time are put for each fax,
    // which overwrites what the fax before left on the control.
    for (const auto& m : moments) {
        ASSERT_TRUE(c.Put(2, QString::fromLatin1(m.date)).has_value());
        ASSERT_TRUE(c.Put(11, QString::fromLatin1(m.time)).has_value());
        ASSERT_TRUE(c.Put(3, RootPath(u"doc.tif"_qs)).has_value());
        ASSERT_TRUE(c.Put(5, u"5550102"_qs).has_value());
        const auto id = c.Call(42);
        ASSERT_TRUE(id.has_value());
        // Each expected text comes from converting its one moment by itself. The list has all nine
        // to convert in one fill, so a shortcut there that reuses a date's offset shows up as a
        // difference.
        expected[QStringLiteral("TV%1").arg(id->ToInt32().value())] = ConsoleTexts::FormatDate(
            mTelvox::TelvoxStr2Date(QString::fromLatin1(m.date), QString::fromLatin1(m.time)),
            ConsoleTexts::DateStyle::NoSeconds);
    }
    ASSERT_TRUE(WaitListed(telvox::kLogPending, std::size(moments)));
    // The column is hidden in the outbox until the user shows it.
    mAppSettings::SaveSetting(
        u"QvilOffice"_qs, u"Watchpost"_qs, u"OUTBOX.OriginalScheduledTime.Visible"_qs, u"1"_qs);

    m_console.ShowConsole();
    auto* outboxList = m_console.Control<ReportListView>(u"lvItems(2)"_qs);
    const auto outbox = Rows(u"OUTBOX"_qs);
    // One row for each of the nine moments. Together with the look-up by key below, this rules out
    // that a fax is missing while another is listed in its place.
    ASSERT_EQ(outbox.size(), std::size(moments));
    for (const auto& row : outbox) {
        SCOPED_TRACE(row.key.toStdString());
        ASSERT_TRUE(expected.contains(row.key));
        EXPECT_EQ(Cell(*outboxList, row, "OriginalScheduledTime"), expected[row.key]);
    }
}

// A clicked balloon's fax: its folder is chosen and its row alone selected.
TEST_F(ConsoleTest, TheLastFaxNoticeSelectsItsFolderAndRow)
{
    const int sent = Submit(u"5550102"_qs, u"Report"_qs);
    ASSERT_TRUE(WaitListed(telvox::kLogSent, 1));
    ASSERT_TRUE(WaitListed(telvox::kLogReceived, 1));
    const int received = Listed(telvox::kLogReceived).front();
    CManualReceivedFaxes store;
    const auto manual = store.Add(
        QDateTime::currentDateTime(), 10, u"T"_qs, 1, true, {}, {}, u"C"_qs, 1, 1, 9600);
    ASSERT_TRUE(manual.has_value());
    m_console.ShowConsole();
    // What a balloon knows of its fax, followed by where the console has to end up: the folder,
    // the list control and the one selected key.
    struct Notice {
        int kind;
        QString id;
        bool manual;
        const char* folder;
        const char* list;
        QString key;
    };
    // Kind 1 leads to the received faxes and kind 3 to the sent ones. The manual flag changes the
    // prefix looked for from TV to TJ, but only with kind 1: in the last case it is set for a sent
    // fax and the engine's row is still the right one. The folders alternate, so no case passes on
    // the folder its predecessor left on view.
    const Notice notices[] = {
        { 1, QString::number(received), false, "INBOX", "lvItems(0)",
            QStringLiteral("TV%1").arg(received) },
        { 3, QString::number(sent), false, "SENTITEMS", "lvItems(1)",
            QStringLiteral("TV%1").arg(sent) },
        { 1, manual->ID(), true, "INBOX", "lvItems(0)", u"TJ"_qs + manual->ID() },
        // Manual reception is for received faxes only.
        { 3, QString::number(sent), true, "SENTITEMS", "lvItems(1)",
            QStringLiteral("TV%1").arg(sent) },
    };
    for (const Notice& n : notices) {
        SCOPED_TRACE(n.key.toStdString());
        m_console.ShowLastFaxes(n.kind, n.id, n.manual);
        EXPECT_EQ(win::GetSelectedTreeNode(m_console.HWnd(), u"treFolders"_qs),
            QLatin1StringView(n.folder));
        auto* list = m_console.Control<ReportListView>(QLatin1StringView(n.list));
        // The comparison is with the whole selection, so the row chosen by the notice before must
        // have been given up if it stood in the same list.
        EXPECT_EQ(list->SelectedKeys(), QStringList { n.key });
        EXPECT_TRUE(Enabled("mnuProperties"));
    }
}

// A fax shown in the folder on view is selected in the rows as they are: the folder is not
// filled again, and SelectItem keeps the rows selected before.
TEST_F(ConsoleTest, TheShownFolderIsNotFilledAgainToSelectAFax)
{
    const int first = Submit(u"5550102"_qs, u"First"_qs, true);
    const int second = Submit(u"5550102"_qs, u"Second"_qs, true);
    ASSERT_TRUE(WaitListed(telvox::kLogPending, 2));
    m_console.ShowConsole();
    ASSERT_EQ(Rows(u"OUTBOX"_qs).size(), 2u);
    auto* list = m_console.Control<ReportListView>(u"lvItems(2)"_qs);
    ASSERT_TRUE(win::SelectListRows(m_console.HWnd(), u"lvItems(2)"_qs,
        { QStringLiteral("TV%1").arg(first) }, win::RowSelect::Only)
                    .has_value());
    // Queued after the fill: only a refill would list it.
    const int later = Submit(u"5550102"_qs, u"Later"_qs, true);
    // The engine now lists three faxes while the console still shows two. The missing third row is
    // the test's evidence: it would appear if the folder were filled again.
    ASSERT_TRUE(WaitListed(telvox::kLogPending, 3));

    m_console.SelectItem(u"OUTBOX"_qs, QStringLiteral("TV%1").arg(second));
    // Both lists are sorted before they are compared, since only the set of selected rows matters
    // and not the order in which the control reports them.
    QStringList both { QStringLiteral("TV%1").arg(first), QStringLiteral("TV%1").arg(second) };
    QStringList selected = list->SelectedKeys();
    selected.sort();
    both.sort();
    EXPECT_EQ(selected, both);
    EXPECT_EQ(list->FindRow(QStringLiteral("TV%1").arg(later)), -1) << "not filled again";

    // Unlike SelectItem, which adds its row to those selected, the notice leaves its own row alone
    // selected. Kind 4 is the outbox.
    m_console.ShowLastFaxes(4, QString::number(second), false);
    EXPECT_EQ(list->SelectedKeys(), QStringList { QStringLiteral("TV%1").arg(second) });
    EXPECT_EQ(list->FindRow(QStringLiteral("TV%1").arg(later)), -1) << "not filled again";

    // A folder not on view is shown and filled as a click does it.
    ASSERT_TRUE(win::SelectTreeNode(m_console.HWnd(), u"treFolders"_qs, u"INBOX"_qs));
    // Leaving for INBOX and coming back is what brings the third fax in: SelectItem has to change
    // the folder, and with that the rows are read anew.
    m_console.SelectItem(u"OUTBOX"_qs, QStringLiteral("TV%1").arg(later));
    EXPECT_EQ(win::GetSelectedTreeNode(m_console.HWnd(), u"treFolders"_qs), u"OUTBOX"_qs);
    // The row selected before the folder was left is still selected after the new fill, and
    // SelectItem has added its own to it.
    QStringList shown { QStringLiteral("TV%1").arg(second), QStringLiteral("TV%1").arg(later) };
    selected = list->SelectedKeys();
    selected.sort();
    shown.sort();
    EXPECT_EQ(selected, shown);
}

// A double click opens the row it is made on, also when Shift holds several rows selected and
// the View command is off for them; a double click on one row alone opens it too.
TEST_F(ConsoleTest, ADoubleClickOpensTheClickedRowAlsoAmongSeveral)
{
    std::vector<int> ids;
    for (const char* subject : { "One", "Two", "Three" })
        ids.push_back(Submit(u"5550102"_qs, QLatin1StringView(subject), true));
    ASSERT_TRUE(WaitListed(telvox::kLogPending, 3));
    QStringList opened;
    // Takes the place of the desktop: what would be opened is written down as verb and path, and
    // no viewer is started. The answer true tells the caller that the opening worked.
    platform::shell::SetDesktopOpener([&](const QString& verb, const QString& path) {
        opened << verb + u' ' + path;
        return true;
    });
    // The opener refers to the local list above, so it must not outlive this test. The guard is
    // declared after the list and therefore runs before the list is destroyed.
    const auto restore = qScopeGuard([] { platform::shell::SetDesktopOpener({}); });
    m_console.ShowConsole();
    ASSERT_EQ(Rows(u"OUTBOX"_qs).size(), 3u);
    auto* list = m_console.Control<ReportListView>(u"lvItems(2)"_qs);
    // A row's centre in the list control's pixels.
    const auto at = [list](int id) {
        // The position is worked out when it is needed. visualRect answers in the coordinates of
        // the viewport, whereas the mouse message is addressed to the list control as a whole, so
        // the point is mapped from one to the other.
        const int row = list->FindRow(QStringLiteral("TV%1").arg(id));
        const QRect cell = list->visualRect(list->model()->index(row, 1));
        return list->viewport()->mapTo(list, cell.center());
    };
    const auto doubleClick = [&](int id, std::int64_t keys) {
        // The four messages Windows sends for a double click, in their order. The first press
        // already changes the selection, with Shift extending it, and the third message is the
        // double click itself.
        for (const std::uint32_t message :
            { win::kWmLButtonDown, win::kWmLButtonUp, win::kWmLButtonDblClk, win::kWmLButtonUp })
            ASSERT_TRUE(
                win::SendMouseMessage(m_console.HWnd(), u"lvItems(2)"_qs, message, at(id), keys)
                    .has_value());
        // The row may be opened after the messages have been answered, so events are served until
        // a path has been recorded or the bound has passed. Whether one came is judged by the
        // caller.
        for (const QDeadlineTimer deadline(kConsoleTimeoutMs);
             opened.isEmpty() && !deadline.hasExpired();)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    };
    // In the second case the first row is selected alone and serves as the anchor; the press with
    // Shift on the third then selects everything between, which makes three. View is off for three
    // rows, yet the double click must open the third fax.
    const struct {
        const char* name;
        int first; // the row selected alone before
        int clicked;
        std::int64_t keys;
        int selected; // rows selected at the double click
    } cases[] = {
        { "one row", 0, 0, 0, 1 },
        { "Shift over three rows", 0, 2, win::kMkShift, 3 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        opened.clear();
        ASSERT_TRUE(win::SelectListRows(m_console.HWnd(), u"lvItems(2)"_qs,
            { QStringLiteral("TV%1").arg(ids[c.first]) }, win::RowSelect::Only)
                        .has_value());
        ASSERT_NO_FATAL_FAILURE(doubleClick(ids[c.clicked], c.keys));
        EXPECT_EQ(list->SelectedKeys().size(), c.selected);
        EXPECT_EQ(Enabled("mnuView"), c.selected == 1);
        // Exactly one file: not one for each selected row, and not another one for the single
        // click inside the double click.
        ASSERT_EQ(opened.size(), 1);
        EXPECT_TRUE(opened.first().startsWith(u"open "_qs));
        // The copy handed to the desktop is named after the engine's id, so its name shows which
        // of the rows was opened.
        EXPECT_TRUE(opened.first().endsWith(QStringLiteral("/%1.tif").arg(ids[c.clicked])))
            << opened.first().toStdString();
    }
}

// Runs the delete on all three kinds of row an engine root can show: waiting faxes, a manual
// reception, and faxes received and sent by the engine. Each time it checks what must go and what
// must stay. A document goes from disk when the user asked for it, it lies in the engine's
// folders, and no other fax names it.
TEST_F(ConsoleTest, DeleteRemovesTheChosenFaxesAndOnlyFilesNoOtherFaxNames)
{
    // Documents in this folder are the engine's own and may go with their fax. The copy outside
    // it, directly under the root, is one that a delete has to leave alone.
    const QString outbox = mTelvox::GetOutboxFolder();
    const QString shared = outbox + u"/shared.tif"_qs;
    const QString own = outbox + u"/own.tif"_qs;
    const QString elsewhere = RootPath(u"elsewhere.tif"_qs);
    ASSERT_TRUE(QFile::copy(RootPath(u"doc.tif"_qs), shared));
    ASSERT_TRUE(QFile::copy(RootPath(u"doc.tif"_qs), own));
    ASSERT_TRUE(QFile::copy(RootPath(u"doc.tif"_qs), elsewhere));
    // A fax sent now, and received by the other modem (before the faxes scheduled for later:
    // the control keeps their time for the faxes after them).
    const int sent = Submit(u"5550102"_qs, u"E"_qs);
    ASSERT_TRUE(WaitListed(telvox::kLogReceived, 1));
    ASSERT_TRUE(WaitListed(telvox::kLogSent, 1));
    const int received = Listed(telvox::kLogReceived).front();
    // Two members of a broadcast share a document; a third fax has its own and one elsewhere.
    const int memberA = Submit(u"5550102"_qs, u"A"_qs, true, shared);
    const int memberB = Submit(u"5550102"_qs, u"B"_qs, true, shared);
    // This fax names two files in one text, joined by a plus sign. One of them may be deleted and
    // the other not, so the decision has to be made for each file and not for the fax.
    const int single = Submit(u"5550102"_qs, u"C"_qs, true, own + u'+' + elsewhere);
    const int kept = Submit(u"5550102"_qs, u"D"_qs, true);
    CManualReceivedFaxes store;
    const QString manualFile = RootPath(u"manual.tif"_qs);
    ASSERT_TRUE(QFile::copy(RootPath(u"doc.tif"_qs), manualFile));
    const auto manual = store.Add(
        QDateTime::currentDateTime(), 10, u"T"_qs, 1, true, {}, manualFile, u"C"_qs, 1, 1, 9600);
    ASSERT_TRUE(manual.has_value());

    int asked = 0;
    mForms::ConsoleHooks hooks;
    // Answers the console's question in place of its dialog. The two flags are the user's choices,
    // the delete itself and the removal of the files from disk, and count is the number of rows
    // the question speaks of.
    hooks.askDeleteItems = [&asked](int count, bool& confirm, bool& fromDisk) {
        asked = count;
        confirm = true;
        fromDisk = true;
    };
    mForms::SetConsoleHooks(hooks);
    m_console.ShowConsole();
    ASSERT_EQ(Rows(u"OUTBOX"_qs).size(), 4u);
    ASSERT_TRUE(win::SelectListRows(m_console.HWnd(), u"lvItems(2)"_qs,
        { QStringLiteral("TV%1").arg(memberA), QStringLiteral("TV%1").arg(single) },
        win::RowSelect::Only)
                    .has_value());
    m_console.mnuDeleteFax_Click();
    // One question for the whole command, naming both chosen rows.
    EXPECT_EQ(asked, 2);
    std::vector<int> left = Listed(telvox::kLogPending);
    EXPECT_EQ(std::count(left.begin(), left.end(), single), 0);
    EXPECT_EQ(std::count(left.begin(), left.end(), kept), 1) << "only the chosen faxes go";
    EXPECT_EQ(std::count(left.begin(), left.end(), memberB), 1);
    // The first member of the broadcast is gone by now, but the second is still pending with the
    // same path, and its transmission next year needs the document.
    EXPECT_TRUE(QFileInfo::exists(shared)) << "the broadcast's other member still names it";
    EXPECT_FALSE(QFileInfo::exists(own));
    EXPECT_TRUE(QFileInfo::exists(elsewhere)) << "never a file outside the engine's folders";
    auto* list = m_console.Control<ReportListView>(u"lvItems(2)"_qs);
    EXPECT_EQ(list->FindRow(QStringLiteral("TV%1").arg(single)), -1);
    EXPECT_TRUE(list->SelectedKeys().isEmpty()) << "no other row becomes selected";
    EXPECT_FALSE(Enabled("mnuProperties"));
    EXPECT_FALSE(Enabled("mnuDeleteFax"));

    // A manual reception: its record and file go, and the copy the import put in the user's
    // folder of received faxes; an id gone already still drops its row.
    const QString inbox = mConfig::GetFaxInboxPath();
    const QString manualCopy = inbox + u"/jr"_qs + manual->ID() + u".tif"_qs;
    // The name differs from the one above by one more digit: for id 1 the two files are jr1.tif
    // and jr10.tif. A delete that searched for names beginning with jr1 would take both.
    const QString otherCopy = inbox + u"/jr"_qs + manual->ID() + u"0.tif"_qs;
    qvil::test::WriteFile(manualCopy, "copy");
    qvil::test::WriteFile(otherCopy, "another fax's copy");
    ASSERT_EQ(Rows(u"INBOX"_qs).size(), 2u);
    ASSERT_TRUE(win::SelectListRows(
        m_console.HWnd(), u"lvItems(0)"_qs, { u"TJ"_qs + manual->ID() }, win::RowSelect::Only)
                    .has_value());
    m_console.mnuDeleteFax_Click();
    // A fresh object that reads the records from where they are saved. The one above still holds
    // what it had when the record was added and could not show the delete.
    CManualReceivedFaxes after;
    after.Load();
    EXPECT_EQ(after.Count(), 0);
    EXPECT_FALSE(QFileInfo::exists(manualFile));
    EXPECT_FALSE(QFileInfo::exists(manualCopy)) << "the copy in the user's folder goes too";
    EXPECT_TRUE(QFileInfo::exists(otherCopy)) << "another fax's copy stays";
    EXPECT_EQ(Rows(u"INBOX"_qs).size(), 1u);

    // A fax the engine received and one it sent: the engine's file and the user's copy go.
    const auto receivedFile = [&]() -> QString {
        // The path has to be asked for while the fax exists, because after the delete the engine
        // has no object left to name it. An error anywhere gives an empty path, which the
        // assertion below then reports.
        const auto fax = Engine().Get(48, { Variant(std::int32_t(received)) });
        const platform::com::DispatchPtr object = fax ? fax->ToObject() : nullptr;
        const auto files = object ? object->Get(7) : std::unexpected(platform::com::ComError {});
        return files ? files->ToText().value_or(QString()) : QString();
    }();
    ASSERT_TRUE(QFileInfo::exists(receivedFile)) << receivedFile.toStdString();
    // Copies of engine faxes are named by the bare id, without the jr that manual receptions have.
    // The ids of the received and the sent fax differ, and so do the folders.
    const QString receivedCopy = inbox + QStringLiteral("/%1.tif").arg(received);
    const QString sentCopy = mConfig::GetFaxSentPath() + QStringLiteral("/%1.tif").arg(sent);
    qvil::test::WriteFile(receivedCopy, "copy");
    qvil::test::WriteFile(sentCopy, "copy");
    for (const auto& [folder, list, key] :
        { std::tuple { u"INBOX"_qs, u"lvItems(0)"_qs, QStringLiteral("TV%1").arg(received) },
            std::tuple { u"SENTITEMS"_qs, u"lvItems(1)"_qs, QStringLiteral("TV%1").arg(sent) } }) {
        SCOPED_TRACE(folder.toStdString());
        ASSERT_FALSE(Rows(folder).empty());
        ASSERT_TRUE(
            win::SelectListRows(m_console.HWnd(), list, { key }, win::RowSelect::Only).has_value());
        m_console.mnuDeleteFax_Click();
    }
    EXPECT_FALSE(QFileInfo::exists(receivedFile)) << "the engine's file";
    EXPECT_FALSE(QFileInfo::exists(receivedCopy)) << "the copy of the received fax";
    EXPECT_FALSE(QFileInfo::exists(sentCopy)) << "the copy of the sent fax";
    EXPECT_TRUE(QFileInfo::exists(otherCopy));
    // The manual reception and the engine's fax were the two rows of this folder, and both have
    // been deleted.
    EXPECT_TRUE(Rows(u"INBOX"_qs).empty());
}

// The console over the fax service as the phone transport: its archives' and queue's items.
// View and Save As hand on each source's whole fax: the engine's cover page (its merge fields
// drawn) before every document's pages, a manual reception byte for byte; a fax without pages
// says so and writes nothing; a save whose source fails leaves the file it would replace.
TEST_F(ConsoleTest, ViewAndSaveAsHandOnTheWholeFaxOrNothing)
{
    // The pages are built so that none can be taken for another. The two in two.tif are lower than
    // the one in doc.tif, and the third is the second with one more mark, so a fax put together in
    // the wrong order or with a page twice shows up in the comparisons at the end.
    QString error;
    telvox::FaxPage second;
    second.width = 1728;
    second.height = 120;
    second.bits = QByteArray(second.BytesPerRow() * second.height, '\0');
    second.bits[second.BytesPerRow() * 60 + 10] = char(0x0f);
    telvox::FaxPage third = second;
    third.bits[second.BytesPerRow() * 90 + 20] = char(0xf0);
    ASSERT_TRUE(telvox::WriteFaxPages(RootPath(u"two.tif"_qs), { second, third }, &error))
        << error.toStdString();
    const QString cover = RootPath(u"Standard.pg"_qs);
    ASSERT_TRUE(QFile::copy(platform::InstallDir() + u"/CoverPages/Standard.pg"_qs, cover));
    const QString lost = RootPath(u"lost.tif"_qs);
    ASSERT_TRUE(QFile::copy(RootPath(u"doc.tif"_qs), lost));
    Engine();
    // The cover page is a setting of the control and goes with the faxes submitted after it, so it
    // is put before this fax and taken back before the next.
    ASSERT_TRUE(Engine().Put(21, cover).has_value());
    const int covered = Submit(u"5550102"_qs, u"Quarterly figures"_qs, true,
        RootPath(u"doc.tif"_qs) + u'+' + RootPath(u"two.tif"_qs));
    ASSERT_TRUE(Engine().Put(21, QString()).has_value());
    const int gone = Submit(u"5550103"_qs, u"Gone"_qs, true, lost);
    ASSERT_TRUE(WaitListed(telvox::kLogPending, 2));
    // The document has to exist while the fax is submitted and disappears only after the engine
    // has listed it. That leaves a pending fax whose single file cannot be found.
    ASSERT_TRUE(QFile::remove(lost));
    CManualReceivedFaxes store;
    const QString received = RootPath(u"manual.tif"_qs);
    ASSERT_TRUE(QFile::copy(RootPath(u"two.tif"_qs), received));
    const auto manual = store.Add(
        QDateTime::currentDateTime(), 10, u"T"_qs, 2, true, {}, received, u"C"_qs, 1, 1, 9600);
    ASSERT_TRUE(manual.has_value());
    // A file that is there but cannot be read (permissions do not stop every user): the copy
    // fails on its first read.
    const QString unreadable = u"/proc/self/mem"_qs;
    const auto locked = store.Add(
        QDateTime::currentDateTime(), 10, u"T"_qs, 1, true, {}, unreadable, u"C"_qs, 1, 1, 9600);
    ASSERT_TRUE(locked.has_value());

    QStringList opened;
    platform::shell::SetDesktopOpener([&](const QString& verb, const QString& path) {
        opened << verb + u' ' + path;
        return true;
    });
    m_console.ShowConsole();
    const QString failed = Lang().Item(u"LID_OPERATION_FAILED"_qs);
    const QString noFiles = Lang().Item(u"LID_TELVOX_NO_FILES_EXISTS"_qs);
    const QString target = RootPath(u"saved/fax.tif"_qs);
    ASSERT_TRUE(QDir().mkpath(RootPath(u"saved"_qs)));
    // A case either hands the fax on, with an empty message, or fails with the message given.
    // Where expected is empty in a successful case, the result is compared page by page at the end
    // of the loop, because the engine's fax is put together from several files and has no single
    // original.
    const struct {
        const char* folder;
        QString key;
        bool view;
        QString message; // "" when the fax is handed on
        QString expected; // the file the copy equals; "" for the engine's cover case
    } cases[] = {
        { "OUTBOX", QStringLiteral("TV%1").arg(covered), false, {}, {} },
        { "OUTBOX", QStringLiteral("TV%1").arg(covered), true, {}, {} },
        { "INBOX", u"TJ"_qs + manual->ID(), true, {}, received },
        { "INBOX", u"TJ"_qs + manual->ID(), false, {}, received },
        { "OUTBOX", QStringLiteral("TV%1").arg(gone), false, noFiles, {} },
        { "INBOX", u"TJ"_qs + locked->ID(), false, failed, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString(c.key + (c.view ? u" view"_qs : u" save"_qs)).toStdString());
        // Written anew before each case. A failed save must leave exactly this text, and a file
        // left by the case before cannot pass for the result of this one.
        qvil::test::WriteFile(target, "kept");
        opened.clear();
        ASSERT_TRUE(
            win::SelectTreeNode(m_console.HWnd(), u"treFolders"_qs, QLatin1StringView(c.folder))
                .has_value());
        const QString list
            = c.folder == QLatin1StringView("INBOX") ? u"lvItems(0)"_qs : u"lvItems(2)"_qs;
        ASSERT_TRUE(win::SelectListRows(m_console.HWnd(), list, { c.key }, win::RowSelect::Only)
                        .has_value());
        platform::forms::ScriptedDialogs dialogs;
        // The picker for a file name belongs to Save As alone, and the message box to the cases
        // that fail; View is expected to show neither when it works.
        if (!c.view)
            dialogs.AnswerSaveFile(target);
        if (!c.message.isEmpty())
            dialogs.AnswerMessageBox(platform::forms::kIdOk);
        m_console.Control<QAction>(c.view ? u"mnuView"_qs : u"mnuSaveAs"_qs)->trigger();
        EXPECT_EQ(dialogs.Unanswered(), 0);
        EXPECT_EQ(dialogs.MessagePrompts(),
            c.message.isEmpty() ? QStringList() : QStringList { c.message });
        QString copy = target;
        if (c.view) {
            ASSERT_EQ(opened.size(), 1);
            // The recorded text is the verb, a blank and the path, so cutting off the five
            // characters of "open " leaves the path of the temporary copy.
            copy = opened.first().mid(5);
            EXPECT_TRUE(opened.first().startsWith(u"open "_qs));
            // The copy and its directory are both entered with the console's temporary files,
            // which is how a later clean-up knows of them.
            EXPECT_TRUE(m_console.TempFiles()->Files().contains(copy));
            EXPECT_TRUE(m_console.TempFiles()->Directories().contains(QFileInfo(copy).path()));
        } else if (!c.message.isEmpty()) {
            EXPECT_EQ(qvil::test::ReadFile(target), QByteArray("kept"))
                << "a failed save leaves the file it would replace";
            continue;
        }
        // A manual reception is one file and has to arrive byte for byte, so reading its pages
        // would prove less than this comparison.
        if (!c.expected.isEmpty()) {
            EXPECT_EQ(qvil::test::ReadFile(copy), qvil::test::ReadFile(c.expected));
            continue;
        }
        const auto pages = telvox::ReadFaxPages(copy);
        ASSERT_TRUE(pages.has_value()) << pages.error().toStdString();
        // One page of cover, one of doc.tif and two of two.tif make four, in the order in which
        // the fax names its files.
        ASSERT_EQ(pages->size(), 4u) << "the cover page, then one and two pages";
        // The cover is drawn here once more with empty fields. The fax's first page must have the
        // same height but other bits: the same form, with something written into it.
        const auto blank = telvox::RenderCoverPage(
            cover, telvox::CoverPageFields {}, telvox::FaxResolution::Fine);
        ASSERT_TRUE(blank.has_value()) << blank.error().toStdString();
        EXPECT_EQ((*pages)[0].height, blank->height);
        EXPECT_NE((*pages)[0].bits, blank->bits) << "the merge fields are drawn";
        const auto doc = telvox::ReadFaxPages(RootPath(u"doc.tif"_qs));
        ASSERT_TRUE(doc.has_value());
        EXPECT_EQ((*pages)[1].bits, doc->front().bits);
        EXPECT_EQ((*pages)[2].bits, second.bits);
        EXPECT_EQ((*pages)[3].bits, third.bits);
    }
    // The rest of the test only saves, and the opener refers to the local list, so it is taken
    // away here.
    platform::shell::SetDesktopOpener({});
    EXPECT_TRUE(QFile::exists(RootPath(u"doc.tif"_qs))) << "the engine's own files stay";
    EXPECT_TRUE(QFile::exists(received));

    // The save picker opens in the user's documents folder with the name the received image
    // has (its sender and moment), and the file written is named as the TIFF it is: a name
    // typed without an extension, or with another one, gets the type's.
    ASSERT_TRUE(win::SelectTreeNode(m_console.HWnd(), u"treFolders"_qs, u"INBOX"_qs).has_value());
    ASSERT_TRUE(win::SelectListRows(
        m_console.HWnd(), u"lvItems(0)"_qs, { u"TJ"_qs + manual->ID() }, win::RowSelect::Only)
                    .has_value());
    const QString named = mMailFuncs::ReceivedFaxFileName(u"T"_qs, u"T"_qs, manual->ReceiveTime());
    ASSERT_TRUE(named.startsWith(u"Fax from T "_qs)) << named.toStdString();
    // Three cases of the extension rule: none typed, a foreign one, which stays as part of the
    // name, and one that already means TIFF. The last shows that case does not matter and that the
    // spelling typed is kept.
    const struct {
        const char* typed;
        const char* written;
    } typedNames[] = { { "typed", "typed.tif" }, { "scan.pdf", "scan.pdf.tif" },
        { "upper.TIFF", "upper.TIFF" } };
    for (const auto& t : typedNames) {
        SCOPED_TRACE(t.typed);
        platform::forms::ScriptedDialogs dialogs;
        dialogs.AnswerSaveFile(RootPath(u"saved/"_qs + QLatin1StringView(t.typed)));
        m_console.Control<QAction>(u"mnuSaveAs"_qs)->trigger();
        ASSERT_EQ(dialogs.AllShown().size(), 1);
        // What the picker was given when it opened, before the scripted answer replaced it: the
        // documents folder and the suggested name.
        EXPECT_EQ(dialogs.AllShown().first().initial,
            platform::SpecialFolderPath(platform::SpecialFolder::Personal) + u'/' + named);
        EXPECT_EQ(qvil::test::ReadFile(RootPath(u"saved/"_qs + QLatin1StringView(t.written))),
            qvil::test::ReadFile(received));
        // Where the name was completed, the name as typed must not exist as well, or the save
        // would have written two files or left an empty one behind.
        if (QLatin1StringView(t.typed) != QLatin1StringView(t.written)) {
            EXPECT_FALSE(QFile::exists(RootPath(u"saved/"_qs + QLatin1StringView(t.typed))));
        }
    }
}

// Re-Send of an engine fax from SENTITEMS queues a new fax to the same number with copies of
// the same pages, shows OUTBOX with the new row selected, and the copy arrives again.
TEST_F(ConsoleTest, ResendOfASentEngineFaxArrivesAgainWithTheSamePages)
{
    // The document lies in the engine's outbox folder under a name of its own, so the name of the
    // copy made for the second sending can be foretold further down.
    const QString document = mTelvox::GetOutboxFolder() + u"/report.tif"_qs;
    ASSERT_TRUE(QFile::copy(RootPath(u"doc.tif"_qs), document));
    const int sent = Submit(u"5550102"_qs, u"Report"_qs, false, document);
    ASSERT_TRUE(WaitListed(telvox::kLogSent, 1));
    // Taken before the command, so the last check can ask for one reception more, whatever the
    // list holds already.
    const std::size_t receivedBefore = Listed(telvox::kLogReceived).size();
    m_console.ShowConsole();
    ASSERT_TRUE(
        win::SelectTreeNode(m_console.HWnd(), u"treFolders"_qs, u"SENTITEMS"_qs).has_value());
    ASSERT_TRUE(win::SelectListRows(m_console.HWnd(), u"lvItems(1)"_qs,
        { QStringLiteral("TV%1").arg(sent) }, win::RowSelect::Only)
                    .has_value());
    ASSERT_TRUE(Enabled("mnuResendRestartFax"));
    m_console.Control<QAction>(u"mnuResendRestartFax"_qs)->trigger();

    EXPECT_EQ(win::GetSelectedTreeNode(m_console.HWnd(), u"treFolders"_qs), u"OUTBOX"_qs);
    ASSERT_TRUE(WaitListed(telvox::kLogSent, 2));
    int again = 0;
    // The sent list holds the first fax and the new one, so the id that differs from the first is
    // the new one. Should there be none, again stays 0 and the next assertion fails.
    for (const int id : Listed(telvox::kLogSent))
        again = id != sent ? id : again;
    ASSERT_NE(again, 0);
    // The new row is selected when the engine still lists it there (a fast line may have sent
    // it before the refill).
    auto* outbox = m_console.Control<ReportListView>(u"lvItems(2)"_qs);
    const QStringList selected = outbox->SelectedKeys();
    EXPECT_TRUE(selected.isEmpty() || selected == QStringList { QStringLiteral("TV%1").arg(again) })
        << selected.join(u' ').toStdString();
    // The copy stands beside the original with a number in brackets before its extension. The new
    // fax has to name this copy and not the original, so that deleting one fax later does not take
    // the document from the other.
    const QString copy = mTelvox::GetOutboxFolder() + u"/report[1].tif"_qs;
    EXPECT_EQ(qvil::test::ReadFile(copy), qvil::test::ReadFile(document));
    const auto fax = Engine().Get(48, { Variant(std::int32_t { again }) });
    ASSERT_TRUE(fax.has_value());
    const auto object = fax->ToObject();
    // Read from the fax object, whose members are numbered apart from the control's: 11 is the
    // number here and 20 the subject, while Submit puts these under 5 and 10. Member 7 holds the
    // files.
    EXPECT_EQ(object->Get(11).value().ToText().value(), u"5550102");
    EXPECT_EQ(object->Get(7).value().ToText().value(), copy);
    EXPECT_EQ(object->Get(20).value().ToText().value(), u"Report");
    // The modem line loops back: the fax sent again arrives with the document's page.
    ASSERT_TRUE(WaitListed(telvox::kLogReceived, receivedBefore + 1));
}

// The engine stops answering (its process is stopped) after the folders were filled: a Delete
// and a Re-Send say why they could not be done, in the words the status bar uses, and neither
// leaves nor sends anything.
TEST_F(ConsoleTest, DeleteAndResendWhileTheEngineDoesNotAnswerSayWhy)
{
    const int sent = Submit(u"5550102"_qs, u"Report"_qs);
    ASSERT_TRUE(WaitListed(telvox::kLogSent, 1));
    const int pending = Submit(u"5550102"_qs, u"Later"_qs, true);
    mForms::ConsoleHooks hooks;
    hooks.askDeleteItems = [](int, bool& confirm, bool& fromDisk) {
        confirm = true;
        fromDisk = false;
    };
    mForms::SetConsoleHooks(hooks);
    m_console.ShowConsole();
    telvox::EngineClient client;
    // The engine is running already, since it has sent a fax. Starting a server is ruled out here
    // so that the process found is the one the console talks to.
    ASSERT_TRUE(client.Connect(telvox::EngineClient::StartServer::No, kConsoleTimeoutMs));
    // The ping is used for its answer, which carries the id of the engine's process; this is the
    // process to be stopped and the number that appears in the expected messages.
    const auto ping = client.Request({ { u"op"_qs, u"ping"_qs } });
    ASSERT_TRUE(ping.has_value());
    const auto engine = static_cast<pid_t>(ping->value(u"pid"_qs).toInteger());
    const QString stopped
        = u"The fax engine does not answer: its process %1 is stopped"_qs.arg(engine);
    const struct {
        const char* command;
        QString folder;
        QString list;
        QString key;
        QString told;
    } cases[] = {
        { "mnuDeleteFax", u"OUTBOX"_qs, u"lvItems(2)"_qs, QStringLiteral("TV%1").arg(pending),
            u"Not every fax could be deleted. "_qs + stopped + u'.' },
        { "mnuResendRestartFax", u"SENTITEMS"_qs, u"lvItems(1)"_qs,
            QStringLiteral("TV%1").arg(sent),
            u"The fax could not be sent again. "_qs + stopped + u'.' },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // The folder is filled and the row selected while the engine still answers. Stopping it
        // earlier would test the fill and not the command.
        ASSERT_EQ(Rows(c.folder).size(), 1u);
        ASSERT_TRUE(win::SelectListRows(m_console.HWnd(), c.list, { c.key }, win::RowSelect::Only)
                        .has_value());
        ASSERT_TRUE(Enabled(c.command));
        // SIGSTOP freezes the process without ending it: its connections stay open and requests
        // simply get no answer, which differs from an engine that is gone.
        ASSERT_EQ(::kill(engine, SIGSTOP), 0);
        // Lets the engine go on at the end of each round, and also when an assertion leaves the
        // test early. The next fill and the lists read after the loop need it running, as does
        // TearDown.
        auto continueEngine = qScopeGuard([engine] { ::kill(engine, SIGCONT); });
        platform::forms::ScriptedDialogs dialogs;
        dialogs.AnswerMessageBox(platform::forms::kIdOk);
        m_console.Control<QAction>(QLatin1StringView(c.command))->trigger();
        // Joined into one text, so a second message would show up in the comparison as well.
        EXPECT_EQ(dialogs.MessagePrompts().join(u'|').toStdString(), c.told.toStdString());
    }
    const std::vector<int> left = Listed(telvox::kLogPending);
    // The engine runs again here. The pending fax is still listed once, so the refused delete was
    // not carried out late either.
    EXPECT_EQ(std::count(left.begin(), left.end(), pending), 1);
    // The list still holds exactly the first fax: the refused sending did not catch up after the
    // engine was continued.
    EXPECT_EQ(Listed(telvox::kLogSent), std::vector<int> { sent });
}

// Mail To hands a temporary copy to the registered mail program as "/a" and the file; the
// mail program's attachment outlives the console's next clean-up (a following View).
TEST_F(ConsoleTest, MailToHandsTheFaxToTheMailProgram)
{
    // The test stands for the user at the desktop, who can answer the mail program's window.
    const qvil::test::DrivingWindows driving;
    const QString bin = RootPath(u"bin"_qs);
    const QString recorded = RootPath(u"xdg-email.args"_qs);
    qvil::test::WriteFile(bin + u"/xdg-email"_qs,
        QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"%1.tmp\"\nmv \"%1.tmp\" \"%1\"\n")
            .arg(recorded)
            .toUtf8());
    // The desktop has a mail program of its own, which takes the file.
    qvil::test::WriteFile(bin + u"/xdg-mime"_qs, "#!/bin/sh\necho mailer.desktop\n");
    // A file without the execute right would be passed over in the search through PATH, and a mail
    // program of the machine might be found instead.
    for (const char* program : { "/xdg-email", "/xdg-mime" })
        ASSERT_TRUE(QFile::setPermissions(bin + QLatin1StringView(program),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QByteArray path = qgetenv("PATH");
    // The directory goes in front of the others so that the two scripts are found first by
    // processes started from here. The old value is put back once the script has run.
    qputenv("PATH", QFile::encodeName(bin) + ':' + path);
    CManualReceivedFaxes store;
    const QString received = RootPath(u"manual.tif"_qs);
    ASSERT_TRUE(QFile::copy(RootPath(u"doc.tif"_qs), received));
    const auto manual = store.Add(
        QDateTime::currentDateTime(), 10, u"T"_qs, 1, true, {}, received, u"C"_qs, 1, 1, 9600);
    ASSERT_TRUE(manual.has_value());
    QStringList opened;
    platform::shell::SetDesktopOpener([&](const QString&, const QString& file) {
        opened << file;
        return true;
    });
    m_console.ShowConsole();
    ASSERT_TRUE(win::SelectTreeNode(m_console.HWnd(), u"treFolders"_qs, u"INBOX"_qs).has_value());
    // The row is given up and chosen again because the commands are set when the selection
    // changes. Choosing a row that is already selected would not show whether a mail program has
    // been set up since.
    const auto select = [&] {
        m_console.ClearListViewSelection(u"INBOX"_qs);
        ASSERT_TRUE(win::SelectListRows(
            m_console.HWnd(), u"lvItems(0)"_qs, { u"TJ"_qs + manual->ID() }, win::RowSelect::Only)
                        .has_value());
    };
    // This first round comes before the registration below, so the same row proves both states of
    // the command.
    ASSERT_NO_FATAL_FAILURE(select());
    EXPECT_FALSE(Enabled("mnuMailTo")) << "no mail program is set up";
    // The mail program set up while the console is open is offered at the next selection.
    ASSERT_EQ(outlook::WriteOutlookRegistration(), 0);
    ASSERT_NO_FATAL_FAILURE(select());
    ASSERT_TRUE(Enabled("mnuMailTo"));
    m_console.Control<QAction>(u"mnuMailTo"_qs)->trigger();
    // The mail program is started through several processes, so its script runs some time after
    // the command has returned.
    for (const QDeadlineTimer deadline(kConsoleTimeoutMs);
         !QFile::exists(recorded) && !deadline.hasExpired();) {
        QEventLoop pause;
        QTimer::singleShot(50, &pause, &QEventLoop::quit);
        pause.exec();
    }
    qputenv("PATH", path);
    // The script ends each argument with a line feed, which leaves an empty part at the end of the
    // split; it is dropped so that the count is that of the arguments.
    const QStringList args
        = QString::fromUtf8(qvil::test::ReadFile(recorded)).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(args.size(), 2) << args.join(u'|').toStdString();
    EXPECT_EQ(args[0], u"--attach");
    // The attachment is a copy in a directory of the mail side and not among the console's
    // temporary files, which is what lets it survive the next step.
    EXPECT_TRUE(args[1].startsWith(outlook::AttachmentCopiesDir())) << args[1].toStdString();
    // Named as the received image is: the mail's subject and attachment say whose fax it is.
    EXPECT_TRUE(args[1].endsWith(
        u'/' + mMailFuncs::ReceivedFaxFileName(u"T"_qs, u"T"_qs, manual->ReceiveTime())))
        << args[1].toStdString();
    // View clears away the console's earlier temporary files before it makes its own, so it serves
    // here as the clean-up that the attachment has to outlive.
    m_console.Control<QAction>(u"mnuView"_qs)->trigger();
    platform::shell::SetDesktopOpener({});
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(qvil::test::ReadFile(args[1]), qvil::test::ReadFile(received))
        << "the attachment outlives the console's clean-up";
    // The console's list holds the viewed copy alone: the copy made for the mail has been cleared
    // away and its entry with it.
    EXPECT_EQ(m_console.TempFiles()->Files(), opened)
        << "the mailed copy is gone, the viewed one listed";
}

// A View repeated while the row's viewer is starting (a held Enter) starts no second viewer,
// and the copy waiting for its viewer outlives a View of another row; once the viewer holds
// its copy, View starts another as before.
TEST_F(ConsoleTest, AViewRepeatedWhileItsViewerStartsOpensNoOther)
{
    CManualReceivedFaxes store;
    QStringList keys;
    // Plain texts instead of images are enough, as a manual reception is handed on byte for byte.
    // Their different contents tell later whose copy was opened.
    for (const char* name : { "first", "second" }) {
        const QString file = RootPath(QLatin1StringView(name) + u".tif"_qs);
        qvil::test::WriteFile(file, QByteArray(name) + " fax");
        const auto fax = store.Add(
            QDateTime::currentDateTime(), 10, u"T"_qs, 1, true, {}, file, u"C"_qs, 1, 1, 9600);
        ASSERT_TRUE(fax.has_value());
        keys << u"TJ"_qs + fax->ID();
    }
    QStringList opened;
    platform::shell::SetDesktopOpener([&](const QString&, const QString& file) {
        opened << file;
        return true;
    });
    const auto restore = qScopeGuard([] { platform::shell::SetDesktopOpener({}); });
    m_console.ShowConsole();
    ASSERT_TRUE(win::SelectTreeNode(m_console.HWnd(), u"treFolders"_qs, u"INBOX"_qs).has_value());
    // Keys are delivered after the answer: every press has been handled once an event posted
    // after them has run.
    const auto press = [&](const QString& key, int times) {
        ASSERT_TRUE(
            win::SelectListRows(m_console.HWnd(), u"lvItems(0)"_qs, { key }, win::RowSelect::Only)
                .has_value());
        for (int i = 0; i < times; ++i) {
            ASSERT_TRUE(win::SendKeyMessage(m_console.HWnd(), u"lvItems(0)"_qs, win::kWmKeyDown,
                win::VirtualKeyOf(u"Return"_qs))
                            .has_value());
        }
        bool handled = false;
        // The timer's event is queued behind the key presses, so once it has run they have been
        // dealt with. A fixed pause could be too short on a loaded machine, and that would hide a
        // second viewer that was still to come.
        QTimer::singleShot(0, [&] { handled = true; });
        for (const QDeadlineTimer deadline(kConsoleTimeoutMs); !handled && !deadline.hasExpired();)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
        ASSERT_TRUE(handled);
    };
    ASSERT_NO_FATAL_FAILURE(press(keys[0], 3));
    // Three presses and one opening: the second and third found the copy still waiting for its
    // viewer. The opener here only records the path, so nothing has opened the file yet.
    ASSERT_EQ(opened.size(), 1) << opened.join(u'|').toStdString();
    const QString firstCopy = opened[0];
    ASSERT_NO_FATAL_FAILURE(press(keys[1], 1));
    ASSERT_EQ(opened.size(), 2) << opened.join(u'|').toStdString();
    EXPECT_EQ(qvil::test::ReadFile(opened[1]), "second fax");
    // Viewing another row clears away old copies, and this one must be spared: its viewer has been
    // started as far as the console knows, and would find no file.
    EXPECT_TRUE(QFile::exists(firstCopy)) << "the copy its viewer has yet to open stays";
    // Read only now: any open of a copy counts as its viewer's.
    EXPECT_EQ(qvil::test::ReadFile(firstCopy), "first fax");

    // The viewer opens its copy and keeps it: a View now is a new one.
    QProcess viewer;
    // A shell plays the viewer. It opens the copy on a descriptor of its own, says so on its
    // output and then waits for input, so the file stays open for as long as the test wants.
    viewer.start(
        u"/bin/sh"_qs, { u"-c"_qs, u"exec 3<\"$1\"; echo open; read x"_qs, u"sh"_qs, firstCopy });
    // Output means that the copy has been opened, since the shell writes its line only after that.
    // The next press has to come after this point.
    ASSERT_TRUE(viewer.waitForReadyRead(kConsoleTimeoutMs));
    ASSERT_NO_FATAL_FAILURE(press(keys[0], 1));
    ASSERT_EQ(opened.size(), 3) << opened.join(u'|').toStdString();
    // Another path and not the first copy again: the running viewer keeps its file, and the new
    // one gets a fresh copy with the same contents.
    EXPECT_NE(opened[2], firstCopy);
    EXPECT_EQ(qvil::test::ReadFile(opened[2]), "first fax");
    EXPECT_TRUE(QFile::exists(firstCopy)) << "held by its viewer";
    // Closing the input ends the shell's read and with it the process, which then lets go of the
    // copy.
    viewer.closeWriteChannel();
    ASSERT_TRUE(viewer.waitForFinished(kConsoleTimeoutMs));
}

// Whether the virtual modem of that number answers its calls.
void SetModemAnswers(const QString& number, bool on)
{
    // The whole configuration is read, changed at one modem and written back, so the settings of
    // the other modem are kept. A number that no modem has changes nothing. Assertions in a helper
    // leave the helper alone, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
    auto config = telvox::ReadModemsConfig();
    ASSERT_TRUE(config.has_value());
    for (telvox::VirtualModem& modem : config->modems)
        if (modem.number == number)
            modem.receive = on;
    QString error;
    ASSERT_TRUE(telvox::WriteModemsConfig(*config, &error)) << error.toStdString();
}

// Presses a control of the console as a person's click would, and lets the click run.
void Press(platform::Hwnd window, const char* control)
{
    ASSERT_TRUE(win::ClickControl(window, QLatin1StringView(control)).has_value());
    // The click is carried out by an event that follows the message, so without this call the
    // command would not have run when Press returns. As above, callers check for fatal failures
    // themselves.
    QCoreApplication::processEvents();
}

// A fax being sent: the outbox shows the page on the line, and its delete is refused with a
// message that says why (the engine keeps the fax it is sending).
TEST_F(ConsoleTest, AFaxOnTheLineShowsItsPageAndItsDeleteSaysWhyItStays)
{
    // At the pace of a real line, and long enough to be caught on it.
    auto config = telvox::ReadModemsConfig();
    ASSERT_TRUE(config.has_value());
    // Has to be written before the fax is submitted. Together with the four tall pages below it
    // makes the call last long enough for the console to be opened, filled and used while it goes
    // on.
    config->pace = 1;
    QString error;
    ASSERT_TRUE(telvox::WriteModemsConfig(*config, &error)) << error.toStdString();
    telvox::FaxPage page;
    page.width = 1728;
    page.height = 1100;
    page.bits.fill('\0', page.BytesPerRow() * page.height);
    // Every seventh row gets a mark of four dots, moved on by the row's own number: byte 7 in row
    // 7, byte 14 in row 14. The remainder brings the mark back to the left edge when the row
    // number passes the length of a row.
    for (int row = 0; row < page.height; row += 7)
        page.bits[row * page.BytesPerRow() + row % page.BytesPerRow()] = '\xF0';
    const QString document = mTelvox::GetOutboxFolder() + u"/long.tif"_qs;
    ASSERT_TRUE(telvox::WriteFaxPages(document, std::vector<telvox::FaxPage>(4, page), &error))
        << error.toStdString();
    const int id = Submit(u"5550102"_qs, u"Long"_qs, false, document);
    // Reads one number of the fax from a freshly fetched object. The answer -1 stands for a
    // failure and is neither a page count nor one of the lists compared below.
    const auto number = [&](int member) {
        const auto fax = Engine().Get(48, { Variant(std::int32_t(id)) });
        const platform::com::DispatchPtr object = fax ? fax->ToObject() : nullptr;
        if (!object)
            return -1;
        const auto value = object->Get(member);
        return value ? value->ToInt32().value_or(-1) : -1;
    };
    // On the line with its first page through, or no longer on the line at all.
    for (const QDeadlineTimer deadline(kConsoleTimeoutMs); !deadline.hasExpired();) {
        // The loop ends in two ways: the fax is on the line with at least one page through, or it
        // is neither on the line nor pending. The second covers a call that is over and a reading
        // that failed with -1; waiting longer would not help, and the assertion after the loop
        // reports it.
        const int log = number(27);
        if ((log == telvox::kLogSending && number(13) >= 1)
            || (log != telvox::kLogSending && log != telvox::kLogPending))
            break;
        QEventLoop pause;
        QTimer::singleShot(50, &pause, &QEventLoop::quit);
        pause.exec();
    }
    ASSERT_EQ(number(27), telvox::kLogSending) << "the call is over";
    // The console adds one to this count for the page it shows, so at least one finished page is
    // needed to tell its answer from a column that says 1 throughout.
    ASSERT_GE(number(13), 1) << "the pages sent so far are the fax's own";

    m_console.ShowConsole();
    auto* outbox = m_console.Control<ReportListView>(u"lvItems(2)"_qs);
    const auto rows = Rows(u"OUTBOX"_qs);
    const auto row = std::find_if(rows.begin(), rows.end(),
        [&](const auto& r) { return r.key == QStringLiteral("TV%1").arg(id); });
    ASSERT_NE(row, rows.end());
    // One page through means that the second is on the line. The call goes on while the folder is
    // filled, hence at least 2 and not exactly 2.
    EXPECT_GE(Cell(*outbox, *row, "CurrentPage").toInt(), 2) << "the page on the line";

    mForms::ConsoleHooks hooks;
    hooks.askDeleteItems = [](int, bool& confirm, bool& fromDisk) {
        confirm = true;
        fromDisk = true;
    };
    mForms::SetConsoleHooks(hooks);
    ASSERT_TRUE(win::SelectListRows(m_console.HWnd(), u"lvItems(2)"_qs,
        { QStringLiteral("TV%1").arg(id) }, win::RowSelect::Only)
                    .has_value());
    platform::forms::ScriptedDialogs dialogs;
    // The refusal is a modal message, so its answer is lined up before the command. The command is
    // called directly and returns when the message has been closed.
    dialogs.AnswerMessageBox(platform::forms::kIdOk);
    m_console.mnuDeleteFax_Click();
    EXPECT_EQ(
        dialogs.MessagePrompts(), QStringList { Lang().Item(u"LID_DELETE_FAX_ON_THE_LINE"_qs) });
    EXPECT_EQ(dialogs.AllShown().value(0).title, u"QvilOffice") << "the program's title";
    EXPECT_NE(outbox->FindRow(QStringLiteral("TV%1").arg(id)), -1) << "its row stays";
    EXPECT_TRUE(QFile::exists(document)) << "and its document";
    // The log says what the user was told, as a warning with the engine's reason, not as an
    // error with a number.
    const QString errors
        = QString::fromUtf8(qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log"));
    // The log is narrowed to the lines of this one function, so entries that other parts of the
    // program wrote cannot upset the count that follows.
    const QStringList lines = errors.split(u'\n').filter(u"DeleteFax_Telvox"_qs);
    ASSERT_EQ(lines.size(), 1) << errors.toStdString();
    EXPECT_TRUE(lines.first().contains(u" War[0]"_qs)) << lines.first().toStdString();
    EXPECT_FALSE(lines.first().contains(u"-2147352567"_qs)) << lines.first().toStdString();
    EXPECT_TRUE(lines.first().contains(u"on the line"_qs)) << lines.first().toStdString();
}

// A row whose fax went meanwhile (deleted by another console or the engine itself): the delete
// the user asks for is done already, so its row goes and nothing says it failed. A row whose
// fax moved to another of the engine's lists since the console last looked (its send ended,
// here cancelled) is not taken for gone: the delete finds it where the engine has it now and
// deletes it there.
TEST_F(ConsoleTest, ADeleteOfAFaxThatWentOrMovedOnMeanwhileLeavesItInNoList)
{
    // Each case is a change made behind the console's back and what the log must say about it. The
    // change is a function because it has to run at a certain moment, inside the question asked by
    // the delete.
    const struct {
        const char* meanwhile;
        std::function<void(int id)> change;
        bool goneAlready; // the delete found it gone, and says so
    } cases[] = {
        { "deleted elsewhere",
            [this](int id) {
                // Listed leaves the pending list chosen on the control, and method 45 takes a
                // position in the chosen list and not an id. The search and the delete therefore
                // have to follow this reading with no other list in between.
                const std::vector<int> pending = Listed(telvox::kLogPending);
                const auto at = std::find(pending.begin(), pending.end(), id);
                ASSERT_NE(at, pending.end());
                ASSERT_TRUE(
                    Engine().Call(45, { Variant(std::int32_t(at - pending.begin())) }).has_value());
            },
            true },
        { "moved to the failed faxes",
            [this](int id) {
                // Method 43 takes the id itself, so no list has to be chosen. The cancelled fax is
                // then looked for among the failed ones, to make sure that the move has happened
                // before the console goes on.
                ASSERT_TRUE(Engine().Call(43, { Variant(std::int32_t(id)) }).has_value());
                const std::vector<int> failed = Listed(telvox::kLogFailed);
                ASSERT_NE(std::find(failed.begin(), failed.end(), id), failed.end());
            },
            false },
    };
    m_console.ShowConsole();
    ASSERT_TRUE(win::SelectTreeNode(m_console.HWnd(), u"treFolders"_qs, u"OUTBOX"_qs).has_value());
    auto* outbox = m_console.Control<ReportListView>(u"lvItems(2)"_qs);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.meanwhile);
        const int id = Submit(u"5550102"_qs, QString::fromLatin1(c.meanwhile), true);
        const QString key = QStringLiteral("TV%1").arg(id);
        // The console's look at the engine, taken before the change.
        m_console.RefreshOutbox();
        ASSERT_NE(outbox->FindRow(key), -1);
        ASSERT_TRUE(
            win::SelectListRows(m_console.HWnd(), u"lvItems(2)"_qs, { key }, win::RowSelect::Only)
                .has_value());
        mForms::ConsoleHooks hooks;
        // This hook is called after the user has asked for the delete and before it is carried
        // out, which is the gap the test needs: the console has chosen its row but not yet turned
        // to the engine.
        hooks.askDeleteItems = [&](int, bool& confirm, bool& fromDisk) {
            // The change comes while the question is asked.
            c.change(id);
            confirm = true;
            fromDisk = false;
        };
        mForms::SetConsoleHooks(hooks);
        platform::forms::ScriptedDialogs dialogs;
        // No message is expected. The answer is there so that an unexpected one is closed and then
        // reported by the check below, instead of holding up the test.
        dialogs.AnswerMessageBox(platform::forms::kIdOk);
        m_console.mnuDeleteFax_Click();
        EXPECT_EQ(dialogs.MessagePrompts(), QStringList {});
        EXPECT_EQ(outbox->FindRow(key), -1);
        const std::string logs = qvil::test::FilesText(mLogger::GetLogFolder());
        // The four lists an outgoing fax can be in. Looking through all of them shows that the
        // moved fax was deleted where it had gone, and not just missed in the pending list.
        for (const int log :
            { telvox::kLogSending, telvox::kLogSent, telvox::kLogFailed, telvox::kLogPending }) {
            SCOPED_TRACE(log);
            const std::vector<int> listed = Listed(log);
            EXPECT_EQ(std::find(listed.begin(), listed.end(), id), listed.end())
                << "the engine keeps the fax the console called gone: " << logs;
        }
        const QString errors
            = QString::fromUtf8(qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log"));
        EXPECT_TRUE(errors.split(u'\n').filter(u"DeleteFax"_qs).isEmpty()) << logs;
        // The key is part of the text searched for. The logs grow from one case to the next, and
        // without the key the line of the first case would be found again in the second.
        EXPECT_EQ(
            logs.find(key.toStdString() + " was gone from the engine already") != std::string::npos,
            c.goneAlready)
            << logs;
    }
}

// A delete that a kill cut short after its fax went is finished at the next look: that the fax
// is gone already is what such a delete leaves, logged as the delete's end, not as a fault.
TEST_F(ConsoleTest, ADeleteFinishedAtTheNextLookLogsItsEndNotAFault)
{
    const int kept = Submit(u"5550102"_qs, u"Kept"_qs, true);
    CManualReceivedFaxes store;
    store.Load();
    const auto byHand = store.Add(QDateTime::currentDateTime(), 10, u"5550199"_qs, 1, true,
        QString(), RootPath(u"doc.tif"_qs), QString(), 1, 0, 9600);
    ASSERT_TRUE(byHand.has_value());
    // The marks below name an INBOX fax with the id 77 as half deleted. The fax stored here must
    // not have that id by chance, or the console would rightly delete it.
    ASSERT_NE(byHand->ID(), u"77");
    // Puts the settings into the state a killed delete leaves behind: the marks are there and the
    // faxes are not. They are saved before the console is shown, since it is the fill that looks
    // for unfinished deletes.
    ASSERT_TRUE(mAppSettings::SaveSettings(u"QvilOffice"_qs, u"Watchpost"_qs,
        { consoleparts::DeleteMarkSetting(u"OUTBOX"_qs, u"TV99"_qs, true),
            consoleparts::DeleteMarkSetting(u"INBOX"_qs, u"TJ77"_qs, false) }));
    m_console.ShowConsole();
    ASSERT_TRUE(win::SelectTreeNode(m_console.HWnd(), u"treFolders"_qs, u"OUTBOX"_qs).has_value());
    // A mark that stayed would make each later fill take up the same delete again, so both have to
    // be gone once the folders have been looked at.
    EXPECT_TRUE(consoleparts::DeleteMarks().isEmpty()) << "both deletes ended";
    const auto outbox = Rows(u"OUTBOX"_qs);
    EXPECT_TRUE(std::any_of(outbox.begin(), outbox.end(),
        [&](const auto& r) { return r.key == QStringLiteral("TV%1").arg(kept); }));
    EXPECT_GE(Rows(u"INBOX"_qs).size(), 1u) << "the fax received by hand stays";
    const std::string logs = qvil::test::FilesText(mLogger::GetLogFolder());
    const QString errors
        = QString::fromUtf8(qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log"));
    EXPECT_TRUE(errors.split(u'\n').filter(u"TV99"_qs).isEmpty()) << logs;
    EXPECT_TRUE(errors.split(u'\n').filter(u"DeleteFax"_qs).isEmpty()) << logs;
    // One unfinished delete for each kind of row, an engine fax and a manual reception. Both must
    // leave the same closing line in the log.
    for (const char* key : { "TV99", "TJ77" }) {
        SCOPED_TRACE(key);
        EXPECT_NE(logs.find(std::string("the delete of ") + key
                      + " is finished: the fax was gone already"),
            std::string::npos)
            << logs;
    }
}

// Restart of a failed engine fax: it failed at a modem that did not answer; once the modem
// answers, the restart arrives and the old entry goes, its document kept.
TEST_F(ConsoleTest, RestartOfAFailedEngineFaxArrivesOnceTheModemAnswers)
{
    // Switched off before the fax is submitted, as the engine calls at once. Submit allows no
    // retries, so one unanswered call is enough to bring the fax into the failed list.
    ASSERT_NO_FATAL_FAILURE(SetModemAnswers(u"5550102"_qs, false));
    const QString document = mTelvox::GetOutboxFolder() + u"/restart.tif"_qs;
    ASSERT_TRUE(QFile::copy(RootPath(u"doc.tif"_qs), document));
    const int failed = Submit(u"5550102"_qs, u"Restart me"_qs, false, document);
    ASSERT_TRUE(WaitListed(telvox::kLogFailed, 1));
    const std::size_t receivedBefore = Listed(telvox::kLogReceived).size();
    // Switched on again before the command, because the restarted fax is called without delay and
    // would otherwise fail a second time.
    ASSERT_NO_FATAL_FAILURE(SetModemAnswers(u"5550102"_qs, true));
    m_console.ShowConsole();
    ASSERT_TRUE(win::SelectTreeNode(m_console.HWnd(), u"treFolders"_qs, u"OUTBOX"_qs).has_value());
    ASSERT_TRUE(win::SelectListRows(m_console.HWnd(), u"lvItems(2)"_qs,
        { QStringLiteral("TV%1").arg(failed) }, win::RowSelect::Only)
                    .has_value());
    ASSERT_TRUE(Enabled("mnuResendRestartFax"));
    EXPECT_EQ(
        m_console.Control<QAction>(u"mnuResendRestartFax"_qs)->text(), u"Re-Send / Restart fax")
        << "the command names the restart it runs in the Outbox";
    ASSERT_NO_FATAL_FAILURE(Press(m_console.HWnd(), "mnuResendRestartFax"));
    ASSERT_TRUE(WaitListed(telvox::kLogSent, 1)) << "the restart was not sent";
    ASSERT_TRUE(WaitListed(telvox::kLogReceived, receivedBefore + 1)) << "nor did it arrive";
    // A restart queues a copy and then removes the failed entry. If the entry stayed, the user
    // would see a fax that failed and the same fax sent.
    EXPECT_TRUE(Listed(telvox::kLogFailed).empty()) << "the old entry goes";
    EXPECT_TRUE(QFile::exists(document)) << "its document stays for the restart";
}

// A fax that waits in the engine, or that failed, has no sent date: filling and refilling the
// outbox with such faxes writes no fault to the errors' log.
TEST_F(ConsoleTest, WaitingAndFailedFaxesFillTheOutboxWithoutALoggedFault)
{
    auto config = telvox::ReadModemsConfig();
    ASSERT_TRUE(config.has_value());
    for (telvox::VirtualModem& modem : config->modems)
        if (modem.number == u"5550102")
            modem.receive = false;
    QString error;
    ASSERT_TRUE(telvox::WriteModemsConfig(*config, &error)) << error.toStdString();
    // The control keeps a scheduled time for the faxes after it: the one sent now goes first.
    const int failed = Submit(u"5550102"_qs, u"Nobody answers"_qs);
    ASSERT_TRUE(WaitListed(telvox::kLogFailed, 1));
    const int waiting = Submit(u"5550102"_qs, u"Next year"_qs, true);
    m_console.ShowConsole();
    // Two rounds, as the first fill makes the rows and the second meets rows that exist already; a
    // missing sent date has to pass quietly in both.
    for (int fill = 0; fill < 2; ++fill) {
        SCOPED_TRACE(fill);
        m_console.ReloadPhoneFaxes();
        QStringList keys;
        for (const auto& row : Rows(u"OUTBOX"_qs))
            keys << row.key;
        keys.sort();
        QStringList expected { QStringLiteral("TV%1").arg(waiting),
            QStringLiteral("TV%1").arg(failed) };
        expected.sort();
        // The rows are checked too, since a fill that skipped these faxes would also leave the log
        // without a fault.
        EXPECT_EQ(keys, expected);
    }
    const QByteArray errors = qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log");
    EXPECT_FALSE(errors.contains("not a date")) << errors.toStdString();
}

// A failed engine fax is queued again only while it is still failed and every file it names is
// there; otherwise the user is told which files are missing, and the fax and its row stay. The
// copy keeps the time the fax was first submitted.
TEST_F(ConsoleTest, RestartQueuesAFailedFaxOnlyWithAllItsFiles)
{
    // The modem stays off for the whole test. Each fax submitted here fails at once and can be
    // offered for a restart.
    ASSERT_NO_FATAL_FAILURE(SetModemAnswers(u"5550102"_qs, false));
    const QString folder = mTelvox::GetOutboxFolder();
    const QString cover = RootPath(u"Standard.pg"_qs);
    const QString noFiles = Lang().Item(u"LID_TELVOX_NO_FILES_EXISTS"_qs);
    // What is taken away between the selection of the row and the command. Nothing appears in two
    // cases: in one the fax never had a file, and in the other it is complete and goes out again.
    enum class Gone { Cover, TwoOfThree, AllThree, Fax, Nothing };
    const struct {
        const char* name;
        bool withCover;
        int documents;
        Gone gone;
        QString message; // "" for none
    } cases[] = {
        { "cover deleted", true, 1, Gone::Cover, Lang().Item(u"LID_TELVOX_COVER_NOT_EXISTS"_qs) },
        { "two of three deleted", false, 3, Gone::TwoOfThree,
            Lang().Item(u"LID_TELVOX_SOME_FILES_NOT_EXISTS"_qs) },
        { "all three deleted", false, 3, Gone::AllThree, noFiles },
        { "neither cover nor documents", false, 0, Gone::Nothing, noFiles },
        { "deleted elsewhere since the fill", false, 1, Gone::Fax, {} },
        { "all there", true, 2, Gone::Nothing, {} },
    };
    m_console.ShowConsole();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList documents;
        for (int i = 0; i < c.documents; ++i) {
            // The distance between the element and the start of the array is the number of the
            // case, so the files are called 1-0.tif, 1-1.tif and so on. Documents left by earlier
            // cases therefore do not get in the way of the copy, which refuses to overwrite.
            documents << folder + QStringLiteral("/%1-%2.tif").arg(&c - cases).arg(i);
            ASSERT_TRUE(QFile::copy(RootPath(u"doc.tif"_qs), documents.last()));
        }
        if (c.withCover) {
            // The path is the same in both cases with a cover. The copy can be made a second time
            // because the first of them deletes the file.
            ASSERT_TRUE(QFile::copy(platform::InstallDir() + u"/CoverPages/Standard.pg"_qs, cover));
        }
        // The cover is put for this fax and cleared right after its submission; otherwise the
        // cases without a cover would inherit it. With no documents the joined text is empty, and
        // Submit passes that on instead of falling back to doc.tif.
        ASSERT_TRUE(Engine().Put(21, c.withCover ? cover : QString()).has_value());
        const std::size_t failedBefore = Listed(telvox::kLogFailed).size();
        const int old = Submit(u"5550102"_qs, u"Restart me"_qs, false, documents.join(u'+'));
        ASSERT_TRUE(Engine().Put(21, QString()).has_value());
        // The failed faxes of earlier cases stay in the list where the restart was refused, so the
        // wait is for one more than before and not for one.
        ASSERT_TRUE(WaitListed(telvox::kLogFailed, failedBefore + 1));
        const QString key = QStringLiteral("TV%1").arg(old);
        // OUTBOX was on view in the case before. Going to INBOX and back has it filled again, and
        // that brings in the row of the new fax.
        ASSERT_TRUE(win::SelectTreeNode(m_console.HWnd(), u"treFolders"_qs, u"INBOX"_qs));
        ASSERT_TRUE(win::SelectTreeNode(m_console.HWnd(), u"treFolders"_qs, u"OUTBOX"_qs));
        ASSERT_TRUE(
            win::SelectListRows(m_console.HWnd(), u"lvItems(2)"_qs, { key }, win::RowSelect::Only)
                .has_value());
        ASSERT_TRUE(Enabled("mnuResendRestartFax"));

        switch (c.gone) {
        case Gone::Cover:
            ASSERT_TRUE(QFile::remove(cover));
            break;
        case Gone::TwoOfThree:
            // The first of the three documents stays, which makes the difference between the
            // message about some files and the one about none.
            ASSERT_TRUE(QFile::remove(documents[1]) && QFile::remove(documents[2]));
            break;
        case Gone::AllThree:
            for (const QString& document : documents)
                ASSERT_TRUE(QFile::remove(document));
            break;
        case Gone::Fax: {
            // Another program restarts or deletes it: the engine no longer lists it.
            (void)Engine().Put(31, std::int16_t(telvox::kLogFailed));
            // Reading the list also chooses it on the control, so the position found here is valid
            // for method 45 directly afterwards.
            const std::vector<int> listed = Listed(telvox::kLogFailed);
            const auto at = std::find(listed.begin(), listed.end(), old);
            ASSERT_NE(at, listed.end());
            ASSERT_TRUE(
                Engine().Call(45, { Variant(std::int32_t(at - listed.begin())) }).has_value());
            break;
        }
        case Gone::Nothing:
            break;
        }
        // A picture of the outgoing faxes before the command. The copy may be waiting, on the line
        // or sent by the time it is looked for, so all three lists are taken.
        std::vector<int> before;
        for (const int log : { telvox::kLogPending, telvox::kLogSending, telvox::kLogSent })
            for (const int id : Listed(log))
                before.push_back(id);
        platform::forms::ScriptedDialogs dialogs;
        if (!c.message.isEmpty())
            dialogs.AnswerMessageBox(platform::forms::kIdOk);
        ASSERT_NO_FATAL_FAILURE(Press(m_console.HWnd(), "mnuResendRestartFax"));
        EXPECT_EQ(dialogs.MessagePrompts(),
            c.message.isEmpty() ? QStringList() : QStringList { c.message });
        EXPECT_EQ(dialogs.Unanswered(), 0);
        for (const auto& shown : dialogs.AllShown())
            EXPECT_EQ(shown.title, u"QvilOffice") << "a message box carries the program's title";
        // An id that was not in the picture belongs to a fax queued by the command. This finds a
        // copy without knowing its id, and in the refused cases it proves that there is none.
        std::vector<int> queued;
        for (const int log : { telvox::kLogPending, telvox::kLogSending, telvox::kLogSent })
            for (const int id : Listed(log))
                if (std::find(before.begin(), before.end(), id) == before.end())
                    queued.push_back(id);
        const std::vector<int> failed = Listed(telvox::kLogFailed);
        const bool oldThere = std::find(failed.begin(), failed.end(), old) != failed.end();
        auto* list = m_console.Control<ReportListView>(u"lvItems(2)"_qs);
        // The cases that must not queue anything end here. The last one is told by its name,
        // because it shares the value Nothing with the case that never had a file.
        if (qstrcmp(c.name, "all there") != 0) {
            EXPECT_TRUE(queued.empty()) << "nothing is queued again";
            // In all refused cases but one the failed fax is still with the engine. Where it was
            // deleted elsewhere it is naturally gone, and even then its row stays in the list.
            EXPECT_EQ(oldThere, c.gone != Gone::Fax) << "the fax stays as it was";
            EXPECT_GE(list->FindRow(key), 0) << "and its row";
            continue;
        }
        ASSERT_EQ(queued.size(), 1u);
        EXPECT_FALSE(oldThere) << "the old entry goes";
        EXPECT_EQ(list->FindRow(key), -1);
        const QString copyKey = QStringLiteral("TV%1").arg(queued.front());
        const int row = list->FindRow(copyKey);
        ASSERT_GE(row, 0) << "the copy is listed in the same command";
        // The moment is the one Submit writes into the user data, noon on the first day of 2009.
        // The time of the restart would show that the copy had been given a new one.
        EXPECT_EQ(list->Cell(row, list->ColumnIndex(u"SubmissionTime"_qs)),
            ConsoleTexts::FormatDate(
                QDateTime(QDate(2009, 1, 1), QTime(12, 0)), ConsoleTexts::DateStyle::General))
            << "the first submission's time";
        const auto copy = Engine().Get(48, { Variant(std::int32_t(queued.front())) });
        ASSERT_TRUE(copy.has_value());
        const auto files = copy->ToObject()->Get(7);
        ASSERT_TRUE(files.has_value());
        EXPECT_EQ(files->ToText().value_or(QString()), documents.join(u'+')) << "the same files";
        for (const QString& document : documents)
            EXPECT_TRUE(QFile::exists(document)) << "its documents stay for the copy";
    }
}

// Fixture with the fax service as the phone transport. The engine is still needed beneath it: its
// modems are the line the service sends over, so SetModemAnswers decides whether a job fails, and
// Received counts what arrived. Rows have the prefix MS here, and the tests under the older model
// run the console in a child process.
class ConsoleFaxServiceTest : public qvil::test::WorldRootTest {
protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(qvil::test::RunInstalledSetup());
        msfax::RegisterFaxServiceClasses();
        telvox::RegisterTelvoxClasses();
        CWinReg reg;
        ASSERT_TRUE(reg.InitForWrite(
            CWinReg::HKEY_LOCAL_MACHINE, u"Software\\Korvane\\QvilOffice"_qs, true));
        ASSERT_TRUE(reg.SetString(u"!PhoneFaxAPI"_qs, u"MSFAX"_qs));
        ASSERT_TRUE(Lang().InitEx(u"Watchpost"_qs));
        telvox::FaxPage page;
        page.width = 1728;
        page.height = 200;
        page.bits = QByteArray(page.BytesPerRow() * page.height, '\x0F');
        QString error;
        ASSERT_TRUE(telvox::WriteFaxPages(RootPath(u"letter.tif"_qs), { page }, &error));
        // Objects of the service are made by their program names and called by member name, as a
        // script would. The connected server is kept for the whole test, because Submit hands it
        // to each document and the queue is reached through it.
        auto server = platform::com::CreateObject(u"FAXCOMEX.faxServer"_qs);
        ASSERT_TRUE(server.has_value());
        m_server = *server;
        std::vector<Variant> args { Variant(QString()) };
        ASSERT_TRUE(m_server->InvokeByName(u"Connect"_qs, platform::com::InvokeKind::Method, args));
    }

    // The same order as in the other fixture: the console first, then the test's own objects, then
    // the two processes they talk to. Here the fax service stops before the engine it sends
    // through.
    void TearDown() override
    {
        mForms::SetConsoleHooks({});
        if (m_console.IsLoaded()) {
            m_console.m_bCanUnload = true;
            m_console.Unload();
        }
        m_server.reset();
        m_engine.reset();
        msfax::StopFaxService();
        telvox::StopEngineServer();
        WorldRootTest::TearDown();
    }

    // Calls a member that gives an object. An error and a value that is no object both come back
    // as null, so callers can chain calls and test the end; the object they start from must not be
    // null itself.
    platform::com::DispatchPtr Member(const platform::com::DispatchPtr& object, const char* name,
        std::vector<Variant> args = {},
        platform::com::InvokeKind kind = platform::com::InvokeKind::Method)
    {
        auto value = object->InvokeByName(QLatin1StringView(name), kind, args);
        return value ? value->ToObject() : nullptr;
    }

    // A document is made for each fax and nothing carries over to the next, so unlike with the
    // engine's control a scheduled fax may be submitted before one that is sent now.
    QString Submit(const QString& number, bool later)
    {
        auto document = platform::com::CreateObject(u"FAXCOMEX.faxDocument"_qs);
        EXPECT_TRUE(document.has_value());
        auto put = [&](const char* name, Variant value) {
            std::vector<Variant> args { std::move(value) };
            EXPECT_TRUE((*document)->InvokeByName(
                QLatin1StringView(name), platform::com::InvokeKind::PropertyPut, args));
        };
        put("Body", RootPath(u"letter.tif"_qs));
        put("Subject", u"Figures"_qs);
        // A schedule needs both values, the kind and the moment. Tomorrow is far enough for the
        // job to stay in the queue during the test.
        if (later) {
            put("ScheduleType", std::int32_t { 1 });
            put("ScheduleTime", QDateTime::currentDateTime().addDays(1));
        }
        Member(Member(*document, "Recipients", {}, platform::com::InvokeKind::PropertyGet), "Add",
            { number, u"Two"_qs });
        std::vector<Variant> args { Variant(m_server) };
        auto ids = (*document)->InvokeByName(
            u"ConnectedSubmit"_qs, platform::com::InvokeKind::Method, args);
        EXPECT_TRUE(ids && ids->Array());
        // The service answers with one id for each recipient, and a single recipient was added.
        // The id comes as a number and is returned in hexadecimal, the form found in the row keys
        // and in the names of the archive files.
        return ids && ids->Array()
            ? msfax::HexId(ids->Array()->front().ToText().value().toLongLong())
            : QString();
    }

    // Sets the property on the queue object and then saves it, since without Save the service
    // would not take it over. The links are tried in turn, so a missing queue or a refused value
    // gives false.
    bool SetQueuePaused(bool paused)
    {
        const auto queue
            = Member(Member(m_server, "Folders", {}, platform::com::InvokeKind::PropertyGet),
                "OutgoingQueue", {}, platform::com::InvokeKind::PropertyGet);
        std::vector<Variant> value { Variant(paused) };
        std::vector<Variant> none;
        return queue
            && queue->InvokeByName(u"Paused"_qs, platform::com::InvokeKind::PropertyPut, value)
            && queue->InvokeByName(u"Save"_qs, platform::com::InvokeKind::Method, none);
    }

    // The queue's job of that id; nullptr when it has left the queue.
    platform::com::DispatchPtr Job(const QString& id)
    {
        const auto queue
            = Member(Member(m_server, "Folders", {}, platform::com::InvokeKind::PropertyGet),
                "OutgoingQueue", {}, platform::com::InvokeKind::PropertyGet);
        return queue ? Member(queue, "GetJob", { id }) : nullptr;
    }

    // Looks at the flag for a restart among the operations the job offers right now. A job that
    // has left the queue gives an empty value, which counts as 0 and thus as not restartable, so
    // the function can be polled from the moment of submission.
    bool Restartable(const QString& id)
    {
        const auto job = Job(id);
        std::vector<Variant> none;
        const auto operations = job ? job->InvokeByName(u"AvailableOperations"_qs,
                                    platform::com::InvokeKind::PropertyGet, none)
                                    : std::expected<Variant, platform::com::ComError>(Variant());
        return operations && (operations->ToInt32().value_or(0) & msfax::kOpRestart) != 0;
    }

    // The faxes the root's modems received.
    int Received()
    {
        if (!m_engine)
            m_engine = std::make_shared<telvox::TelvoxControl>();
        (void)m_engine->Put(31, std::int16_t(telvox::kLogReceived));
        const auto count = m_engine->Get(32);
        // The answer -1 marks a failed reading, which no real count can equal.
        return count ? count->ToInt32().value_or(-1) : -1;
    }

    std::vector<win::ListRowInfo> Rows(const QString& folder)
    {
        // INBOX is selected first so that the folder asked for is entered anew and filled. Tests
        // call this again and again while they wait for the service, and rows of an earlier fill
        // would never change.
        EXPECT_TRUE(win::SelectTreeNode(m_console.HWnd(), u"treFolders"_qs, u"INBOX"_qs));
        EXPECT_TRUE(win::SelectTreeNode(m_console.HWnd(), u"treFolders"_qs, folder));
        const auto index
            = QStringList { u"INBOX"_qs, u"SENTITEMS"_qs, u"OUTBOX"_qs }.indexOf(folder);
        auto rows = win::GetListRows(m_console.HWnd(), QStringLiteral("lvItems(%1)").arg(index));
        return rows ? *rows : std::vector<win::ListRowInfo> {};
    }

    platform::com::DispatchPtr m_server;
    std::shared_ptr<telvox::TelvoxControl> m_engine;
    frmConsole m_console;
};

// Polls a condition while events are served, ten times a second. The condition may do real work,
// such as filling a folder again, and is called repeatedly, so it must stand being run more often
// than needed.
template <typename Done> bool WaitFaxService(Done done)
{
    const QDeadlineTimer deadline(kConsoleTimeoutMs);
    while (!done() && !deadline.hasExpired()) {
        QEventLoop loop;
        QTimer::singleShot(100, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Asked once more after the loop, also when it ended well. Values that a condition hands out
    // by reference are therefore those of this last call.
    return done();
}

// Under an emulated Windows 2000 (a child process: the version is read once a process): the
// older model's rows of one folder as "key|recipient number|real name" lines into args[1],
// then a Save As of the row args[2] to args[3].
QVIL_TEST_CHILD(Console2KRows)
{
    // A child starts with no registrations of its own, so the steps of the fixture that belong to
    // the process are repeated here. What lies in the root is already set up by the parent. The
    // exit code names the step that failed: 2 for the texts, 3 for the folder, 4 for the save and
    // 5 for the sending.
    msfax::RegisterFaxServiceClasses();
    if (!Lang().InitEx(u"Watchpost"_qs))
        return 2;
    frmConsole console;
    console.ShowConsole();
    const QString folder = args.value(0);
    if (!win::SelectTreeNode(console.HWnd(), u"treFolders"_qs, folder))
        return 3;
    auto* list = console.GetListView(folder);
    QStringList lines;
    // The list is read directly instead of through messages, since the tag of the first cell is
    // wanted too: it keeps the file's real name, while the key holds it in small letters.
    for (int row = 0; row < list->RowCount(); ++row)
        lines << list->RowKey(row) + u'|'
                + list->Cell(row, list->ColumnIndex(u"RecipientNumber"_qs)) + u'|'
                + list->CellTag(row, 0).toString();
    qvil::test::WriteFile(args.value(1), lines.join(u'\n').toUtf8());
    platform::forms::ScriptedDialogs dialogs;
    dialogs.AnswerSaveFile(args.value(3));
    const QString saved = console.ItemSaveAs(args.value(2), folder, true, QString());
    // Re-Send through the older model: the new job is selected in OUTBOX.
    list->ClearRowSelection();
    // The save above needed no selection because it was given the key. The command works on what
    // is selected, so exactly this row is chosen first.
    list->SelectRow(args.value(2));
    console.mnuResendRestartFax_Click();
    const QStringList outbox = console.GetListViewSelection(u"OUTBOX"_qs);
    console.m_bCanUnload = true;
    console.Unload();
    // Both results are judged after the console has been unloaded, so a failure in either still
    // leaves the window properly closed.
    if (saved != args.value(3))
        return 4;
    // One row has to be selected, and its key must be longer than the two letters of the prefix,
    // so that there is an id behind it.
    return outbox.size() == 1 && outbox.first().size() > 2 ? 0 : 5;
}

// Under an emulated Windows 2000: the console's restart of the outbox row args[0].
QVIL_TEST_CHILD(Console2KRestart)
{
    msfax::RegisterFaxServiceClasses();
    if (!Lang().InitEx(u"Watchpost"_qs))
        return 2;
    frmConsole console;
    console.ShowConsole();
    if (!win::SelectTreeNode(console.HWnd(), u"treFolders"_qs, u"OUTBOX"_qs)
        || !win::SelectListRows(
            console.HWnd(), u"lvItems(2)"_qs, { args.value(0) }, win::RowSelect::Only))
        return 3;
    // A disabled command is told from a click that was not delivered by its own exit code, 4
    // against 5. Whether the restarted fax arrives is for the parent to see, as that takes longer
    // than this process lives.
    if (!console.Control<QAction>(u"mnuResendRestartFax"_qs)->isEnabled())
        return 4;
    if (!win::ClickControl(console.HWnd(), u"mnuResendRestartFax"_qs))
        return 5;
    QCoreApplication::processEvents();
    console.m_bCanUnload = true;
    console.Unload();
    return 0;
}

// Under an emulated Windows 2000: the console's Delete of the row args[1] of the folder
// args[0], confirmed; 0 when the row has gone from the list.
QVIL_TEST_CHILD(Console2KDelete)
{
    msfax::RegisterFaxServiceClasses();
    if (!Lang().InitEx(u"Watchpost"_qs))
        return 2;
    // The hooks belong to the process, so the child has to answer the question itself. The counter
    // is a local of this function, which is why the hooks are taken away again before the end.
    mForms::ConsoleHooks hooks;
    int asked = 0;
    hooks.askDeleteItems = [&asked](int count, bool& confirm, bool& fromDisk) {
        asked = count;
        confirm = true;
        fromDisk = false;
    };
    mForms::SetConsoleHooks(hooks);
    frmConsole console;
    console.ShowConsole();
    const QString folder = args.value(0);
    const QString list
        = QStringLiteral("lvItems(%1)")
              .arg(QStringList { u"INBOX"_qs, u"SENTITEMS"_qs, u"OUTBOX"_qs }.indexOf(folder));
    if (!win::SelectTreeNode(console.HWnd(), u"treFolders"_qs, folder)
        || !win::SelectListRows(console.HWnd(), list, { args.value(1) }, win::RowSelect::Only))
        return 3;
    if (!win::ClickControl(console.HWnd(), u"mnuDeleteFax"_qs))
        return 4;
    QCoreApplication::processEvents();
    const QStringList left = console.GetListView(folder)->SelectedKeys();
    const bool gone = console.GetListView(folder)->FindRow(args.value(1)) < 0;
    console.m_bCanUnload = true;
    console.Unload();
    mForms::SetConsoleHooks({});
    // Three conditions in one code: a single question was asked, the row is gone, and no neighbour
    // has been selected in its place.
    return asked == 1 && gone && left.isEmpty() ? 0 : 5;
}

// The older model's sent faxes are the files of its archive folder, read by its TIFF reader;
// a file that is no fax image is listed with empty reader cells and its real name kept; Save
// As copies the archived image.
TEST_F(ConsoleFaxServiceTest, UnderWindows2000TheArchiveFilesAreTheRows)
{
    const QString sent = Submit(u"5550102"_qs, false);
    const QString archived = msfax::SentArchiveFolder() + u'/' + sent + u".tif"_qs;
    ASSERT_TRUE(WaitFaxService([&] { return QFileInfo::exists(archived); }));
    qvil::test::WriteFile(msfax::SentArchiveFolder() + u"/Notes.TXT"_qs, "not a fax");
    const QString listed = RootPath(u"rows.txt"_qs);
    const QString target = RootPath(u"saved.tif"_qs);
    // The fax sent again waits in the paused queue until the child has seen it in OUTBOX: on a
    // loaded machine it could otherwise be sent and archived before the child lists OUTBOX.
    ASSERT_TRUE(SetQueuePaused(true));
    const QByteArray previous = qgetenv("QVIL_WINVER");
    qputenv("QVIL_WINVER", "5.0");
    // Under the older model the key of a sent fax is the prefix and the name of its archive file
    // in small letters, extension included; the newer model uses the bare id.
    const int rc = qvil::test::RunChild(u"Console2KRows"_qs,
        { u"SENTITEMS"_qs, listed, u"MS"_qs + sent.toLower() + u".tif"_qs, target });
    if (previous.isNull())
        qunsetenv("QVIL_WINVER");
    else
        qputenv("QVIL_WINVER", previous);
    ASSERT_TRUE(SetQueuePaused(false));
    EXPECT_EQ(rc, 0);
    // The sorting makes the order certain: after MS the id begins with a digit or a letter up to
    // f, so it comes before notes.txt.
    QStringList rows = QString::fromUtf8(qvil::test::ReadFile(listed)).split(u'\n');
    rows.sort();
    EXPECT_EQ(rows,
        (QStringList { u"MS"_qs + sent.toLower() + u".tif|5550102|"_qs + sent + u".tif"_qs,
            u"MSnotes.txt||Notes.TXT"_qs }));
    EXPECT_EQ(qvil::test::ReadFile(target), qvil::test::ReadFile(archived));
    // The first fax and the one sent again make two images. The text file in the same folder is
    // kept out by the name filter.
    ASSERT_TRUE(WaitFaxService([&] {
        return QDir(msfax::SentArchiveFolder()).entryList({ u"*.tif"_qs }, QDir::Files).size() == 2;
    })) << "the fax sent again was not archived";
}

// Re-Send of a fax the service sent: a new job to the same number with the same pages, shown
// selected in OUTBOX.
TEST_F(ConsoleFaxServiceTest, ResendOfASentFaxIsANewJob)
{
    const QString sent = Submit(u"5550102"_qs, false);
    // Each try fills the folder again, and that is how the console learns of the fax the service
    // has archived in the meantime.
    ASSERT_TRUE(WaitFaxService([&] { return Rows(u"SENTITEMS"_qs).size() == 1; }));
    ASSERT_TRUE(win::SelectListRows(
        m_console.HWnd(), u"lvItems(1)"_qs, { u"MS"_qs + sent }, win::RowSelect::Only));
    m_console.Control<QAction>(u"mnuResendRestartFax"_qs)->trigger();
    EXPECT_EQ(win::GetSelectedTreeNode(m_console.HWnd(), u"treFolders"_qs), u"OUTBOX"_qs);
    ASSERT_TRUE(WaitFaxService([&] { return Rows(u"SENTITEMS"_qs).size() == 2; }))
        << "the new job was not sent";
    for (const auto& row : Rows(u"SENTITEMS"_qs)) {
        SCOPED_TRACE(row.key.toStdString());
        EXPECT_EQ(ConsoleTexts::BagValue(row.tag, u"RecipientNumber"_qs), u"5550102");
        // Without the two letters of its prefix the key is the id, and the archive file is named
        // by it.
        const QString file = msfax::SentArchiveFolder() + u'/' + row.key.mid(2) + u".tif"_qs;
        const auto pages = telvox::ReadFaxPages(file);
        const auto letter = telvox::ReadFaxPages(RootPath(u"letter.tif"_qs));
        ASSERT_TRUE(pages && letter) << file.toStdString();
        EXPECT_EQ(pages->size(), letter->size());
    }
}

// With the fax service as the phone transport its rows are the ones looked for: the engine's
// manual reception is never tried.
TEST_F(ConsoleFaxServiceTest, TheLastFaxNoticeFindsTheServicesRow)
{
    const QString sent = Submit(u"5550102"_qs, false);
    ASSERT_TRUE(WaitFaxService([&] { return Rows(u"SENTITEMS"_qs).size() == 1; }));
    ASSERT_TRUE(win::SelectTreeNode(m_console.HWnd(), u"treFolders"_qs, u"INBOX"_qs));
    // The second round asks for a sent fax with the manual flag set. The flag must make no
    // difference, so both rounds expect the same folder and the same single row.
    for (const bool manual : { false, true }) {
        SCOPED_TRACE(manual);
        m_console.ShowLastFaxes(3, sent, manual);
        EXPECT_EQ(win::GetSelectedTreeNode(m_console.HWnd(), u"treFolders"_qs), u"SENTITEMS"_qs);
        EXPECT_EQ(m_console.GetListViewSelection(u"SENTITEMS"_qs), QStringList { u"MS"_qs + sent });
    }
}

// One job of each kind under the newer model: one that cannot be delivered, one scheduled for
// tomorrow and one that goes through. The first two are rows of the outbox and the third of the
// sent faxes. The archived one is deleted at the end.
TEST_F(ConsoleFaxServiceTest, QueuedFailedAndArchivedFaxesGetTheirRowsAndTheFailedOneRestarts)
{
    const QString failed = Submit(u"0 999 12"_qs, false);
    const QString queued = Submit(u"5550102"_qs, true);
    const QString sent = Submit(u"5550102"_qs, false);
    m_console.ShowConsole();
    auto* outboxList = m_console.Control<ReportListView>(u"lvItems(2)"_qs);
    std::vector<win::ListRowInfo> outbox;
    // Two rows alone are not enough, since the failing job is in the queue from the start. The
    // wait goes on until its bag carries the code that the list shows as "No answer" and until the
    // third fax has reached the archive.
    ASSERT_TRUE(WaitFaxService([&] {
        outbox = Rows(u"OUTBOX"_qs);
        return outbox.size() == 2
            && std::any_of(outbox.begin(), outbox.end(),
                [&](const win::ListRowInfo& r) {
                    return r.key == u"MS"_qs + failed
                        && ConsoleTexts::BagValue(r.tag, u"ExtendedStatusCode"_qs) == u"9";
                })
            && Rows(u"SENTITEMS"_qs).size() == 1;
    }));
    // The wait ended with the sent faxes on view. The outbox is filled once more so that its rows
    // can be selected in the loop.
    outbox = Rows(u"OUTBOX"_qs);
    for (const win::ListRowInfo& row : outbox) {
        SCOPED_TRACE(row.key.toStdString());
        const bool isFailed = row.key == u"MS"_qs + failed;
        EXPECT_TRUE(isFailed || row.key == u"MS"_qs + queued);
        // The job failed for good because the service had no retry left, which the Status column
        // says; the reason of the last call stands apart in ExtendedStatus. With Retries at 0 in
        // the bag, one unanswered call is enough.
        EXPECT_EQ(row.cells.value(outboxList->ColumnIndex(u"Status"_qs)),
            isFailed ? u"Retries exceeded"_qs : u"Pending"_qs);
        EXPECT_EQ(row.cells.value(outboxList->ColumnIndex(u"ExtendedStatus"_qs)),
            isFailed ? u"No answer"_qs : QString());
        EXPECT_EQ(row.cells.value(outboxList->ColumnIndex(u"RecipientNumber"_qs)),
            isFailed ? u"0 999 12"_qs : u"5550102"_qs);
        EXPECT_TRUE(row.tag.startsWith(u"AvailableOperations="_qs)) << row.tag.toStdString();
        EXPECT_EQ(ConsoleTexts::BagValue(row.tag, u"Retries"_qs), u"0");
        EXPECT_EQ(ConsoleTexts::BagValue(row.tag, u"RecipientFax"_qs),
            isFailed ? u"0 999 12"_qs : u"5550102"_qs);
        ASSERT_TRUE(win::SelectListRows(
            m_console.HWnd(), u"lvItems(2)"_qs, { row.key }, win::RowSelect::Only));
        // The row's own selection decides: the failed job offers a restart and the scheduled one
        // does not, while Delete is open to both.
        EXPECT_EQ(m_console.Control<QAction>(u"mnuResendRestartFax"_qs)->isEnabled(), isFailed)
            << "restart: the failed job offers it";
        EXPECT_TRUE(m_console.Control<QAction>(u"mnuDeleteFax"_qs)->isEnabled());
    }
    const auto sentItems = Rows(u"SENTITEMS"_qs);
    ASSERT_EQ(sentItems.size(), 1u);
    EXPECT_EQ(sentItems.front().key, u"MS"_qs + sent);
    EXPECT_FALSE(ConsoleTexts::BagValue(sentItems.front().tag, u"DeviceName"_qs)
                     .value_or(QString())
                     .isEmpty());
    EXPECT_EQ(ConsoleTexts::BagValue(sentItems.front().tag, u"SubmissionId"_qs), sent);

    // Delete: one question for the command, the service's message goes with its row.
    int asked = 0;
    mForms::ConsoleHooks hooks;
    hooks.askDeleteItems = [&asked](int count, bool& confirm, bool& fromDisk) {
        asked = count;
        confirm = true;
        fromDisk = false;
    };
    mForms::SetConsoleHooks(hooks);
    ASSERT_TRUE(win::SelectListRows(
        m_console.HWnd(), u"lvItems(1)"_qs, { u"MS"_qs + sent }, win::RowSelect::Only));
    m_console.mnuDeleteFax_Click();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(Rows(u"SENTITEMS"_qs).empty()) << "gone from the service's archive too";
}

// A job that failed at a modem that did not answer is restarted through the fax service, as a
// job's Restart and as the older model's status command 3, and arrives once the modem answers.
// A second press on the row, whose job has gone meanwhile, is logged and sends nothing.
TEST_F(ConsoleFaxServiceTest, RestartSendsAFailedJobAgainUnderBothModels)
{
    ASSERT_NO_FATAL_FAILURE(SetModemAnswers(u"5550102"_qs, false));
    const QString xp = Submit(u"5550102"_qs, false);
    const QString older = Submit(u"5550102"_qs, false);
    // Both jobs have to be finished failing before the modem is switched on, or one of them might
    // still get through at its first call and leave nothing to restart.
    ASSERT_TRUE(WaitFaxService([&] { return Restartable(xp) && Restartable(older); }));
    ASSERT_NO_FATAL_FAILURE(SetModemAnswers(u"5550102"_qs, true));
    // The base for the counts below: one more fax after the first restart and two more after the
    // second.
    const int received = Received();

    ASSERT_EQ(Rows(u"OUTBOX"_qs).size(), 2u);
    ASSERT_TRUE(win::SelectListRows(
        m_console.HWnd(), u"lvItems(2)"_qs, { u"MS"_qs + xp }, win::RowSelect::Only));
    ASSERT_TRUE(m_console.Control<QAction>(u"mnuResendRestartFax"_qs)->isEnabled());
    ASSERT_NO_FATAL_FAILURE(Press(m_console.HWnd(), "mnuResendRestartFax"));
    // Leaving the queue alone could also mean that the job was deleted, so the arrival at the
    // other modem is required as well.
    ASSERT_TRUE(WaitFaxService([&] { return !Job(xp) && Received() == received + 1; }))
        << "the restarted job did not arrive";
    const QString errors = mLogger::GetLogFolder() + u"/Errors.log"_qs;
    EXPECT_FALSE(qvil::test::ReadFile(errors).contains("RestartFax"));
    // The row stays until the service's events refresh the folder: pressed again, the job is
    // no longer there.
    ASSERT_NO_FATAL_FAILURE(Press(m_console.HWnd(), "mnuResendRestartFax"));
    // Exactly one entry. The log was checked for none before this press, so the entry belongs to
    // the restart of a job that no longer exists.
    EXPECT_EQ(qvil::test::ReadFile(errors).count("frmConsole.RestartFax_MsfaxXP"), 1);
    EXPECT_TRUE(Restartable(older)) << "only the chosen job";

    const QByteArray previous = qgetenv("QVIL_WINVER");
    qputenv("QVIL_WINVER", "5.0");
    // The older model writes the id of a queued job in decimal, so the hexadecimal one is
    // converted first: 1f would give the key MS31.
    const int rc = qvil::test::RunChild(
        u"Console2KRestart"_qs, { u"MS"_qs + QString::number(msfax::IdOfHex(older)) });
    if (previous.isNull())
        qunsetenv("QVIL_WINVER");
    else
        qputenv("QVIL_WINVER", previous);
    ASSERT_EQ(rc, 0);
    // Counted from the same base as before, so the pressed but vanished job must have sent nothing
    // in between.
    EXPECT_TRUE(WaitFaxService([&] { return !Job(older) && Received() == received + 2; }))
        << "the job restarted by its status did not arrive";
    EXPECT_FALSE(qvil::test::ReadFile(errors).contains("RestartFax_Msfax2K"));
}

// Delete under the older model: a queued job leaves the service's queue through its status
// command, a sent fax's archive file goes; each row goes from its list.
TEST_F(ConsoleFaxServiceTest, UnderWindows2000DeleteRemovesTheJobOrTheArchiveFile)
{
    const QString sent = Submit(u"5550102"_qs, false);
    const QString archived = msfax::SentArchiveFolder() + u'/' + sent + u".tif"_qs;
    ASSERT_TRUE(WaitFaxService([&] { return QFileInfo::exists(archived); }));
    const QString queued = Submit(u"5550102"_qs, true);
    // Makes sure that the job is in the queue to begin with; otherwise its absence after the
    // delete would prove nothing.
    ASSERT_TRUE(Job(queued));
    const QByteArray previous = qgetenv("QVIL_WINVER");
    qputenv("QVIL_WINVER", "5.0");
    // The two folders need keys of different form here: a queued job goes by its id in decimal, a
    // sent fax by the name of its archive file in small letters. Each delete runs in a child of
    // its own, under the emulated version.
    const int outbox = qvil::test::RunChild(u"Console2KDelete"_qs,
        { u"OUTBOX"_qs, u"MS"_qs + QString::number(msfax::IdOfHex(queued)) });
    const int sentItems = qvil::test::RunChild(
        u"Console2KDelete"_qs, { u"SENTITEMS"_qs, u"MS"_qs + sent.toLower() + u".tif"_qs });
    if (previous.isNull())
        qunsetenv("QVIL_WINVER");
    else
        qputenv("QVIL_WINVER", previous);
    EXPECT_EQ(outbox, 0);
    // The row is gone when the child returns, but the service may take a moment longer to drop the
    // job, so the queue is polled.
    EXPECT_TRUE(WaitFaxService([&] { return !Job(queued); })) << "the job left the queue";
    EXPECT_EQ(sentItems, 0);
    EXPECT_FALSE(QFileInfo::exists(archived));
}

} // namespace
