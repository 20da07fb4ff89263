// The main program's "import" verb in a set-up root: the fax-modem engine's faxes, the faxes
// received by hand, the fax service's archives and a fax dropped into the internet fax
// service's stand-in end up recorded once, on disk and in the mail store, run after run; one
// whose image is damaged or gone waits for the next run; and a receiving host killed in the
// middle of its handling leaves nothing that the next run does not complete.
#include "foundation/CLang.h"
#include "foundation/CWinReg.h"
#include "foundation/mConfig.h"
#include "foundation/mLogger.h"
#include "foundation/mMailFuncs.h"
#include "import/CBase.h"
#include "import/mFwdRule.h"
#include "interfax_client/CInterfaxAccounts.h"
#include "outside/interfax_service/InterfaxService.h"
#include "outside/interfax_service/ServiceStore.h"
#include "outside/interfax_service/tests/ServiceFixture.h"
#include "outside/msfax/FaxComEx.h"
#include "outside/msfax/FaxServiceProtocol.h"
#include "outside/outlook/MailStore.h"
#include "outside/outlook/ObjectModel.h"
#include "outside/telvox/EngineProtocol.h"
#include "outside/telvox/TelvoxControl.h"
#include "outside/telvox/TiffPages.h"
#include "platform/core/WorldRoot.h"
#include "platform/forms/WindowHandles.h"
#include "platform/windows/ControlMessages.h"
#include "platform/windows/WindowTable.h"
#include "service_library/frmTelvoxReceive.h"
#include "tests/e2e/InstalledRootTest.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/WindowDriver.h"
#include "transports/CManualReceivedFaxes.h"
#include "transports/frmTelvox.h"
#include "transports/mMSFax.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTimer>
#include <csignal>
#include <functional>
#include <map>

namespace {

// The tests write under this machine key the settings that the started programs must find: the
// service's two hosts in SetUp, and the choice of phone transport in the fax service tests.
const QString kImportVerbProduct = QStringLiteral("Software\\Korvane\\QvilOffice");
// The mail store property that ties an item to its fax. Items compares it with a key whose form
// depends on the source: "TELVOX" or "TELVOXJR" before the record's ID, or the bare ID.
const QString kFaxIdKey = QStringLiteral("{00020329-0000-0000-C000-000000000046}/FaxID");
constexpr int kImportVerbTimeoutMs = 90000;

// Waits in 50 ms turns of an event loop rather than sleeping, so that timers and notifications of
// this process are still delivered between two checks. The condition is called many times and must
// bear that.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = kImportVerbTimeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (done())
            return true;
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // One last check after the deadline: a condition that came true during the last turn still
    // counts, and a timeout of 0 tests it once.
    return done();
}

// Writes a blank one-page fax, 1728 by 300 dots, with a single byte set. The mark is that byte's
// offset in the page's bits, not a dot or a row, and must lie below BytesPerRow() * 300. Callers
// in one test pass different marks, so their images differ. A failed write fails the test, but the
// path is returned all the same.
QString FaxDocument(const QString& path, int mark)
{
    telvox::FaxPage page;
    page.width = 1728;
    page.height = 300;
    page.bits.fill('\0', page.BytesPerRow() * page.height);
    page.bits[mark] = '\xFF';
    QString error;
    EXPECT_TRUE(telvox::WriteFaxPages(path, { page }, &error)) << error.toStdString();
    return path;
}

// Prepares a root in which the real programs run as processes of their own, while the test plays
// the outside world: it sends faxes, drops them at the service and then reads the results back.
// Each result is looked for in three places: the record base (Records), the fax folders and the
// mail store (Items).
class ImportVerbTest : public qvil::test::InstalledRootTest {
    // The test answers the windows of the runs it starts, from outside.
    qvil::test::DrivingWindows m_driving;

protected:
    void SetUp() override
    {
        InstalledRootTest::SetUp();
        QProcess setup;
        // The setup program runs to its end before anything else is configured; the store that
        // Items opens comes from this step.
        setup.start(platform::InstallDir() + u"/QvilSetup",
            { u"--mail-store"_qs, u"--smtp=127.0.0.1:9"_qs, u"--mail-address=fax@qvil.test"_qs });
        ASSERT_TRUE(setup.waitForFinished(60000));
        ASSERT_EQ(setup.exitCode(), 0) << setup.readAllStandardError().toStdString();
        int http = 0;
        int https = 0;
        // The service's ports are known only once it has started, so the two host settings can be
        // written only after this call.
        m_service
            = qvil::test::StartServiceProcess({ u"--list-limit"_qs, u"1000"_qs }, http, https);
        ASSERT_TRUE(m_service);
        CWinReg machine;
        ASSERT_TRUE(machine.InitForWrite(CWinReg::HKEY_LOCAL_MACHINE, kImportVerbProduct, true));
        ASSERT_TRUE(machine.SetString(u"InterfaxHost"_qs, u"127.0.0.1:%1"_qs.arg(http)));
        ASSERT_TRUE(machine.SetString(u"InterfaxSecureHost"_qs, u"127.0.0.1:%1"_qs.arg(https)));
        // The account is needed on both sides with the same name and password: here at the
        // service, and just below in the program's own list.
        ASSERT_TRUE(interfax_service::AddAccount(u"dora"_qs, u"pw"_qs));
        {
            CInterfaxAccounts accounts;
            ASSERT_TRUE(accounts.Add(u"dora"_qs, u"pw"_qs, true, false));
            ASSERT_TRUE(accounts.Save());
        }
        // Both targets are switched on because the tests check the copy on disk and the mail item
        // of the same fax. The folders set here are the ones their expectations look in.
        mConfig::SetImport2DiskEnabled(true);
        mConfig::SetImport2OutlookEnabled(true);
        mConfig::SetFaxInboxPath(RootPath(u"FaxInbox"_qs));
        mConfig::SetFaxSentPath(RootPath(u"FaxSent"_qs));
        // These registrations serve the test's own use of the engine control and the mail store. A
        // child process makes its own, as ReceiveHost does.
        telvox::RegisterTelvoxClasses();
        outlook::RegisterOutlookClasses();
    }

    // Googletest calls this even when an ASSERT in SetUp has failed, so m_service may still be
    // null. The objects in use are released before the class factories are cleared, and the base
    // class, which set up the root, comes last.
    void TearDown() override
    {
        mMSFax::ReleaseMsfaxServer();
        msfax::StopFaxService();
        frmTelvox::Instance().Unload();
        qvil::test::StopServiceProcess(m_service);
        mMailFuncs::ReleaseRDOSession();
        platform::com::ClearFactories();
        InstalledRootTest::TearDown();
    }

    // Runs "import" through the real main program and waits for its end.
    static void RunImport()
    {
        // A failed ASSERT leaves only this function, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE. The wait blocks without running this process's event loop.
        QProcess program;
        program.start(platform::InstallDir() + u"/QvilWzrd", { u"import"_qs });
        ASSERT_TRUE(program.waitForFinished(kImportVerbTimeoutMs)) << "the import run did not end";
        // The exit code means something only after a normal exit, so a crash is checked for
        // separately.
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
    }

    // The engine sends a one-page fax from its first modem to 555-0102.
    void SendEngineFax()
    {
        // The engine control is driven by member number: 3 takes the document, 5 the number to
        // dial, and 42 starts the sending, so both values must be set first. Callers wait for the
        // result themselves, with EngineCount or on what the receiver does.
        const DispatchPtr ctl = frmTelvox::Instance().ctl();
        ASSERT_TRUE(ctl);
        const QString document = FaxDocument(RootPath(u"letter.tif"_qs), 1000);
        ASSERT_TRUE(ctl->Put(3, document).has_value());
        ASSERT_TRUE(ctl->Put(5, u"555-0102"_qs).has_value());
        ASSERT_TRUE(ctl->Call(42).has_value());
    }

    // Member 31 selects a log on the control and 32 reads the count of the selected one, so the
    // selection is made anew on each call. A failure gives -1, which keeps a log that is empty (0)
    // apart from an engine that does not answer.
    static int EngineCount(std::int16_t log)
    {
        const DispatchPtr ctl = frmTelvox::Instance().ctl();
        if (!ctl || !ctl->Put(31, log))
            return -1;
        auto count = ctl->Get(32);
        return count ? count->ToInt32().value_or(-1) : -1;
    }

    // Opens the base anew on each call, so that it sees what other processes have written. The
    // kind is matched with nSendBy; the tests use 0 for the fax service, 1 for its folders under
    // Windows 2000, 2 for the engine, 3 for the internet fax service and 4 for faxes received by
    // hand. A base that cannot be opened gives an empty list.
    static std::vector<CBaseItem> Records(std::int32_t kind)
    {
        CBase base;
        std::vector<CBaseItem> out;
        if (!base.Init())
            return out;
        for (const CBaseItem& item : base.NewEnum())
            if (item.nSendBy == kind)
                out.push_back(item);
        return out;
    }

    // Counts the items that carry the key instead of looking for one, so that a fax filed twice
    // shows as 2. A store or folder that cannot be opened gives -1, which fails the checks for 0
    // as well as those for 1.
    static int Items(int folderKind, const QString& key)
    {
        auto store = outlook::MailStore::Open();
        if (!store)
            return -1;
        const auto folder = (*store)->DefaultFolder(folderKind);
        if (!folder)
            return -1;
        int n = 0;
        for (const QString& id : (*store)->ItemIds(folder->id)) {
            auto item = (*store)->Load(id);
            if (!item)
                continue;
            const auto found = item->props.find(kFaxIdKey);
            if (found != item->props.end() && found->second == platform::com::Variant(key))
                ++n;
        }
        return n;
    }

    // The log is read whole, so a text written by the first import run is still found after the
    // second.
    static QString ErrorsLog()
    {
        return QString::fromUtf8(qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log"));
    }

    using DispatchPtr = platform::com::DispatchPtr;
    // Owned by the fixture: null until SetUp has started the service, and stopped in TearDown.
    std::unique_ptr<QProcess> m_service;
};

TEST_F(ImportVerbTest, TheEngineAndTheInternetFaxServiceAreImportedOnceRunAfterRun)
{
    // No host holds the receive side: the faxes wait at the engine and at the service.
    ASSERT_NO_FATAL_FAILURE(SendEngineFax());
    // The one call must be in both logs before the import starts, or the first run could find
    // fewer than the two faxes it has to record.
    ASSERT_TRUE(WaitUntil([] { return EngineCount(4) == 1 && EngineCount(2) == 1; }));
    interfax_service::InboundFax dropped;
    dropped.username = u"dora"_qs;
    dropped.image = qvil::test::ReadFile(FaxDocument(RootPath(u"inbound.tif"_qs), 2000));
    dropped.callerId = u"5550177"_qs;
    const auto messageId = interfax_service::DropInbound(dropped);
    ASSERT_TRUE(messageId);
    // The record's ID, the file's name and the mail item's key are all the decimal text of the
    // service's message number.
    const QString ifKey = QString::number(*messageId);

    // The second run repeats the same checks: a fax imported again would show as a third engine
    // record, a second service record or an item count of 2.
    for (const char* run : { "first run", "second run" }) {
        SCOPED_TRACE(run);
        ASSERT_NO_FATAL_FAILURE(RunImport());
        const auto engine = Records(2);
        ASSERT_EQ(engine.size(), 2U);
        for (const CBaseItem& r : engine) {
            EXPECT_EQ(r.nChange, 0);
            // One call gives two records, since the engine holds both ends: nFolder 1 is the
            // received fax, anything else the sent one. An nChange of 0 means that nothing is left
            // to do for it.
            const bool received = r.nFolder == 1;
            // A received fax ends with 1 and a sent one with -1; a received one whose image could
            // not be repaired stays at 0, as the next test shows.
            EXPECT_EQ(r.nFixed, received ? 1 : -1);
            EXPECT_TRUE(QFileInfo::exists(
                RootPath(received ? u"FaxInbox/"_qs : u"FaxSent/"_qs) + r.ID + u".tif"));
            EXPECT_EQ(Items(received ? outlook::kFolderInbox : outlook::kFolderSentItems,
                          u"TELVOX"_qs + r.ID),
                1);
        }
        const auto interfax = Records(3);
        ASSERT_EQ(interfax.size(), 1U);
        EXPECT_EQ(interfax[0].ID, ifKey);
        EXPECT_EQ(interfax[0].nChange, 0);
        EXPECT_EQ(interfax[0].sUsername, u"dora"_qs);
        // Compared byte for byte: the service's image is stored as it was dropped, under .tiff,
        // while the engine's faxes are stored under .tif.
        EXPECT_TRUE(qvil::test::ReadFile(RootPath(u"FaxInbox/Interfax/"_qs + ifKey + u".tiff"))
            == dropped.image);
        EXPECT_EQ(Items(outlook::kFolderInbox, ifKey), 1);
    }
}

TEST_F(ImportVerbTest, FaxesReceivedByHandAreImportedOnceAndADamagedOneWaitsForTheNextRun)
{
    CManualReceivedFaxes store;
    store.Load();
    // No save follows, so a fax must be stored by the time Add returns for the import, another
    // process, to find it. The lambda returns a value and so cannot use ASSERT; it gives an empty
    // ID on failure, which the check after the three calls catches.
    const auto add = [&](const QString& file, bool status) {
        auto fax = store.Add(QDateTime::currentDateTime(), 40, u"5550101"_qs, 1, status,
            status ? QString() : u"No carrier"_qs, file, u"5550102"_qs, 2, 196, 14400);
        EXPECT_TRUE(fax.has_value());
        return fax ? fax->ID() : QString();
    };
    const QString good = add(FaxDocument(RootPath(u"jr-good.tif"_qs), 3000), true);
    const QString damagedFile = RootPath(u"jr-damaged.tif"_qs);
    qvil::test::WriteFile(damagedFile, "not a fax image at all");
    const QString damaged = add(damagedFile, true);
    // The status is false and the file is never created: such a fax is recorded, but there is no
    // image to fetch.
    const QString failed = add(RootPath(u"jr-never-written.tif"_qs), false);
    ASSERT_FALSE(good.isEmpty() || damaged.isEmpty() || failed.isEmpty());

    for (const char* run : { "first run", "second run" }) {
        SCOPED_TRACE(run);
        ASSERT_NO_FATAL_FAILURE(RunImport());
        std::map<QString, CBaseItem> records;
        for (const CBaseItem& r : Records(4))
            records[r.ID] = r;
        // The size is checked before the lookups below, because operator[] on a map adds a default
        // record for an ID that is missing.
        ASSERT_EQ(records.size(), 3U);
        EXPECT_EQ(records[good].nChange, 0);
        EXPECT_EQ(records[good].nFixed, 1);
        EXPECT_TRUE(QFileInfo::exists(RootPath(u"FaxInbox/jr"_qs + good + u".tif")));
        EXPECT_EQ(Items(outlook::kFolderInbox, u"TELVOXJR"_qs + good), 1);
        // The damaged image is kept as it is, and the fax is tried again.
        EXPECT_EQ(records[damaged].nChange, 1);
        // The record stays open, with nChange 1 and nFixed 0, after the second run too: a failed
        // repair neither closes the fax nor drops it.
        EXPECT_EQ(records[damaged].nFixed, 0);
        EXPECT_EQ(qvil::test::ReadFile(damagedFile), QByteArray("not a fax image at all"));
        EXPECT_FALSE(QFileInfo::exists(RootPath(u"FaxInbox/jr"_qs + damaged + u".tif")));
        EXPECT_EQ(Items(outlook::kFolderInbox, u"TELVOXJR"_qs + damaged), 0);
        EXPECT_TRUE(ErrorsLog().contains(u"RepairTelvoxJrTiff failed"_qs));
        // A reception that failed has nothing to import.
        EXPECT_EQ(records[failed].nChange, 0);
        EXPECT_EQ(Items(outlook::kFolderInbox, u"TELVOXJR"_qs + failed), 0);
    }
}

TEST_F(ImportVerbTest, TheFaxServicesArchivesAreImportedOnceAndAFaxWithoutItsImageWaits)
{
    CWinReg machine;
    ASSERT_TRUE(machine.InitForWrite(CWinReg::HKEY_LOCAL_MACHINE, kImportVerbProduct, true));
    // This value makes the fax service the phone transport in place of the engine, which is why
    // the engine's own faxes are expected to go unrecorded at the end of the test.
    ASSERT_TRUE(machine.SetString(u"!PhoneFaxAPI"_qs, u"MSFAX"_qs));
    msfax::RegisterFaxServiceClasses();
    // A query that fails reads as an empty list, so the waits below simply ask again.
    const auto archived = [](mMSFax::Archive archive) {
        return mMSFax::ArchiveMessageIds(archive).value_or(QStringList());
    };

    // The service sends one fax to both of the engine's modems, then the engine sends one to
    // it: one call at a time on the service's one device.
    const DispatchPtr ctl = frmTelvox::Instance().ctl();
    ASSERT_TRUE(ctl);
    // The service will call the engine's modems, so the engine must be up first. A count of 0
    // proves that it answers, since EngineCount gives -1 otherwise.
    ASSERT_TRUE(WaitUntil([] { return EngineCount(4) == 0; })) << "the engine does not answer";
    ASSERT_TRUE(mMSFax::SetMsfaxServer());
    MsfaxSendJob job;
    job.BodyTiff = FaxDocument(RootPath(u"letter.tif"_qs), 4000);
    // Recipients are counted from 1, so the first entry of both lists is left blank. The two that
    // follow give two messages in the outgoing archive.
    job.Numbers = { QString(), u"5550101"_qs, u"5550102"_qs };
    job.Names = { QString(), u"One"_qs, u"Two"_qs };
    job.Subject = u"Figures"_qs;
    ASSERT_TRUE(mMSFax::SendMsfax(job));
    // The engine's reply needs the same single device, so it is sent only when both outgoing faxes
    // are done and archived.
    ASSERT_TRUE(WaitUntil([&] { return archived(mMSFax::Archive::Outgoing).size() == 2; }))
        << "the sent faxes were not archived";
    ASSERT_TRUE(ctl->Put(3, FaxDocument(RootPath(u"reply.tif"_qs), 5000)).has_value());
    ASSERT_TRUE(ctl->Put(5, u"5550103"_qs).has_value());
    ASSERT_TRUE(ctl->Call(42).has_value());
    ASSERT_TRUE(WaitUntil([&] { return archived(mMSFax::Archive::Incoming).size() == 1; }))
        << "the received fax was not archived";
    // The IDs are taken in the order the archive lists them. Which recipient each belongs to does
    // not matter: sent[0] keeps its image and sent[1] loses it.
    const QStringList sent = archived(mMSFax::Archive::Outgoing);
    const QString received = archived(mMSFax::Archive::Incoming).front();
    // The second sent fax has lost its image.
    ASSERT_TRUE(QFile::remove(msfax::SentArchiveFolder() + u'/' + sent[1] + u".tif"));

    for (const char* run : { "first run", "second run" }) {
        SCOPED_TRACE(run);
        ASSERT_NO_FATAL_FAILURE(RunImport());
        std::map<QString, CBaseItem> records;
        for (const CBaseItem& r : Records(0))
            records[r.ID] = r;
        ASSERT_EQ(records.size(), 3U);
        EXPECT_EQ(records[received].nFolder, 1);
        EXPECT_EQ(records[received].nChange, 0);
        EXPECT_TRUE(QFileInfo::exists(RootPath(u"FaxInbox/"_qs + received + u".tiff")));
        EXPECT_EQ(Items(outlook::kFolderInbox, received), 1);
        EXPECT_EQ(records[sent[0]].nFolder, 2);
        EXPECT_EQ(records[sent[0]].nChange, 0);
        EXPECT_TRUE(QFileInfo::exists(RootPath(u"FaxSent/"_qs + sent[0] + u".tiff")));
        EXPECT_EQ(Items(outlook::kFolderSentItems, sent[0]), 1);
        // The fax without its image is recorded but left open, with no file and no item, and is
        // still so after the second run.
        EXPECT_EQ(records[sent[1]].nChange, 1);
        EXPECT_FALSE(QFileInfo::exists(RootPath(u"FaxSent/"_qs + sent[1] + u".tiff")));
        EXPECT_EQ(Items(outlook::kFolderSentItems, sent[1]), 0);
        EXPECT_TRUE(ErrorsLog().contains(u"mMSFaxImportMsfaxSentFax2Disk"_qs));
        // The engine's own faxes belong to another phone transport: not recorded.
        EXPECT_TRUE(Records(2).empty());
    }
}

// An emulated Windows 2000 reads the fax service's archive folders as files through the older
// model's TIFF reader: each fax is recorded by its lower-cased file name and filed once; a file
// there that is no fax is recorded but never filed, and stays as it is.
TEST_F(ImportVerbTest, UnderWindows2000TheFaxServicesFoldersAreImportedOnceByFileName)
{
    // A null result means that the variable was not set, which differs from set but empty; the
    // guard below uses this to put back exactly what was there.
    const QByteArray winver = qgetenv("QVIL_WINVER");
    // Child processes inherit this process's environment, so the import run sees the emulated
    // version too. The guard undoes it even when an ASSERT leaves the test early.
    qputenv("QVIL_WINVER", "5.0.2195");
    const auto restore = qScopeGuard([&] {
        if (winver.isNull())
            qunsetenv("QVIL_WINVER");
        else
            qputenv("QVIL_WINVER", winver);
    });
    CWinReg machine;
    ASSERT_TRUE(machine.InitForWrite(CWinReg::HKEY_LOCAL_MACHINE, kImportVerbProduct, true));
    ASSERT_TRUE(machine.SetString(u"!PhoneFaxAPI"_qs, u"MSFAX"_qs));
    msfax::RegisterFaxServiceClasses();
    // Only *.tif files are counted, so the text file put among the received faxes later does not
    // count as a fax.
    const auto files = [](const QString& folder) {
        return QDir(folder).entryList({ u"*.tif"_qs }, QDir::Files);
    };

    const DispatchPtr ctl = frmTelvox::Instance().ctl();
    ASSERT_TRUE(ctl);
    ASSERT_TRUE(WaitUntil([] { return EngineCount(4) == 0; })) << "the engine does not answer";
    ASSERT_TRUE(mMSFax::SetMsfaxServer());
    MsfaxSendJob job;
    job.BodyTiff = FaxDocument(RootPath(u"letter.tif"_qs), 4000);
    job.Numbers = { QString(), u"5550102"_qs };
    job.Names = { QString(), u"Two"_qs };
    ASSERT_TRUE(mMSFax::SendMsfax(job));
    ASSERT_TRUE(WaitUntil([&] { return files(msfax::SentArchiveFolder()).size() == 1; }))
        << "the sent fax was not archived";
    ASSERT_TRUE(ctl->Put(3, FaxDocument(RootPath(u"reply.tif"_qs), 5000)).has_value());
    ASSERT_TRUE(ctl->Put(5, u"5550103"_qs).has_value());
    ASSERT_TRUE(ctl->Call(42).has_value());
    ASSERT_TRUE(WaitUntil([&] { return files(msfax::InboxArchiveFolder()).size() == 1; }))
        << "the received fax was not archived";
    const QString sent = files(msfax::SentArchiveFolder()).front();
    const QString received = files(msfax::InboxArchiveFolder()).front();
    // The mixed case of this name is deliberate input: the record must appear as "notes.txt" while
    // the file keeps its own name.
    const QString notes = msfax::InboxArchiveFolder() + u"/Notes.TXT"_qs;
    qvil::test::WriteFile(notes, "not a fax");

    for (const char* run : { "first run", "second run" }) {
        SCOPED_TRACE(run);
        ASSERT_NO_FATAL_FAILURE(RunImport());
        std::map<QString, CBaseItem> records;
        for (const CBaseItem& r : Records(1))
            records[r.ID] = r;
        ASSERT_EQ(records.size(), 3U);
        // Two keys are in use here: the record is found by the whole file name in lower case, but
        // the copy on disk and the mail item take the name without its last suffix, in its own
        // case. For "Ab.tif" these would be "ab.tif" and "Ab".
        const QString inId = QFileInfo(received).completeBaseName();
        const QString sentId = QFileInfo(sent).completeBaseName();
        EXPECT_EQ(records[received.toLower()].nFolder, 1);
        EXPECT_EQ(records[received.toLower()].nChange, 0);
        EXPECT_TRUE(QFileInfo::exists(RootPath(u"FaxInbox/"_qs + inId + u".tiff")));
        EXPECT_EQ(Items(outlook::kFolderInbox, inId), 1);
        EXPECT_EQ(records[sent.toLower()].nFolder, 2);
        EXPECT_EQ(records[sent.toLower()].nChange, 0);
        EXPECT_TRUE(QFileInfo::exists(RootPath(u"FaxSent/"_qs + sentId + u".tiff")));
        EXPECT_EQ(Items(outlook::kFolderSentItems, sentId), 1);
        EXPECT_EQ(records[u"notes.txt"_qs].nFolder, 1);
        // A file that is no fax stays open in the base, yet it must not be reported as an error of
        // the update, which the check after the loop makes sure of.
        EXPECT_EQ(records[u"notes.txt"_qs].nChange, 1);
        EXPECT_EQ(qvil::test::ReadFile(notes), QByteArray("not a fax"));
        EXPECT_TRUE(Records(0).empty()) << "recorded as the newer model's messages too";
    }
    EXPECT_FALSE(ErrorsLog().contains(u"UpdateBase_MsFax2K"_qs));
}

// A receiving host: the engine's receive handlers in this process; with "die" it is killed
// while it files the received fax, after recording it and copying it to disk.
QVIL_TEST_CHILD(ReceiveHost)
{
    telvox::RegisterTelvoxClasses();
    outlook::RegisterOutlookClasses();
    Lang().InitEx(u"qvilwzrd"_qs);
    if (args.contains(u"die"_qs)) {
        // The mail code asks this hook for the recipients while it files a fax, which makes it a
        // fixed point to die at. SIGKILL cannot be caught, so no destructor or cleanup runs; the
        // return only satisfies the hook's signature.
        mMailFuncs::SetForwardRecipients([](const QString&, const QString&, QStringList*) {
            std::raise(SIGKILL);
            return false;
        });
    } else {
        mFwdRule::InstallForwarding();
    }
    // On failure the marker file is never written, so the parent's wait for it fails instead of
    // sending a fax to nobody.
    if (!frmTelvoxReceive::Form_Load())
        return 2;
    // Written only once the receive form is loaded: the marker tells the parent that a fax sent
    // from now on meets a host.
    qvil::test::WriteFile(platform::WorldRoot() + u"/host-ready", "1");
    return QCoreApplication::exec();
}

TEST_F(ImportVerbTest, AHostKilledWhileFilingLeavesOneRecordAndOneItemAfterTheImport)
{
    FwdRule rule;
    rule.Key = u"1"_qs;
    rule.Enabled = true;
    rule.FromAll = true;
    rule.To = { FwdRecipient { u"Boss"_qs, u"boss@example.test"_qs } };
    // The rule is saved in the root, where the second host and the import run, both separate
    // processes, can read it.
    ASSERT_TRUE(mFwdRule::SaveFwdRules({ rule }));
    mFwdRule::SetFwdRulesEnabled(true);

    const auto startHost = [this](QProcess& host, const QStringList& args) {
        // The marker of an earlier host must go first, or the second start would be taken for
        // ready at once.
        QFile::remove(RootPath(u"host-ready"_qs));
        const QStringList command = qvil::test::ChildCommand(u"ReceiveHost"_qs, args);
        host.start(command.first(), command.mid(1));
        ASSERT_TRUE(host.waitForStarted(10000));
        ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(RootPath(u"host-ready"_qs)); }));
    };
    QProcess dying;
    ASSERT_NO_FATAL_FAILURE(startHost(dying, { u"die"_qs }));
    ASSERT_NO_FATAL_FAILURE(SendEngineFax());
    ASSERT_TRUE(dying.waitForFinished(kImportVerbTimeoutMs)) << "the host was not killed";
    EXPECT_EQ(dying.exitStatus(), QProcess::CrashExit);

    // Killed in the middle: recorded, not done, no item yet.
    const auto before = Records(2);
    // The same call also leaves a sent fax at the engine, so only records with nFolder 1 are
    // counted.
    std::vector<CBaseItem> received;
    for (const CBaseItem& r : before)
        if (r.nFolder == 1)
            received.push_back(r);
    ASSERT_EQ(received.size(), 1U);
    // The open record is what the next run has to go by: the fax is known, but its filing was
    // never finished.
    EXPECT_EQ(received[0].nChange, 1);
    const QString id = received[0].ID;
    EXPECT_EQ(Items(outlook::kFolderInbox, u"TELVOX"_qs + id), 0);

    // The host comes back, and the import run completes what it left.
    QProcess host;
    ASSERT_NO_FATAL_FAILURE(startHost(host, {}));
    // The new host is still running during the import, so the single record and single item
    // checked below also hold with both of them at work in the root.
    ASSERT_NO_FATAL_FAILURE(RunImport());
    host.terminate();
    host.waitForFinished(10000);

    received.clear();
    for (const CBaseItem& r : Records(2))
        if (r.nFolder == 1)
            received.push_back(r);
    ASSERT_EQ(received.size(), 1U);
    // The same ID as before the kill: the old record was completed, not replaced by a new one.
    EXPECT_EQ(received[0].ID, id);
    EXPECT_EQ(received[0].nChange, 0);
    EXPECT_EQ(received[0].nFixed, 1);
    EXPECT_TRUE(QFileInfo::exists(RootPath(u"FaxInbox/"_qs + id + u".tif")));
    EXPECT_EQ(Items(outlook::kFolderInbox, u"TELVOX"_qs + id), 1);
    // The import run forwards what it files, by the same rules as the host.
    auto store = outlook::MailStore::Open();
    ASSERT_TRUE(store);
    const auto outbox = (*store)->ItemIds((*store)->DefaultFolder(outlook::kFolderOutbox)->id);
    // Exactly one message: the killed host had not forwarded the fax, and the host and the import
    // run must not both do it.
    ASSERT_EQ(outbox.size(), 1U);
    EXPECT_EQ((*store)->Load(outbox.front())->Prop(outlook::tags::kDisplayTo),
        platform::com::Variant(u"boss@example.test"_qs));
}

TEST_F(ImportVerbTest, AnotherCopyShowsTheWaitingImportWindowAndItsCancelEndsTheRun)
{
    namespace win = platform::windows;
    // Seven pages of sent faxes: the library's request limit holds the reload back.
    {
        // The rows go straight into the service's database. The recursive query counts i from 1 up
        // to 650, one row each, all for the account that SetUp added on both sides. The block
        // closes this store before the import starts.
        interfax_service::ServiceStore store;
        ASSERT_TRUE(store.Db()) << store.Error().toStdString();
        ASSERT_TRUE(store.Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n"
                               " WHERE i < 650) INSERT INTO outbound (parent, username, submitted,"
                               " destination, contact, subject, pages, image) SELECT 0, 'dora', 0,"
                               " '5550100', 'Bob', 'old', 1, x'00' FROM n"))
            << store.Error().toStdString();
    }
    QProcess first;
    first.start(platform::InstallDir() + u"/QvilWzrd", { u"import"_qs });
    const QString formClass = QLatin1String(platform::forms::kFormWindowClass);
    platform::Hwnd window = 0;
    // The window alone is not enough, as it exists before the wait begins; the run is known to be
    // waiting once the label has text. The handle found here is used for the rest of the test.
    ASSERT_TRUE(WaitUntil([&] {
        window = win::FindWindow(formClass, u"QvilOffice.ImportWindow"_qs);
        return window != 0
            && !win::GetControlText(window, u"lblTimeout"_qs).value_or(QString()).isEmpty();
    })) << "the run does not wait for the reload";
    EXPECT_TRUE(win::GetControlText(window, u"lblTimeout"_qs)->startsWith(u"timeout "_qs));
    // The window can be found while it is hidden: an import run shows nothing by itself.
    EXPECT_FALSE(win::GetWindowInfo(window)->visible);

    // A second import does nothing and brings nothing forward.
    QProcess second;
    second.start(platform::InstallDir() + u"/QvilWzrd", { u"import"_qs });
    ASSERT_TRUE(second.waitForFinished(kImportVerbTimeoutMs));
    EXPECT_EQ(second.exitCode(), 0);
    // Tells the second import apart from the other verb below, which does bring the window up.
    EXPECT_FALSE(win::GetWindowInfo(window)->visible);

    // Another verb finds the running copy and shows its window, which takes its caption.
    QProcess about;
    about.start(platform::InstallDir() + u"/QvilWzrd", { u"about"_qs });
    ASSERT_TRUE(about.waitForFinished(kImportVerbTimeoutMs));
    // Polled, because the window belongs to the first process and may be shown only after the
    // "about" process has ended.
    ASSERT_TRUE(WaitUntil([&] {
        const auto info = win::GetWindowInfo(window);
        return info && info->visible && info->caption == u"Importing faxes..."_qs;
    })) << win::GetWindowInfo(window)->caption.toStdString();

    ASSERT_TRUE(win::ClickControl(window, u"btnCancel"_qs));
    // The limit is 20 s instead of the usual 90 s, so that a run which merely sat out its reloads
    // is less likely to pass for a cancelled one.
    ASSERT_TRUE(first.waitForFinished(20000)) << "Cancel while a reload waits ends the run at once";
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    // Cancelled while still loading, the run has recorded none of the 650 faxes.
    EXPECT_TRUE(Records(3).empty());
}

} // namespace
