// The console window over a real engine of the test's root, in the test's own process.
#include "console/frmConsole.h"

#include "console/ConsoleTexts.h"
#include "foundation/CLang.h"
#include "foundation/CWinReg.h"
#include "foundation/mAppSettings.h"
#include "outside/msfax/FaxComEx.h"
#include "outside/msfax/FaxServiceProtocol.h"
#include "outside/telvox/EngineClient.h"
#include "outside/telvox/EngineProtocol.h"
#include "outside/telvox/TelvoxControl.h"
#include "outside/telvox/TiffPages.h"
#include "platform/forms/ReportListView.h"
#include "platform/windows/ControlMessages.h"
#include "tests/support/WorldRootTest.h"
#include "transports/CManualReceivedFaxes.h"
#include "transports/mTelvox.h"
#include "tray/frmTelvox.h"
#include "tray/mForms.h"

#include <QAction>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QImage>
#include <QScopeGuard>
#include <QTimer>
#include <map>

namespace {

namespace win = platform::windows;
using platform::com::Variant;
using platform::forms::ReportListView;

constexpr int kConsoleTimeoutMs = 60000;

class ConsoleTest : public qvil::test::WorldRootTest {
protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        CWinReg reg;
        ASSERT_TRUE(reg.InitForWrite(
            CWinReg::HKEY_LOCAL_MACHINE, u"Software\\Korvane\\QvilOffice"_qs, true));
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
        page.bits[page.BytesPerRow() * 100 + 50] = char(0xff); // one black mark
        ASSERT_TRUE(telvox::WriteFaxPages(RootPath(u"doc.tif"_qs), { page }, &error))
            << error.toStdString();
    }

    void TearDown() override
    {
        mForms::SetConsoleHooks({});
        if (m_console.IsLoaded()) {
            m_console.m_bCanUnload = true;
            m_console.Unload();
        }
        m_engine.reset();
        tray::frmTelvox::Instance().Unload();
        telvox::StopEngineServer();
        WorldRootTest::TearDown();
    }

    telvox::TelvoxControl& Engine()
    {
        if (!m_engine)
            m_engine = std::make_shared<telvox::TelvoxControl>();
        return *m_engine;
    }

    // Submits a fax; a year ahead it stays pending.
    int Submit(const QString& number, const QString& subject, bool later = false,
        const QString& files = {})
    {
        telvox::TelvoxControl& c = Engine();
        const QDateTime when = later ? QDateTime::currentDateTime().addYears(1) : QDateTime();
        if (later) {
            EXPECT_TRUE(c.Put(2, when.toString(u"MM-dd-yyyy"_qs)).has_value());
            EXPECT_TRUE(c.Put(11, u"10:00"_qs).has_value());
        }
        EXPECT_TRUE(c.Put(3, files.isEmpty() ? RootPath(u"doc.tif"_qs) : files).has_value());
        EXPECT_TRUE(c.Put(5, number).has_value());
        EXPECT_TRUE(c.Put(6, u"Bob"_qs).has_value());
        EXPECT_TRUE(c.Put(8, std::int32_t { 0 }).has_value());
        EXPECT_TRUE(c.Put(10, subject).has_value());
        EXPECT_TRUE(c.Put(13, u".SubmissionTime=20090101120000"_qs).has_value());
        const auto id = c.Call(42);
        EXPECT_TRUE(id.has_value());
        return id ? id->ToInt32().value() : 0;
    }

    // The ids of an engine list (a control of the test's own).
    std::vector<int> Listed(int log)
    {
        telvox::TelvoxControl& c = Engine();
        (void)c.Put(31, std::int16_t(log));
        std::vector<int> ids;
        const int n = c.Get(32).value().ToInt32().value();
        for (int i = 0; i < n; ++i)
            ids.push_back(c.Get(63, { Variant(std::int32_t { i }) }).value().ToInt32().value());
        return ids;
    }

    bool WaitListed(int log, std::size_t count)
    {
        const QDeadlineTimer deadline(kConsoleTimeoutMs);
        while (Listed(log).size() < count && !deadline.hasExpired()) {
            QEventLoop loop;
            QTimer::singleShot(50, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return Listed(log).size() >= count;
    }

    std::vector<win::ListRowInfo> Rows(const QString& folder)
    {
        EXPECT_TRUE(win::SelectTreeNode(m_console.HWnd(), u"treFolders"_qs, folder).has_value());
        const auto index
            = QStringList { u"INBOX"_qs, u"SENTITEMS"_qs, u"OUTBOX"_qs }.indexOf(folder);
        auto rows = win::GetListRows(m_console.HWnd(), QStringLiteral("lvItems(%1)").arg(index));
        EXPECT_TRUE(rows.has_value());
        return rows ? *rows : std::vector<win::ListRowInfo> {};
    }

    static QString Cell(const ReportListView& list, const win::ListRowInfo& row, const char* key)
    {
        const int index = list.ColumnIndex(QLatin1StringView(key));
        return index < 0 ? u"<no column>"_qs : row.cells.value(index);
    }

    bool Enabled(const char* item)
    {
        return m_console.Control<QAction>(QLatin1StringView(item))->isEnabled();
    }

    frmConsole m_console;
    std::shared_ptr<telvox::TelvoxControl> m_engine;
};

TEST_F(ConsoleTest, EngineAndManualFaxesFillTheirFoldersWithCellsAndBags)
{
    const int sent = Submit(u"5550102"_qs, u"Report"_qs);
    ASSERT_TRUE(WaitListed(telvox::kLogSent, 1));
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
    ASSERT_EQ(inbox.size(), 2u);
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
    EXPECT_TRUE(tv->tag.contains(u"\r\nLog=4\r\n"_qs)) << tv->tag.toStdString();
    EXPECT_TRUE(tv->tag.endsWith(u"}"_qs));
    EXPECT_EQ(Cell(*inboxList, *tj, "TSID"), u"555");
    EXPECT_EQ(Cell(*inboxList, *tj, "Status"), u"Error");
    EXPECT_EQ(Cell(*inboxList, *tj, "Size"), u"0 KB");
    EXPECT_EQ(tj->tag,
        u"CSID=CS\r\nDuration=75\r\nErrorDesc=Line cut\r\nFileName="_qs + RootPath(u"gone.tif"_qs)
            + u"\r\nID="_qs + manual->ID() + u"\r\nPages=2\r\nPort=1\r\nReceiveTime="_qs
            + ConsoleTexts::FormatDate(
                QDateTime(QDate(2009, 1, 1), QTime(9, 30)), ConsoleTexts::DateStyle::General)
            + u"\r\nResolution=1\r\nSize=0\r\nSpeed=9600\r\nStatus=0\r\nTSID=  555 \r\n"_qs);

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
    struct Step {
        QStringList keys;
        bool properties;
        bool del;
        bool resend;
    };
    const Step steps[] = {
        { {}, false, false, false },
        { { QStringLiteral("TV%1").arg(failed) }, true, true, true },
        { { QStringLiteral("TV%1").arg(pending) }, true, true, false },
        { { QStringLiteral("TV%1").arg(failed), QStringLiteral("TV%1").arg(pending) }, false, true,
            false },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.keys.join(u' ').toStdString());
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

// A clicked balloon's fax: its folder is chosen and its row alone selected.
// The outbox's scheduled moments show the engine's local date and time, on ordinary days with
// many rows of one date and on the days the clock changes, as each moment converted on its own
// shows them. (A fax scheduled in the hour that does not exist is sent at once by the engine.)
TEST_F(ConsoleTest, ScheduledMomentsShowTheirLocalTimeAlsoOnTheDaysTheClockChanges)
{
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    const auto restore = qScopeGuard([&] {
        if (zone.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", zone);
    });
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
    std::map<QString, QString> expected;
    telvox::TelvoxControl& c = Engine();
    for (const auto& m : moments) {
        ASSERT_TRUE(c.Put(2, QString::fromLatin1(m.date)).has_value());
        ASSERT_TRUE(c.Put(11, QString::fromLatin1(m.time)).has_value());
        ASSERT_TRUE(c.Put(3, RootPath(u"doc.tif"_qs)).has_value());
        ASSERT_TRUE(c.Put(5, u"5550102"_qs).has_value());
        const auto id = c.Call(42);
        ASSERT_TRUE(id.has_value());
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
    ASSERT_EQ(outbox.size(), std::size(moments));
    for (const auto& row : outbox) {
        SCOPED_TRACE(row.key.toStdString());
        ASSERT_TRUE(expected.contains(row.key));
        EXPECT_EQ(Cell(*outboxList, row, "OriginalScheduledTime"), expected[row.key]);
    }
}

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
    struct Notice {
        int kind;
        QString id;
        bool manual;
        const char* folder;
        const char* list;
        QString key;
    };
    const Notice notices[] = {
        { 1, QString::number(received), false, "INBOX", "lvItems(0)",
            QStringLiteral("TV%1").arg(received) },
        { 3, QString::number(sent), false, "SENTITEMS", "lvItems(1)",
            QStringLiteral("TV%1").arg(sent) },
        { 1, manual->ID(), true, "INBOX", "lvItems(0)", u"TJ"_qs + manual->ID() },
    };
    for (const Notice& n : notices) {
        SCOPED_TRACE(n.key.toStdString());
        m_console.ShowLastFaxes(n.kind, n.id, n.manual);
        EXPECT_EQ(win::GetSelectedTreeNode(m_console.HWnd(), u"treFolders"_qs),
            QLatin1StringView(n.folder));
        auto* list = m_console.Control<ReportListView>(QLatin1StringView(n.list));
        EXPECT_EQ(list->SelectedKeys(), QStringList { n.key });
        EXPECT_TRUE(Enabled("mnuProperties"));
    }
}

TEST_F(ConsoleTest, DeleteRemovesTheChosenFaxesAndOnlyFilesNoOtherFaxNames)
{
    const QString outbox = mTelvox::GetOutboxFolder();
    const QString shared = outbox + u"/shared.tif"_qs;
    const QString own = outbox + u"/own.tif"_qs;
    const QString elsewhere = RootPath(u"elsewhere.tif"_qs);
    ASSERT_TRUE(QFile::copy(RootPath(u"doc.tif"_qs), shared));
    ASSERT_TRUE(QFile::copy(RootPath(u"doc.tif"_qs), own));
    ASSERT_TRUE(QFile::copy(RootPath(u"doc.tif"_qs), elsewhere));
    // Two members of a broadcast share a document; a third fax has its own and one elsewhere.
    const int memberA = Submit(u"5550102"_qs, u"A"_qs, true, shared);
    const int memberB = Submit(u"5550102"_qs, u"B"_qs, true, shared);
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
    EXPECT_EQ(asked, 2);
    std::vector<int> left = Listed(telvox::kLogPending);
    EXPECT_EQ(std::count(left.begin(), left.end(), single), 0);
    EXPECT_EQ(std::count(left.begin(), left.end(), kept), 1) << "only the chosen faxes go";
    EXPECT_EQ(std::count(left.begin(), left.end(), memberB), 1);
    EXPECT_TRUE(QFileInfo::exists(shared)) << "the broadcast's other member still names it";
    EXPECT_FALSE(QFileInfo::exists(own));
    EXPECT_TRUE(QFileInfo::exists(elsewhere)) << "never a file outside the engine's folders";
    auto* list = m_console.Control<ReportListView>(u"lvItems(2)"_qs);
    EXPECT_EQ(list->FindRow(QStringLiteral("TV%1").arg(single)), -1);
    EXPECT_TRUE(list->SelectedKeys().isEmpty()) << "no other row becomes selected";
    EXPECT_FALSE(Enabled("mnuProperties"));
    EXPECT_FALSE(Enabled("mnuDeleteFax"));

    // A manual reception: its record and file go; an id gone already still drops its row.
    ASSERT_EQ(Rows(u"INBOX"_qs).size(), 1u);
    ASSERT_TRUE(win::SelectListRows(
        m_console.HWnd(), u"lvItems(0)"_qs, { u"TJ"_qs + manual->ID() }, win::RowSelect::Only)
                    .has_value());
    m_console.mnuDeleteFax_Click();
    CManualReceivedFaxes after;
    after.Load();
    EXPECT_EQ(after.Count(), 0);
    EXPECT_FALSE(QFileInfo::exists(manualFile));
    EXPECT_TRUE(Rows(u"INBOX"_qs).empty());
}

// The console over the fax service as the phone transport: its archives' and queue's items.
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
        auto server = platform::com::CreateObject(u"FAXCOMEX.faxServer"_qs);
        ASSERT_TRUE(server.has_value());
        m_server = *server;
        std::vector<Variant> args { Variant(QString()) };
        ASSERT_TRUE(m_server->InvokeByName(u"Connect"_qs, platform::com::InvokeKind::Method, args));
    }

    void TearDown() override
    {
        mForms::SetConsoleHooks({});
        if (m_console.IsLoaded()) {
            m_console.m_bCanUnload = true;
            m_console.Unload();
        }
        m_server.reset();
        msfax::StopFaxService();
        telvox::StopEngineServer();
        WorldRootTest::TearDown();
    }

    platform::com::DispatchPtr Member(const platform::com::DispatchPtr& object, const char* name,
        std::vector<Variant> args = {},
        platform::com::InvokeKind kind = platform::com::InvokeKind::Method)
    {
        auto value = object->InvokeByName(QLatin1StringView(name), kind, args);
        return value ? value->ToObject() : nullptr;
    }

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
        return ids && ids->Array()
            ? msfax::HexId(ids->Array()->front().ToText().value().toLongLong())
            : QString();
    }

    std::vector<win::ListRowInfo> Rows(const QString& folder)
    {
        EXPECT_TRUE(win::SelectTreeNode(m_console.HWnd(), u"treFolders"_qs, u"INBOX"_qs));
        EXPECT_TRUE(win::SelectTreeNode(m_console.HWnd(), u"treFolders"_qs, folder));
        const auto index
            = QStringList { u"INBOX"_qs, u"SENTITEMS"_qs, u"OUTBOX"_qs }.indexOf(folder);
        auto rows = win::GetListRows(m_console.HWnd(), QStringLiteral("lvItems(%1)").arg(index));
        return rows ? *rows : std::vector<win::ListRowInfo> {};
    }

    platform::com::DispatchPtr m_server;
    frmConsole m_console;
};

template <typename Done> bool WaitFaxService(Done done)
{
    const QDeadlineTimer deadline(kConsoleTimeoutMs);
    while (!done() && !deadline.hasExpired()) {
        QEventLoop loop;
        QTimer::singleShot(100, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

TEST_F(ConsoleFaxServiceTest, QueuedFailedAndArchivedFaxesGetTheirRowsAndTheFailedOneRestarts)
{
    const QString failed = Submit(u"0 999 12"_qs, false);
    const QString queued = Submit(u"5550102"_qs, true);
    const QString sent = Submit(u"5550102"_qs, false);
    m_console.ShowConsole();
    auto* outboxList = m_console.Control<ReportListView>(u"lvItems(2)"_qs);
    std::vector<win::ListRowInfo> outbox;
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
    outbox = Rows(u"OUTBOX"_qs);
    for (const win::ListRowInfo& row : outbox) {
        SCOPED_TRACE(row.key.toStdString());
        const bool isFailed = row.key == u"MS"_qs + failed;
        EXPECT_TRUE(isFailed || row.key == u"MS"_qs + queued);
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

} // namespace
