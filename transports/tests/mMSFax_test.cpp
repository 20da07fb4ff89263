// The fax service transport against the real fax service server of the test's root.
#include "transports/mMSFax.h"

#include "foundation/CWinReg.h"
#include "foundation/mConfig.h"
#include "foundation/mLogger.h"
#include "main_services/mFaxCommon.h"
#include "outside/msfax/FaxClient.h"
#include "outside/msfax/FaxComEx.h"
#include "outside/msfax/FaxServiceProtocol.h"
#include "outside/telvox/EngineClient.h"
#include "outside/telvox/TiffPages.h"
#include "rendering/FaxService.h"
#include "tests/support/WorldRootTest.h"
#include "transports/mMSFaxCommon.h"
#include "transports/tests/ClaimedPrintJob.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QTimer>
#include <atomic>
#include <bit>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using platform::com::DispatchPtr;
using platform::com::InvokeKind;
using platform::com::Variant;

class mMSFaxTest : public qvil::test::WorldRootTest {
protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(qvil::test::RunInstalledSetup());
        msfax::RegisterFaxServiceClasses();
        CWinReg machine;
        ASSERT_TRUE(machine.InitForWrite(
            CWinReg::HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Korvane\\QvilOffice"), true));
        ASSERT_TRUE(machine.SetString(QStringLiteral("!PhoneFaxAPI"), QStringLiteral("MSFAX")));
    }
    void TearDown() override
    {
        mMSFax::ReleaseMsfaxServer();
        msfax::StopFaxService();
        telvox::StopEngineServer();
        platform::com::ClearFactories();
        WorldRootTest::TearDown();
    }

    static Variant Member(const DispatchPtr& o, const char* name, std::vector<Variant> args = {})
    {
        auto result = o->InvokeByName(QString::fromLatin1(name), InvokeKind::Method, args);
        EXPECT_TRUE(result.has_value()) << name;
        return result ? *result : Variant();
    }

    // The outgoing queue's jobs as (number, recipient name).
    static std::vector<std::pair<QString, QString>> QueuedJobs()
    {
        std::vector<std::pair<QString, QString>> out;
        const DispatchPtr queue
            = Member(Member(mMSFax::SetMsfaxServer(), "Folders").ToObject(), "OutgoingQueue")
                  .ToObject();
        const DispatchPtr jobs = Member(queue, "GetJobs").ToObject();
        const int count = Member(jobs, "Count").ToInt32().value_or(0);
        for (int i = 1; i <= count; ++i) {
            const DispatchPtr recipient
                = Member(Member(jobs, "Item", { i }).ToObject(), "Recipient").ToObject();
            out.emplace_back(Member(recipient, "FaxNumber").ToText().value(),
                Member(recipient, "Name").ToText().value());
        }
        return out;
    }

    QString Tiff()
    {
        telvox::FaxPage page;
        page.width = 1728;
        page.height = 200;
        page.bits.fill('\x33', page.BytesPerRow() * page.height);
        const QString path = RootPath(QStringLiteral("body.tif"));
        QString error;
        EXPECT_TRUE(telvox::WriteFaxPages(path, { page }, &error));
        return path;
    }

    static QString ErrorsLog()
    {
        return QString::fromUtf8(qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log"));
    }
};

TEST(JobIdToHexTest, ConvertsDecimalTextOfAnyLength)
{
    const std::pair<const char*, const char*> cases[]
        = { { "0", "0" }, { "9", "9" }, { "16", "10" }, { "255", "ff" }, { "256", "100" },
              { "4294967296", "100000000" }, { "18446744073709551615", "ffffffffffffffff" },
              { "340282366920938463463374607431768211455", "ffffffffffffffffffffffffffffffff" },
              { "", "" }, { "12a", "" } };
    for (const auto& [decimal, hex] : cases) {
        SCOPED_TRACE(decimal);
        EXPECT_EQ(mMSFax::JobIdToHex(QString::fromLatin1(decimal)), QString::fromLatin1(hex));
    }
}

TEST_F(mMSFaxTest, RecipientsAreDialledAsTheServiceDialsAndNamedByTheirNumberWhenNameless)
{
    MsfaxSendJob job;
    job.BodyTiff = Tiff();
    job.Numbers = { QString(), QStringLiteral("+44 20 p 1234"), QStringLiteral("5550199"),
        QStringLiteral("(+44) 20 1234") };
    job.Names
        = { QString(), QStringLiteral("  "), QStringLiteral("Carol"), QStringLiteral("Dave") };
    job.ScheduleType = 1; // tomorrow: the jobs stay in the queue to be looked at
    job.ScheduleTime = QDateTime::currentDateTime().addDays(1);
    ASSERT_TRUE(mMSFax::SendMsfax(job));
    const auto jobs = QueuedJobs();
    ASSERT_EQ(jobs.size(), 3U);
    const QString prefix = mFaxCommon::GetInternationalCallPrefix();
    EXPECT_EQ(jobs[0].first, prefix + u"44 20 , 1234");
    EXPECT_EQ(jobs[0].second, u"+44 20 p 1234");
    EXPECT_EQ(jobs[1], std::pair(QStringLiteral("5550199"), QStringLiteral("Carol")));
    // The "+" behind a bracket is the one the number check accepted: the prefix takes its place.
    EXPECT_EQ(jobs[2].first.toStdString(), "(" + prefix.toStdString() + "44) 20 1234");
}

// A print job the fax service took is done the moment it took it: its home goes before the
// send's later steps.
TEST_F(mMSFaxTest, APrintJobTheFaxServiceTookIsDoneAtOnce)
{
    const QString home = qvil::test::ClaimedPrintJob(RootPath(QStringLiteral("spool")),
        { QString(), QStringLiteral("Carol") }, { QString(), QStringLiteral("5550199") });
    ASSERT_FALSE(home.isEmpty());
    MsfaxSendJob job;
    job.BodyTiff = Tiff();
    job.Numbers = { QString(), QStringLiteral("5550199") };
    job.Names = { QString(), QStringLiteral("Carol") };
    job.ScheduleType = 1;
    job.ScheduleTime = QDateTime::currentDateTime().addDays(1);
    ASSERT_TRUE(mMSFax::SendMsfax(job));
    EXPECT_FALSE(QFileInfo::exists(home));
}

TEST_F(mMSFaxTest, ASendWithoutDocumentOrWithAMissingBodyQueuesNothing)
{
    MsfaxSendJob job;
    job.Numbers = { QString(), QStringLiteral("5550102") };
    job.Names = { QString(), QString() };
    EXPECT_FALSE(mMSFax::SendMsfax(job));
    EXPECT_TRUE(ErrorsLog().contains(u"No document and no coverpage"));
    job.BodyTiff = RootPath(QStringLiteral("gone.tif"));
    EXPECT_FALSE(mMSFax::SendMsfax(job));
    EXPECT_TRUE(ErrorsLog().contains(u"File not exits, path - " + job.BodyTiff));
    EXPECT_TRUE(QueuedJobs().empty());
}

// A submit whose answer never came (the service ended while it took it) may have reached the
// service: the print job's record leaves its hand-over open instead of writing it down as
// refused, its recipient may have the fax, and the reason says so.
TEST_F(mMSFaxTest, ASubmitWhoseAnswerNeverCameIsNoRefusal)
{
    const QString home = qvil::test::ClaimedPrintJob(RootPath(QStringLiteral("spool")),
        { QString(), QStringLiteral("Carol") }, { QString(), QStringLiteral("5550199") });
    ASSERT_FALSE(home.isEmpty());
    auto client = msfax::ConnectFaxServerClient(QString());
    ASSERT_TRUE(client.has_value());
    const auto ping = (*client)->Request({ { QStringLiteral("op"), QStringLiteral("ping") } });
    ASSERT_TRUE(ping.has_value());
    const auto service = pid_t(ping->value(QStringLiteral("pid")).toInteger());
    ASSERT_GT(service, 0);
    // The body is a page list the service reads while it takes the submit: a pipe, whose
    // opening tells that the service is inside the submit, where it is killed.
    const QString body = RootPath(QStringLiteral("pages.zqo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(body).constData(), 0600), 0);
    std::atomic<bool> returned = false;
    std::atomic<bool> killed = false;
    std::thread killer([&] {
        const int fd = ::open(QFile::encodeName(body).constData(), O_WRONLY | O_CLOEXEC);
        if (!returned)
            killed = ::kill(service, SIGKILL) == 0;
        if (fd >= 0)
            ::close(fd);
    });
    MsfaxSendJob job;
    job.BodyTiff = body;
    job.Numbers = { QString(), QStringLiteral("5550199") };
    job.Names = { QString(), QStringLiteral("Carol") };
    job.ScheduleType = 1;
    job.ScheduleTime = QDateTime::currentDateTime().addDays(1);
    EXPECT_FALSE(mMSFax::SendMsfax(job));
    returned = true;
    // A send that failed before the service opened the pipe lets the killer go.
    const int reader = ::open(QFile::encodeName(body).constData(), O_RDONLY | O_NONBLOCK);
    killer.join();
    if (reader >= 0)
        ::close(reader);
    ASSERT_TRUE(killed) << "the service was not killed inside the submit";
    const QString sends = qvil::test::SendsOf(home);
    EXPECT_TRUE(sends.contains(u"hand "_qs)) << sends.toStdString();
    EXPECT_FALSE(sends.contains(u"refused"_qs)) << sends.toStdString();
    const SpoolJobs::SendsSoFar sofar = SpoolJobs::SettleOwnSends({});
    EXPECT_EQ(sofar.mayHaveIt,
        (QList<SpoolJobs::Recipient> { { QStringLiteral("Carol"), QStringLiteral("5550199") } }));
    EXPECT_TRUE(sofar.rest.isEmpty());
    EXPECT_TRUE(mMSFax::SendMsfaxFailure().contains(u"may have taken the fax"_qs))
        << mMSFax::SendMsfaxFailure().toStdString();
    SpoolJobs::ReleaseClaims();
}

TEST_F(mMSFaxTest, TheServiceHasADeviceAndItsPrinterWhenItIsThePhoneTransport)
{
    EXPECT_TRUE(mMSFaxCommon::IsMsfaxModemInstalled());
    EXPECT_TRUE(mMSFaxCommon::MSFaxProperlyInstalled());
}

TEST_F(mMSFaxTest, APdfPageListBecomesAFaxImageAndTheConversionJobIsGone)
{
    const QString pdf = RootPath(QStringLiteral("00000001.emf"));
    {
        QPdfWriter writer(pdf);
        writer.setResolution(72);
        QPainter painter(&writer);
        painter.fillRect(QRect(100, 100, 300, 200), Qt::black);
    }
    const QString pageList = RootPath(QStringLiteral("spool.zqo"));
    qvil::test::WriteFile(pageList,
        pdf.toUtf8()
            + "\r\n// MSFAX NORMAL QUALITY\r\n#PT.PrintQuality = 200\r\n"
              "#PT.YResolution  = 200\r\n");
    mMSFax::RegisterRenderingConversion();
    EXPECT_TRUE(FaxService::ProperlyInstalled());
    const QString tiff = RootPath(QStringLiteral("FaxPreview.tif"));
    ASSERT_TRUE(FaxService::Doc2Tiff(pageList, tiff)) << ErrorsLog().toStdString();
    auto pages = telvox::ReadFaxPages(tiff);
    ASSERT_TRUE(pages.has_value());
    ASSERT_EQ(pages->size(), 1U);
    EXPECT_EQ((*pages)[0].width, 1728);
    EXPECT_GT((*pages)[0].BlackPixels(), 10000);
    EXPECT_TRUE(QueuedJobs().empty()); // no fax to "1" stays behind

    // The image cannot be copied out after the submit: the job is cancelled all the same.
    EXPECT_FALSE(FaxService::Doc2Tiff(pageList, RootPath(QStringLiteral("no/such/folder.tif"))));
    EXPECT_TRUE(QueuedJobs().empty());

    // A document the service cannot render fails, and leaves nothing either.
    qvil::test::WriteFile(pageList, "/no/such/page.emf\r\n");
    EXPECT_FALSE(FaxService::Doc2Tiff(pageList, RootPath(QStringLiteral("other.tif"))));
    EXPECT_TRUE(QueuedJobs().empty());
}

TEST_F(mMSFaxTest, TheArchiveFoldersComeFromTheMachinesSettings)
{
    CWinReg fax;
    ASSERT_TRUE(fax.InitForWrite(
        CWinReg::HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Microsoft\\Fax"), true));
    ASSERT_TRUE(fax.SetString(QStringLiteral("ArchiveFolder"), QStringLiteral("/srv/fax")));
    EXPECT_EQ(mMSFax::GetMsfaxInboxPath(), u"/srv/fax/Inbox");
    EXPECT_EQ(mMSFax::GetMsfaxSentPath(), u"/srv/fax/SentItems");
    ASSERT_TRUE(fax.SetString(QStringLiteral("ArchiveFolder"), QString()));
    EXPECT_EQ(mMSFax::GetMsfaxInboxPath(), QString()); // nothing appended to an empty value
    EXPECT_EQ(mMSFax::GetMsfaxSentPath(), QString());
}

TEST_F(mMSFaxTest, ASentFaxIsCopiedToDiskOnceAndNotIntoTheServicesOwnFolder)
{
    const DispatchPtr server = mMSFax::SetMsfaxServer();
    QStringList sent;
    server->Events()->Advise([&](const platform::com::EventInfo& e, std::vector<Variant>& args) {
        if (e.position == msfax::kOnOutgoingMessageAdded)
            sent << args[1].ToText().value();
    });
    Member(server, "ListenToServerEvents", { std::int32_t { 64 } });
    MsfaxSendJob job;
    job.BodyTiff = Tiff();
    job.Numbers = { QString(), QStringLiteral("5550102") };
    job.Names = { QString(), QString() };
    ASSERT_TRUE(mMSFax::SendMsfax(job));
    const QDeadlineTimer deadline(60000);
    while (sent.isEmpty() && !deadline.hasExpired()) {
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
    }
    ASSERT_EQ(sent.size(), 1);
    const QString id = sent.front();

    // The user's folder is the service's own archive folder, in another letter case.
    mConfig::SetFaxSentPath(mMSFax::GetMsfaxSentPath().toUpper());
    EXPECT_TRUE(mMSFax::ImportMsfaxSentFax2Disk(id));
    EXPECT_FALSE(QFile::exists(mMSFax::GetMsfaxSentPath() + u'/' + id + u".tiff"));

    const QString folder = RootPath(QStringLiteral("Sent"));
    QDir().mkpath(folder);
    mConfig::SetFaxSentPath(folder);
    ASSERT_TRUE(mMSFax::ImportMsfaxSentFax2Disk(id));
    const QString copy = folder + u'/' + id + u".tiff";
    ASSERT_TRUE(telvox::ReadFaxPages(copy).has_value());
    qvil::test::WriteFile(copy, "kept"); // a file already there is not copied over
    EXPECT_TRUE(mMSFax::ImportMsfaxSentFax2Disk(id));
    EXPECT_EQ(qvil::test::ReadFile(copy), "kept");

    const QString before = ErrorsLog();
    EXPECT_FALSE(mMSFax::ImportMsfaxSentFax2Disk(QStringLiteral("123abc")));
    EXPECT_EQ(ErrorsLog(), before); // an id the archive does not know is no error
}

TEST_F(mMSFaxTest, AServerCoverPageGoesOutWithTheFaxsFieldsDrawn)
{
    const QString cover = msfax::ServerCoverPageFolder() + QStringLiteral("/Generic.cov");
    ASSERT_TRUE(QFile::exists(cover));
    const DispatchPtr server = mMSFax::SetMsfaxServer();
    QStringList sent;
    server->Events()->Advise([&](const platform::com::EventInfo& e, std::vector<Variant>& args) {
        if (e.position == msfax::kOnOutgoingMessageAdded)
            sent << args[1].ToText().value();
    });
    Member(server, "ListenToServerEvents", { std::int32_t { 64 } });
    MsfaxSendJob job;
    job.BodyTiff = Tiff();
    job.CoverFile = cover;
    job.Numbers = { QString(), QStringLiteral("5550102") };
    job.Names = { QString(), QStringLiteral("Bob Builder") };
    job.Sender.FullName = QStringLiteral("Ann Smith");
    job.Subject = QStringLiteral("Quarterly figures");
    ASSERT_TRUE(mMSFax::SendMsfax(job)) << ErrorsLog().toStdString();
    const QDeadlineTimer deadline(60000);
    while (sent.isEmpty() && !deadline.hasExpired()) {
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
    }
    ASSERT_EQ(sent.size(), 1);
    const DispatchPtr message
        = Member(Member(Member(server, "Folders").ToObject(), "OutgoingArchive").ToObject(),
            "GetMessage", { sent.front() })
              .ToObject();
    const QString copy = RootPath(QStringLiteral("sent.tif"));
    Member(message, "CopyTiff", { copy });
    auto pages = telvox::ReadFaxPages(copy);
    ASSERT_TRUE(pages.has_value());
    ASSERT_EQ(pages->size(), 2U); // the cover page, then the body
    // Black in the field bands right of the labels: recipient (130 pt), sender (186 pt) and
    // subject (326 pt); nothing where the sample page has no field of this fax (the note).
    const telvox::FaxPage& page = (*pages)[0];
    auto blackIn = [&](double yPt) {
        qsizetype black = 0;
        const int from = int(yPt * page.yDpi / 72), to = int((yPt + 14) * page.yDpi / 72);
        for (int y = from; y < to; ++y)
            for (int x = 508 / 8; x < page.BytesPerRow(); ++x)
                black += std::popcount(
                    static_cast<unsigned char>(page.bits[y * page.BytesPerRow() + x]));
        return black;
    };
    EXPECT_GT(blackIn(130), 100);
    EXPECT_GT(blackIn(186), 100);
    EXPECT_GT(blackIn(326), 100);
    EXPECT_EQ(blackIn(376), 0);
}

} // namespace
