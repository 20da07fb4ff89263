// "sendnow" with an internet fax profile, through the real main program and the web service's
// stand-in: the account chooser is answered through its controls, the fax goes over loopback
// and its status reaches "sent".
#include "foundation/CWinReg.h"
#include "foundation/mLogger.h"
#include "interfax_client/CInterfaxAccounts.h"
#include "interfax_client/CInterfaxSession.h"
#include "interfax_client/CWebrelay.h"
#include "outside/interfax_service/InterfaxService.h"
#include "outside/interfax_service/tests/ServiceFixture.h"
#include "outside/soap/SoapClient.h"
#include "platform/com/Com.h"
#include "platform/core/FileVersion.h"
#include "platform/core/WorldRoot.h"
#include "platform/windows/ControlMessages.h"
#include "tests/e2e/InstalledRootTest.h"
#include "tests/support/WindowDriver.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

namespace {

namespace win = platform::windows;

// This limits one wait, not the whole test: the wait for the chooser and the wait for the run's
// end each get the full minute.
constexpr int kInterfaxSendTimeoutMs = 60000;
const QString kInterfaxSendProduct = QStringLiteral("Software\\Korvane\\QvilOffice");

// Puts a fax service process on loopback ports beside the installed root and points the product's
// registry settings at it. The main program and the test then reach the same service
// independently: the run sends, and the test logs in with a session of its own to see what
// arrived.
class InterfaxSendTest : public qvil::test::InstalledRootTest {
    // The test answers the windows of the runs it starts, from outside.
    qvil::test::DrivingWindows m_driving;

protected:
    void SetUp() override
    {
        InstalledRootTest::SetUp();
        soap::RegisterSoapClient();
        // The service start fills in both ports, so it has to come before the registry values that
        // are built from them.
        int http = 0;
        int https = 0;
        m_service = qvil::test::StartServiceProcess(
            { QStringLiteral("--list-limit"), QStringLiteral("1000"), QStringLiteral("--queued-ms"),
                QStringLiteral("200"), QStringLiteral("--sending-ms"), QStringLiteral("200") },
            http, https);
        ASSERT_TRUE(m_service);
        CWinReg machine;
        ASSERT_TRUE(machine.InitForWrite(CWinReg::HKEY_LOCAL_MACHINE, kInterfaxSendProduct, true));
        ASSERT_TRUE(machine.SetString(
            QStringLiteral("InterfaxHost"), QStringLiteral("127.0.0.1:%1").arg(http)));
        ASSERT_TRUE(machine.SetString(
            QStringLiteral("InterfaxSecureHost"), QStringLiteral("127.0.0.1:%1").arg(https)));
        // The account has to exist at the service before a run or the test's own session logs in
        // with it.
        ASSERT_TRUE(interfax_service::AddAccount(QStringLiteral("dora"), QStringLiteral("pw")));
        // The value holds a version and not a yes or no: the numbers 7, 4 and 12 give "7.4.12".
        SetUser(kInterfaxSendProduct, QStringLiteral("frmSendnowFirstTime.Show"),
            QStringLiteral("%1.%2.%3")
                .arg(QVIL_VERSION_MAJOR)
                .arg(QVIL_VERSION_MINOR)
                .arg(QVIL_VERSION_PATCH));
        m_document = RootPath(QStringLiteral("letter.txt"));
        qvil::test::WriteFile(m_document, "Dear Bob,\r\nhello.\r\n");
    }
    void TearDown() override
    {
        // The service stops before the base tears down the root it was started beside.
        qvil::test::StopServiceProcess(m_service);
        platform::com::ClearFactories();
        InstalledRootTest::TearDown();
    }
    // A failed ASSERT leaves just this helper: the failure is recorded, but the calling test goes
    // on to its next line.
    static void SetUser(const QString& path, const QString& name, const QString& value)
    {
        CWinReg key;
        ASSERT_TRUE(key.InitForWrite(CWinReg::HKEY_CURRENT_USER, path, true));
        ASSERT_TRUE(key.SetString(name, value));
    }
    // This hides the base fixture's method of the same name, so the tests here get their profile
    // path from this one.
    static QString DefaultProfilePath()
    {
        CWinReg key;
        EXPECT_TRUE(key.InitForRead(
            CWinReg::HKEY_CURRENT_USER, kInterfaxSendProduct + u"\\SendingProfiles"));
        return kInterfaxSendProduct + u"\\SendingProfiles\\"
            + key.GetString(QStringLiteral("DefaultProfile"), {});
    }

    // Runs "sendnow;<recipients and documents>" with the account's password saved, so no window
    // asks for it; the faxes the service then lists.
    std::vector<CInterfaxOutboundFax> SendNowWithSavedPassword(const QString& arguments)
    {
        // The key is declared outside the block because it ties two stores together: the account
        // is saved under it, and the sending profile names it further down.
        QString key;
        {
            CInterfaxAccounts accounts;
            auto added = accounts.Add(QStringLiteral("dora"), QStringLiteral("pw"), true, true);
            EXPECT_TRUE(added);
            // The method returns a value, so it cannot use ASSERT; it records the failure and
            // leaves with an empty list, which the calling test then sees as no fax.
            if (!added)
                return {};
            key = (*added)->Key();
            // The account must be on record before the wizard starts, because that separate
            // process can see what was saved but not this object.
            EXPECT_TRUE(accounts.Save());
        }
        SetUser(kInterfaxSendProduct, QStringLiteral("frmSendnowFirstTime.Show"),
            platform::ProgramVersionText());
        {
            CWinReg p;
            // The default profile is switched to this account before the run: the command line
            // names no profile, so the send depends on the default one.
            EXPECT_TRUE(p.InitForWrite(CWinReg::HKEY_CURRENT_USER, DefaultProfilePath(), false));
            EXPECT_TRUE(p.SetLong(QStringLiteral("SendBy"), 3));
            EXPECT_TRUE(p.SetString(QStringLiteral("AccountKey"), key));
        }
        const QString script = RootPath(QStringLiteral("dialogs"));
        qvil::test::WriteFile(script, {});
        QProcess wizard;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QVIL_DIALOG_SCRIPT"), script);
        wizard.setProcessEnvironment(env);
        wizard.start(platform::InstallDir() + u"/QvilWzrd", { u"sendnow;;" + arguments });
        // When the run does not end in time, the boxes it has shown are printed, which tells what
        // it was waiting for.
        EXPECT_TRUE(wizard.waitForFinished(kInterfaxSendTimeoutMs))
            << qvil::test::ReadFile(script + u".shown").toStdString();
        const QByteArray errors = qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log");
        EXPECT_EQ(wizard.exitCode(), 0) << wizard.readAllStandardError().toStdString();
        // An exit code of 0 is not enough by itself: the run must also have shown no box and left
        // the error log empty.
        EXPECT_EQ(qvil::test::ReadFile(script + u".shown"), QByteArray()) << "no message was shown";
        EXPECT_EQ(errors, QByteArray()) << errors.toStdString();

        // The test asks the service through a new session, so the result rests on what the service
        // holds and not on what the run reported.
        CWebrelay relay;
        auto session = relay.NewSession(QStringLiteral("dora"), QStringLiteral("pw"), true);
        EXPECT_TRUE(session);
        if (!session)
            return {};
        // The session's list has to be loaded before it is counted or read.
        session->Outbound_ReloadFaxes();
        std::vector<CInterfaxOutboundFax> faxes;
        // The collection counts from 1, so with 2 faxes Item(1) and Item(2) are read. They are
        // copied into the vector, which lets them outlive the session.
        for (std::int32_t i = 1; i <= session->Outbound_Faxes().Count(); ++i)
            faxes.push_back(*session->Outbound_Faxes().Item(i));
        return faxes;
    }

    std::unique_ptr<QProcess> m_service;
    QString m_document;
};

TEST_F(InterfaxSendTest, SendNowAsksForThePasswordSendsAndTheFaxIsSent)
{
    // The account's password was typed once and not remembered: nobody holds it any more.
    QString key;
    {
        CInterfaxAccounts accounts;
        // The empty password, with false where the other helper passes true to save it, leaves the
        // run nothing to log in with, so the chooser has to appear.
        auto added = accounts.Add(QStringLiteral("dora"), QString(), false, true);
        ASSERT_TRUE(added);
        key = (*added)->Key();
        ASSERT_TRUE(accounts.Save());
    }
    // The user has ticked "do not show" in the first-use choice of this version.
    SetUser(kInterfaxSendProduct, QStringLiteral("frmSendnowFirstTime.Show"),
        platform::ProgramVersionText());
    const QString profile = DefaultProfilePath();
    {
        CWinReg p;
        ASSERT_TRUE(p.InitForWrite(CWinReg::HKEY_CURRENT_USER, profile, false));
        ASSERT_TRUE(p.SetLong(QStringLiteral("SendBy"), 3));
        ASSERT_TRUE(p.SetString(QStringLiteral("AccountKey"), key));
    }

    const QString script = RootPath(QStringLiteral("dialogs"));
    // The script is left without answers because the chooser is answered through its controls; an
    // unexpected message box shows up in the ".shown" check below.
    qvil::test::WriteFile(script, {});
    QProcess wizard;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QVIL_DIALOG_SCRIPT"), script);
    wizard.setProcessEnvironment(env);
    // The name contains a comma and spaces on purpose: '#' ends the entry, so "Smith, Bob" stays
    // one recipient.
    wizard.start(platform::InstallDir() + u"/QvilWzrd",
        { u"sendnow;;Smith, Bob#;+1 212 555 0100#;" + m_document + u'#' });

    const platform::Hwnd chooser = qvil::test::WaitForShownForm(
        QStringLiteral("InterFax Account"), wizard, kInterfaxSendTimeoutMs);
    ASSERT_NE(chooser, 0) << "the account chooser was not shown";
    // The fallbacks are picked so that a failed read cannot pass. Here an empty text differs from
    // "dora"; for the password, where empty is the expected text, the fallback is "?".
    EXPECT_EQ(win::GetControlText(chooser, QStringLiteral("cboUsername")).value_or(QString()),
        QStringLiteral("dora"));
    EXPECT_EQ(
        win::GetControlText(chooser, QStringLiteral("txtPassword")).value_or(QStringLiteral("?")),
        QString());
    // The password has to be in its field before OK is clicked, as the click is what submits it.
    ASSERT_TRUE(win::SetControlText(chooser, QStringLiteral("txtPassword"), QStringLiteral("pw")));
    ASSERT_TRUE(win::ClickControl(chooser, QStringLiteral("btnOK")));
    ASSERT_TRUE(wizard.waitForFinished(kInterfaxSendTimeoutMs))
        << qvil::test::ReadFile(script + u".shown").toStdString()
        << qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log").toStdString();
    EXPECT_EQ(wizard.exitCode(), 0);
    EXPECT_EQ(qvil::test::ReadFile(script + u".shown"), QByteArray()) << "no message was shown";
    const QByteArray errors = qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log");
    EXPECT_EQ(errors, QByteArray()) << errors.toStdString();
    CWinReg last;
    // Opening the key for reading is the check itself: it succeeds when the run has left a record
    // of its last fax.
    EXPECT_TRUE(
        last.InitForRead(CWinReg::HKEY_CURRENT_USER, kInterfaxSendProduct + u"\\LastDesktopFax"));

    // The service has the fax; its status moves on to "sent".
    CWebrelay relay;
    auto session = relay.NewSession(QStringLiteral("dora"), QStringLiteral("pw"), true);
    ASSERT_TRUE(session);
    QDeadlineTimer deadline(30000);
    // The start value differs from 0, the status the loop waits for, so a loop that never read a
    // fax cannot pass as sent.
    std::int32_t status = -1;
    QString contact;
    while (!deadline.hasExpired()) {
        session->Outbound_ReloadFaxes();
        // Exactly one fax is expected on each pass: a document sent twice, or lost again later,
        // fails here at once and not after the 30 seconds.
        ASSERT_EQ(session->Outbound_Faxes().Count(), 1);
        const auto fax = session->Outbound_Faxes().Item(1);
        status = fax->Status;
        contact = fax->Contact;
        if (status == 0)
            break;
        QThread::msleep(100); // the status moves on the service's own clock
    }
    EXPECT_EQ(status, 0) << "the fax did not reach \"sent\"";
    // The comma has become a space and the space after it has stayed, so "Smith, Bob" arrives with
    // two spaces between the names.
    EXPECT_EQ(contact, QStringLiteral("Smith  Bob"));
    QString comments;
    // There is no reload in between, so this reads the same fax in the same state as the loop's
    // last pass.
    EXPECT_EQ(session->Outbound_Faxes().Item(1)->Status2Str(comments), QStringLiteral("Sent"));
}

// A document whose name holds a double quote is the document the user named: it is faxed.
TEST_F(InterfaxSendTest, ADocumentWhoseNameHoldsADoubleQuoteIsFaxed)
{
    // The quotes are part of the file's real name. No shell takes part in the start, so the
    // program's own reading of its command line is what has to leave them alone.
    const QString document = RootPath(QStringLiteral("the \"final\" letter.txt"));
    qvil::test::WriteFile(document, "Dear Bob,\r\nthe last word.\r\n");
    const auto faxes = SendNowWithSavedPassword(u"Bob#;+1 212 555 0100#;" + document + u'#');
    EXPECT_EQ(faxes.size(), 1u) << "the service has the fax";
}

// The service is handed the numbers as they are dialled from abroad: Italy's with its 0, which
// its numbers keep, another country's without its trunk digit "(0)".
TEST_F(InterfaxSendTest, TheServiceIsHandedItalysNumberWithItsZero)
{
    // Names and numbers are paired by position: Bob gets the first number and Ann the second.
    auto faxes = SendNowWithSavedPassword(
        u"Bob#Ann#;+39 (0)6 6988 0000#+44 (0)20 7946 0000#;" + m_document + u'#');
    QStringList destinations;
    for (const auto& fax : faxes)
        destinations << fax.DestinationFax;
    // Sorting makes the comparison independent of the order in which the service lists the faxes;
    // "+39" then comes before "+44".
    destinations.sort();
    // From "+39 (0)6" the brackets go and the 0 stays, giving "+39 06"; from "+44 (0)20" both go,
    // giving "+44 20".
    EXPECT_EQ(destinations.join(u" | "_qs).toStdString(), "+39 06 6988 0000 | +44 20 7946 0000");
}

} // namespace
