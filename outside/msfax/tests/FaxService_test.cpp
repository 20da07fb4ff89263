// The fax service's server, reached through its automation objects, sends to and receives from
// the engine's virtual modems over the virtual line, and keeps its queue and archives.
#include "outside/msfax/ArchiveTags.h"
#include "outside/msfax/FaxClient.h"
#include "outside/msfax/FaxComEx.h"
#include "outside/msfax/FaxServiceProtocol.h"
#include "outside/telvox/EngineClient.h"
#include "outside/telvox/EngineProtocol.h"
#include "outside/telvox/TelvoxControl.h"
#include "outside/telvox/TiffPages.h"
#include "platform/core/WorldRoot.h"
#include "platform/log/Log.h"
#include "tests/support/ProcessWakeups.h"
#include "tests/support/WorldRootTest.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QScopeGuard>
#include <QSysInfo>
#include <QTimer>
#include <signal.h>

namespace {

using platform::com::DispatchPtr;
using platform::com::InvokeKind;
using platform::com::Variant;

class FaxServiceTest : public qvil::test::WorldRootTest {
protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(qvil::test::RunInstalledSetup());
        msfax::RegisterFaxServiceClasses();
        telvox::RegisterTelvoxClasses();
    }
    void TearDown() override
    {
        msfax::StopFaxService();
        telvox::StopEngineServer();
        WorldRootTest::TearDown();
    }

    static Variant Call(const DispatchPtr& object, const char* name, std::vector<Variant> args = {})
    {
        auto result = object->InvokeByName(QString::fromLatin1(name), InvokeKind::Method, args);
        EXPECT_TRUE(result.has_value())
            << name << ": " << (result ? "" : result.error().description.toStdString());
        return result ? *result : Variant();
    }
    static DispatchPtr Object(
        const DispatchPtr& object, const char* name, std::vector<Variant> args = {})
    {
        return Call(object, name, std::move(args)).ToObject();
    }
    static void Put(const DispatchPtr& object, const char* name, Variant value)
    {
        std::vector<Variant> args { std::move(value) };
        auto result
            = object->InvokeByName(QString::fromLatin1(name), InvokeKind::PropertyPut, args);
        EXPECT_TRUE(result.has_value()) << name;
    }

    DispatchPtr ConnectedServer()
    {
        auto server = platform::com::CreateObject(QStringLiteral("FAXCOMEX.faxServer"));
        EXPECT_TRUE(server.has_value());
        if (!server)
            return nullptr;
        Call(*server, "Connect", { QString() });
        return *server;
    }

    // Collects the id of each fax the server files in its outgoing archive.
    static void ListenForArchivedFaxes(const DispatchPtr& server, QStringList& archived)
    {
        server->Events()->Advise(
            [&archived](const platform::com::EventInfo& e, std::vector<Variant>& args) {
                if (e.position == msfax::kOnOutgoingMessageAdded)
                    archived << args[1].ToText().value();
            });
        Call(server, "ListenToServerEvents", { std::int32_t { 98 } });
    }

    static bool WaitFor(const std::function<bool()>& done, int ms = 60000)
    {
        const QDeadlineTimer deadline(ms);
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            QEventLoop loop;
            QTimer::singleShot(50, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return true;
    }

    QString Letter(int pages)
    {
        telvox::FaxPage page;
        page.width = 1728;
        page.height = 300;
        page.bits.fill('\x0F', page.BytesPerRow() * page.height);
        const QString path = RootPath(QStringLiteral("letter.tif"));
        QString error;
        EXPECT_TRUE(telvox::WriteFaxPages(path, std::vector(pages, page), &error));
        return path;
    }

    // The process of the server a client reaches (the engine's or the service's); 0 when none
    // answers.
    static qint64 PidOf(telvox::EngineClient& client)
    {
        const auto ping = client.Request({ { QStringLiteral("op"), QStringLiteral("ping") } });
        return ping ? ping->value(QStringLiteral("pid")).toInteger() : 0;
    }
};

TEST_F(FaxServiceTest, AFaxSentByTheServiceReachesModemTwoAndIsArchived)
{
    DispatchPtr server = ConnectedServer();
    ASSERT_TRUE(server);
    QStringList archived;
    ListenForArchivedFaxes(server, archived);

    auto document = platform::com::CreateObject(QStringLiteral("FAXCOMEX.faxDocument"));
    ASSERT_TRUE(document.has_value());
    Put(*document, "Body", Letter(2));
    Put(*document, "Subject", QStringLiteral("Quarterly figures"));
    Object(Object(*document, "Recipients"), "Add",
        { QStringLiteral("555-0102"), QStringLiteral("Two") });
    const Variant ids = Call(*document, "ConnectedSubmit", { Variant(server) });
    ASSERT_TRUE(ids.Array() && ids.Array()->size() == 1);
    const qint64 id = ids.Array()->front().ToText().value().toLongLong();
    EXPECT_GT(id, 0xFFFFFFFFLL); // ids are wider than 32 bits, as the service's are

    ASSERT_TRUE(WaitFor([&] { return !archived.isEmpty(); })) << "the fax was not archived";
    EXPECT_EQ(archived.front(), msfax::HexId(id));
    DispatchPtr message = Object(
        Object(Object(server, "Folders"), "OutgoingArchive"), "GetMessage", { archived.front() });
    ASSERT_TRUE(message);
    EXPECT_EQ(Call(message, "Subject").ToText().value(), u"Quarterly figures");
    EXPECT_EQ(Call(Object(message, "Recipient"), "FaxNumber").ToText().value(), u"555-0102");
    const QString copy = RootPath(QStringLiteral("copy.tif"));
    Call(message, "CopyTiff", { copy });
    auto pages = telvox::ReadFaxPages(copy);
    ASSERT_TRUE(pages.has_value());
    EXPECT_EQ(pages->size(), 2U);

    // The engine's modem two received what the line delivered.
    telvox::EngineClient engine;
    auto list = engine.Request(
        { { QStringLiteral("op"), QStringLiteral("list") }, { QStringLiteral("log"), 4 } });
    ASSERT_TRUE(list && list->value(QStringLiteral("ids")).toArray().size() == 1);
    auto fax = engine.Request({ { QStringLiteral("op"), QStringLiteral("get") },
        { QStringLiteral("id"), list->value(QStringLiteral("ids")).toArray().at(0) } });
    ASSERT_TRUE(fax);
    const QJsonObject record = fax->value(QStringLiteral("fax")).toObject();
    EXPECT_EQ(record.value(QStringLiteral("Number")).toString(), u"5550102");
    auto received = telvox::ReadFaxPages(record.value(QStringLiteral("Files")).toString());
    ASSERT_TRUE(received.has_value());
    ASSERT_EQ(received->size(), 2U);
    EXPECT_EQ((*received)[1], (*pages)[1]);
}

// What the console's fax service rows read of items: every item says the service does not
// retry; a failed job says why and that it can be restarted; a sent message names its device.
TEST_F(FaxServiceTest, ItemsCarryTheirRetriesSubmissionDeviceAndWhyAJobFailed)
{
    DispatchPtr server = ConnectedServer();
    ASSERT_TRUE(server);
    QStringList archived;
    ListenForArchivedFaxes(server, archived);
    auto submit = [&](const QString& number) {
        auto document = platform::com::CreateObject(QStringLiteral("FAXCOMEX.faxDocument"));
        EXPECT_TRUE(document.has_value());
        Put(*document, "Body", Letter(1));
        Object(Object(*document, "Recipients"), "Add", { number, QStringLiteral("Two") });
        const Variant ids = Call(*document, "ConnectedSubmit", { Variant(server) });
        return ids.Array() ? msfax::HexId(ids.Array()->front().ToText().value().toLongLong())
                           : QString();
    };
    const QString failed = submit(QStringLiteral("0 999 12"));
    DispatchPtr queue = Object(Object(server, "Folders"), "OutgoingQueue");
    DispatchPtr job;
    ASSERT_TRUE(WaitFor([&] {
        job = Object(queue, "GetJob", { failed });
        return job && Call(job, "Status").ToInt32().value_or(0) == msfax::kJobRetriesExceeded;
    }));
    EXPECT_EQ(Call(job, "ExtendedStatusCode").ToInt32().value_or(-1), 9);
    EXPECT_EQ(Call(job, "ExtendedStatus").ToText().value(), u"No answer");
    EXPECT_TRUE(Call(job, "AvailableOperations").ToInt32().value_or(0) & msfax::kOpRestart);
    EXPECT_EQ(Call(job, "Retries").ToInt32().value_or(-1), 0);
    EXPECT_EQ(Call(job, "SubmissionId").ToText().value(), failed);
    EXPECT_EQ(Call(job, "ReceiptType").ToInt32().value_or(-1), 0);
    EXPECT_FALSE(Call(job, "GroupBroadcastReceipts").ToBool().value_or(true));
    EXPECT_TRUE(Call(job, "DeviceId").ToInt32().has_value());
    EXPECT_TRUE(Call(job, "ScheduledTime").ToText().has_value());

    const QString sent = submit(QStringLiteral("5550102"));
    ASSERT_TRUE(WaitFor([&] { return archived.contains(sent); }));
    DispatchPtr message
        = Object(Object(Object(server, "Folders"), "OutgoingArchive"), "GetMessage", { sent });
    ASSERT_TRUE(message);
    EXPECT_FALSE(Call(message, "DeviceName").ToText().value().isEmpty());
    EXPECT_EQ(Call(message, "Retries").ToInt32().value_or(-1), 0);
    EXPECT_EQ(Call(message, "SubmissionId").ToText().value(), sent);
}

// A job for a later time is sent at that time, and until then the service sleeps: nothing
// wakes it but a request or the job's time.
TEST_F(FaxServiceTest, AJobForALaterTimeIsSentThenAndTheServiceSleepsUntilThen)
{
    DispatchPtr server = ConnectedServer();
    ASSERT_TRUE(server);
    QStringList archived;
    ListenForArchivedFaxes(server, archived);
    telvox::EngineClient service(
        QString::fromLatin1(msfax::kSocketName), QString::fromLatin1(msfax::kServerProgram));
    ASSERT_TRUE(service.Connect(telvox::EngineClient::StartServer::No, 10000));
    const auto ping = service.Request({ { QStringLiteral("op"), QStringLiteral("ping") } });
    const qint64 pid = ping ? ping->value(QStringLiteral("pid")).toInteger() : 0;
    ASSERT_GT(pid, 0);

    auto document = platform::com::CreateObject(QStringLiteral("FAXCOMEX.faxDocument"));
    ASSERT_TRUE(document.has_value());
    Put(*document, "Body", Letter(1));
    Put(*document, "ScheduleType", std::int32_t { 1 });
    const QDateTime due = QDateTime::currentDateTime().addSecs(4);
    Put(*document, "ScheduleTime", due);
    Object(Object(*document, "Recipients"), "Add",
        { QStringLiteral("555-0102"), QStringLiteral("Two") });
    const Variant ids = Call(*document, "ConnectedSubmit", { Variant(server) });
    ASSERT_TRUE(ids.Array() && ids.Array()->size() == 1);

    // Answered: the service has nothing left to do before the job's time.
    ASSERT_TRUE(service.Request({ { QStringLiteral("op"), QStringLiteral("queue") } }));
    const qint64 before = qvil::test::ContextSwitches(pid);
    QEventLoop loop;
    QTimer::singleShot(2000, &loop, &QEventLoop::quit);
    loop.exec();
    // One for the sleep after the answer above; a tick of 300 ms would be six.
    EXPECT_LE(qvil::test::ContextSwitches(pid) - before, 1) << "the idle service was woken";
    EXPECT_TRUE(archived.isEmpty()) << "sent before its time";

    ASSERT_TRUE(WaitFor([&] { return !archived.isEmpty(); })) << "the fax was not archived";
    EXPECT_GE(QDateTime::currentDateTime(), due.addMSecs(-999));
    EXPECT_EQ(archived.front(), msfax::HexId(ids.Array()->front().ToText().value().toLongLong()));
}

// The root's socket folder removed, sockets and all, under the running service (as a
// temporary-folder cleaner removes what it takes for left over): the service listens again where
// the root's programs meet, and the next client reaches it, not a service started beside it.
TEST_F(FaxServiceTest, ASocketFolderRemovedUnderTheServiceIsMetAgain)
{
    ASSERT_TRUE(ConnectedServer());
    const auto servicePid = [] {
        telvox::EngineClient service(
            QString::fromLatin1(msfax::kSocketName), QString::fromLatin1(msfax::kServerProgram));
        if (!service.Connect(telvox::EngineClient::StartServer::No, 60000))
            return qint64(0);
        const auto ping = service.Request({ { QStringLiteral("op"), QStringLiteral("ping") } });
        return ping ? ping->value(QStringLiteral("pid")).toInteger() : qint64(0);
    };
    const qint64 running = servicePid();
    ASSERT_GT(running, 0);
    const auto folder = platform::SocketFolder();
    ASSERT_TRUE(folder.has_value()) << folder.error().toStdString();
    QDir(*folder).removeRecursively();

    EXPECT_EQ(servicePid(), running);
    EXPECT_TRUE(qvil::test::ReadFile(platform::log::LogFolder() + u"/Errors.log")
                    .contains("FaxService::Listen: the socket "))
        << qvil::test::ReadFile(platform::log::LogFolder() + u"/Errors.log").toStdString();
}

TEST_F(FaxServiceTest, AFaxFromTheEngineArrivesInTheIncomingArchive)
{
    DispatchPtr server = ConnectedServer();
    ASSERT_TRUE(server);
    QStringList arrived;
    server->Events()->Advise([&](const platform::com::EventInfo& e, std::vector<Variant>& args) {
        if (e.position == msfax::kOnIncomingMessageAdded)
            arrived << args[1].ToText().value();
    });
    Call(server, "ListenToServerEvents", { std::int32_t { 98 } });

    auto control = platform::com::CreateObject(QStringLiteral("TelvoxCtrl.Telvox"));
    ASSERT_TRUE(control.has_value());
    ASSERT_TRUE((*control)->Put(3, Letter(3)).has_value());
    ASSERT_TRUE((*control)->Put(5, QStringLiteral("5550103")).has_value());
    ASSERT_TRUE((*control)->Put(22, QStringLiteral("5550101")).has_value()); // TSID
    ASSERT_TRUE((*control)->Call(42).has_value());

    ASSERT_TRUE(WaitFor([&] { return !arrived.isEmpty(); })) << "nothing arrived";
    DispatchPtr message = Object(
        Object(Object(server, "Folders"), "IncomingArchive"), "GetMessage", { arrived.front() });
    ASSERT_TRUE(message);
    EXPECT_EQ(Call(message, "Pages").ToInt32().value(), 3);
    EXPECT_EQ(Call(message, "TSID").ToText().value(), u"5550101");
    const QString copy = RootPath(QStringLiteral("in.tif"));
    Call(message, "CopyTiff", { copy });
    auto pages = telvox::ReadFaxPages(copy);
    ASSERT_TRUE(pages.has_value());
    EXPECT_EQ(pages->size(), 3U);

    // The archive is walked by its iterator too.
    DispatchPtr it = Object(Object(Object(server, "Folders"), "IncomingArchive"), "GetMessages");
    ASSERT_TRUE(it);
    EXPECT_FALSE(Call(it, "AtEOF").ToBool().value());
    EXPECT_EQ(Call(Object(it, "Message"), "Id").ToText().value(), arrived.front());
    Call(it, "MoveNext");
    EXPECT_TRUE(Call(it, "AtEOF").ToBool().value());
}

TEST_F(FaxServiceTest, TheQueueSurvivesARestartAndAJobIsFoundByItsHexId)
{
    DispatchPtr server = ConnectedServer();
    ASSERT_TRUE(server);
    auto document = platform::com::CreateObject(QStringLiteral("FAXCOMEX.faxDocument"));
    ASSERT_TRUE(document.has_value());
    Put(*document, "Body", Letter(1));
    Put(*document, "ScheduleType", std::int32_t { 1 });
    Put(*document, "ScheduleTime", QDateTime::currentDateTime().addDays(1));
    Object(
        Object(*document, "Recipients"), "Add", { QStringLiteral("1"), QStringLiteral("Nobody") });
    const Variant ids = Call(*document, "ConnectedSubmit", { Variant(server) });
    ASSERT_TRUE(ids.Array() && ids.Array()->size() == 1);
    const QString hex = msfax::HexId(ids.Array()->front().ToText().value().toLongLong());

    msfax::StopFaxService();
    server = ConnectedServer(); // starts a new server on the same store
    ASSERT_TRUE(server);
    DispatchPtr queue = Object(Object(server, "Folders"), "OutgoingQueue");
    DispatchPtr job = Object(queue, "GetJob", { hex });
    ASSERT_TRUE(job);
    EXPECT_EQ(Call(job, "Status").ToInt32().value(), msfax::kJobPending);
    const QString copy = RootPath(QStringLiteral("job.tif"));
    Call(job, "CopyTiff", { copy });
    EXPECT_TRUE(telvox::ReadFaxPages(copy).has_value());
    Call(job, "Cancel");
    EXPECT_EQ(Call(Object(queue, "GetJobs"), "Count").ToInt32().value(), 0);

    std::vector<Variant> args { QStringLiteral("123456789abcdef") };
    EXPECT_FALSE(queue->InvokeByName(QStringLiteral("GetJob"), InvokeKind::Method, args));
}

// Modem two of the engine answers calls or lets them ring.
void SetModemTwoAnswers(bool answers)
{
    auto config = telvox::ReadModemsConfig();
    ASSERT_TRUE(config.has_value());
    bool found = false;
    for (telvox::VirtualModem& modem : config->modems)
        if (modem.number == u"5550102") {
            modem.receive = answers;
            found = true;
        }
    ASSERT_TRUE(found);
    QString error;
    ASSERT_TRUE(telvox::WriteModemsConfig(*config, &error)) << error.toStdString();
}

// The older model over the same queue: a document sent through CreateDocument fails at a modem
// that does not answer, its job is listed with its properties, and SetStatus 3 sends it again
// once the modem answers; the archived image then tells its properties to the TIFF reader.
TEST_F(FaxServiceTest, TheOlderModelSendsListsAndRestartsAJobAndItsImageTellsItsProperties)
{
    ASSERT_NO_FATAL_FAILURE(SetModemTwoAnswers(false));
    auto made = platform::com::CreateObject(QStringLiteral("faxserver.faxServer"));
    ASSERT_TRUE(made.has_value());
    const DispatchPtr server = *made;
    Call(server, "Connect", { QSysInfo::machineHostName() });
    const QString letter = Letter(2);
    const DispatchPtr document = Object(server, "CreateDocument", { letter });
    ASSERT_TRUE(document);
    EXPECT_EQ(Call(document, "FileName").ToText().value(), letter);
    Put(document, "FaxNumber", QStringLiteral("5550102"));
    Put(document, "RecipientName", QStringLiteral("Two"));
    Put(document, "SenderName", QStringLiteral("Ann Able"));
    Put(document, "SenderCompany", QStringLiteral("Able Ltd"));
    Put(document, "SenderDept", QStringLiteral("Sales"));
    Put(document, "BillingCode", QStringLiteral("B-7"));
    Put(document, "DisplayName", QStringLiteral("Figures"));
    Put(document, "SendCoverpage", false);
    Put(document, "CoverpageSubject", QString());
    Put(document, "CoverpageNote", QString());
    const QString jobId = Call(document, "Send").ToText().value_or(QString());
    ASSERT_GT(jobId.toLongLong(), 0xFFFFFFFFLL) << "the job id is decimal text of the wide id";

    DispatchPtr job;
    ASSERT_TRUE(WaitFor([&] {
        const DispatchPtr jobs = Object(server, "GetJobs");
        job = jobs && Call(jobs, "Count").ToInt32().value_or(0) == 1
            ? Object(jobs, "Item", { std::int32_t { 1 } })
            : nullptr;
        return job && Call(job, "QueueStatus").ToText().value_or(QString()) == u"Retries exceeded";
    })) << "the job did not fail";
    const DispatchPtr newer = Object(Object(Object(ConnectedServer(), "Folders"), "OutgoingQueue"),
        "GetJob", { msfax::HexId(jobId.toLongLong()) });
    ASSERT_TRUE(newer);
    const struct {
        const char* property;
        Variant expected;
    } properties[] = {
        { "JobID", jobId },
        { "FaxNumber", QStringLiteral("5550102") },
        { "RecipientName", QStringLiteral("Two") },
        { "DisplayName", QStringLiteral("Figures") },
        { "SenderName", QStringLiteral("Ann Able") },
        { "SenderCompany", QStringLiteral("Able Ltd") },
        { "SenderDept", QStringLiteral("Sales") },
        { "BillingCode", QStringLiteral("B-7") },
        { "PageCount", std::int32_t { 2 } },
        { "QueueStatus", QStringLiteral("Retries exceeded") },
        { "DeviceStatus", QStringLiteral("No answer") },
        { "DiscountSend", false },
        { "Type", std::int32_t { 1 } },
        { "TSID", Call(newer, "TSID") },
    };
    for (const auto& row : properties) {
        SCOPED_TRACE(row.property);
        EXPECT_EQ(Call(job, row.property).ToText().value_or(u"?"_qs),
            row.expected.ToText().value_or(u"!"_qs));
    }
    EXPECT_FALSE(Call(job, "Username").ToText().value_or(QString()).isEmpty());
    std::vector<Variant> unknown { std::int32_t { 7 } };
    EXPECT_FALSE(job->InvokeByName(QStringLiteral("SetStatus"), InvokeKind::Method, unknown));

    ASSERT_NO_FATAL_FAILURE(SetModemTwoAnswers(true));
    Call(job, "SetStatus", { std::int32_t { 3 } });
    const QString archived
        = msfax::SentArchiveFolder() + u'/' + msfax::HexId(jobId.toLongLong()) + u".tif"_qs;
    ASSERT_TRUE(WaitFor([&] {
        return QFileInfo::exists(archived)
            && Call(Object(server, "GetJobs"), "Count").ToInt32().value_or(-1) == 0;
    })) << "the restarted job was not sent";

    auto pages = telvox::ReadFaxPages(archived);
    auto sentPages = telvox::ReadFaxPages(letter);
    ASSERT_TRUE(pages && sentPages);
    EXPECT_EQ(*pages, *sentPages) << "the properties changed the pages";
    const DispatchPtr reader = *platform::com::CreateObject(QStringLiteral("FaxTiff.FaxTiff"));
    Put(reader, "Image", archived);
    EXPECT_EQ(Call(reader, "RecipientName").ToText().value(), u"Two");
    EXPECT_EQ(Call(reader, "RecipientNumber").ToText().value(), u"5550102");
    EXPECT_EQ(Call(reader, "SenderName").ToText().value(), u"Ann Able");
    EXPECT_EQ(Call(reader, "TSID").ToText().value(), Call(newer, "TSID").ToText().value());
    EXPECT_FALSE(Call(reader, "CSID").ToText().value().isEmpty()) << "the receiver's identity";
    const QDateTime at = QDateTime::fromString(
        Call(reader, "ReceiveTime").ToText().value(), QStringLiteral("yyyy:MM:dd HH:mm:ss"));
    ASSERT_TRUE(at.isValid());
    EXPECT_LE(std::abs(at.secsTo(QDateTime::currentDateTime())), 120);
}

// A received fax's image tells who sent it; a file of the folder that is no fax image is
// still read, with every property empty, and a file that is not there is refused.
TEST_F(FaxServiceTest, TheTiffReaderReadsAReceivedFaxAndNothingFromAFileThatIsNoImage)
{
    DispatchPtr server = ConnectedServer();
    ASSERT_TRUE(server);
    auto control = platform::com::CreateObject(QStringLiteral("TelvoxCtrl.Telvox"));
    ASSERT_TRUE(control.has_value());
    ASSERT_TRUE((*control)->Put(3, Letter(1)).has_value());
    ASSERT_TRUE((*control)->Put(5, QStringLiteral("5550103")).has_value());
    ASSERT_TRUE((*control)->Put(22, QStringLiteral("5550101")).has_value()); // TSID
    ASSERT_TRUE((*control)->Call(42).has_value());
    QString received;
    ASSERT_TRUE(WaitFor([&] {
        const QStringList files = QDir(msfax::InboxArchiveFolder()).entryList(QDir::Files);
        received = files.isEmpty() ? QString() : files.front();
        return !received.isEmpty();
    })) << "nothing arrived";
    const QString notes = msfax::InboxArchiveFolder() + u"/Notes.TXT"_qs;
    qvil::test::WriteFile(notes, "not a fax");
    const QString device
        = Call(Object(Object(server, "GetDevices"), "Item", { std::int32_t { 1 } }), "CSID")
              .ToText()
              .value();

    const DispatchPtr reader = *platform::com::CreateObject(QStringLiteral("FaxTiff.FaxTiff"));
    const struct {
        QString file;
        QString tsid;
        QString csid;
        bool hasTime;
    } rows[] = {
        { msfax::InboxArchiveFolder() + u'/' + received, u"5550101"_qs, device, true },
        { notes, {}, {}, false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file.toStdString());
        Put(reader, "Image", row.file);
        EXPECT_EQ(Call(reader, "Image").ToText().value(), row.file);
        EXPECT_EQ(Call(reader, "TSID").ToText().value(), row.tsid);
        EXPECT_EQ(Call(reader, "CSID").ToText().value(), row.csid);
        EXPECT_EQ(!Call(reader, "ReceiveTime").ToText().value().isEmpty(), row.hasTime);
        for (const char* empty :
            { "CallerID", "RecipientName", "RecipientNumber", "Routing", "SenderName" })
            EXPECT_TRUE(Call(reader, empty).ToText().value().isEmpty()) << empty;
        // The folders list each file with the time it was made.
        EXPECT_LE(
            std::abs(msfax::FileCreationTime(row.file).secsTo(QDateTime::currentDateTime())), 120);
    }
    std::vector<Variant> missing { Variant(msfax::InboxArchiveFolder() + u"/gone.tif"_qs) };
    EXPECT_FALSE(reader->InvokeByName(QStringLiteral("Image"), InvokeKind::PropertyPut, missing));
    EXPECT_TRUE(Call(reader, "TSID").ToText().value().isEmpty()) << "the last image's TSID stayed";
    EXPECT_FALSE(msfax::FileCreationTime(missing[0].ToText().value()).isValid());
}

// A request the fax service reads only after its client gave up waiting (the service was
// stopped, as "kill -STOP" stops it, and went on later) is not carried out, and the service logs
// that it refused it, as the engine does.
TEST_F(FaxServiceTest, ARequestTheServiceReadsAfterItsClientGaveUpIsNotCarriedOutAndSaysSo)
{
    ASSERT_TRUE(ConnectedServer());
    telvox::EngineClient service(
        QString::fromLatin1(msfax::kSocketName), QString::fromLatin1(msfax::kServerProgram));
    ASSERT_TRUE(service.Connect(telvox::EngineClient::StartServer::No, 60000));
    const qint64 pid = PidOf(service);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid_t(pid), SIGSTOP), 0);
    auto continueService = qScopeGuard([pid] { ::kill(pid_t(pid), SIGCONT); });
    EXPECT_FALSE(service.Request({ { u"op"_qs, u"setQueue"_qs }, { u"paused"_qs, true } }));
    EXPECT_EQ(service.LastFailure().toStdString(),
        u"its process %1 is stopped"_qs.arg(pid).toStdString());
    ASSERT_EQ(::kill(pid_t(pid), SIGCONT), 0);
    continueService.dismiss();

    // Answered in order: the service has read the late request by the time it answers this one.
    const auto queue = service.Request({ { u"op"_qs, u"queue"_qs } }, 60000);
    ASSERT_TRUE(queue.has_value()) << service.LastFailure().toStdString();
    EXPECT_FALSE(queue->value(u"paused"_qs).toBool()) << "the withdrawn request was carried out";
    const QString errors
        = QString::fromUtf8(qvil::test::ReadFile(platform::log::LogFolder() + u"/Errors.log"));
    EXPECT_TRUE(errors.contains(
        u"FaxService::setQueue: refused: not carried out: its caller had given up waiting"_qs))
        << errors.toStdString();
}

// The end of a call on the virtual line that its receiver reads only after the caller stopped
// waiting for its answer (the receiver was stopped, as "kill -STOP" stops it, while the caller
// ended the call, and went on later) is still settled by the receiver: the fax the caller
// records as sent is one fax the receiver keeps, whichever end the engine is.
TEST_F(FaxServiceTest, AReceiverStoppedAsTheCallEndsKeepsTheFaxTheCallerCallsSent)
{
    // A line at a real line's pace, so that the receiver is stopped while the call is on.
    auto config = telvox::ReadModemsConfig();
    ASSERT_TRUE(config.has_value()) << config.error().toStdString();
    config->pace = 1;
    QString error;
    ASSERT_TRUE(telvox::WriteModemsConfig(*config, &error)) << error.toStdString();
    DispatchPtr server = ConnectedServer();
    ASSERT_TRUE(server);
    telvox::EngineClient engine;
    telvox::EngineClient service(
        QString::fromLatin1(msfax::kSocketName), QString::fromLatin1(msfax::kServerProgram));
    ASSERT_TRUE(service.Connect(telvox::EngineClient::StartServer::No, 60000));
    const auto ask = [](telvox::EngineClient& to, QJsonObject request) {
        const auto answer = to.Request(std::move(request), 60000);
        EXPECT_TRUE(answer.has_value()) << to.LastFailure().toStdString();
        return answer.value_or(QJsonObject());
    };
    const auto serviceItems = [&](const QString& folder) {
        return ask(service, { { u"op"_qs, u"list"_qs }, { u"folder"_qs, folder } })
            .value(u"items"_qs)
            .toArray();
    };
    // The engine's modem that answers the service's call.
    const auto modemTwoReceives = [&] {
        for (const QJsonValue device :
            ask(engine, { { u"op"_qs, u"devices"_qs } }).value(u"devices"_qs).toArray())
            if (device.toObject().value(u"number"_qs).toString() == u"5550102")
                return device.toObject().value(u"receiving"_qs).toBool();
        return false;
    };
    const auto stop = [](qint64 pid) {
        EXPECT_EQ(::kill(pid_t(pid), SIGSTOP), 0);
        return qScopeGuard([pid] { ::kill(pid_t(pid), SIGCONT); });
    };

    // Each end is a row of its own: a row that fails leaves the other to run.
    const auto fromTheEngine = [&] {
        auto control = platform::com::CreateObject(QStringLiteral("TelvoxCtrl.Telvox"));
        ASSERT_TRUE(control.has_value());
        ASSERT_TRUE((*control)->Put(3, Letter(1)).has_value());
        ASSERT_TRUE((*control)->Put(5, QStringLiteral("5550103")).has_value());
        ASSERT_TRUE((*control)->Put(8, std::int32_t { 0 }).has_value()); // no retries
        const auto submitted = (*control)->Call(42);
        ASSERT_TRUE(submitted.has_value());
        const qint64 id = submitted->ToInt32().value_or(0);
        const auto engineFax = [&] {
            return ask(engine, { { u"op"_qs, u"get"_qs }, { u"id"_qs, id } })
                .value(u"fax"_qs)
                .toObject();
        };
        ASSERT_TRUE(WaitFor([&] { return !serviceItems(u"in"_qs).isEmpty(); }))
            << "the service did not answer the call";
        const qint64 pid = PidOf(service);
        ASSERT_GT(pid, 0);
        auto continueService = stop(pid);
        ASSERT_EQ(engineFax().value(u"Log"_qs).toInt(), telvox::kLogSending)
            << "the call ended before the service was stopped";
        ASSERT_TRUE(WaitFor(
            [&] { return engineFax().value(u"Log"_qs).toInt() != telvox::kLogSending; }, 120000))
            << "the call did not end";
        EXPECT_EQ(engineFax().value(u"Log"_qs).toInt(), telvox::kLogSent);
        ASSERT_EQ(::kill(pid_t(pid), SIGCONT), 0);
        continueService.dismiss();

        // The reception is settled when the service has it no more on the line.
        ASSERT_TRUE(WaitFor([&] { return serviceItems(u"in"_qs).isEmpty(); }));
        const QJsonArray inbox = serviceItems(u"inbox"_qs);
        ASSERT_EQ(inbox.size(), 1) << "the fax the engine sent is not in the service's archive";
        EXPECT_EQ(inbox.at(0).toObject().value(u"pages"_qs).toInt(), 1);
        const auto pages
            = telvox::ReadFaxPages(inbox.at(0).toObject().value(u"file"_qs).toString());
        ASSERT_TRUE(pages.has_value());
        EXPECT_EQ(pages->size(), 1U);
    };
    const auto fromTheService = [&] {
        auto document = platform::com::CreateObject(QStringLiteral("FAXCOMEX.faxDocument"));
        ASSERT_TRUE(document.has_value());
        Put(*document, "Body", Letter(1));
        Object(Object(*document, "Recipients"), "Add",
            { QStringLiteral("555-0102"), QStringLiteral("Two") });
        const Variant ids = Call(*document, "ConnectedSubmit", { Variant(server) });
        ASSERT_TRUE(ids.Array() && ids.Array()->size() == 1);
        const qint64 id = ids.Array()->front().ToText().value().toLongLong();
        const auto job = [&](const QString& folder) {
            return service.Request(
                { { u"op"_qs, u"get"_qs }, { u"folder"_qs, folder }, { u"id"_qs, id } }, 60000);
        };
        ASSERT_TRUE(WaitFor(modemTwoReceives)) << "the engine did not answer the call";
        const qint64 pid = PidOf(engine);
        ASSERT_GT(pid, 0);
        auto continueEngine = stop(pid);
        ASSERT_EQ(job(u"out"_qs)
                      .value_or(QJsonObject())
                      .value(u"item"_qs)
                      .toObject()
                      .value(u"status"_qs)
                      .toInt(),
            msfax::kJobInProgress)
            << "the call ended before the engine was stopped";
        ASSERT_TRUE(WaitFor(
            [&] {
                const auto sent = job(u"sent"_qs);
                return sent && sent->value(u"ok"_qs).toBool();
            },
            120000))
            << "the service did not archive the fax as sent";
        ASSERT_EQ(::kill(pid_t(pid), SIGCONT), 0);
        continueEngine.dismiss();

        // The reception is settled when the engine's modem is off the line.
        ASSERT_TRUE(WaitFor([&] { return !modemTwoReceives(); }));
        const QJsonArray received
            = ask(engine, { { u"op"_qs, u"list"_qs }, { u"log"_qs, telvox::kLogReceived } })
                  .value(u"ids"_qs)
                  .toArray();
        ASSERT_EQ(received.size(), 1) << "the fax the service sent is not in the engine's list";
        const QJsonObject fax
            = ask(engine, { { u"op"_qs, u"get"_qs }, { u"id"_qs, received.at(0) } })
                  .value(u"fax"_qs)
                  .toObject();
        EXPECT_EQ(fax.value(u"Pages"_qs).toInt(), 1);
        const auto pages = telvox::ReadFaxPages(fax.value(u"Files"_qs).toString());
        ASSERT_TRUE(pages.has_value());
        EXPECT_EQ(pages->size(), 1U);
    };
    {
        SCOPED_TRACE("from the engine to the fax service");
        fromTheEngine();
    }
    {
        SCOPED_TRACE("from the fax service to the engine");
        fromTheService();
    }
}

TEST_F(FaxServiceTest, AServiceThatIsNotInstalledIsNotWaitedFor)
{
    const QByteArray install = qgetenv("QVIL_INSTALL_DIR");
    qputenv("QVIL_INSTALL_DIR", Root().toUtf8()); // no server program there
    auto server = platform::com::CreateObject(QStringLiteral("FAXCOMEX.faxServer"));
    ASSERT_TRUE(server.has_value());
    std::vector<Variant> args { QString() };
    auto connected = (*server)->InvokeByName(QStringLiteral("Connect"), InvokeKind::Method, args);
    qputenv("QVIL_INSTALL_DIR", install);
    EXPECT_FALSE(connected.has_value());
    std::vector<Variant> none;
    EXPECT_FALSE((*server)->InvokeByName(QStringLiteral("GetDevices"), InvokeKind::Method, none));
}

// The server object and the client call share one connect: another computer is refused
// without a try, a missing service is not waited for, and each says so in its own terms.
TEST_F(FaxServiceTest, TheServerObjectAndTheClientCallRefuseTheSameConnections)
{
    const QByteArray install = qgetenv("QVIL_INSTALL_DIR");
    qputenv("QVIL_INSTALL_DIR", Root().toUtf8()); // no server program there
    const auto restore = qScopeGuard([&] { qputenv("QVIL_INSTALL_DIR", install); });
    struct Case {
        const char* what;
        QString machine;
        msfax::ServerUnreachable reason;
        const char* objectError;
    };
    const Case cases[] = {
        { "another computer", QStringLiteral(" otherbox "), msfax::ServerUnreachable::OtherComputer,
            "the fax server otherbox cannot be reached" },
        { "this computer, no service", QStringLiteral("."), msfax::ServerUnreachable::NotAnswering,
            "the fax service is not running" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto client = msfax::ConnectFaxServerClient(c.machine);
        ASSERT_FALSE(client.has_value());
        EXPECT_EQ(client.error(), c.reason);
        const auto handle = msfax::FaxConnectFaxServer(c.machine);
        ASSERT_FALSE(handle.has_value());
        EXPECT_EQ(handle.error(), msfax::kErrorServerUnavailable);
        auto server = platform::com::CreateObject(QStringLiteral("FAXCOMEX.faxServer"));
        ASSERT_TRUE(server.has_value());
        std::vector<Variant> args { c.machine };
        const auto connected
            = (*server)->InvokeByName(QStringLiteral("Connect"), InvokeKind::Method, args);
        ASSERT_FALSE(connected.has_value());
        EXPECT_EQ(connected.error().description, QString::fromLatin1(c.objectError));
    }
}

} // namespace
