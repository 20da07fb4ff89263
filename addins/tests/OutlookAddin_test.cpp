// The mail program's fax add-in, loaded by the real mail program from its module.
#include "addins/outlook/ConnectOutlook.h"
#include "foundation/CWinReg.h"
#include "main_services/WmCopyDataCommand.h"
#include "outside/outlook/Application.h"
#include "outside/outlook/ExplorerWindow.h"
#include "outside/outlook/MailStore.h"
#include "outside/outlook/ObjectModel.h"
#include "platform/com/NamedObject.h"
#include "platform/forms/WindowHandles.h"
#include "platform/shell/Shell.h"
#include "platform/windows/ControlMessages.h"
#include "platform/windows/WindowTable.h"
#include "tests/support/SmtpReceiver.h"
#include "tests/support/WorldRootTest.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

namespace addins {
namespace {

using platform::com::InvokeKind;
using platform::com::Variant;
using namespace Qt::StringLiterals;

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

// The mail program's library with the real add-in, its core object a fake.
class OutlookAddinInProcessTest : public qvil::test::WorldRootTest {
protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        ASSERT_EQ(outlook::WriteOutlookRegistration(), 0);
        outlook::RegisterOutlookClasses();
        const QString initClsid = QStringLiteral("{DFD73925-1C3C-49F2-AD54-6659CFC01787}");
        ASSERT_EQ(platform::com::WriteClassRegistration(
                      QStringLiteral("QvilOffice.Init"), initClsid, QStringLiteral("test")),
            0);
        platform::com::RegisterFactory(
            initClsid, [] { return std::make_shared<platform::com::NamedObject>(); });
        ASSERT_EQ(platform::com::WriteClassRegistration(QString::fromLatin1(kConnectOutlookProgId),
                      QString::fromLatin1(kConnectOutlookClsid), QStringLiteral("test")),
            0);
        platform::com::RegisterFactory(
            QString::fromLatin1(kConnectOutlookClsid), [] { return MakeConnectOutlook(); });
        CWinReg list;
        ASSERT_TRUE(list.InitForWrite(CWinReg::HKEY_CURRENT_USER,
            outlook::OutlookAddInsKey() + u'\\' + QString::fromLatin1(kConnectOutlookProgId),
            true));
        ASSERT_TRUE(list.SetLong(QStringLiteral("LoadBehavior"), 3));
        platform::shell::SetDesktopOpener([this](const QString& verb, const QString& path) {
            m_opened << verb + u' ' + path;
            return true;
        });
    }
    void TearDown() override
    {
        platform::shell::SetDesktopOpener({});
        platform::com::ClearFactories();
        WorldRootTest::TearDown();
    }

    QStringList m_opened;
};

TEST_F(OutlookAddinInProcessTest, OpeningAFaxMailShowsItsImageInsteadOfTheMailForm)
{
    const QByteArray tiff("II*\0fax image", 13);
    const struct {
        const char* what;
        const char* subject;
        const char* faxId;
        std::vector<std::pair<QString, QByteArray>> attachments; // display + file name, bytes
        const char* mailItemOpen;
        const char* shown; // the file name the viewer got; nullptr: the mail form shows
    } rows[] = {
        { "a fax", "Fax from 5550101", "TV'17", { { u"Fax|FM12.tif"_s, tiff } }, "",
            "FaxFM12.tif" },
        { "the last attachment", "Fax from 5550101", "TV'18",
            { { u"Cover|C.tif"_s, tiff }, { u"Fax|FM13.tif"_s, tiff } }, "", "FaxFM13.tif" },
        { "a name with separators", "Fax", "TV'19", { { u"..|/../../evil.tif"_s, tiff } }, "",
            "evil.tif" },
        { "a name of dots", "Fax", "TV'20", { { u".|."_s, tiff } }, "", nullptr },
        { "no fax image", "Fax", "TV'21", { { u"Fax|FM14.pdf"_s, QByteArray("%PDF-1.4") } }, "",
            nullptr },
        { "a reply", "Re: Fax from 5550101", "TV'22", { { u"Fax|FM15.tif"_s, tiff } }, "",
            nullptr },
        { "forwarded", "My FW: fax", "TV'23", { { u"Fax|FM16.tif"_s, tiff } }, "", nullptr },
        { "no fax id", "Fax", "", { { u"Fax|FM17.tif"_s, tiff } }, "", nullptr },
        { "no attachment", "Fax", "TV'24", {}, "", nullptr },
        { "the mail form asked for", "Fax", "TV'25", { { u"Fax|FM18.tif"_s, tiff } }, "1",
            nullptr },
        { "another setting", "Fax", "TV'26", { { u"Fax|FM19.tif"_s, tiff } }, "yes",
            "FaxFM19.tif" },
    };
    outlook::OutlookHost host(12);
    ASSERT_TRUE(host.Start());
    ASSERT_EQ(host.ConnectedAddIns(), QStringList { QString::fromLatin1(kConnectOutlookProgId) });
    std::shared_ptr<outlook::MailStore> store = *outlook::MailStore::Open();
    const std::int32_t faxIdTag
        = store->NamedPropertyId(QStringLiteral("{00020329-0000-0000-C000-000000000046}/FaxID"));
    ASSERT_NE(faxIdTag, 0);
    const platform::com::DispatchPtr session = outlook::NewSession();
    std::vector<Variant> none;
    ASSERT_TRUE(session->InvokeByName(QStringLiteral("Logon"), InvokeKind::Method, none));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        m_opened.clear();
        CWinReg settings;
        ASSERT_TRUE(settings.InitForWrite(
            CWinReg::HKEY_CURRENT_USER, QStringLiteral("Software\\Korvane\\QvilOffice"), true));
        ASSERT_TRUE(settings.SetString(
            QStringLiteral("MailItemOpen"), QString::fromUtf8(row.mailItemOpen)));
        outlook::MessageData mail;
        mail.folderId = store->DefaultFolder(outlook::kFolderInbox)->id;
        mail.SetProp(outlook::tags::kMessageClass, Variant(QStringLiteral("IPM.Note")));
        mail.SetProp(outlook::tags::kSubject, Variant(QString::fromUtf8(row.subject)));
        if (*row.faxId)
            mail.props[QStringLiteral("{00020329-0000-0000-C000-000000000046}/FaxID")]
                = Variant(QString::fromUtf8(row.faxId));
        for (const auto& [names, bytes] : row.attachments) {
            outlook::AttachmentData a;
            a.displayName = names.section(u'|', 0, 0);
            a.fileName = names.section(u'|', 1);
            a.data = bytes;
            mail.attachments.push_back(a);
        }
        ASSERT_TRUE(store->Save(mail));
        std::vector<Variant> id { Variant(mail.entryId) };
        const auto item
            = session->InvokeByName(QStringLiteral("GetMessageFromID"), InvokeKind::Method, id);
        ASSERT_TRUE(item && item->ToObject());
        const platform::com::DispatchPtr inspector
            = outlook::DisplayItem(host.Application(), item->ToObject());
        if (!row.shown) {
            EXPECT_TRUE(inspector) << "the mail form shows";
            EXPECT_TRUE(m_opened.isEmpty()) << qPrintable(m_opened.join(u'|'));
            if (inspector) {
                std::vector<Variant> close;
                inspector->InvokeByName(QStringLiteral("Close"), InvokeKind::Method, close);
            }
            continue;
        }
        EXPECT_FALSE(inspector) << "cancelled: no inspector shows";
        ASSERT_EQ(m_opened.size(), 1);
        const QString path = m_opened.front().section(u' ', 1);
        EXPECT_TRUE(m_opened.front().startsWith(u"open "));
        EXPECT_EQ(QFileInfo(path).fileName(), QString::fromUtf8(row.shown));
        EXPECT_TRUE(QFileInfo(path).dir().dirName().startsWith(u"ZQO"));
        EXPECT_EQ(qvil::test::ReadFile(path), tiff);
    }
    host.Shutdown();
}

} // namespace
} // namespace addins
