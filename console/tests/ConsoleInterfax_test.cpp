// The console's InterFax rows and account menu against the web service's stand-in on loopback,
// in the test's own process.
#include "console/frmConsole.h"
#include "console/mfrmConsole.h"
#include "foundation/CLang.h"
#include "foundation/mAppSettings.h"
#include "foundation/mMailFuncs.h"
#include "interfax_client/CInterfaxAccounts.h"
#include "interfax_client/CInterfaxRequestManager.h"
#include "interfax_client/CInterfaxSession.h"
#include "interfax_client/CWebrelay.h"
#include "outside/interfax_service/InterfaxService.h"
#include "outside/interfax_service/tests/ServiceFixture.h"
#include "platform/core/SpecialFolders.h"
#include "platform/core/WorldRoot.h"
#include "platform/forms/BarParts.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Form.h"
#include "platform/forms/ReportListView.h"
#include "platform/windows/ControlMessages.h"
#include "tests/support/WindowDriver.h"
#include "tray/mForms.h"

#include <QAction>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
#include <QTimer>

namespace {

namespace win = platform::windows;
using platform::forms::ReportListView;

constexpr int kWaitMs = 30000;

class ConsoleInterfaxTest : public qvil::test::InterfaxServiceTest {
protected:
    void SetUp() override
    {
        InterfaxServiceTest::SetUp();
        // Sent faxes stay queued long enough to be seen pending, then go at once.
        ASSERT_NO_FATAL_FAILURE(StartService(
            { QStringLiteral("--list-limit"), QStringLiteral("1000"), QStringLiteral("--queued-ms"),
                QStringLiteral("2500"), QStringLiteral("--sending-ms"), QStringLiteral("100") }));
        ASSERT_NO_FATAL_FAILURE(PointClientAtService());
        ASSERT_TRUE(Lang().InitEx(u"Watchpost"_qs));
        for (const char* user : { "dora", "emil" })
            ASSERT_TRUE(interfax_service::AddAccount(QLatin1StringView(user), u"pw"_qs));
    }

    void TearDown() override
    {
        if (m_console.IsLoaded()) {
            m_console.m_bCanUnload = true;
            m_console.Unload();
        }
        m_relay.reset();
        InterfaxServiceTest::TearDown();
    }

    // Stores accounts under these user names (password "pw", saved); their keys in order.
    QStringList StoreAccounts(const QStringList& names)
    {
        CInterfaxAccounts accounts;
        accounts.Load();
        QStringList keys;
        for (const QString& name : names) {
            auto added = accounts.Add(name, u"pw"_qs, true, false);
            EXPECT_TRUE(added.has_value());
            if (added)
                keys << (*added)->Key();
        }
        EXPECT_TRUE(accounts.Save());
        return keys;
    }

    // A session of the test's own: sends faxes and watches their status. Each look is a new
    // session, so the library's request limit never holds it back.
    CInterfaxSession& Own(bool fresh = false)
    {
        if (!m_relay)
            m_relay = std::make_unique<CWebrelay>();
        if (fresh && m_own) {
            m_relay->CloseSession(u"dora"_qs);
            m_own.reset();
        }
        if (!m_own)
            m_own = m_relay->NewSession(u"dora"_qs, u"pw"_qs, false);
        return *m_own;
    }

    std::int32_t Send(const QString& number, const QString& subject)
    {
        CInterfaxOutboundLib::SendArgs args;
        args.faxNumbers = number;
        args.contacts = u"Ann"_qs;
        args.subject = subject;
        args.filesData = QByteArray(1000, 'x');
        args.fileTypes = u"txt"_qs;
        args.fileSizes = u"1000"_qs;
        args.postpone = QDateTime::currentDateTime();
        const auto id = Own().Outbound_SendfaxEx_2(args);
        EXPECT_TRUE(id.has_value());
        return id ? *id : 0;
    }

    // The status the service gives a sent fax now.
    std::optional<std::int32_t> StatusNow(std::int32_t transaction)
    {
        Own(true).Outbound_ReloadFaxes();
        const auto fax = Own().Outbound_Faxes().Item(QString::number(transaction));
        return fax ? std::optional(fax->Status) : std::nullopt;
    }

    bool WaitSent(std::int32_t transaction)
    {
        std::optional<std::int32_t> status;
        for (const QDeadlineTimer deadline(kWaitMs); !deadline.hasExpired();) {
            status = StatusNow(transaction);
            if (status == 0)
                return true;
            // A look every 200 ms keeps within the service's own request limit.
            QEventLoop pause;
            QTimer::singleShot(200, &pause, &QEventLoop::quit);
            pause.exec();
        }
        ADD_FAILURE() << "fax " << transaction << " still has status "
                      << (status ? QString::number(*status) : u"<not listed>"_qs).toStdString()
                      << " among " << Own().Outbound_Faxes().Count();
        return false;
    }

    QStringList Keys(const QString& folder, bool interfaxOnly = true)
    {
        EXPECT_TRUE(win::SelectTreeNode(m_console.HWnd(), u"treFolders"_qs, folder).has_value());
        QStringList keys;
        for (const auto& row : Rows(folder)) {
            if (!interfaxOnly || row.key.startsWith(u"IF"))
                keys << row.key;
        }
        keys.sort();
        return keys;
    }

    std::vector<win::ListRowInfo> Rows(const QString& folder)
    {
        auto rows = win::GetListRows(m_console.HWnd(), ListName(folder));
        EXPECT_TRUE(rows.has_value());
        return rows ? *rows : std::vector<win::ListRowInfo> {};
    }

    static QString ListName(const QString& folder)
    {
        return QStringLiteral("lvItems(%1)")
            .arg(QStringList { u"INBOX"_qs, u"SENTITEMS"_qs, u"OUTBOX"_qs }.indexOf(folder));
    }

    QString Cell(const QString& folder, const QString& key, const char* column)
    {
        auto* list = m_console.Control<ReportListView>(ListName(folder));
        const int row = list->FindRow(key);
        const int c = list->ColumnIndex(QLatin1StringView(column));
        return row < 0 || c < 0 ? u"<none>"_qs : list->Cell(row, c);
    }

    // The shown account items: caption, with "*" when ticked.
    QStringList AccountItems()
    {
        QStringList shown;
        for (int i = 1; i <= 10; ++i) {
            auto* item
                = m_console.Control<QAction>(QStringLiteral("btnInterfaxAccount(%1)").arg(i));
            if (item && item->isVisible())
                shown << item->text() + (item->isChecked() ? u"*"_qs : QString());
        }
        return shown;
    }

    void ClickAccount(int index)
    {
        m_console.Control<QAction>(QStringLiteral("btnInterfaxAccount(%1)").arg(index))->trigger();
    }

    QString Panel()
    {
        auto* window = static_cast<QMainWindow*>(m_console.Window());
        QLabel* panel = platform::forms::StatusPanel(window->statusBar(), u"INTERFAX_TIMEOUT"_qs);
        return panel ? panel->text() : u"<no panel>"_qs;
    }

    static QString Remembered()
    {
        return mAppSettings::GetSetting(
            u"QvilOffice"_qs, u"Watchpost"_qs, u"InterfaxAccount"_qs, u"<unset>"_qs);
    }

    // The program's one console, which the tray's notices reach.
    frmConsole& m_console = frmConsole::Instance();
    std::unique_ptr<CWebrelay> m_relay;
    std::shared_ptr<CInterfaxSession> m_own;
};

// Login from the Tools menu fills three folders; a fax sent meanwhile leaves OUTBOX at the
// next reload instead of inviting a second send; logout takes every InterFax row away.
TEST_F(ConsoleInterfaxTest, LoginFillsThreeFoldersAndASentFaxLeavesTheOutbox)
{
    const QStringList keys = StoreAccounts({ u"dora"_qs });
    interfax_service::InboundFax in;
    in.username = u"dora"_qs;
    in.image = QByteArray(3000, 'i');
    in.callerId = u"5550100"_qs;
    in.remoteCsid = u"FRONT DESK"_qs;
    in.pages = 2;
    const auto received = interfax_service::DropInbound(in);
    ASSERT_TRUE(received.has_value());
    const std::int32_t early = Send(u"+15550102"_qs, u"Early"_qs);
    ASSERT_TRUE(WaitSent(early));
    const std::int32_t late = Send(u"+15550103"_qs, u"Late"_qs);
    ASSERT_NE(StatusNow(late).value_or(0), 0);

    m_console.ShowConsole();
    EXPECT_EQ(AccountItems(), QStringList { u"dora"_qs });
    EXPECT_TRUE(m_console.Control<QAction>(u"mnuSep"_qs)->isVisible());
    ASSERT_TRUE(win::SelectTreeNode(m_console.HWnd(), u"treFolders"_qs, u"OUTBOX"_qs).has_value());
    ClickAccount(1);
    EXPECT_EQ(AccountItems(), QStringList { u"dora*"_qs });
    EXPECT_EQ(Remembered(), keys.first());
    EXPECT_EQ(m_console.ActiveInterfaxUsername(), u"dora");

    const QString lateKey = QStringLiteral("IF%1").arg(late);
    const QString earlyKey = QStringLiteral("IF%1").arg(early);
    EXPECT_EQ(Keys(u"OUTBOX"_qs), QStringList { lateKey });
    EXPECT_EQ(Cell(u"OUTBOX"_qs, lateKey, "Status"), u"Pending");
    EXPECT_EQ(Cell(u"OUTBOX"_qs, lateKey, "RecipientNumber"), u"+15550103");
    EXPECT_TRUE(Rows(u"OUTBOX"_qs).front().tag.contains(u"\r\nStatus.Description="_qs));
    EXPECT_EQ(Keys(u"SENTITEMS"_qs), QStringList { earlyKey });
    EXPECT_EQ(Cell(u"SENTITEMS"_qs, earlyKey, "Subject"), u"Early");
    EXPECT_EQ(Keys(u"INBOX"_qs), QStringList { QStringLiteral("IF%1").arg(*received) });
    const QString inKey = QStringLiteral("IF%1").arg(*received);
    EXPECT_EQ(Cell(u"INBOX"_qs, inKey, "CallerId"), u"5550100");
    EXPECT_EQ(Cell(u"INBOX"_qs, inKey, "Pages"), u"2");
    const auto inboxRows = Rows(u"INBOX"_qs);
    ASSERT_EQ(inboxRows.size(), 1u);
    EXPECT_TRUE(inboxRows.front().tag.startsWith(QStringLiteral("MessageID=%1\r\n").arg(*received)))
        << inboxRows.front().tag.toStdString();
    EXPECT_TRUE(inboxRows.front().tag.contains(u"\r\nRemoteCSID=FRONT DESK\r\n"_qs));

    // The pending fax goes out; the tray's reload notice for the account reaches the console.
    ASSERT_TRUE(win::SelectTreeNode(m_console.HWnd(), u"treFolders"_qs, u"OUTBOX"_qs).has_value());
    ASSERT_TRUE(WaitSent(late));
    mfrmConsole::InstallConsoleHooks();
    mForms::PostToConsole(u"ReloadOutbox"_qs, u"Interfax"_qs, u"emil"_qs);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(Rows(u"OUTBOX"_qs).size(), 1u) << "another account's notice reloads nothing";
    mForms::PostToConsole(u"ReloadOutbox"_qs, u"Interfax"_qs, u"DORA"_qs);
    for (const QDeadlineTimer deadline(kWaitMs);
         !Rows(u"OUTBOX"_qs).empty() && !deadline.hasExpired();)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(Rows(u"OUTBOX"_qs).empty()) << "a fax sent meanwhile is no longer pending";
    EXPECT_EQ(Keys(u"SENTITEMS"_qs), (QStringList { earlyKey, lateKey }));
    mForms::SetConsoleHooks({});

    // A click on the ticked account logs out: no InterFax row is left anywhere.
    ClickAccount(1);
    EXPECT_EQ(AccountItems(), QStringList { u"dora"_qs });
    EXPECT_EQ(Remembered(), QString());
    EXPECT_EQ(m_console.ActiveInterfaxUsername(), QString());
    EXPECT_EQ(Panel(), QString());
    for (const QString& folder : { u"INBOX"_qs, u"OUTBOX"_qs, u"SENTITEMS"_qs }) {
        SCOPED_TRACE(folder.toStdString());
        EXPECT_TRUE(Keys(folder).isEmpty());
    }
}

// A notice of an InterFax fax finds its row by the fax's own id when no phone fax has it.
TEST_F(ConsoleInterfaxTest, TheLastFaxNoticeFindsAnInterfaxFax)
{
    StoreAccounts({ u"dora"_qs });
    interfax_service::InboundFax in;
    in.username = u"dora"_qs;
    in.image = QByteArray(3000, 'i');
    in.pages = 1;
    const auto received = interfax_service::DropInbound(in);
    ASSERT_TRUE(received.has_value());
    const std::int32_t sent = Send(u"+15550102"_qs, u"Sent"_qs);
    ASSERT_TRUE(WaitSent(sent));
    m_console.ShowConsole();
    ClickAccount(1);
    ASSERT_EQ(m_console.ActiveInterfaxUsername(), u"dora");
    const struct {
        int kind;
        std::int32_t id;
        const char* folder;
    } notices[] = { { 1, *received, "INBOX" }, { 3, sent, "SENTITEMS" } };
    for (const auto& n : notices) {
        SCOPED_TRACE(n.folder);
        m_console.ShowLastFaxes(n.kind, QString::number(n.id), false);
        EXPECT_EQ(win::GetSelectedTreeNode(m_console.HWnd(), u"treFolders"_qs),
            QLatin1StringView(n.folder));
        EXPECT_EQ(m_console.GetListViewSelection(QLatin1StringView(n.folder)),
            QStringList { QStringLiteral("IF%1").arg(n.id) });
    }
}

// Twelve accounts with the eleventh active: items 1 to 9 and the active one in place of the
// tenth. A remembered account logs in at the first activation.
TEST_F(ConsoleInterfaxTest, TheActiveAccountIsAlwaysListed)
{
    QStringList names;
    for (int i = 1; i <= 12; ++i) {
        names << QStringLiteral("user%1").arg(i, 2, 10, QLatin1Char('0'));
        ASSERT_TRUE(interfax_service::AddAccount(names.last(), u"pw"_qs));
    }
    const struct {
        int count;
        int active; // 0: none
        QStringList items;
    } cases[] = {
        { 0, 0, {} },
        { 3, 0, { u"user01"_qs, u"user02"_qs, u"user03"_qs } },
        { 12, 11,
            { u"user01"_qs, u"user02"_qs, u"user03"_qs, u"user04"_qs, u"user05"_qs, u"user06"_qs,
                u"user07"_qs, u"user08"_qs, u"user09"_qs, u"user11*"_qs } },
        { 12, 2,
            { u"user01"_qs, u"user02*"_qs, u"user03"_qs, u"user04"_qs, u"user05"_qs, u"user06"_qs,
                u"user07"_qs, u"user08"_qs, u"user09"_qs, u"user10"_qs } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count * 100 + c.active);
        CInterfaxAccounts accounts;
        accounts.Clear();
        ASSERT_TRUE(accounts.Save());
        const QStringList keys = StoreAccounts(names.mid(0, c.count));
        mAppSettings::SaveSetting(u"QvilOffice"_qs, u"Watchpost"_qs, u"InterfaxAccount"_qs,
            c.active ? keys[c.active - 1] : QString());
        m_console.ShowConsole();
        // The first activation logs in once the window is up.
        for (const QDeadlineTimer deadline(kWaitMs);
             c.active && m_console.ActiveInterfaxUsername().isEmpty() && !deadline.hasExpired();)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_EQ(AccountItems(), c.items);
        EXPECT_EQ(m_console.Control<QAction>(u"mnuSep"_qs)->isVisible(), c.count > 0);
        m_console.m_bCanUnload = true;
        m_console.Unload();
    }
}

// Reloads held back by the request limit show their countdown in the status bar; the last
// reload event ends it.
TEST_F(ConsoleInterfaxTest, TheCountdownShowsWhileReloadsWaitForTheLimit)
{
    StoreAccounts({ u"dora"_qs });
    m_console.ShowConsole();
    ClickAccount(1);
    CInterfaxSession* session = m_console.InterfaxSession();
    ASSERT_NE(session, nullptr);
    QDateTime now = QDateTime::currentDateTime();
    session->RequestManager().SetClock([&] { return now; });
    for (int i = 0; i < 6; ++i)
        session->RequestManager().RequestDone();
    m_console.ReloadInterfaxFaxes(true, true);
    auto* timer = m_console.Window()->findChild<QTimer*>(u"tmrInterfaxTimeout"_qs);
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    now = now.addSecs(23);
    session->OnTimer(); // the session's own tick computes the time left
    ASSERT_GT(session->ReloadTimeout(), 0);
    const QString expected = QStringLiteral("timeout %1 seconds").arg(session->ReloadTimeout());
    for (const QDeadlineTimer deadline(kWaitMs); Panel() != expected && !deadline.hasExpired();)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(Panel(), expected);
    // The minute passes: the queued reloads run and their last event ends the display.
    now = now.addSecs(120);
    session->OnTimer();
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(Panel(), QString());
}

// A rejected password is asked for over the console: confirmed, the new password is stored for
// that account only, and an account added elsewhere meanwhile survives; cancelled, nothing
// changes and the reload is given up.
TEST_F(ConsoleInterfaxTest, APasswordRequestKeepsAccountsAddedElsewhere)
{
    // The test answers the windows it opens, so it says so as every driver does.
    const qvil::test::DrivingWindows driving;
    for (const bool confirm : { false, true }) {
        SCOPED_TRACE(confirm ? "confirmed" : "cancelled");
        CInterfaxAccounts reset;
        reset.Clear();
        ASSERT_TRUE(reset.Save());
        ASSERT_TRUE(interfax_service::AddAccount(u"dora"_qs, u"pw"_qs));
        StoreAccounts({ u"dora"_qs });
        m_console.ShowConsole();
        ClickAccount(1);
        // The service changes the password; meanwhile the options add an account.
        ASSERT_TRUE(interfax_service::AddAccount(u"dora"_qs, u"new"_qs));
        StoreAccounts({ u"emil"_qs });
        int asked = 0;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (platform::forms::Form* f : platform::forms::Form::LoadedForms()) {
                if (f->Name() != u"frmInterfaxAccount" || !f->Window()->isVisible())
                    continue;
                poll.stop();
                ++asked;
                const platform::Hwnd w = f->HWnd();
                if (confirm) {
                    EXPECT_TRUE(win::SetControlText(w, u"txtPassword"_qs, u"new"_qs));
                    EXPECT_TRUE(win::ClickControl(w, u"btnOK"_qs));
                } else {
                    EXPECT_TRUE(win::ClickControl(w, u"btnCancel"_qs));
                }
                return;
            }
        });
        poll.start();
        m_console.ReloadInterfaxFaxes(true, false);
        poll.stop();
        EXPECT_EQ(asked, 1);
        CInterfaxAccounts stored;
        stored.Load();
        ASSERT_EQ(stored.Count(), 2) << "the account added elsewhere is kept";
        EXPECT_EQ(stored.Item(2)->Username(), u"emil");
        EXPECT_EQ(stored.Item(1)->Password(), confirm ? u"new"_qs : u"pw"_qs);
        ASSERT_NE(m_console.InterfaxSession(), nullptr);
        EXPECT_EQ(m_console.InterfaxSession()->Password(), confirm ? u"new"_qs : QString());
        m_console.m_bCanUnload = true;
        m_console.Unload();
    }
}

// Save As of a received fax of three chunks gives the service's image byte for byte; a
// rejected password shows the service's message, writes nothing and clears the session's
// password so that the next use asks for it; a sent fax comes in one answer.
TEST_F(ConsoleInterfaxTest, SaveAsGivesTheServicesImageOrItsMessage)
{
    StoreAccounts({ u"dora"_qs });
    QByteArray image(120000, '\0');
    for (qsizetype i = 0; i < image.size(); ++i)
        image[i] = char((i * 7 + i / 50000) & 0xff);
    interfax_service::InboundFax in;
    in.username = u"dora"_qs;
    in.image = image;
    const auto received = interfax_service::DropInbound(in);
    ASSERT_TRUE(received.has_value());
    const std::int32_t sent = Send(u"+15550102"_qs, u"Out"_qs);
    m_console.ShowConsole();
    ClickAccount(1);
    ASSERT_NE(m_console.InterfaxSession(), nullptr);
    const QString target = RootPath(u"fax.tif"_qs);
    {
        platform::forms::ScriptedDialogs dialogs;
        dialogs.AnswerSaveFile(target);
        EXPECT_EQ(m_console.ItemSaveAs(
                      QStringLiteral("IF%1").arg(*received), u"INBOX"_qs, true, QString()),
            target);
        EXPECT_EQ(dialogs.MessagePrompts(), QStringList());
        ASSERT_FALSE(dialogs.AllShown().isEmpty());
        const auto listed
            = m_console.InterfaxSession()->Inbound_Faxes().Item(QString::number(*received));
        ASSERT_TRUE(listed);
        EXPECT_EQ(dialogs.AllShown().first().initial,
            platform::SpecialFolderPath(platform::SpecialFolder::Personal) + u'/'
                + mMailFuncs::ReceivedFaxFileName(
                    listed->RemoteCSID, listed->CallerID, listed->ReceiveTime.toLocalTime()))
            << "the received image's name in the documents folder";
    }
    EXPECT_EQ(qvil::test::ReadFile(target), image);
    const QString outTarget = RootPath(u"out"_qs);
    ASSERT_TRUE(QDir().mkpath(outTarget));
    EXPECT_EQ(m_console.ItemSaveAs(
                  QStringLiteral("IF%1").arg(sent), u"SENTITEMS"_qs, false, outTarget + u'/'),
        outTarget + QStringLiteral("/%1.tif").arg(sent));

    ASSERT_TRUE(interfax_service::AddAccount(u"dora"_qs, u"new"_qs));
    ASSERT_TRUE(QFile::remove(target));
    {
        platform::forms::ScriptedDialogs dialogs;
        dialogs.AnswerSaveFile(target);
        dialogs.AnswerMessageBox(platform::forms::kIdOk);
        EXPECT_EQ(m_console.ItemSaveAs(
                      QStringLiteral("IF%1").arg(*received), u"INBOX"_qs, true, QString()),
            QString());
        EXPECT_EQ(dialogs.MessagePrompts(),
            QStringList { m_console.InterfaxSession()->Inbound_GetErrDesc(-1003) });
    }
    EXPECT_FALSE(QFile::exists(target)) << "nothing is written";
    EXPECT_EQ(m_console.InterfaxSession()->Password(), QString());
    // Row ids that are no plain file name are refused before anything is asked.
    for (const char* key : { "IF..", "IF", "TV1/2", "XX5" }) {
        SCOPED_TRACE(key);
        platform::forms::ScriptedDialogs dialogs;
        EXPECT_EQ(
            m_console.ItemSaveAs(QLatin1StringView(key), u"INBOX"_qs, false, RootPath(u"out"_qs)),
            QString());
        EXPECT_TRUE(dialogs.AllShown().isEmpty());
    }
}

// Re-Send of an InterFax fax asks for the number: blank sends nothing, a number makes the
// service send it again; a rejected password shows the service's text and clears the
// session's password.
TEST_F(ConsoleInterfaxTest, ResendAsksForTheNumberAndTheServiceSendsAgain)
{
    StoreAccounts({ u"dora"_qs });
    const std::int32_t sent = Send(u"+15550102"_qs, u"Again"_qs);
    m_console.ShowConsole();
    ASSERT_TRUE(win::SelectTreeNode(m_console.HWnd(), u"treFolders"_qs, u"OUTBOX"_qs).has_value());
    ClickAccount(1);
    const QString key = QStringLiteral("IF%1").arg(sent);
    ASSERT_TRUE(
        win::SelectListRows(m_console.HWnd(), ListName(u"OUTBOX"_qs), { key }, win::RowSelect::Only)
            .has_value());
    auto count = [&] {
        Own(true).Outbound_ReloadFaxes();
        return Own().Outbound_Faxes().Count();
    };
    ASSERT_EQ(count(), 1);
    const struct {
        std::optional<QString> number;
        const char* password; // the service's, "" to keep it
        QStringList prompts;
        int faxes;
    } cases[] = {
        { u"  "_qs, "", {}, 1 },
        { std::nullopt, "", {}, 1 },
        { u"+15550104"_qs, "", { Lang().Item(u"LID_RESEND_INTERFAX_OK"_qs) }, 2 },
        { u"+15550105"_qs, "new", { m_console.InterfaxSession()->Outbound_GetErrDesc(-1003) }, 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number.value_or(u"<cancel>"_qs).toStdString());
        if (*c.password) {
            ASSERT_TRUE(interfax_service::AddAccount(u"dora"_qs, QLatin1StringView(c.password)));
        }
        platform::forms::ScriptedDialogs dialogs;
        dialogs.AnswerInputBox(c.number);
        if (!c.prompts.isEmpty())
            dialogs.AnswerMessageBox(platform::forms::kIdOk);
        m_console.Control<QAction>(u"mnuResendRestartFax"_qs)->trigger();
        EXPECT_EQ(dialogs.MessagePrompts(), c.prompts);
        EXPECT_EQ(dialogs.Unanswered(), 0);
        if (*c.password) {
            EXPECT_EQ(m_console.InterfaxSession()->Password(), QString());
        } else {
            EXPECT_EQ(count(), c.faxes);
        }
    }
}

// "Manage..." starts the main program with its verb as one argument.
TEST_F(ConsoleInterfaxTest, ManageStartsTheOptionsOnTheAccountsPage)
{
    const QString install = RootPath(u"install"_qs);
    ASSERT_TRUE(QDir().mkpath(install));
    QFile program(install + u"/QvilWzrd"_qs);
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    program.write("#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > \"$0.args.tmp\"\n"
                  "mv \"$0.args.tmp\" \"$0.args\"\n");
    program.close();
    program.setPermissions(program.permissions() | QFile::ExeOwner);
    const QByteArray previous = qgetenv("QVIL_INSTALL_DIR");
    qputenv("QVIL_INSTALL_DIR", install.toUtf8());
    m_console.ShowConsole();
    m_console.Control<QAction>(u"btnInterfaxAccounts"_qs)->trigger();
    const QString args = install + u"/QvilWzrd.args"_qs;
    for (const QDeadlineTimer deadline(kWaitMs); !QFile::exists(args) && !deadline.hasExpired();)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (previous.isNull())
        qunsetenv("QVIL_INSTALL_DIR");
    else
        qputenv("QVIL_INSTALL_DIR", previous);
    QFile made(args);
    ASSERT_TRUE(made.open(QIODevice::ReadOnly));
    EXPECT_EQ(made.readAll(), QByteArray("[config;InterfaxAccounts;]\n"));
}

} // namespace
