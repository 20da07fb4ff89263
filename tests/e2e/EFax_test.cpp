// E-mail to fax: "sendnow" with an e-mail profile leaves the fax as mail in the store's
// Outbox, and it leaves for the SMTP server by itself, once, beside the store's own program;
// an address the server refuses costs the others nothing and is told.
#include "foundation/CLang.h"
#include "foundation/CWinReg.h"
#include "foundation/mConfig.h"
#include "foundation/mLogger.h"
#include "main_services/WmCopyDataCommand.h"
#include "outside/outlook/MailStore.h"
#include "outside/outlook/MailStoreProgram.h"
#include "outside/outlook/MimeMessage.h"
#include "platform/core/FileVersion.h"
#include "platform/core/WorldRoot.h"
#include "platform/windows/ControlMessages.h"
#include "platform/windows/WindowTable.h"
#include "tests/e2e/InstalledRootTest.h"
#include "tests/support/SmtpReceiver.h"
#include "tests/support/StoreHolder.h"
#include "tests/support/WindowDriver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QThread>
#include <signal.h>
#include <sys/stat.h>

namespace {

const QString kEFaxProduct = QStringLiteral("Software\\Korvane\\QvilOffice");

class EFaxTest : public qvil::test::InstalledRootTest {
    // The test answers the windows of the runs it starts, from outside.
    qvil::test::DrivingWindows m_driving;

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
        for (QProcess* process : { &m_program, &m_host, &m_tray }) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(10000);
            }
        }
        if (!m_bus.isNull())
            qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus);
        InstalledRootTest::TearDown();
        ::umask(m_mask);
    }

    // Starts the tray, which records its balloons (no notification service), and waits for its
    // window.
    void StartTray()
    {
        m_bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        m_tray.setChildProcessModifier(LooseMask);
        m_tray.start(platform::InstallDir() + u"/Watchpost", QStringList());
        ASSERT_TRUE(m_tray.waitForStarted(10000));
        ASSERT_TRUE(qvil::test::PumpUntil(
            [] {
                return platform::windows::FindWindow(
                           WmCopyDataCommand::kFormWindowClass, WmCopyDataCommand::kTrayCaption)
                    != 0;
            },
            60000));
    }

    static QStringList Balloons() { return qvil::test::RecordedBalloons(); }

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

    // The default profile sends by e-mail through the third service, under the subject given.
    void FaxByMail(const QString& subject)
    {
        SetUserValue(DefaultProfilePath(), QStringLiteral("SendBy"), 2);
        SetUserValue(DefaultProfilePath(), QStringLiteral("EFaxProvider"), 3);
        SetUserValue(
            kEFaxProduct + QStringLiteral("\\CovepageData"), QStringLiteral("Subject"), subject);
    }

    // Starts the mail program as the applications menu does; its explorer once it shows with
    // the add-in's window, else 0.
    platform::Hwnd StartMailProgram()
    {
        // Its message boxes are written down beside a script of its own.
        const QString script = RootPath(QStringLiteral("host-dialogs"));
        qvil::test::WriteFile(script, {});
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QVIL_DIALOG_SCRIPT"), script);
        m_host.setProcessEnvironment(env);
        m_host.setChildProcessModifier(LooseMask);
        m_host.start(platform::InstallDir() + u"/OutlookHost", QStringList());
        const auto ended = [this] { return m_host.state() == QProcess::NotRunning; };
        const platform::Hwnd explorer = platform::windows::WaitForWindow(
            QString(), u"Inbox - Mail"_qs, 60000, platform::windows::Visibility::Shown, ended);
        const bool addin = explorer
            && platform::windows::WaitForWindow(WmCopyDataCommand::kFormWindowClass,
                WmCopyDataCommand::kOutlookAddinCaption, 60000, platform::windows::Visibility::Any,
                ended);
        return addin ? explorer : 0;
    }

    // The store's one-shot sends that run in this root.
    static int StoreSendsRunning()
    {
        int running = 0;
        for (const platform::process::ProcessEntry& p : RootProcesses())
            running += p.name == outlook::kMailStoreProgram ? 1 : 0;
        return running;
    }

    mode_t m_mask = 022;
    qvil::test::SmtpReceiver m_smtp;
    QProcess m_program;
    QProcess m_host;
    QProcess m_tray;
    QByteArray m_bus;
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

// A fax to three recipients by e-mail whose second address the server refuses for good: the
// others get it, under the fax's subject; the refused one is told in the server's words by the
// tray and in the Outbox, where the mail waits for that address alone, and the user's asking for
// that mail sends it to that one only.
TEST_F(EFaxTest, AnAddressTheServerRefusesCostsTheOthersNothingAndIsTold)
{
    ASSERT_TRUE(Lang().InitEx(QStringLiteral("qvilwzrd")));
    ASSERT_NO_FATAL_FAILURE(FaxByMail(u"Order 7"_qs));
    const QString ann = u"442079460001@fax3.example"_qs;
    const QString bob = u"442079460002@fax3.example"_qs;
    const QString cid = u"442079460003@fax3.example"_qs;
    const QString words = u"550 5.1.1 <442079460002@fax3.example>: no such fax line"_qs;
    m_smtp.RefuseRecipient(bob, words.toUtf8());
    ASSERT_NO_FATAL_FAILURE(StartTray());

    const QStringList shown = Run(u"sendnow;;Ann#Bob#Cid#;+44 20 7946 0001#+44 20 7946 0002#"
                                  u"+44 20 7946 0003#;"_qs
            + m_document + u'#',
        "1\n");
    EXPECT_EQ(shown, QStringList { Lang().Item(QStringLiteral("LID_EFAX_CREATED_IN_OUTLOOK")) });
    ASSERT_TRUE(m_smtp.WaitForMails(1, 60000)) << "nobody got the fax";
    const auto mail = m_smtp.Mails().front();
    EXPECT_EQ(mail.recipients, (QStringList { ann, cid }));
    const auto parsed = outlook::ParseMime(mail.data);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->subject, u"Order 7"_qs);

    // The mail waits in the Outbox for Bob alone, with the server's words.
    auto store = outlook::MailStore::Open();
    ASSERT_TRUE(store);
    const auto outbox = (*store)->DefaultFolder(outlook::kFolderOutbox)->id;
    const auto sent = (*store)->DefaultFolder(outlook::kFolderSentItems)->id;
    const auto to = [&](const QString& id) {
        return (*store)
            ->ItemText(id, outlook::PropertyKey(outlook::tags::kDisplayTo))
            .value_or(QString());
    };
    ASSERT_TRUE(qvil::test::PumpUntil(
        [&] {
            const auto waiting = (*store)->ItemIds(outbox);
            return waiting.size() == 1
                && (*store)->ItemText(waiting.front(), outlook::kSendErrorKey) == words;
        },
        60000));
    // Each recipient by name and address, as the Outbox and the Sent Items show them.
    const QString waiting = (*store)->ItemIds(outbox).front();
    EXPECT_EQ(to(waiting), u"Bob <"_qs + bob + u'>');
    EXPECT_TRUE((*store)->ItemText(waiting, outlook::kSendRefusedKey).has_value());
    ASSERT_EQ((*store)->ItemIds(sent).size(), 1U);
    EXPECT_EQ(to((*store)->ItemIds(sent).front()), u"Ann <"_qs + ann + u">; Cid <"_qs + cid + u'>');
    // The tray tells it, once, in its own words.
    ASSERT_TRUE(Lang().InitEx(QStringLiteral("Watchpost")));
    const QString balloon = u"balloon 2 "_qs
        + Lang().Item(QStringLiteral("LID_BALLON_MAIL_REFUSED_TITLE")) + u'|'
        + Lang().Item(QStringLiteral("LID_BALLON_MAIL_REFUSED"), u"Order 7"_qs,
            u"Bob <"_qs + bob + u'>', words);
    EXPECT_TRUE(qvil::test::PumpUntil([&] { return Balloons().contains(balloon); }, 60000))
        << Balloons().join(u'\n').toStdString();

    // The server takes Bob's mail now: the user asks for that mail (as its window's Send Again
    // does), and it goes to him alone.
    m_smtp.RefuseRecipient(bob, {});
    ASSERT_TRUE(outlook::SendQueuedMail(**store, { waiting }));
    ASSERT_TRUE(m_smtp.WaitForMails(2, 60000)) << "the later try did not go";
    EXPECT_EQ(m_smtp.Mails().back().recipients, QStringList { bob });
    ASSERT_TRUE(qvil::test::PumpUntil(
        [&] { return (*store)->ItemIds(outbox).empty() && (*store)->ItemIds(sent).size() == 2; },
        60000));
    EXPECT_EQ(m_smtp.Mails().size(), 2U) << "someone got the fax twice";
    EXPECT_EQ(Balloons().count(balloon), 1) << Balloons().join(u'\n').toStdString();
}

// With the mail program running, each e-mail fax asks it for a Send/Receive. That sends the fax
// and the mail that is due, nothing else: a mail the server refused for good waits for the user,
// whether the server would take it now or not, and each refusal is told once; one the server
// turned away for now waits for its next try. The user asks for the refused mail in its own
// window, and it goes to that address alone.
TEST_F(EFaxTest, LaterFaxesLeaveARefusedMailToTheUserAndABusyOneToItsTime)
{
    ASSERT_TRUE(Lang().InitEx(QStringLiteral("qvilwzrd")));
    ASSERT_NO_FATAL_FAILURE(FaxByMail(u"Order 8"_qs));
    const QString ann = u"442079460001@fax3.example"_qs;
    const QString bob = u"442079460002@fax3.example"_qs;
    const QString cid = u"442079460003@fax3.example"_qs;
    const QString dan = u"442079460004@fax3.example"_qs;
    const QString noBob = u"550 5.1.1 <442079460002@fax3.example>: no such fax line"_qs;
    const QString busyDan = u"451 4.3.0 <442079460004@fax3.example>: line busy, try later"_qs;
    m_smtp.RefuseRecipient(bob, noBob.toUtf8());
    m_smtp.RefuseRecipient(dan, busyDan.toUtf8());
    ASSERT_NO_FATAL_FAILURE(StartTray());
    const platform::Hwnd explorer = StartMailProgram();
    ASSERT_NE(explorer, 0u);
    auto store = outlook::MailStore::Open();
    ASSERT_TRUE(store);
    const auto outbox = (*store)->DefaultFolder(outlook::kFolderOutbox)->id;
    const auto sent = (*store)->DefaultFolder(outlook::kFolderSentItems)->id;
    const auto text = [&](const QString& id, const QString& key) {
        return (*store)->ItemText(id, key).value_or(QString());
    };
    // The mail that waits for that address alone (its recipient named beside it).
    const auto waitingFor = [&](const QString& address) {
        for (const QString& id : (*store)->ItemIds(outbox)) {
            if (outlook::RecipientAddresses(
                    text(id, outlook::PropertyKey(outlook::tags::kDisplayTo)))
                == QStringList { address })
                return id;
        }
        return QString();
    };
    // Done when the mail program's Send/Receive for each fax so far has ended (its add-in logs
    // each end) and no send of the store runs: nothing can reach the server after that.
    const QString hostLog = mLogger::GetLogFolder() + u"/OutlookHost.log";
    const auto sendsEnded = [&](int faxes) {
        return qvil::test::PumpUntil(
            [&] {
                return QString::fromUtf8(qvil::test::ReadFile(hostLog))
                           .count(u"CSyncObject.SendNow.Start: }"_qs)
                    >= faxes
                    && StoreSendsRunning() == 0;
            },
            60000);
    };
    ASSERT_TRUE(Lang().InitEx(QStringLiteral("Watchpost")));
    const auto balloon = [&](const QString& words) -> QString {
        return u"balloon 2 "_qs + Lang().Item(QStringLiteral("LID_BALLON_MAIL_REFUSED_TITLE"))
            + u'|'
            + Lang().Item(QStringLiteral("LID_BALLON_MAIL_REFUSED"), u"Order 8"_qs,
                u"Bob <"_qs + bob + u'>', words);
    };
    const auto sendNow = [&](const QString& names, const QString& numbers) {
        const QStringList shown
            = Run(u"sendnow;;"_qs + names + u";"_qs + numbers + u";"_qs + m_document + u'#', "1\n");
        // The mail program took the fax's "SendReceive": nobody is told to send it there.
        EXPECT_EQ(shown, QStringList());
    };

    ASSERT_NO_FATAL_FAILURE(
        sendNow(u"Ann#Bob#Dan#"_qs, u"+44 20 7946 0001#+44 20 7946 0002#+44 20 7946 0004#"_qs));
    ASSERT_TRUE(m_smtp.WaitForMails(1, 60000)) << "nobody got the fax";
    ASSERT_TRUE(qvil::test::PumpUntil(
        [&] {
            return text(waitingFor(bob), outlook::kSendErrorKey) == noBob
                && text(waitingFor(dan), outlook::kSendErrorKey) == busyDan;
        },
        60000));
    ASSERT_TRUE(sendsEnded(1));
    EXPECT_EQ(m_smtp.Mails().front().recipients, QStringList { ann });
    const QString bobsMail = waitingFor(bob);
    const QString dansMail = waitingFor(dan);
    const QString dansTry = text(dansMail, outlook::kSendRetryKey);
    EXPECT_EQ(text(dansMail, outlook::kSendAttemptsKey), u"1"_qs);
    ASSERT_TRUE(qvil::test::PumpUntil([&] { return Balloons().contains(balloon(noBob)); }, 60000))
        << Balloons().join(u'\n').toStdString();

    // Later faxes, while the server still refuses Bob and once it would take him: each goes to
    // its own recipient alone.
    int faxes = 1;
    for (const bool bobTaken : { false, true }) {
        SCOPED_TRACE(bobTaken ? "the server would take Bob's mail" : "the server refuses Bob");
        if (bobTaken)
            m_smtp.RefuseRecipient(bob, {});
        ASSERT_NO_FATAL_FAILURE(sendNow(u"Cid#"_qs, u"+44 20 7946 0003#"_qs));
        ++faxes;
        ASSERT_TRUE(m_smtp.WaitForMails(std::size_t(faxes), 60000));
        ASSERT_TRUE(sendsEnded(faxes));
        EXPECT_EQ(m_smtp.Mails().back().recipients, QStringList { cid });
        EXPECT_EQ(m_smtp.Offers(bob), 1) << "the refused mail went again unasked";
        EXPECT_EQ(m_smtp.Offers(dan), 1) << "the busy address was tried before its time";
    }
    EXPECT_EQ(m_smtp.Mails().size(), std::size_t(faxes));
    EXPECT_EQ(text(dansMail, outlook::kSendAttemptsKey), u"1"_qs);
    EXPECT_EQ(text(dansMail, outlook::kSendRetryKey), dansTry) << "its next try moved";
    EXPECT_EQ((*store)->ItemIds(outbox).size(), 2U);
    EXPECT_EQ(waitingFor(bob), bobsMail);
    EXPECT_EQ(waitingFor(dan), dansMail);

    // The user opens Bob's mail in the Outbox and sends it again: refused again, it is told
    // once more, in the server's new words; once the server takes it, it goes to Bob alone.
    ASSERT_TRUE(platform::windows::SelectTreeNode(
        explorer, QStringLiteral("tvFolders"), QString::number(outbox)));
    const auto sendAgain = [&] {
        ASSERT_TRUE(qvil::test::PumpUntil(
            [&] {
                return platform::windows::SelectListRows(
                    explorer, u"lvItems"_qs, { bobsMail }, platform::windows::RowSelect::Only);
            },
            60000));
        ASSERT_TRUE(qvil::test::Key(explorer, u"lvItems"_qs, u"Return"_qs));
        const platform::Hwnd mail = platform::windows::WaitForWindow(
            QString(), u"Order 8 - Message"_qs, 60000, platform::windows::Visibility::Shown);
        ASSERT_NE(mail, 0u);
        ASSERT_TRUE(platform::windows::ClickControl(mail, u"cmdSendAgain"_qs));
    };
    const QString stillNoBob = u"550 5.1.1 <442079460002@fax3.example>: still no such line"_qs;
    m_smtp.RefuseRecipient(bob, stillNoBob.toUtf8());
    ASSERT_NO_FATAL_FAILURE(sendAgain());
    ASSERT_TRUE(qvil::test::PumpUntil(
        [&] { return text(bobsMail, outlook::kSendErrorKey) == stillNoBob; }, 60000));
    ASSERT_TRUE(sendsEnded(faxes));
    EXPECT_EQ(m_smtp.Offers(bob), 2);
    EXPECT_TRUE((*store)->ItemText(bobsMail, outlook::kSendRefusedKey).has_value());
    EXPECT_TRUE(
        qvil::test::PumpUntil([&] { return Balloons().contains(balloon(stillNoBob)); }, 60000))
        << Balloons().join(u'\n').toStdString();

    m_smtp.RefuseRecipient(bob, {});
    ASSERT_NO_FATAL_FAILURE(sendAgain());
    ASSERT_TRUE(m_smtp.WaitForMails(std::size_t(faxes + 1), 60000))
        << "the asked-for mail did not go";
    EXPECT_EQ(m_smtp.Mails().back().recipients, QStringList { bob });
    ASSERT_TRUE(qvil::test::PumpUntil(
        [&] { return (*store)->ItemIds(outbox) == std::vector<QString> { dansMail }; }, 60000));
    ASSERT_TRUE(sendsEnded(faxes));
    EXPECT_EQ((*store)->ItemIds(sent).size(), std::size_t(faxes + 1));
    EXPECT_EQ(m_smtp.Offers(bob), 3);
    EXPECT_EQ(m_smtp.Offers(dan), 1);
    EXPECT_EQ(m_smtp.Mails().size(), std::size_t(faxes + 1)) << "someone got a mail twice";
    // One balloon a refusal.
    EXPECT_EQ(Balloons().count(balloon(noBob)), 1) << Balloons().join(u'\n').toStdString();
    EXPECT_EQ(Balloons().count(balloon(stillNoBob)), 1) << Balloons().join(u'\n').toStdString();
}

// A mail program that does not answer (stopped, as "kill -STOP" stops it): a "sendnow" by
// e-mail hands the fax's mail over, which leaves at once, and ends with 0 after one bounded
// wait for the mail program's window, which it names once on its standard error in the user's
// words; it never waits out the window layer's own minute.
TEST_F(EFaxTest, ASendnowDoesNotWaitOnAMailProgramThatDoesNotAnswer)
{
    ASSERT_NO_FATAL_FAILURE(FaxByMail(u"Order 9"_qs));
    ASSERT_NE(StartMailProgram(), 0u);
    const auto addin = platform::windows::GetWindowInfo(platform::windows::FindWindow(
        WmCopyDataCommand::kFormWindowClass, WmCopyDataCommand::kOutlookAddinCaption));
    ASSERT_TRUE(addin.has_value());
    ASSERT_EQ(::kill(pid_t(addin->process), SIGSTOP), 0);
    auto continueHost = qScopeGuard([&] { ::kill(pid_t(addin->process), SIGCONT); });

    const QString script = RootPath(QStringLiteral("dialogs"));
    qvil::test::WriteFile(script, "1\n");
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QVIL_DIALOG_SCRIPT"), script);
    run.setProcessEnvironment(env);
    run.start(platform::InstallDir() + u"/QvilWzrd",
        { u"sendnow;;Carol#;+44 20 7946 0000#;"_qs + m_document + u'#' });
    ASSERT_TRUE(run.waitForFinished(300000));
    const QString said = QString::fromUtf8(run.readAllStandardError());
    EXPECT_EQ(run.exitCode(), 0) << said.toStdString();
    ASSERT_TRUE(m_smtp.WaitForMails(1, 60000)) << "the mail did not leave";
    EXPECT_EQ(m_smtp.Mails().front().recipients, QStringList { u"442079460000@fax3.example"_qs });
    EXPECT_TRUE(
        said.contains(u"QvilWzrd: the mail program OutlookHost did not answer within 10 "
                      u"seconds; it may not show the fax's mail until it answers again\n"_qs))
        << said.toStdString();
    EXPECT_EQ(said.count(u"did not answer"_qs), 1) << said.toStdString();
    EXPECT_FALSE(said.contains(u"window table"_qs)) << said.toStdString();
    // The window was given the command: nobody is told that the mail program sends the mail.
    EXPECT_EQ(qvil::test::ReadFile(script + u".shown"), QByteArray());
    const QString log
        = QString::fromUtf8(qvil::test::ReadFile(mLogger::GetLogFolder() + u"/QvilWzrd.log"));
    EXPECT_FALSE(log.contains(u"did not answer within 60000 ms"_qs)) << log.toStdString();

    // Going on, the mail program runs the Send/Receive it was given.
    ASSERT_EQ(::kill(pid_t(addin->process), SIGCONT), 0);
    continueHost.dismiss();
    const QString hostLog = mLogger::GetLogFolder() + u"/OutlookHost.log";
    EXPECT_TRUE(qvil::test::PumpUntil(
        [&] {
            return QString::fromUtf8(qvil::test::ReadFile(hostLog))
                .contains(u"CSyncObject.SendNow.Start: }"_qs);
        },
        60000))
        << qvil::test::ReadFile(hostLog).toStdString();
}

// The mail store's index held by another program, stopped in its write: an e-mail fax fails
// with the store's words, which name the holder, where it said the mail program cannot be
// reached; the mail program started meanwhile says the same on standard error and in a box,
// and ends with 1. Once the holder lets go, the fax is mailed.
TEST_F(EFaxTest, AMailStoreHeldByAnotherProgramIsNamedByTheFaxAndByTheMailProgram)
{
    ASSERT_NO_FATAL_FAILURE(FaxByMail(u"Order 10"_qs));
    ASSERT_TRUE(outlook::MailStore::Open()) << "the store exists, as the set-up made it";
    qvil::test::StoreHolder holder;
    QString why;
    ASSERT_TRUE(holder.Hold(qvil::test::StoreHolder::Kind::StoppedInItsWrite,
        outlook::MailStore::DefaultDir() + u"/index.db"_qs, &why))
        << why.toStdString();
    const QString held = u"the mail store's index is held by "_qs + holder.Label();

    const QString script = RootPath(QStringLiteral("dialogs"));
    const auto runWithScript = [&](QProcess& process, const QString& program,
                                   const QStringList& arguments) {
        qvil::test::WriteFile(script, "1\n");
        QFile::remove(script + u".shown");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QVIL_DIALOG_SCRIPT"), script);
        process.setProcessEnvironment(env);
        process.start(platform::InstallDir() + u'/' + program, arguments);
        EXPECT_TRUE(process.waitForFinished(90000)) << program.toStdString() << " did not end";
        return QString::fromUtf8(qvil::test::ReadFile(script + u".shown"));
    };
    QProcess fax;
    const QString line = u"sendnow;;Bob#;+44 20 7946 0002#;"_qs + m_document + u'#';
    const QString faxShown = runWithScript(fax, u"QvilWzrd"_qs, { line });
    const QString faxSaid = QString::fromUtf8(fax.readAllStandardError());
    EXPECT_EQ(fax.exitCode(), 1) << faxSaid.toStdString();
    EXPECT_TRUE(faxSaid.contains(held)) << faxSaid.toStdString();
    EXPECT_FALSE(faxSaid.contains(u"cannot be reached"_qs)) << faxSaid.toStdString();
    EXPECT_FALSE(faxShown.contains(u"cannot be reached"_qs)) << faxShown.toStdString();

    QProcess host;
    const QString hostShown = runWithScript(host, u"OutlookHost"_qs, {});
    const QString hostSaid = QString::fromUtf8(host.readAllStandardError());
    EXPECT_EQ(host.exitCode(), 1) << hostSaid.toStdString();
    const QStringList hostLines = hostSaid.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(hostLines.size(), 1) << hostSaid.toStdString();
    EXPECT_TRUE(
        hostLines.front().startsWith(u"OutlookHost: The mail program cannot show its Inbox: "_qs))
        << hostSaid.toStdString();
    EXPECT_TRUE(hostLines.front().contains(held)) << hostSaid.toStdString();
    EXPECT_EQ(hostShown.count(u'\n'), 1) << hostShown.toStdString();
    EXPECT_TRUE(hostShown.contains(held)) << hostShown.toStdString();

    ASSERT_TRUE(holder.LetGo());
    QProcess again;
    (void)runWithScript(again, u"QvilWzrd"_qs, { line });
    EXPECT_EQ(again.exitCode(), 0) << again.readAllStandardError().toStdString();
    EXPECT_TRUE(m_smtp.WaitForMails(1, 60000)) << "the fax was not mailed once the store was free";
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
