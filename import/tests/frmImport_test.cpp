// The import run over internet fax accounts, against the web service's stand-in on loopback:
// a dropped fax recorded once, on disk and in the mail store's Inbox; the faults of the sources
// (an id listed twice, a full disk, a mail store import without a disk copy), a full disk for a
// fax received by hand too; and the window driven through its controls: cancel and the
// password prompt.
#include "import/frmImport.h"

#include "foundation/CLang.h"
#include "foundation/CWinReg.h"
#include "foundation/mConfig.h"
#include "foundation/mLogger.h"
#include "foundation/mMailFuncs.h"
#include "import/CBase.h"
#include "import/mImportInterfax.h"
#include "interfax_client/CInterfaxAccounts.h"
#include "interfax_client/CInterfaxSession.h"
#include "interfax_client/CWebrelay.h"
#include "outside/interfax_service/InterfaxService.h"
#include "outside/interfax_service/ServiceStore.h"
#include "outside/interfax_service/tests/ServiceFixture.h"
#include "outside/outlook/MailStore.h"
#include "outside/outlook/ObjectModel.h"
#include "outside/soap/SoapClient.h"
#include "outside/telvox/TiffPages.h"
#include "platform/core/SpecialFolders.h"
#include "platform/core/WorldRoot.h"
#include "platform/forms/Form.h"
#include "platform/windows/ControlMessages.h"
#include "tests/support/WindowDriver.h"
#include "transports/CManualReceivedFaxes.h"
#include "transports/mInterFax.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTimer>
#include <csignal>
#include <functional>
#include <sys/resource.h>

namespace {

namespace win = platform::windows;

// The GUID is MAPI's property set for public string names. The import leaves the fax id on each
// mail item under this key, and InboxItems finds the items by it.
const QString kFaxIdKey = QStringLiteral("{00020329-0000-0000-C000-000000000046}/FaxID");
// Must match the kind the interfax update writes into the base, since Records and Record filter by
// it.
constexpr std::int32_t kKindInterfax = 3;

bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 60000)
{
    // Spins a short event loop every 20 ms instead of sleeping, because the window, its timers and
    // its sockets live in this thread and would stand still otherwise. The condition is asked once
    // more after the deadline, so a result that arrives during the last pass still counts.
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (done())
            return true;
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

// A small fax image, as the service would hold one.
QByteArray FaxImage(int mark)
{
    telvox::FaxPage page;
    page.width = 1728;
    page.height = 200;
    page.bits.fill('\0', page.BytesPerRow() * page.height);
    // One byte, placed by the mark, is all that differs between two images. Tests give each fax
    // its own mark, so that a copy filed under the wrong id does not compare equal.
    page.bits[mark % page.bits.size()] = '\xF0';
    QString error;
    const QString path = QDir::temp().filePath(QStringLiteral("qvil-fax-%1.tif").arg(mark));
    EXPECT_TRUE(telvox::WriteFaxPages(path, { page }, &error)) << error.toStdString();
    const QByteArray bytes = qvil::test::ReadFile(path);
    QFile::remove(path);
    return bytes;
}

class ImportRunTest : public qvil::test::InterfaxServiceTest {
protected:
    void SetUp() override
    {
        InterfaxServiceTest::SetUp();
        ASSERT_TRUE(Lang().Init(platform::InstallDir() + u"/English.lng", u"qvilwzrd"_qs));
        // The short queued and sending times let a sent fax reach its final status quickly enough
        // for a test to wait for it.
        ASSERT_NO_FATAL_FAILURE(StartService({ u"--list-limit"_qs, u"1000"_qs, u"--queued-ms"_qs,
            u"100"_qs, u"--sending-ms"_qs, u"100"_qs }));
        ASSERT_NO_FATAL_FAILURE(PointClientAtService());
        ASSERT_TRUE(interfax_service::AddAccount(u"dora"_qs, u"pw"_qs));
        ASSERT_TRUE(interfax_service::AddAccount(u"erin"_qs, u"pw2"_qs));
        // Lets go of a mail session that an earlier test in this process may have left open,
        // before the store is registered for this one.
        mMailFuncs::ReleaseRDOSession();
        ASSERT_EQ(outlook::WriteOutlookRegistration(), 0);
        outlook::RegisterOutlookClasses();
        mConfig::SetImport2DiskEnabled(true);
        mConfig::SetImport2OutlookEnabled(true);
        mConfig::SetFaxInboxPath(RootPath(u"FaxInbox"_qs));
        mConfig::SetFaxSentPath(RootPath(u"FaxSent"_qs));
    }

    void TearDown() override
    {
        // The session goes first, while the folders and settings that the base class clears up are
        // still there.
        mMailFuncs::ReleaseRDOSession();
        InterfaxServiceTest::TearDown();
    }

    static void StoreAccounts(const QList<std::pair<QString, QString>>& accounts)
    {
        CInterfaxAccounts list;
        // A failed ASSERT returns from this function only, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        for (const auto& [user, password] : accounts)
            ASSERT_TRUE(list.Add(user, password, true, false));
        ASSERT_TRUE(list.Save());
    }

    static std::int32_t Drop(const QString& user, const QByteArray& image)
    {
        interfax_service::InboundFax fax;
        fax.username = user;
        fax.image = image;
        fax.callerId = u"5550177"_qs;
        fax.remoteCsid = u"Far Away"_qs;
        auto id = interfax_service::DropInbound(fax);
        EXPECT_TRUE(id.has_value());
        // A failed drop is recorded by the expectation and gives 0, so the test goes on and its
        // later checks look for a fax numbered 0.
        return id.value_or(0);
    }

    // One run of the window, which ends by setting ended. Touching a control loads the window,
    // and loading it starts the run.
    struct Run {
        Run()
        {
            // The callback holds the address of this Run, so a Run has to stay where it was built
            // until its window has ended.
            form->EndRun = [this] { ended = true; };
        }
        std::unique_ptr<frmImport> form = std::make_unique<frmImport>();
        bool ended = false;
    };
    static void Start(Run& run) { run.form->Load(); }
    // True only says that the run came to its end in time. Whether anything was imported has to be
    // read from the base, the disk and the mail store.
    static bool RunOnce(int timeoutMs = 90000)
    {
        Run run;
        Start(run);
        return WaitUntil([&] { return run.ended; }, timeoutMs);
    }

    // One run in which writes past 100,000 bytes fail as on a full disk.
    static void RunOnceOnAFullDisk()
    {
        rlimit saved {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Crossing the file size limit raises SIGXFSZ, which by default kills the process.
        // Ignored, the write fails with an error instead, and that is what the import has to cope
        // with.
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft
        // one again afterwards.
        small.rlim_cur = 100000;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        // The limit and the signal belong to the whole process. The guard puts them back even when
        // the ASSERT below returns early, or every later test would run on a full disk.
        const auto restore = qScopeGuard([&] {
            ::setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, previous);
        });
        ASSERT_TRUE(RunOnce());
    }

    static std::vector<CBaseItem> Records(std::int32_t kind = kKindInterfax)
    {
        // Loads the base anew, so the records are those on disk and not what a run still holds in
        // memory. A base that cannot be loaded gives an empty list, the same as one without
        // records.
        CBase base;
        std::vector<CBaseItem> out;
        if (!base.Init())
            return out;
        for (const CBaseItem& item : base.NewEnum())
            if (item.nSendBy == kind)
                out.push_back(item);
        return out;
    }

    static std::optional<CBaseItem> Record(std::int32_t id)
    {
        for (const CBaseItem& item : Records())
            if (item.ID == QString::number(id))
                return item;
        return std::nullopt;
    }

    // The items of the Inbox (or another default folder) whose fax id is the key.
    static int InboxItems(const QString& key, int kind = outlook::kFolderInbox)
    {
        // A store or folder that does not open gives -1 and not 0, so that a test expecting no
        // item fails instead of passing for the wrong reason.
        auto store = outlook::MailStore::Open();
        if (!store)
            return -1;
        const auto folder = (*store)->DefaultFolder(kind);
        if (!folder)
            return -1;
        int n = 0;
        for (const QString& itemId : (*store)->ItemIds(folder->id)) {
            auto item = (*store)->Load(itemId);
            if (!item)
                continue;
            const auto found = item->props.find(kFaxIdKey);
            if (found != item->props.end() && found->second == platform::com::Variant(key))
                ++n;
        }
        return n;
    }

    QString InboxCopy(std::int32_t id) const
    {
        return RootPath(u"FaxInbox/Interfax/%1.tiff"_qs.arg(id));
    }

    static QString ErrorsLog()
    {
        return QString::fromUtf8(qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log"));
    }
};

TEST_F(ImportRunTest, ADroppedFaxIsRecordedOnceOnDiskAndInTheInboxAndASecondRunAddsNothing)
{
    ASSERT_NO_FATAL_FAILURE(StoreAccounts({ { u"dora"_qs, u"pw"_qs } }));
    const QByteArray image = FaxImage(1);
    const std::int32_t id = Drop(u"dora"_qs, image);

    // Both rounds check the same things. In the second the id is known to the base and its change
    // is cleared, so the update adds no record and the import loop passes it over; a repeated
    // import would show as two Inbox items.
    for (const char* run : { "first run", "second run" }) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(RunOnce());
        const auto records = Records();
        ASSERT_EQ(records.size(), 1U);
        EXPECT_EQ(records[0].ID, QString::number(id));
        EXPECT_EQ(records[0].nFolder, 1);
        EXPECT_EQ(records[0].nChange, 0);
        EXPECT_EQ(records[0].sUsername, u"dora"_qs);
        // Compared inside EXPECT_TRUE so that a mismatch does not print two whole images into the
        // test output.
        EXPECT_TRUE(qvil::test::ReadFile(InboxCopy(id)) == image);
        EXPECT_EQ(InboxItems(QString::number(id)), 1);
    }
    // The phone transport here is the fax service, which cannot be reached in this test: its
    // update logs one error a run and the run goes on.
    EXPECT_EQ(ErrorsLog().count(u"frmImport.UpdateBase_MsFaxXP"_qs), 2);
    // The fax service's list could not be read, so its update ended before it recorded anything
    // under kind 0.
    EXPECT_TRUE(Records(0).empty());
    // Nothing was left in the temporary folder.
    EXPECT_TRUE(QDir(platform::SpecialFolderPath(platform::SpecialFolder::Temp))
                    .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                    .isEmpty());
}

// Every way the service can fail the import gives the run's log its cause, not only that the
// service could not be reached; the run goes on.
TEST_F(ImportRunTest, EveryFaultOfTheServiceIsLoggedWithItsCause)
{
    ASSERT_NO_FATAL_FAILURE(StoreAccounts({ { u"dora"_qs, u"pw"_qs } }));
    CWinReg soapSettings;
    ASSERT_TRUE(soapSettings.InitForWrite(
        CWinReg::HKEY_LOCAL_MACHINE, QString::fromLatin1(soap::kSoapSettingsKey), true));
    int closedPort = 0;
    {
        // The system picks a free port for the probe. It is closed at the end of this block, and
        // with nothing listening there a connection is refused at once.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    const struct {
        const char* fault;
        const char* mode; // a misbehaviour of the service's list, or none: nothing listens
        const char* timeout; // how long the client waits for a whole answer
        const char* cause;
    } cases[] = {
        { "an answer that is not XML", "garbage", "60000", "is not XML" },
        { "an answer too large", "large", "60000", "larger than 64 MB" },
        // The service answers after 3 s.
        { "an answer too slow", "slow", "1000", "no whole answer within 1 s" },
        { "an entity bomb", "entities", "60000", "declares a document type" },
        { "a connection refused", nullptr, "60000", "cant connect to interfax: " },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        // Each case starts with an empty log; otherwise a cause logged by an earlier case could
        // satisfy this one.
        QFile::remove(mLogger::GetLogFolder() + u"/Errors.log");
        // Written for every case, since the 1000 ms of the slow answer would otherwise stay in
        // force for the cases after it.
        ASSERT_TRUE(soapSettings.SetString(u"Timeout"_qs, QString::fromLatin1(c.timeout)));
        if (c.mode) {
            ASSERT_TRUE(interfax_service::Misbehave(u"GetList"_qs, QString::fromLatin1(c.mode), 1));
        } else {
            // Nothing points the client back at the service afterwards, so this case has to stay
            // the last of the list.
            ASSERT_NO_FATAL_FAILURE(PointClientAtService(closedPort));
        }
        ASSERT_TRUE(RunOnce());
        const QString log = ErrorsLog();
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.cause))) << log.toStdString();
        // A refused connection fails before any list is asked for and brings the transport's own
        // words. The other faults arise while the list is fetched, so their entry also names the
        // account.
        if (!c.mode)
            EXPECT_TRUE(log.contains(u"Couldn't connect"_qs)) << log.toStdString();
        else
            EXPECT_TRUE(log.contains(u"the faxes of dora cannot be reloaded"_qs))
                << log.toStdString();
    }
}

TEST_F(ImportRunTest, ASentFaxIsImportedOnceItsStatusIsSent)
{
    ASSERT_NO_FATAL_FAILURE(StoreAccounts({ { u"dora"_qs, u"pw"_qs } }));
    const QString document = RootPath(u"sent.tif"_qs);
    qvil::test::WriteFile(document, FaxImage(4));
    std::int32_t transaction = 0;
    {
        CWebrelay relay;
        const auto session = relay.NewSession(u"dora"_qs, u"pw"_qs, false);
        ASSERT_TRUE(session);
        mInterFax::InterfaxSendArgs send;
        send.session = session.get();
        // The lists are filled from index 1; entry 0 is left empty in all three, and the number,
        // name and file at one index belong together.
        send.faxNumbers = { QString(), u"+1 212 555 0100"_qs };
        send.recipientNames = { QString(), u"Bob"_qs };
        send.files = { QString(), document };
        send.subject = u"Hello"_qs;
        ASSERT_TRUE(mInterFax::SendInterFax(send));
        // After a successful send this field carries the transaction number, which becomes the
        // record's id, the file name and the key in the mail store.
        transaction = send.errorCode;
    }
    const QString key = QString::number(transaction);
    // The update records a sent fax only once its status is sent, so a run started earlier would
    // find nothing. Each poll opens a new session and reloads the list, to see the service's
    // current answer.
    ASSERT_TRUE(WaitUntil([&] {
        CWebrelay relay;
        const auto session = relay.NewSession(u"dora"_qs, u"pw"_qs, false);
        session->Outbound_ReloadFaxes();
        const auto fax = session->Outbound_Faxes().Item(key);
        return fax && fax->IsSent();
    })) << "the service did not send the fax";

    for (const char* run : { "first run", "second run" }) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(RunOnce());
        const auto record = Record(transaction);
        ASSERT_TRUE(record.has_value());
        // Folder 2 marks a sent fax. It also decides where the copies go: FaxSent on disk and the
        // Sent Items folder in the mail store, where a received fax goes to FaxInbox and the
        // Inbox.
        EXPECT_EQ(record->nFolder, 2);
        EXPECT_EQ(record->nChange, 0);
        EXPECT_EQ(qvil::test::ReadFile(RootPath(u"FaxSent/Interfax/"_qs + key + u".tiff")),
            qvil::test::ReadFile(document));
        EXPECT_EQ(InboxItems(key, outlook::kFolderSentItems), 1);
    }
}

TEST_F(ImportRunTest, ABaseThatCannotBeReadEndsTheRunBeforeAnyStage)
{
    ASSERT_NO_FATAL_FAILURE(StoreAccounts({ { u"dora"_qs, u"pw"_qs } }));
    const std::int32_t id = Drop(u"dora"_qs, FaxImage(3));
    // A folder where the base file belongs: it exists and cannot be read.
    ASSERT_TRUE(
        QDir().mkpath(mLogger::GetAppDataFolder() + u"/Korvane/QvilOffice/Bases/faxes.base"));
    Run run;
    Start(run);
    // Checked without waiting: the run has to end while Load is still on the stack, so no event
    // loop gets a turn before this line.
    EXPECT_TRUE(run.ended) << "the run ends in the window's load";
    EXPECT_FALSE(run.form->IsLoaded());
    EXPECT_FALSE(QFileInfo::exists(InboxCopy(id)));
    EXPECT_EQ(InboxItems(QString::number(id)), 0);
}

TEST_F(ImportRunTest, AnUpdateRecordsAnIdListedTwiceOnceAndSweepsOnlyItsOwnAccount)
{
    CBase base;
    ASSERT_TRUE(base.Init());
    // Known before: one of dora's faxes the service still lists, one it no longer lists, one
    // of erin's.
    ASSERT_TRUE(base.SetItem(u"10"_qs, kKindInterfax, 1, 0, u"dora"_qs, -1));
    ASSERT_TRUE(base.SetItem(u"11"_qs, kKindInterfax, 1, 0, u"dora"_qs, -1));
    ASSERT_TRUE(base.SetItem(u"12"_qs, kKindInterfax, 1, 0, u"erin"_qs, -1));

    CInterfaxInboundFaxes inbound;
    // 20 is listed twice on purpose, and 30 comes back in the sent list below, to show that one id
    // gives one record whichever list repeats it.
    for (const std::int32_t id : { 10, 20, 20, 30 }) {
        auto fax = std::make_shared<CInterfaxInboundFax>();
        fax->MessageID = id;
        inbound.Add(fax);
    }
    CInterfaxOutboundFaxes outbound;
    struct Sent {
        std::int32_t id;
        std::int32_t status;
    };
    // Status 0 is a fax that was sent and -1 one that was not, so 50 must not appear in the base.
    for (const Sent s : { Sent { 30, 0 }, Sent { 40, 0 }, Sent { 50, -1 } }) {
        auto fax = std::make_shared<CInterfaxOutboundFax>();
        fax->TransactionID = s.id;
        fax->Status = s.status;
        outbound.Add(fax);
    }
    // The account is given as Dora while the records say dora. The update has to match them
    // regardless of case: otherwise 11 would not count as this account's and would survive the
    // sweep.
    EXPECT_TRUE(mImportInterfax::UpdateBase_Interfax(base, u"Dora"_qs, inbound, outbound));

    struct Expected {
        const char* id;
        std::int32_t folder; // 0: no record
        std::int32_t change;
        const char* user;
    };
    const Expected expected[] = {
        { "10", 1, 0, "dora" }, // known: unchanged
        { "11", 0, 0, "" }, // no longer listed: removed
        { "12", 1, 0, "erin" }, // another account's: kept
        { "20", 1, 1, "dora" }, // listed twice: one record
        { "30", 1, 1, "dora" }, // received and sent under one number: the first one
        { "40", 2, 1, "dora" }, { "50", 0, 0, "" }, // not sent: not recorded
    };
    CBase reread;
    ASSERT_TRUE(reread.Init());
    // The five are 10, 12, 20, 30 and 40. The count catches an extra record that the list of
    // expected ids would not mention.
    EXPECT_EQ(reread.Count(), 5);
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.id);
        const auto found = reread.Find(QLatin1String(e.id), kKindInterfax);
        // Two layers: the outer value says that the lookup itself worked, the inner one whether
        // there is such a record.
        ASSERT_TRUE(found.has_value());
        ASSERT_EQ(found->has_value(), e.folder != 0);
        if (e.folder == 0)
            continue;
        EXPECT_EQ((*found)->nFolder, e.folder);
        EXPECT_EQ((*found)->nChange, e.change);
        EXPECT_EQ((*found)->sUsername, QLatin1String(e.user));
    }
    // A repeated id is an ordinary case for the update, so it must not leave an error in the log.
    EXPECT_FALSE(ErrorsLog().contains(u"UpdateBase_Interfax"_qs)) << ErrorsLog().toStdString();
}

TEST_F(ImportRunTest, AFullDiskKeepsTheFaxMarkedAndLeavesNoHalfCopyForTheNextRun)
{
    ASSERT_NO_FATAL_FAILURE(StoreAccounts({ { u"dora"_qs, u"pw"_qs } }));
    QByteArray image = FaxImage(2);
    image.append(QByteArray(300000, '\0')); // past the limit below; the viewer ignores the tail
    const std::int32_t id = Drop(u"dora"_qs, image);

    ASSERT_NO_FATAL_FAILURE(RunOnceOnAFullDisk());

    // The base file is far below the limit, so the record could still be written while the image
    // of more than 300,000 bytes could not. It stays marked, and neither the disk nor the mail
    // store holds anything of the fax.
    auto record = Record(id);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->nChange, 1) << "the fax waits for the next run";
    EXPECT_FALSE(QFileInfo::exists(InboxCopy(id)));
    EXPECT_EQ(InboxItems(QString::number(id)), 0);

    // With the limit lifted the mark alone brings the fax back. A partial file left under the
    // final name could have been taken for a finished copy, which the comparison with the whole
    // image rules out.
    ASSERT_TRUE(RunOnce());
    record = Record(id);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->nChange, 0);
    EXPECT_TRUE(qvil::test::ReadFile(InboxCopy(id)) == image);
    EXPECT_EQ(InboxItems(QString::number(id)), 1);
}

TEST_F(ImportRunTest, AFaxReceivedByHandWaitsOutAFullDiskAndIsImportedByTheNextRun)
{
    CWinReg machine;
    ASSERT_TRUE(machine.InitForWrite(
        CWinReg::HKEY_LOCAL_MACHINE, u"Software\\Korvane\\QvilOffice"_qs, true));
    // The other tests leave this setting alone and run with the fax service as phone transport;
    // this one needs the modem engine, whose stage imports the faxes received by hand.
    ASSERT_TRUE(machine.SetString(u"!PhoneFaxAPI"_qs, u"TELVOX"_qs));
    QByteArray image = FaxImage(3);
    image.append(QByteArray(300000, '\0')); // past the full disk's limit
    const QString file = RootPath(u"jr.tif"_qs);
    qvil::test::WriteFile(file, image);
    CManualReceivedFaxes store;
    store.Load();
    const auto fax = store.Add(QDateTime::currentDateTime(), 30, u"5550101"_qs, 1, true, {}, file,
        u"5550102"_qs, 2, 196, 14400);
    ASSERT_TRUE(fax.has_value());
    // As the reception window leaves a fax it repaired but could not file.
    {
        CBase base;
        ASSERT_TRUE(base.Init());
        // Kind 4, received, changed, with the fixed mark at 1: the repair is behind it and only
        // the filing is left for the run to do.
        ASSERT_TRUE(base.SetItem(fax->ID(), 4, 1, 1, {}, 1));
    }
    const QString copy = RootPath(u"FaxInbox/jr"_qs + fax->ID() + u".tif");
    // Loads the base at each call, so the record read after a run is the one that run wrote. A
    // failed lookup is turned into no record, which the ASSERTs below then report.
    const auto record = [&] {
        CBase base;
        EXPECT_TRUE(base.Init());
        return base.Find(fax->ID(), 4).value_or(std::nullopt);
    };

    ASSERT_NO_FATAL_FAILURE(RunOnceOnAFullDisk());

    ASSERT_TRUE(record().has_value());
    EXPECT_EQ(record()->nChange, 1) << "the fax waits for the next run";
    EXPECT_FALSE(QFileInfo::exists(copy));
    // The whole folder is checked and not just the final name, so a partial copy under a temporary
    // name would be noticed too.
    EXPECT_TRUE(QDir(RootPath(u"FaxInbox"_qs)).entryList(QDir::Files).isEmpty());
    // In the mail store the id of such a fax carries the prefix TELVOXJR, which keeps it apart
    // from a fax of another source with the same number.
    EXPECT_EQ(InboxItems(u"TELVOXJR"_qs + fax->ID()), 0);

    ASSERT_TRUE(RunOnce());
    ASSERT_TRUE(record().has_value());
    EXPECT_EQ(record()->nChange, 0);
    EXPECT_TRUE(qvil::test::ReadFile(copy) == image);
    EXPECT_EQ(InboxItems(u"TELVOXJR"_qs + fax->ID()), 1);
}

TEST_F(ImportRunTest, TheMailStoreGetsItsImageWhateverTheDiskImportDid)
{
    ASSERT_NO_FATAL_FAILURE(StoreAccounts({ { u"dora"_qs, u"pw"_qs } }));
    struct Case {
        const char* what;
        bool diskOn;
        bool diskCopyBefore;
    };
    const Case cases[] = {
        { "disk import off", false, false },
        { "disk copy made earlier", true, true },
    };
    int mark = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new fax for each case, because the one of the case before is already imported and the
        // run would pass it over.
        const QByteArray image = FaxImage(++mark);
        const std::int32_t id = Drop(u"dora"_qs, image);
        mConfig::SetImport2DiskEnabled(c.diskOn);
        // An earlier run's copy, which the import leaves as it is.
        QDateTime earlier;
        if (c.diskCopyBefore) {
            // Puts the finished copy in place before the run. The unchanged modification time
            // below then proves that the import used the file without writing it again, while the
            // mail item was still made.
            qvil::test::WriteFile(InboxCopy(id), image);
            earlier = QFileInfo(InboxCopy(id)).lastModified();
        }
        ASSERT_TRUE(RunOnce());
        const auto record = Record(id);
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(record->nChange, 0);
        EXPECT_EQ(InboxItems(QString::number(id)), 1);
        if (c.diskCopyBefore)
            EXPECT_EQ(QFileInfo(InboxCopy(id)).lastModified(), earlier);
        else
            EXPECT_FALSE(QFileInfo::exists(InboxCopy(id)));
    }
}

// The form of that name while it is shown; nullptr otherwise.
platform::forms::Form* ShownForm(const QString& name)
{
    for (platform::forms::Form* form : platform::forms::Form::LoadedForms())
        if (form->Name() == name && form->IsVisible())
            return form;
    return nullptr;
}

TEST_F(ImportRunTest, ARefusedPasswordAsksForItAndACancelledPromptSkipsThatAccountOnly)
{
    // The test answers the windows it opens, so it says so as every driver does.
    const qvil::test::DrivingWindows driving;
    struct Case {
        const char* what;
        bool answer;
    };
    // Both rounds start from dora's outdated password and differ only in how the prompt is
    // answered. Erin's fax must be imported in both, as one refused account does not end the run.
    for (const Case c : { Case { "password given", true }, Case { "prompt cancelled", false } }) {
        SCOPED_TRACE(c.what);
        {
            // The first round stores dora's new password, so the list is emptied before the
            // outdated one is stored again.
            CInterfaxAccounts list;
            list.Load();
            list.Clear();
            ASSERT_TRUE(list.Save());
        }
        QFile::remove(mLogger::GetAppDataFolder() + u"/Korvane/QvilOffice/Bases/faxes.base");
        // dora's stored password is out of date; erin's is right.
        ASSERT_NO_FATAL_FAILURE(
            StoreAccounts({ { u"dora"_qs, u"old"_qs }, { u"erin"_qs, u"pw2"_qs } }));
        const std::int32_t doraFax = Drop(u"dora"_qs, FaxImage(c.answer ? 20 : 21));
        const std::int32_t erinFax = Drop(u"erin"_qs, FaxImage(c.answer ? 22 : 23));

        Run run;
        QList<int> progress;
        QString captionWhilePrompted;
        bool prompted = false;
        int waited = 0;
        // Answers the account dialog through its controls once it shows.
        QTimer answer;
        // The prompt comes up in the middle of the run, while the test is waiting for the run to
        // end. A timer still fires then, which is how the test gets to answer it.
        answer.setInterval(20);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            platform::forms::Form* dialog = ShownForm(u"frmInterfaxAccount"_qs);
            if (!dialog || prompted)
                return;
            // The search title holds until the shown window is first painted.
            captionWhilePrompted = run.form->Window()->windowTitle();
            // Allows 250 ticks of 20 ms, about 5 s, for the title to change. After that the prompt
            // is answered anyway, so that a wrong title fails the check below and does not hang
            // the run.
            if (captionWhilePrompted != u"Importing faxes..."_qs && ++waited < 250)
                return;
            // Set before the click, since events handled during the click could bring the timer
            // back here while the dialog is still shown.
            prompted = true;
            EXPECT_TRUE(run.form->IsVisible()) << "the import window shows with the prompt";
            EXPECT_EQ(win::GetControlText(dialog->HWnd(), u"txtUsername"_qs).value_or(QString()),
                u"dora"_qs);
            if (c.answer) {
                EXPECT_TRUE(win::SetControlText(dialog->HWnd(), u"txtPassword"_qs, u"pw"_qs));
                EXPECT_TRUE(win::ClickControl(dialog->HWnd(), u"btnOK"_qs));
            } else {
                EXPECT_TRUE(win::ClickControl(dialog->HWnd(), u"btnCancel"_qs));
            }
        });
        // Has to be running by now: fetching the control on the next line loads the window, and
        // the run starts with it.
        answer.start();
        QObject::connect(run.form->Control<QProgressBar>(u"ctlProgress"_qs),
            &QProgressBar::valueChanged, [&](int v) { progress << v; });
        Start(run);
        ASSERT_TRUE(WaitUntil([&] { return run.ended; }, 90000));
        EXPECT_TRUE(prompted);
        EXPECT_EQ(captionWhilePrompted, u"Importing faxes..."_qs);

        const auto dora = Record(doraFax);
        // Without the password dora's list is not read, so her fax has no record at all, not even
        // one that waits for the next run.
        EXPECT_EQ(dora.has_value(), c.answer);
        const auto erin = Record(erinFax);
        ASSERT_TRUE(erin.has_value());
        EXPECT_EQ(erin->nChange, 0);
        EXPECT_EQ(InboxItems(QString::number(erinFax)), 1);
        CInterfaxAccounts stored;
        stored.Load();
        ASSERT_TRUE(stored.Find(u"dora"_qs));
        EXPECT_EQ(stored.Find(u"dora"_qs)->Password(), c.answer ? u"pw"_qs : u"old"_qs)
            << "a cancelled prompt saves nothing";

        // Three stages share the bar: 0 to 3333, 3333 to 6667, 6667 to 10000 (a skipped
        // account reports nothing).
        ASSERT_FALSE(progress.isEmpty());
        EXPECT_EQ(progress.last(), 10000);
        EXPECT_TRUE(progress.contains(3333));
        if (c.answer) {
            EXPECT_TRUE(progress.contains(6667));
        }
        // Each stage takes up where the one before it ended, so the bar must not move backwards,
        // not even across a skipped account.
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    }
}

// Adds sent faxes to an account straight into the service's store.
void AddSentFaxes(const QString& user, int count)
{
    interfax_service::ServiceStore store;
    ASSERT_TRUE(store.Db()) << store.Error().toStdString();
    // The recursive query counts from 1 and stops at count, which gives all the rows in one
    // statement; a count of 0 would still give one row. The user name goes into the text as it is,
    // so it must not contain a quote.
    const QString sql = QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
        "INSERT INTO outbound (parent, username, submitted, destination, contact, subject, pages,"
        " image) SELECT 0, '%2', 0, '5550100', 'Bob', 'old', 1, x'00' FROM n")
                            .arg(count)
                            .arg(user);
    ASSERT_TRUE(store.Exec(sql.toUtf8().constData())) << store.Error().toStdString();
}

TEST_F(ImportRunTest, CancelOrTheCloseBoxWhileAReloadWaitsEndsTheRunAtOnce)
{
    // Seven pages of sent faxes: the library's request limit makes the reload wait.
    ASSERT_NO_FATAL_FAILURE(AddSentFaxes(u"dora"_qs, 650));
    ASSERT_NO_FATAL_FAILURE(StoreAccounts({ { u"dora"_qs, u"pw"_qs } }));
    for (const bool closeBox : { false, true }) {
        SCOPED_TRACE(closeBox ? "close box" : "Cancel");
        Run run;
        Start(run);
        auto* timeout = run.form->Control<QLabel>(u"lblTimeout"_qs);
        // Also stops when the run ends by itself, so that a reload which did not have to wait
        // fails at the next line at once and not after the full timeout.
        ASSERT_TRUE(WaitUntil([&] { return run.ended || !timeout->text().isEmpty(); }));
        ASSERT_FALSE(run.ended);
        EXPECT_TRUE(timeout->text().startsWith(u"timeout "_qs)) << timeout->text().toStdString();
        EXPECT_TRUE(timeout->text().endsWith(u" seconds"_qs));
        const platform::Hwnd window = run.form->HWnd();
        if (closeBox)
            EXPECT_TRUE(win::CloseWindow(window));
        else
            EXPECT_TRUE(win::ClickControl(window, u"btnCancel"_qs));
        // No step runs while the reload waits, so nothing holds the window.
        EXPECT_TRUE(WaitUntil([&] { return run.ended; }, 10000)) << "the window goes at once";
        EXPECT_FALSE(run.form->IsLoaded());
        // The lists were not complete when the run was cancelled, so nothing was brought into the
        // base, and the second round starts from the same state.
        EXPECT_TRUE(Records().empty());
    }
}

TEST_F(ImportRunTest, CancelOrTheCloseBoxDuringAnImportStopsAfterTheRecordAtHand)
{
    ASSERT_NO_FATAL_FAILURE(StoreAccounts({ { u"dora"_qs, u"pw"_qs } }));
    const QString basePath = mLogger::GetAppDataFolder() + u"/Korvane/QvilOffice/Bases/faxes.base";
    // Counts over both rounds, because the service keeps the faxes of the first: 4 records are
    // expected after it and 8 after the second. It also gives each image a mark of its own.
    int dropped = 0;
    for (const bool closeBox : { false, true }) {
        SCOPED_TRACE(closeBox ? "close box" : "Cancel");
        // Without its records the base takes the faxes imported in the first round for new, so the
        // second round has every fax ahead of it again.
        QFile::remove(basePath);
        for (int i = 0; i < 4; ++i, ++dropped)
            Drop(u"dora"_qs, FaxImage(30 + dropped));
        Run run;
        bool clicked = false;
        bool endedInStep = false;
        QObject::connect(run.form->Control<QProgressBar>(u"ctlProgress"_qs),
            &QProgressBar::valueChanged, [&](int v) {
                // Inside the account's import loop, as the first record is done. The request
                // is handled when the next record reports its progress.
                if (v > 5000 && v < 10000 && !clicked) {
                    clicked = true;
                    const platform::Hwnd window = run.form->HWnd();
                    if (closeBox)
                        EXPECT_TRUE(win::CloseWindow(window));
                    else
                        EXPECT_TRUE(win::ClickControl(window, u"btnCancel"_qs));
                } else if (clicked) {
                    // Looks at the run at each bar change after the click. The window must still
                    // be loaded then, because the import loop reporting the progress has yet to
                    // return.
                    endedInStep = endedInStep || run.ended || !run.form->IsLoaded();
                }
            });
        Start(run);
        ASSERT_TRUE(WaitUntil([&] { return run.ended; }));
        EXPECT_TRUE(clicked);
        EXPECT_FALSE(endedInStep) << "a running step is not cut short: the run closes itself";
        const auto records = Records();
        // The update notes every fax before the import loop begins, so all records exist even
        // though most of them were not imported.
        ASSERT_EQ(records.size(), std::size_t(dropped));
        int done = 0;
        for (const CBaseItem& r : records)
            done += r.nChange == 0 ? 1 : 0;
        // The click is made while record 1 reports. Record 2 is imported and its mark cleared
        // before its own report handles the request and stops the loop, so exactly two are done: 2
        // of 4 in the first round, 2 of 8 in the second.
        EXPECT_EQ(done, 2) << "the run stops after the record at hand; the others wait";
    }

    // An undisturbed run picks up the six records still marked, which shows that a cancelled run
    // leaves nothing behind that blocks the next.
    ASSERT_TRUE(RunOnce());
    for (const CBaseItem& r : Records())
        EXPECT_EQ(r.nChange, 0);
}

} // namespace
