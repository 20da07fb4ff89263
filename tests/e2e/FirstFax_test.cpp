// The suite's main job: "sendnow" with a document and the default profile of a fresh root
// renders the fax, queues it on the fax-modem engine and it arrives at the other virtual modem;
// also in a root whose path is far longer than a socket address, and nothing the journey
// leaves below the root is open to other users.
#include "foundation/CWinReg.h"
#include "foundation/mLogger.h"
#include "outside/telvox/EngineClient.h"
#include "outside/telvox/EngineProtocol.h"
#include "outside/telvox/TelvoxControl.h"
#include "outside/telvox/TiffPages.h"
#include "platform/core/FileVersion.h"
#include "platform/core/WorldRoot.h"
#include "platform/process/Process.h"
#include "platform/windows/ControlMessages.h"
#include "platform/windows/WindowTable.h"
#include "tests/e2e/InstalledRootTest.h"
#include "tests/support/WindowDriver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <signal.h>
#include <sys/stat.h>

namespace {

using qvil::test::PumpUntil;

// The parameter is the root's length in characters; 0 is the temporary folder itself.
class FirstFaxTest : public qvil::test::InstalledRootTest,
                     public ::testing::WithParamInterface<int> {
    // The test answers the windows of the runs it starts, from outside.
    qvil::test::DrivingWindows m_driving;

protected:
    FirstFaxTest() { m_rootLength = GetParam(); }
};

TEST_P(FirstFaxTest, SendNowDeliversTheSampleDocumentToTheOtherModem)
{
    // The programs must make their files private themselves, whatever mask they inherit.
    ::umask(022);
    telvox::RegisterTelvoxClasses();
    auto control = platform::com::CreateObject(QStringLiteral("TelvoxCtrl.Telvox"));
    ASSERT_TRUE(control.has_value());
    platform::com::DispatchPtr ctl = *control;
    int receivedId = 0;
    ctl->Events()->Advise([&](const platform::com::EventInfo& e,
                              std::vector<platform::com::Variant>& a) {
        if (e.position == telvox::kEventFaxLogAdd && a[0].ToInt32().value() == telvox::kAddReceived)
            receivedId = a[1].ToInt32().value();
    });

    // The program that asked for the fax; its window comes back to the front once the fax is
    // rendered.
    platform::windows::Window caller(QStringLiteral("ThunderRT6FormDC"), QStringLiteral("Caller"));
    int broughtToFront = 0;
    caller.SetShowHandler([&](int, bool foreground) { broughtToFront += foreground ? 1 : 0; });

    const QString sample = platform::InstallDir() + u"/Samples/FirstFax.txt";
    const QString script = RootPath(QStringLiteral("dialogs"));
    QProcess wizard;
    qvil::test::StartMainProgram(wizard,
        u"sendnow;;Bob Example#;555-0102#;" + sample + u"#;" + QString::number(caller.Handle()),
        script);
    // A new user meets the first-use choice and sends the fax now.
    const platform::Hwnd choice
        = qvil::test::WaitForShownForm(QStringLiteral("QvilOffice"), wizard, 60000);
    ASSERT_NE(choice, 0u);
    ASSERT_TRUE(platform::windows::ClickControl(choice, QStringLiteral("btnSendNow")));
    ASSERT_TRUE(PumpUntil([&] { return wizard.state() == QProcess::NotRunning; }, 120000));
    EXPECT_EQ(wizard.exitCode(), 0);
    ASSERT_TRUE(PumpUntil([&] { return broughtToFront > 0; }, 60000));
    EXPECT_EQ(broughtToFront, 1);
    EXPECT_EQ(qvil::test::ReadFile(script + u".shown"), QByteArray());
    EXPECT_EQ(qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log"), QByteArray())
        << qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log").toStdString();

    // The sent image is the engine's outbox copy; the spool folder was emptied.
    CWinReg machine;
    ASSERT_TRUE(machine.InitForRead(
        CWinReg::HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Korvane\\QvilOffice")));
    EXPECT_EQ(QDir(machine.GetString(QStringLiteral("QvilSpool"), {})).entryList(QDir::Files),
        QStringList());

    ASSERT_TRUE(PumpUntil([&] { return receivedId != 0; }, 60000));
    auto fax = ctl->Get(48, { platform::com::Variant(std::int32_t { receivedId }) });
    ASSERT_TRUE(fax.has_value() && fax->ToObject());
    EXPECT_EQ(fax->ToObject()->Get(27).value().ToInt32().value(), telvox::kLogReceived);
    const QString receivedFile = fax->ToObject()->Get(7).value().ToText().value();
    auto received = telvox::ReadFaxPages(receivedFile);
    ASSERT_TRUE(received.has_value()) << received.error().toStdString();

    // The fax the engine was given, as it kept it in its outbox.
    QStringList sentFiles;
    QDirIterator it(
        Root(), { QStringLiteral("Fax*.tif") }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        sentFiles << it.next();
    ASSERT_EQ(sentFiles.size(), 1) << sentFiles.join(u' ').toStdString();
    auto sent = telvox::ReadFaxPages(sentFiles.first());
    ASSERT_TRUE(sent.has_value());
    ASSERT_GE(sent->size(), 1U);
    ASSERT_EQ(received->size(), sent->size());
    for (size_t i = 0; i < sent->size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ((*received)[i].width, (*sent)[i].width);
        EXPECT_EQ((*received)[i].height, (*sent)[i].height);
        EXPECT_TRUE((*received)[i].bits == (*sent)[i].bits);
    }

    // Every program of the journey (set-up, main program, engine server, spool copier,
    // imaging program) kept what it wrote to its user, and so did the engine with its socket.
    struct stat root { };
    ASSERT_EQ(::stat(QFile::encodeName(Root()).constData(), &root), 0);
    EXPECT_EQ(root.st_mode & 0777, 0700u);
    EXPECT_EQ(qvil::test::OpenToOthers(Root()).join(u'\n').toStdString(), "");
    const auto sockets = platform::SocketFolder();
    ASSERT_TRUE(sockets.has_value()) << sockets.error().toStdString();
    EXPECT_EQ(qvil::test::OpenToOthers(*sockets).join(u'\n').toStdString(), "");
}

INSTANTIATE_TEST_SUITE_P(RootLengths, FirstFaxTest, ::testing::Values(0, 200, 206, 255),
    [](const ::testing::TestParamInfo<int>& info) {
        return info.param == 0 ? std::string("TemporaryRoot")
                               : "RootOf" + std::to_string(info.param) + "Characters";
    });

} // namespace
