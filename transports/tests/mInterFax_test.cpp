// The internet fax transport against the web service's stand-in on loopback: what goes over
// the wire for a send, the upload boundaries, the refusals, and downloads for the import.
#include "transports/mInterFax.h"

#include "foundation/CLang.h"
#include "foundation/mLogger.h"
#include "interfax_client/CInterfaxSession.h"
#include "interfax_client/CWebrelay.h"
#include "outside/interfax_service/InterfaxService.h"
#include "outside/interfax_service/tests/ServiceFixture.h"
#include "platform/core/WorldRoot.h"
#include "platform/forms/Dialogs.h"
#include "tests/support/WindowDriver.h"
#include "transports/mFaxWizard.h"
#include "transports/tests/ClaimedPrintJob.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <sys/resource.h>
#include <unistd.h>

namespace {

class InterFaxTransportTest : public qvil::test::InterfaxServiceTest {
protected:
    void SetUp() override
    {
        InterfaxServiceTest::SetUp();
        Lang().Init(platform::InstallDir() + u"/English.lng", QStringLiteral("qvilwzrd"));
        ASSERT_NO_FATAL_FAILURE(StartService());
        ASSERT_NO_FATAL_FAILURE(PointClientAtService());
        ASSERT_TRUE(interfax_service::AddAccount(QStringLiteral("dora"), QStringLiteral("pw")));
        m_session = m_relay.NewSession(QStringLiteral("dora"), QStringLiteral("pw"), false);
        ASSERT_TRUE(m_session);
    }

    // A file of that size with varied bytes.
    QString MakeFile(const QString& name, qint64 size)
    {
        QByteArray bytes(size, Qt::Uninitialized);
        for (qint64 i = 0; i < size; ++i)
            bytes[i] = char(QRandomGenerator::global()->bounded(256));
        const QString path = RootPath(name);
        qvil::test::WriteFile(path, bytes);
        return path;
    }

    mInterFax::InterfaxSendArgs Args(const QString& file)
    {
        mInterFax::InterfaxSendArgs a;
        a.session = m_session.get();
        a.faxNumbers = QStringList { QString(), QStringLiteral("+1 212 555 0100") };
        a.recipientNames = QStringList { QString(), QStringLiteral("Bob") };
        a.files = QStringList { QString(), file };
        a.subject = QStringLiteral("Hello");
        a.postponeTime = QDateTime(QDate(2030, 5, 6), QTime(7, 8, 9), Qt::UTC);
        a.highResolution = true;
        return a;
    }

    // Only the requests from here on count.
    void Mark() { m_mark = interfax_service::Journal().size(); }
    // The journal lines of one operation since the mark, each split into its elements.
    QList<QStringList> Lines(const QString& op) const
    {
        QList<QStringList> lines;
        for (const QString& line : interfax_service::Journal().mid(m_mark)) {
            const QStringList parts = line.split(u'|');
            if (parts.value(0) == op)
                lines << parts.mid(1);
        }
        return lines;
    }

    CWebrelay m_relay;
    std::shared_ptr<CInterfaxSession> m_session;
    qsizetype m_mark = 0;
};

TEST_F(InterFaxTransportTest, SmallFilesTravelInlineAndLargerOnesInChunks)
{
    struct Case {
        qint64 size;
        QStringList chunks; // each upload request: its bytes and whether it is the last
    };
    const Case cases[] = {
        { 100000, {} },
        { 100001, { "<50000 bytes>|false", "<50001 bytes>|true" } },
        { 150000, { "<50000 bytes>|false", "<100000 bytes>|true" } },
        { 250000,
            { "<50000 bytes>|false", "<50000 bytes>|false", "<50000 bytes>|false",
                "<100000 bytes>|true" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Mark();
        const QString file = MakeFile(QStringLiteral("fax%1.tif").arg(c.size), c.size);
        auto args = Args(file);
        ASSERT_TRUE(mInterFax::SendInterFax(args)) << args.errorText.toStdString();
        EXPECT_GT(args.errorCode, 0);
        EXPECT_EQ(args.failingStep, QString());

        QStringList chunks;
        QString upload;
        for (const QStringList& line : Lines(QStringLiteral("UploadFileChunk"))) {
            upload = line.value(0).section(u'=', 1);
            chunks << line.value(1).section(u'=', 1) + u'|' + line.value(2).section(u'=', 1);
        }
        EXPECT_EQ(chunks, c.chunks);
        const QList<QStringList> sends = Lines(QStringLiteral("SendfaxEx_2"));
        ASSERT_EQ(sends.size(), 1);
        const QString sizes = sends[0].value(6);
        if (c.chunks.isEmpty()) {
            EXPECT_EQ(sizes, QStringLiteral("FileSizes=100000"));
            EXPECT_EQ(sends[0].value(4), QStringLiteral("FilesData=<100000 bytes>"));
        } else {
            EXPECT_EQ(sizes, QStringLiteral("FileSizes=%1/sessionID=%2").arg(c.size).arg(upload));
            EXPECT_EQ(sends[0].value(4), QStringLiteral("FilesData=<0 bytes>"));
        }
        EXPECT_TRUE(Lines(QStringLiteral("CancelFileUpload")).isEmpty())
            << "a fax the service took keeps its uploads";

        QByteArray image;
        EXPECT_EQ(m_session->Outbound_GetFaxImage(args.errorCode, image).value_or(-1), 0);
        EXPECT_TRUE(image == qvil::test::ReadFile(file)) << "the service got the file whole";
    }
}

TEST_F(InterFaxTransportTest, TheSendCarriesItsEighteenArgumentsInOrder)
{
    const QString file = MakeFile(QStringLiteral("fax.tif"), 2000);
    Mark();
    auto args = Args(file);
    // Names that hold the list's own separators must not split it.
    args.faxNumbers = QStringList { QString(), QStringLiteral("2125550100"),
        QStringLiteral("+44 20 7946 0000") };
    args.recipientNames
        = QStringList { QString(), QStringLiteral("Smith, Bob"), QStringLiteral("Ann; Sales") };
    args.pageSize = QStringLiteral("A4");
    args.pageOrientation = QStringLiteral("Portrait");
    args.fineRendering = true;
    ASSERT_TRUE(mInterFax::SendInterFax(args)) << args.errorText.toStdString();
    const QList<QStringList> sends = Lines(QStringLiteral("SendfaxEx_2"));
    ASSERT_EQ(sends.size(), 1);
    EXPECT_EQ(sends[0].join(u'|').toStdString(),
        (QStringList { "Username=dora", "Password=pw", "FaxNumbers=2125550100;+44 20 7946 0000",
             "Contacts=Smith  Bob;Ann  Sales", "FilesData=<2000 bytes>", "FileTypes=tif",
             "FileSizes=2000", "Postpone=2030-05-06T07:08:09Z", "RetriesToPerform=0",
             "CSID=", "PageHeader=N", "JobID=", "Subject=Hello", "ReplyAddress=", "PageSize=A4",
             "PageOrientation=Portrait", "IsHighResolution=true", "IsFineRendering=true" })
            .join(u'|')
            .toStdString());
    const QList<QStringList> types = Lines(QStringLiteral("IsSupportedFileType"));
    ASSERT_EQ(types.size(), 1);
    EXPECT_EQ(types[0], QStringList { "FileType=tif" });
}

// A print job the service took is done at once. One the service refused is not, and nobody has
// it; one whose request failed on the way may have reached the service: whoever claims it next
// learns that its recipient may have it.
TEST_F(InterFaxTransportTest, APrintJobIsDoneWhenTheServiceTookIt)
{
    const QString file = MakeFile(QStringLiteral("fax.tif"), 2000);
    // A call that failed on the way may have reached the service: Bob may have the fax, and
    // with nobody left to send it to the job is not offered again.
    const struct {
        const char* what;
        QString misbehave; // "operation:mode"
        bool refused;
        bool done;
        bool offered;
    } cases[] = {
        { "taken", {}, false, true, false },
        { "refused", {}, true, false, true },
        { "failed on the way", QStringLiteral("SendfaxEx_2:fault"), false, false, false },
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.misbehave.isEmpty()) {
            ASSERT_TRUE(interfax_service::Misbehave(
                c.misbehave.section(u':', 0, 0), c.misbehave.section(u':', 1), 1));
        }
        auto args = Args(file);
        if (c.refused)
            args.faxNumbers = { QString(), QString() };
        const QString spool = RootPath(QStringLiteral("spool%1").arg(++n));
        const QString home
            = qvil::test::ClaimedPrintJob(spool, args.recipientNames, args.faxNumbers);
        ASSERT_FALSE(home.isEmpty());
        EXPECT_EQ(mInterFax::SendInterFax(args), c.done);
        EXPECT_EQ(QFileInfo::exists(home), !c.done);
        SpoolJobs::ReleaseClaims();
        if (c.done)
            continue;
        EXPECT_EQ(qvil::test::SendsOf(home).contains(u"refused"_qs), c.refused)
            << qvil::test::SendsOf(home).toStdString();
        const auto job = SpoolJobs::ClaimWaitingJob(spool);
        EXPECT_EQ(job.has_value(), c.offered);
        EXPECT_EQ(QFileInfo::exists(home), c.offered);
        if (job) {
            EXPECT_TRUE(job->mayHaveIt.isEmpty());
            EXPECT_TRUE(job->haveIt.isEmpty());
        }
        SpoolJobs::ReleaseClaims();
    }
}

TEST_F(InterFaxTransportTest, RefusalsSayWhyAndLeaveNoUploadOpen)
{
    const QString small = MakeFile(QStringLiteral("small.tif"), 1000);
    const QString large = MakeFile(QStringLiteral("large.tif"), 120000);
    const QString empty = MakeFile(QStringLiteral("empty.tif"), 0);
    const QString strange = MakeFile(QStringLiteral("program.exe"), 1000);
    const QString noDot = MakeFile(QStringLiteral("nodot"), 1000);
    const QString huge = RootPath(QStringLiteral("huge.tif"));
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(mInterFax::kMaxFileSize));
    }
    struct Case {
        const char* what;
        QString file;
        std::function<void(mInterFax::InterfaxSendArgs&)> change;
        QString misbehave; // "operation:mode"
        QString text;
        QString step;
        bool cancelled;
    };
    const QString nodotType = RootPath(QStringLiteral("nodot"));
    const Case cases[] = {
        { "no file", small, [](auto& a) { a.files = { QString() }; }, {},
            Lang().Item(QStringLiteral("LID_INTERFAX_ERR_NOFILES")), {}, false },
        { "no number", small, [](auto& a) { a.faxNumbers = { QString() }; }, {},
            Lang().Item(QStringLiteral("LID_INTERFAX_ERR_NORECIPIENTS")), {}, false },
        { "type refused", strange, [](auto&) {}, {},
            Lang().Item(
                QStringLiteral("LID_INTERFAX_ERR_UNSUPPORTED_FILETYPE"), QStringLiteral("exe")),
            {}, false },
        { "a path without a dot is its own type", noDot, [](auto&) {}, {},
            Lang().Item(QStringLiteral("LID_INTERFAX_ERR_UNSUPPORTED_FILETYPE"), nodotType), {},
            false },
        { "missing file", RootPath(QStringLiteral("gone.tif")), [](auto&) {}, {},
            Lang().Item(QStringLiteral("LID_INTERFAX_ERR_CANT_OPEN_FILE"),
                RootPath(QStringLiteral("gone.tif"))),
            {}, false },
        { "empty file", empty, [](auto&) {}, {},
            Lang().Item(QStringLiteral("LID_INTERFAX_ERR_FILES_SIZE_IS_NULL")), {}, false },
        { "20 MiB", huge, [](auto&) {}, {},
            Lang().Item(QStringLiteral("LID_INTERFAX_ERR_FILES_SIZE_IS_BIG")), {}, false },
        { "send refused after an upload", large,
            [](auto& a) {
                a.faxNumbers = { QString(), QString() };
            },
            {}, m_session->Outbound_GetErrDesc(-1002), QStringLiteral("SendfaxEx_2"), true },
        { "the service fails after an upload", large, [](auto&) {},
            QStringLiteral("SendfaxEx_2:fault"), {}, {}, true },
        { "a chunk fails", large, [](auto&) {}, QStringLiteral("UploadFileChunk:http500"), {}, {},
            true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mark();
        if (!c.misbehave.isEmpty()) {
            ASSERT_TRUE(interfax_service::Misbehave(
                c.misbehave.section(u':', 0, 0), c.misbehave.section(u':', 1), 1));
        }
        auto args = Args(c.file);
        c.change(args);
        EXPECT_FALSE(mInterFax::SendInterFax(args));
        EXPECT_EQ(args.errorText, c.text);
        EXPECT_EQ(args.failingStep, c.step);
        const auto started = Lines(QStringLiteral("StartFileUpload")).size();
        EXPECT_EQ(Lines(QStringLiteral("CancelFileUpload")).size(), started)
            << "every upload this send opened is cancelled";
        EXPECT_EQ(started > 0, c.cancelled);
    }
}

TEST_F(InterFaxTransportTest, DownloadsTrustNoSizeFromTheService)
{
    QByteArray image(120000, Qt::Uninitialized);
    for (qsizetype i = 0; i < image.size(); ++i)
        image[i] = char(i * 7);
    interfax_service::InboundFax dropped;
    dropped.username = QStringLiteral("dora");
    dropped.image = image;
    auto id = interfax_service::DropInbound(dropped);
    ASSERT_TRUE(id);

    struct Case {
        std::int32_t announced;
        QStringList froms; // the offsets asked for
        bool ok;
        std::int32_t code;
    };
    const Case cases[] = {
        { 120000, { "0", "50000", "100000" }, true, 0 },
        { 50000, { "0" }, true, 0 },
        { 150000, { "0", "50000", "100000" }, false, -1 }, // the last chunk comes short
        { 110000, { "0", "50000", "100000" }, false, -1 }, // the last chunk comes too long
        { 0, {}, false, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.announced);
        Mark();
        CInterfaxInboundFax fax;
        fax.MessageID = *id;
        fax.MessageSize = c.announced;
        const QString target = RootPath(QStringLiteral("in%1.tiff").arg(c.announced));
        QString text;
        std::int32_t code = 7;
        EXPECT_EQ(mInterFax::DownloadInterfaxInboundFax(*m_session, fax, target, text, code), c.ok);
        EXPECT_EQ(code, c.code);
        QStringList froms;
        for (const QStringList& line : Lines(QStringLiteral("GetImageChunk"))) {
            EXPECT_EQ(line.value(3), QStringLiteral("MarkAsRead=false"));
            EXPECT_EQ(line.value(4), QStringLiteral("ChunkSize=50000"));
            froms << line.value(5).section(u'=', 1);
        }
        EXPECT_EQ(froms, c.froms);
        if (c.ok) {
            EXPECT_TRUE(qvil::test::ReadFile(target) == image.left(c.announced));
        } else {
            EXPECT_FALSE(QFile::exists(target)) << "no file on a failed download";
        }
    }

    // A refused chunk: its code and text, and still no file.
    CInterfaxInboundFax unknown;
    unknown.MessageID = *id + 1000;
    unknown.MessageSize = 120000;
    QString text;
    std::int32_t code = 0;
    const QString target = RootPath(QStringLiteral("unknown.tiff"));
    EXPECT_FALSE(mInterFax::DownloadInterfaxInboundFax(*m_session, unknown, target, text, code));
    EXPECT_LT(code, 0);
    EXPECT_EQ(text, m_session->Inbound_GetErrDesc(code));
    EXPECT_FALSE(QFile::exists(target));
}

// The service may announce up to 2 GiB; the download holds only what arrived, so a process
// that could never hold the announced size still downloads, and a short answer still fails.
TEST_F(InterFaxTransportTest, ADownloadReservesNothingForTheAnnouncedSize)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's shadow memory leaves no address space to limit";
#else
    const QByteArray image(120000, '\x5a');
    interfax_service::InboundFax dropped;
    dropped.username = QStringLiteral("dora");
    dropped.image = image;
    auto id = interfax_service::DropInbound(dropped);
    ASSERT_TRUE(id);

    // This process's address space, limited to what it uses now and 512 MiB more.
    QFile statm(QStringLiteral("/proc/self/statm"));
    ASSERT_TRUE(statm.open(QIODevice::ReadOnly));
    const rlim_t used = statm.readAll().split(' ').value(0).toULongLong()
        * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
    rlimit previous {};
    ASSERT_EQ(::getrlimit(RLIMIT_AS, &previous), 0);
    rlimit limited = previous;
    limited.rlim_cur = used + (rlim_t(512) << 20);
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &limited), 0);
    const auto restore = qScopeGuard([&] { ::setrlimit(RLIMIT_AS, &previous); });

    struct Case {
        std::int32_t announced;
        bool ok;
    };
    const Case cases[] = {
        { 120000, true },
        { 2000000000, false }, // the third chunk comes short of what was announced
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.announced);
        CInterfaxInboundFax fax;
        fax.MessageID = *id;
        fax.MessageSize = c.announced;
        const QString target = RootPath(QStringLiteral("big%1.tiff").arg(c.announced));
        QString text;
        std::int32_t code = 7;
        bool ok = false;
        EXPECT_NO_THROW(
            ok = mInterFax::DownloadInterfaxInboundFax(*m_session, fax, target, text, code));
        EXPECT_EQ(ok, c.ok) << text.toStdString();
        EXPECT_EQ(QFile::exists(target), c.ok);
        if (c.ok) {
            EXPECT_TRUE(qvil::test::ReadFile(target) == image);
        }
    }
#endif
}

TEST_F(InterFaxTransportTest, ASentFaxComesBackWholeUnderTheImportFolder)
{
    const QString file = MakeFile(QStringLiteral("sent.tif"), 130000);
    auto args = Args(file);
    ASSERT_TRUE(mInterFax::SendInterFax(args));
    CInterfaxOutboundFax fax;
    fax.TransactionID = args.errorCode;
    QString shortName;
    const QString target = mInterFax::GetInterfaxSentFileName(fax.TransactionID, shortName);
    ASSERT_FALSE(target.isEmpty());
    EXPECT_EQ(shortName, QString::number(fax.TransactionID) + u".tiff");
    EXPECT_TRUE(target.endsWith(u"/Interfax/" + shortName));
    EXPECT_TRUE(QDir(QFileInfo(target).path()).exists());
    QString text;
    std::int32_t code = 7;
    ASSERT_TRUE(mInterFax::DownloadInterfaxOutboundFax(*m_session, fax, target, text, code));
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(qvil::test::ReadFile(target) == qvil::test::ReadFile(file));
    // Without the mail store the import makes no item and says so.
    EXPECT_FALSE(mInterFax::ImportInterfaxOutboundFax2Outlook(target, fax, {}, {}));
}

} // namespace

namespace {

using qvil::test::ReadFile;

class InterFaxDispatchTest : public InterFaxTransportTest {
protected:
    void SetUp() override
    {
        InterFaxTransportTest::SetUp();
        m_saved = mFaxWizard::Services();
        mFaxWizard::Services().ChooseInterfaxAccount = [this](QString& key, platform::Hwnd) {
            chooserKeys << key;
            return false;
        };
        mFaxWizard::Services().NotifyFaxConsole = [](const QString&) { return true; };
    }
    void TearDown() override
    {
        mFaxWizard::Services() = m_saved;
        InterFaxTransportTest::TearDown();
    }
    CInterfaxAccounts::AccountPtr StoredAccount(const QString& password)
    {
        CInterfaxAccounts accounts;
        auto added = accounts.Add(QStringLiteral("dora"), password, true, false);
        EXPECT_TRUE(added && accounts.Save());
        return added ? *added : nullptr;
    }

    mFaxWizard::SendServices m_saved;
    QStringList chooserKeys;
};

TEST_F(InterFaxDispatchTest, AFailureWithoutATextStillTellsTheUser)
{
    platform::forms::ScriptedDialogs dialogs;
    mFaxWizard::Services().SendInterFax = [](mInterFax::InterfaxSendArgs& a) {
        a.errorCode = -77;
        return false; // failed, and said nothing about why
    };
    SendingProfile profile;
    auto account = StoredAccount(QStringLiteral("pw"));
    auto args = Args(MakeFile(QStringLiteral("f.tif"), 10));
    EXPECT_FALSE(
        mFaxWizard::SendByInterfax(QStringLiteral("test"), profile, false, 0, account, args));
    ASSERT_EQ(dialogs.AllShown().size(), 1);
    EXPECT_EQ(dialogs.AllShown()[0].prompt, Lang().Item(QStringLiteral("LID_FAX_SEND_FAILED")));
    EXPECT_EQ(
        dialogs.AllShown()[0].title, Lang().Item(QStringLiteral("LID_INTERFAX_SEND_FAILED_TITLE")));
    EXPECT_TRUE(ReadFile(mLogger::GetLogFolder() + u"/Errors.log").contains("test.SendInterfax"));
}

TEST_F(InterFaxDispatchTest, ARejectedPasswordAsksForTheSameAccountAgain)
{
    // The test answers the windows it opens, so it says so as every driver does.
    const qvil::test::DrivingWindows driving;
    platform::forms::ScriptedDialogs dialogs;
    bool sent = false;
    mFaxWizard::Services().SendInterFax = [&](mInterFax::InterfaxSendArgs&) { return sent = true; };
    SendingProfile profile;
    auto account = StoredAccount(QStringLiteral("wrong"));
    auto args = Args(MakeFile(QStringLiteral("f.tif"), 10));
    EXPECT_FALSE(
        mFaxWizard::SendByInterfax(QStringLiteral("test"), profile, false, 0, account, args));
    EXPECT_EQ(chooserKeys, QStringList { account->Key() });
    EXPECT_FALSE(sent);
    EXPECT_TRUE(dialogs.AllShown().isEmpty()) << "a cancelled chooser ends silently";
}

} // namespace
