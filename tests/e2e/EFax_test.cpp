// E-mail to fax: "sendnow" with an e-mail profile leaves the fax as mail in the store's
// Outbox, and it leaves for the SMTP server by itself, once, beside the store's own program.
#include "foundation/CLang.h"
#include "foundation/CWinReg.h"
#include "foundation/mConfig.h"
#include "foundation/mLogger.h"
#include "outside/outlook/MailStore.h"
#include "outside/outlook/MailStoreProgram.h"
#include "outside/outlook/MimeMessage.h"
#include "platform/core/FileVersion.h"
#include "platform/core/WorldRoot.h"
#include "platform/windows/ControlMessages.h"
#include "platform/windows/WindowTable.h"
#include "tests/e2e/InstalledRootTest.h"
#include "tests/support/SmtpReceiver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <sys/stat.h>

namespace {

const QString kEFaxProduct = QStringLiteral("Software\\Korvane\\QvilOffice");

class EFaxTest : public qvil::test::InstalledRootTest {
protected:
    // The programs run with a mask that would leave their files open to others: they must make
    // them private themselves.
    static void LooseMask() { ::umask(022); }

    void SetUp() override
    {
        // The test's own files are private; only the programs it starts get the loose mask.
        m_mask = ::umask(077);
        InstalledRootTest::SetUp();
        ASSERT_GT(m_smtp.Port(), 0);
        QProcess setup;
        setup.start(platform::InstallDir() + u"/QvilSetup",
            { QStringLiteral("--mail-store"),
                QStringLiteral("--smtp=127.0.0.1:%1").arg(m_smtp.Port()),
                QStringLiteral("--mail-address=fax@qvil.test") });
        ASSERT_TRUE(setup.waitForFinished(60000));
        ASSERT_EQ(setup.exitCode(), 0) << setup.readAllStandardError().toStdString();
        SetUserValue(kEFaxProduct, QStringLiteral("frmSendnowFirstTime.Show"),
            platform::ProgramVersionText());
        m_document = RootPath(QStringLiteral("letter.txt"));
        qvil::test::WriteFile(m_document, "Dear Bob,\r\nthis fax travels as mail.\r\n");
    }
    void TearDown() override
    {
        if (m_program.state() != QProcess::NotRunning) {
            m_program.kill();
            m_program.waitForFinished(10000);
        }
        InstalledRootTest::TearDown();
        ::umask(m_mask);
    }

    // Runs the main program; the texts of the message boxes it showed.
    QStringList Run(const QString& commandLine, const QByteArray& answers)
    {
        const QString script = RootPath(QStringLiteral("dialogs"));
        qvil::test::WriteFile(script, answers);
        QFile::remove(script + u".shown");
        QProcess wizard;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QVIL_DIALOG_SCRIPT"), script);
        wizard.setProcessEnvironment(env);
        wizard.setChildProcessModifier(LooseMask);
        wizard.start(platform::InstallDir() + u"/QvilWzrd", { commandLine });
        EXPECT_TRUE(wizard.waitForFinished(90000));
        QStringList texts;
        for (const QString& line : QString::fromUtf8(qvil::test::ReadFile(script + u".shown"))
                                       .split(u'\n', Qt::SkipEmptyParts))
            texts << line.section(u'\t', 1);
        return texts;
    }

    // Starts the store's program and waits for its window.
    platform::Hwnd StartStoreProgram()
    {
        m_program.setChildProcessModifier(LooseMask);
        m_program.start(platform::InstallDir() + u'/' + outlook::kMailStoreProgram, QStringList());
        EXPECT_TRUE(m_program.waitForStarted(10000));
        QDeadlineTimer deadline(20000);
        // The program makes the root's run folder; the test's own window look-up must not be
        // first, or it would hide a folder the program makes open to others.
        while (!QFileInfo::exists(RootPath(QStringLiteral("run"))) && !deadline.hasExpired()
            && m_program.state() == QProcess::Running)
            QThread::msleep(20);
        platform::Hwnd window = 0;
        while (!(window = platform::windows::FindWindow(
                     outlook::kMailStoreWindowClass, outlook::kMailStoreCaption))
            && !deadline.hasExpired() && m_program.state() == QProcess::Running)
            QThread::msleep(20);
        return window;
    }

    mode_t m_mask = 022;
    qvil::test::SmtpReceiver m_smtp;
    QProcess m_program;
    QString m_document;
};

TEST_F(EFaxTest, SendNowMailsTheFaxImageByItself)
{
    ASSERT_TRUE(Lang().InitEx(QStringLiteral("qvilwzrd")));
    const QString created = Lang().Item(QStringLiteral("LID_EFAX_CREATED_IN_OUTLOOK"));
    const struct {
        std::int32_t provider;
        const char* name;
        const char* number;
        const char* address;
    } rows[] = {
        { 0, "Bob Smith, <x@evil.test>", "+49 30 1234567",
            "remote-printer.Bob_Smith___x_evil.test_@49301234567.tpc.fax.example" },
        { 3, "Carol", "+44 20 7946 0000", "442079460000@fax3.example" },
    };
    const platform::Hwnd window = StartStoreProgram();
    ASSERT_NE(window, 0);
    std::size_t mails = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.provider);
        SetUserValue(DefaultProfilePath(), QStringLiteral("SendBy"), 2);
        SetUserValue(DefaultProfilePath(), QStringLiteral("EFaxProvider"), row.provider);
        const QStringList shown
            = Run(QStringLiteral("sendnow;;%1#;%2#;%3#")
                      .arg(QString::fromUtf8(row.name), QString::fromUtf8(row.number), m_document),
                "1\n");
        // No add-in runs: the user is told the mail program sends it, and it leaves by itself,
        // beside the store's running program, with no send-and-receive asked for.
        EXPECT_EQ(shown, QStringList { created });
        ASSERT_TRUE(m_smtp.WaitForMails(++mails, 30000)) << "the mail does not leave by itself";
        const auto mail = m_smtp.Mails().back();
        EXPECT_EQ(mail.from, QStringLiteral("fax@qvil.test"));
        EXPECT_EQ(mail.recipients, QStringList { QString::fromUtf8(row.address) });
        const auto parsed = outlook::ParseMime(mail.data);
        ASSERT_TRUE(parsed);
        ASSERT_EQ(parsed->attachments.size(), 1U);
        EXPECT_EQ(parsed->attachments[0].displayName, QStringLiteral("FaxImage"));
        EXPECT_TRUE(parsed->attachments[0].data.startsWith("II*")) << "the fax image is attached";
    }
    // Both wait in the Sent Items; the Outbox is empty; a copy of each image was kept.
    // The program files a message in the Sent Items once the server has answered.
    auto store = outlook::MailStore::Open();
    ASSERT_TRUE(store);
    const auto outbox = (*store)->DefaultFolder(outlook::kFolderOutbox);
    QDeadlineTimer deadline(20000);
    while (!(*store)->ItemIds(outbox->id).empty() && !deadline.hasExpired())
        QThread::msleep(20);
    EXPECT_TRUE((*store)->ItemIds(outbox->id).empty());
    EXPECT_EQ(m_smtp.Mails().size(), 2U) << "each mail leaves once";
    EXPECT_EQ((*store)->ItemIds((*store)->DefaultFolder(outlook::kFolderSentItems)->id).size(), 2U);
    EXPECT_EQ(QDir(mConfig::GetFaxSentPath() + QStringLiteral("/EFaxes"))
                  .entryList({ QStringLiteral("*.tiff") }, QDir::Files)
                  .size(),
        2);
    EXPECT_EQ(qvil::test::OpenToOthers(Root()).join(u'\n').toStdString(), "");
    const auto sockets = platform::SocketFolder();
    ASSERT_TRUE(sockets.has_value()) << sockets.error().toStdString();
    EXPECT_EQ(qvil::test::OpenToOthers(*sockets).join(u'\n').toStdString(), "");
}

// A number the service does not reach: its window says so, answers a dialog script as a
// message box and its Close button from outside, and the run fails with that reason.
TEST_F(EFaxTest, ANumberTheServiceDoesNotReachFailsTheRunWithItsReason)
{
    ASSERT_TRUE(Lang().InitEx(QStringLiteral("qvilwzrd")));
    SetUserValue(DefaultProfilePath(), QStringLiteral("SendBy"), 2);
    SetUserValue(DefaultProfilePath(), QStringLiteral("EFaxProvider"), 0);
    const QString number = QStringLiteral("+1 303 555 0100");
    const QString caption = u"QvilOffice - \""_qs + number + u"\" not supported"_qs;
    const QString line = u"sendnow;;Bob#;"_qs + number + u"#;"_qs + m_document + u"#"_qs;
    for (const bool scripted : { true, false }) {
        SCOPED_TRACE(scripted ? "answered by the dialog script" : "closed from outside");
        const QString script = RootPath(QStringLiteral("dialogs"));
        qvil::test::WriteFile(script, "1\n");
        QFile::remove(script + u".shown");
        const QByteArray errorsBefore
            = qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log");
        QProcess wizard;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (scripted)
            env.insert(QStringLiteral("QVIL_DIALOG_SCRIPT"), script);
        wizard.setProcessEnvironment(env);
        wizard.start(platform::InstallDir() + u"/QvilWzrd", { line });
        if (!scripted) {
            const platform::Hwnd window = platform::windows::WaitForWindow(
                QString(), caption, 90000, platform::windows::Visibility::Shown);
            ASSERT_NE(window, 0u);
            ASSERT_TRUE(platform::windows::ClickControl(window, u"btnClose"_qs).has_value());
        }
        ASSERT_TRUE(wizard.waitForFinished(90000));
        EXPECT_EQ(wizard.exitCode(), 1);
        // The offscreen platform's own warnings about the window may come first.
        const QString error = QString::fromUtf8(wizard.readAllStandardError());
        EXPECT_TRUE(error.endsWith(
            u"QvilWzrd: "_qs + Lang().Item(QStringLiteral("LID_TPC_NOT_COVERED"), number) + u'\n'))
            << error.toStdString();
        EXPECT_EQ(error.count(u"QvilWzrd: "_qs), 1) << error.toStdString();
        const QByteArray logged = qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log")
                                      .mid(errorsBefore.size());
        EXPECT_EQ(logged.count('\n'), 1) << logged.toStdString();
        EXPECT_TRUE(logged.contains("does not cover")) << logged.toStdString();
        if (scripted) {
            const QString shown = QString::fromUtf8(qvil::test::ReadFile(script + u".shown"));
            EXPECT_TRUE(shown.startsWith(u"48\t"_qs + caption + u"\\n\\nThis fax number"_qs))
                << shown.toStdString();
            EXPECT_EQ(shown.count(u'\n'), 1) << shown.toStdString();
        }
    }
    EXPECT_EQ(m_smtp.Mails().size(), 0U) << "nothing is sent";
}

} // namespace
