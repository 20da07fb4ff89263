// The verbs "pause" and "stop" of the main program against the real fax service and engine:
// "pause" never touches a fax being received, and pauses and resumes one being sent.
#include "foundation/CWinReg.h"
#include "outside/msfax/FaxComEx.h"
#include "outside/telvox/EngineClient.h"
#include "outside/telvox/EngineProtocol.h"
#include "outside/telvox/TelvoxControl.h"
#include "outside/telvox/TiffPages.h"
#include "platform/core/WorldRoot.h"
#include "tests/e2e/InstalledRootTest.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>

namespace {

using platform::com::DispatchPtr;
using platform::com::InvokeKind;
using platform::com::Variant;

class FaxServiceVerbsTest : public qvil::test::InstalledRootTest {
protected:
    void SetUp() override
    {
        InstalledRootTest::SetUp();
        CWinReg machine;
        ASSERT_TRUE(machine.InitForWrite(
            CWinReg::HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Korvane\\QvilOffice"), true));
        ASSERT_TRUE(machine.SetString(QStringLiteral("!PhoneFaxAPI"), QStringLiteral("MSFAX")));
        // A slow line, so a call is still under way when the verb runs.
        auto config = telvox::ReadModemsConfig();
        ASSERT_TRUE(config.has_value());
        config->pace = 2;
        QString error;
        ASSERT_TRUE(telvox::WriteModemsConfig(*config, &error));
        msfax::RegisterFaxServiceClasses();
        telvox::RegisterTelvoxClasses();
        auto server = platform::com::CreateObject(QStringLiteral("FAXCOMEX.faxServer"));
        ASSERT_TRUE(server.has_value());
        m_server = *server;
        ASSERT_TRUE(Call(m_server, "Connect", { QString() }).has_value());
    }
    void TearDown() override
    {
        m_server.reset();
        msfax::StopFaxService();
        telvox::StopEngineServer();
        InstalledRootTest::TearDown();
    }

    static platform::com::InvokeResult Call(
        const DispatchPtr& o, const char* name, std::vector<Variant> args = {})
    {
        return o->InvokeByName(QString::fromLatin1(name), InvokeKind::Method, args);
    }
    DispatchPtr Folder(const char* name)
    {
        return Call(Call(m_server, "Folders")->ToObject(), name)->ToObject();
    }
    // The statuses of a queue's jobs.
    std::vector<int> Statuses(const char* queue)
    {
        std::vector<int> out;
        const DispatchPtr jobs = Call(Folder(queue), "GetJobs")->ToObject();
        const int count = Call(jobs, "Count")->ToInt32().value_or(0);
        for (int i = 1; i <= count; ++i)
            out.push_back(Call(Call(jobs, "Item", { i })->ToObject(), "Status")->ToInt32().value());
        return out;
    }
    int MessageCount(const char* archive)
    {
        const DispatchPtr it = Call(Folder(archive), "GetMessages")->ToObject();
        int n = 0;
        for (; !Call(it, "AtEOF")->ToBool().value(); Call(it, "MoveNext"))
            ++n;
        return n;
    }

    static bool WaitUntil(const std::function<bool()>& done, int ms = 90000)
    {
        const QDeadlineTimer deadline(ms);
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            QEventLoop loop;
            QTimer::singleShot(20, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return true;
    }

    QString Letter()
    {
        telvox::FaxPage page;
        page.width = 1728;
        page.height = 1100;
        page.bits.fill('\0', page.BytesPerRow() * page.height);
        for (int row = 0; row < page.height; row += 40) // sparse: quick to code, slow to train
            page.bits.replace(row * page.BytesPerRow(), 100, QByteArray(100, '\xFF'));
        const QString path = RootPath(QStringLiteral("letter.tif"));
        QString error;
        EXPECT_TRUE(telvox::WriteFaxPages(path, { page, page }, &error));
        return path;
    }

    // Runs the main program's verb to its end, on the Windows version given ("" the default);
    // what it showed.
    QString RunVerb(const QString& verb, const QString& windowsVersion = {})
    {
        const QString script = RootPath(verb + QStringLiteral(".dialogs"));
        qvil::test::WriteFile(script, "1\n");
        QFile::remove(script + QStringLiteral(".shown"));
        QProcess wizard;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QVIL_DIALOG_SCRIPT"), script);
        if (!windowsVersion.isEmpty())
            env.insert(QStringLiteral("QVIL_WINVER"), windowsVersion);
        wizard.setProcessEnvironment(env);
        wizard.start(platform::InstallDir() + u"/QvilWzrd", { verb + QStringLiteral(";;") });
        EXPECT_TRUE(wizard.waitForFinished(60000)) << verb.toStdString();
        return QString::fromUtf8(qvil::test::ReadFile(script + QStringLiteral(".shown")));
    }

    DispatchPtr m_server;
};

TEST_F(FaxServiceVerbsTest, PauseLeavesAFaxBeingReceivedToComplete)
{
    auto control = platform::com::CreateObject(QStringLiteral("TelvoxCtrl.Telvox"));
    ASSERT_TRUE(control.has_value());
    ASSERT_TRUE((*control)->Put(3, Letter()).has_value());
    ASSERT_TRUE((*control)->Put(5, QStringLiteral("5550103")).has_value());
    ASSERT_TRUE((*control)->Call(42).has_value());
    ASSERT_TRUE(WaitUntil([&] { return Statuses("IncomingQueue") == std::vector { 2 }; }))
        << "no reception under way: "
        << qvil::test::ReadFile(
               RootPath(QStringLiteral("appdata/Korvane/QvilOffice/Logs/Errors.log")))
               .toStdString();

    EXPECT_EQ(RunVerb(QStringLiteral("pause")), QString()); // no outgoing fax: nothing to say
    EXPECT_EQ(Statuses("IncomingQueue"), std::vector { 2 }); // still under way
    ASSERT_TRUE(WaitUntil([&] { return MessageCount("IncomingArchive") == 1; }))
        << "the reception did not complete";
    EXPECT_TRUE(Statuses("IncomingQueue").empty());
}

TEST_F(FaxServiceVerbsTest, PausePausesAndResumesAFaxBeingSentAndStopCancelsIt)
{
    auto document = platform::com::CreateObject(QStringLiteral("FAXCOMEX.faxDocument"));
    ASSERT_TRUE(document.has_value());
    std::vector<Variant> body { Letter() };
    ASSERT_TRUE((*document)->InvokeByName(QStringLiteral("Body"), InvokeKind::PropertyPut, body));
    ASSERT_TRUE(
        Call(Call(*document, "Recipients")->ToObject(), "Add", { QStringLiteral("5550102") }));
    ASSERT_TRUE(Call(*document, "ConnectedSubmit", { Variant(m_server) }));
    ASSERT_TRUE(WaitUntil([&] { return Statuses("OutgoingQueue") == std::vector { 2 }; }))
        << "no send under way";

    EXPECT_TRUE(RunVerb(QStringLiteral("pause")).contains(u"The fax has been stopped."));
    ASSERT_TRUE(WaitUntil([&] { return Statuses("OutgoingQueue") == std::vector { 16 }; }));
    EXPECT_TRUE(RunVerb(QStringLiteral("pause")).contains(u"The fax goes on."));
    ASSERT_TRUE(WaitUntil([&] { return Statuses("OutgoingQueue") == std::vector { 2 }; }));

    EXPECT_TRUE(RunVerb(QStringLiteral("stop")).contains(u"The fax has been stopped."));
    ASSERT_TRUE(WaitUntil([&] { return Statuses("OutgoingQueue").empty(); }));
    EXPECT_EQ(MessageCount("OutgoingArchive"), 0);
}

// On Windows 2000 the verb stops a fax through the older model's one queue, which holds the
// sends only: a fax being received is never touched, a send waiting its turn is left alone,
// and the send under way is deleted.
TEST_F(FaxServiceVerbsTest, StopOnWindows2000DeletesTheSendUnderWayThroughTheOlderModel)
{
    auto control = platform::com::CreateObject(QStringLiteral("TelvoxCtrl.Telvox"));
    ASSERT_TRUE(control.has_value());
    ASSERT_TRUE((*control)->Put(3, Letter()).has_value());
    ASSERT_TRUE((*control)->Put(5, QStringLiteral("5550103")).has_value());
    ASSERT_TRUE((*control)->Call(42).has_value());
    ASSERT_TRUE(WaitUntil([&] { return Statuses("IncomingQueue") == std::vector { 2 }; }))
        << "no reception under way";
    auto document = platform::com::CreateObject(QStringLiteral("FAXCOMEX.faxDocument"));
    ASSERT_TRUE(document.has_value());
    std::vector<Variant> body { Letter() };
    ASSERT_TRUE((*document)->InvokeByName(QStringLiteral("Body"), InvokeKind::PropertyPut, body));
    ASSERT_TRUE(
        Call(Call(*document, "Recipients")->ToObject(), "Add", { QStringLiteral("5550102") }));
    ASSERT_TRUE(Call(*document, "ConnectedSubmit", { Variant(m_server) }));
    ASSERT_TRUE(WaitUntil([&] { return !Statuses("OutgoingQueue").empty(); }));

    // The device receives; the send waits its turn.
    ASSERT_EQ(Statuses("IncomingQueue"), std::vector { 2 });
    ASSERT_EQ(Statuses("OutgoingQueue"), std::vector { 1 });
    EXPECT_EQ(RunVerb(QStringLiteral("stop"), QStringLiteral("5.0")), QString());
    EXPECT_FALSE(Statuses("IncomingQueue").empty()) << "the reception was cancelled";
    EXPECT_FALSE(Statuses("OutgoingQueue").empty()) << "the waiting send was deleted";
    ASSERT_TRUE(WaitUntil([&] { return MessageCount("IncomingArchive") == 1; }))
        << "the reception did not complete";

    // The send is under way: stop deletes it.
    ASSERT_TRUE(WaitUntil([&] { return Statuses("OutgoingQueue") == std::vector { 2 }; }))
        << "no send under way";
    EXPECT_TRUE(RunVerb(QStringLiteral("stop"), QStringLiteral("5.0"))
                    .contains(u"The fax has been stopped."));
    ASSERT_TRUE(WaitUntil([&] { return Statuses("OutgoingQueue").empty(); }));
    EXPECT_EQ(MessageCount("OutgoingArchive"), 0);
}

} // namespace
