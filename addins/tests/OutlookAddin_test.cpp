// The mail program's fax add-in, loaded by the real mail program from its module.
#include "addins/outlook/ConnectOutlook.h"
#include "foundation/CWinReg.h"
#include "main_services/WmCopyDataCommand.h"
#include "outside/outlook/MailStore.h"
#include "platform/forms/WindowHandles.h"
#include "platform/windows/ControlMessages.h"
#include "platform/windows/WindowTable.h"
#include "tests/support/SmtpReceiver.h"
#include "tests/support/WorldRootTest.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace addins {
namespace {

using platform::com::Variant;

constexpr int kAddinTimeoutMs = 30000;

TEST(OutlookAddinCommandTest, OnlySendReceiveAsTheFirstFieldAsks)
{
    const struct {
        QByteArray data; // as cbData bytes arrive
        bool asks;
    } rows[] = {
        { QByteArray("SendReceive", 12), true },
        { QByteArray("sendreceive", 12), true },
        { QByteArray("SendReceive,1,2", 16), true },
        { QByteArray("SendReceive\0junk", 17), true },
        { QByteArray("Send Receive", 13), false },
        { QByteArray("SendReceiveX", 13), false },
        { QByteArray("\0", 1), false },
        { QByteArray(), false },
        { QByteArray("\xff\xfe,SendReceive", 15), false },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.data.toHex().toStdString());
        EXPECT_EQ(IsSendReceiveCommand(row.data), row.asks);
    }
}

class OutlookAddinTest : public qvil::test::WorldRootTest { };

platform::Hwnd AddinWindow(int timeoutMs, const QProcess& host)
{
    return platform::windows::WaitForWindow(WmCopyDataCommand::kFormWindowClass,
        WmCopyDataCommand::kOutlookAddinCaption, timeoutMs, platform::windows::Visibility::Any,
        [&] { return host.state() == QProcess::NotRunning; });
}

// The e-mail transport leaves its mail in the Outbox and tells the add-in's window: with the
// mail program running, the mail goes at once, each once; garbage frames change nothing.
TEST_F(OutlookAddinTest, SendReceiveFromTheTransportSendsTheWaitingMailAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(qvil::test::RunInstalledSetup());
    qvil::test::SmtpReceiver smtp;
    ASSERT_GT(smtp.Port(), 0);
    QProcess setup;
    setup.start(qEnvironmentVariable("QVIL_INSTALL_DIR") + u"/QvilSetup",
        { QStringLiteral("--mail-store"), QStringLiteral("--smtp=127.0.0.1:%1").arg(smtp.Port()) });
    ASSERT_TRUE(setup.waitForFinished(60000));
    ASSERT_EQ(setup.exitCode(), 0) << setup.readAllStandardError().toStdString();
    std::shared_ptr<outlook::MailStore> store = *outlook::MailStore::Open();
    auto account = store->ReadAccount();
    account.sendReceiveMinutes = 0;
    ASSERT_TRUE(store->WriteAccount(account));

    QProcess host;
    host.setProcessChannelMode(QProcess::ForwardedChannels);
    host.start(qEnvironmentVariable("QVIL_INSTALL_DIR") + u"/OutlookHost", QStringList());
    const platform::Hwnd window = AddinWindow(kAddinTimeoutMs, host);
    ASSERT_NE(window, 0) << "the add-in set up its window on the first explorer";

    auto queue = [&](const QString& to) {
        outlook::MessageData mail;
        mail.folderId = store->DefaultFolder(outlook::kFolderOutbox)->id;
        mail.SetProp(outlook::tags::kMessageClass, Variant(QStringLiteral("IPM.Note")));
        mail.SetProp(outlook::tags::kDisplayTo, Variant(to));
        mail.props[outlook::kSubmittedKey] = Variant(true);
        ASSERT_TRUE(store->Save(mail));
    };
    ASSERT_NO_FATAL_FAILURE(queue(QStringLiteral("fax=5550102@example.test")));
    // Frames the add-in reads as no command: answered TRUE, nothing sent.
    for (const QByteArray& garbage :
        { QByteArray(), QByteArray("\0", 1), QByteArray("Send Receive", 13) }) {
        std::intptr_t answer = 0;
        ASSERT_EQ(platform::windows::SendCopyData(window, 0, 0, garbage, &answer), 0);
        EXPECT_EQ(answer, -1);
    }
    EXPECT_EQ(WmCopyDataCommand::SendCommand(window, QStringLiteral("sendreceive,now")), 0);
    EXPECT_TRUE(smtp.WaitForMails(1, kAddinTimeoutMs));
    ASSERT_NO_FATAL_FAILURE(queue(QStringLiteral("fax=5550103@example.test")));
    EXPECT_EQ(WmCopyDataCommand::SendCommand(window, QStringLiteral("SendReceive")), 0);
    EXPECT_TRUE(smtp.WaitForMails(2, kAddinTimeoutMs));
    EXPECT_EQ(smtp.Mails().size(), 2U) << "each mail once";

    // The store is recorded as seen; the mail program ends with its last window.
    const platform::Hwnd explorer = platform::windows::FindWindow(
        QString::fromLatin1(platform::forms::kFormWindowClass), QStringLiteral("Inbox - Mail"));
    ASSERT_NE(explorer, 0);
    ASSERT_TRUE(platform::windows::CloseWindow(explorer));
    ASSERT_TRUE(host.waitForFinished(kAddinTimeoutMs));
    EXPECT_EQ(host.exitCode(), 0);
    CWinReg reg;
    ASSERT_TRUE(reg.InitForRead(
        CWinReg::HKEY_CURRENT_USER, QStringLiteral("Software\\Korvane\\QvilOffice")));
    EXPECT_EQ(reg.GetString(QStringLiteral("FirstRun"), QString()),
        u';' + QString::number(store->TopFolder().id) + u';');
}

} // namespace
} // namespace addins
