// The checks of the "sendnow" and "preview" verbs, run by the real main program in a freshly
// set-up root: what the user is told, what is logged, and that nothing is left behind.
#include "foundation/CWinReg.h"
#include "foundation/mLogger.h"
#include "interfax_client/CInterfaxAccounts.h"
#include "outside/telvox/EngineProtocol.h"
#include "outside/telvox/TelvoxControl.h"
#include "platform/core/FileVersion.h"
#include "platform/core/WorldRoot.h"
#include "platform/windows/ControlMessages.h"
#include "tests/e2e/InstalledRootTest.h"
#include "tests/support/WindowDriver.h"

#include <QDir>
#include <QMap>
#include <QProcess>

namespace {

const QString kProduct = QStringLiteral("Software\\Korvane\\QvilOffice");

class SendNowTest : public qvil::test::InstalledRootTest {
    // The test answers the windows of the runs it starts, from outside.
    qvil::test::DrivingWindows m_driving;

protected:
    void SetUp() override
    {
        InstalledRootTest::SetUp();
        m_document = RootPath(QStringLiteral("letter.txt"));
        qvil::test::WriteFile(m_document, "Dear Bob,\r\nhello.\r\n");
    }

    // Runs the main program; the message boxes it showed, one line each.
    // A run that opens the wizard is ended by the wizard page's Cancel.
    QStringList Run(const QString& commandLine, const QByteArray& answers = {},
        const QString& wizardPage = {}, int exitCode = 0)
    {
        const QString script = RootPath(QStringLiteral("dialogs"));
        qvil::test::WriteFile(script, answers);
        QFile::remove(script + u".shown");
        QProcess wizard;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QVIL_DIALOG_SCRIPT"), script);
        wizard.setProcessEnvironment(env);
        wizard.start(platform::InstallDir() + u"/QvilWzrd", { commandLine });
        if (!wizardPage.isEmpty()) {
            const platform::Hwnd page = qvil::test::WaitForShownForm(wizardPage, wizard, 60000);
            EXPECT_NE(page, 0u);
            EXPECT_TRUE(platform::windows::ClickControl(page, u"btnCancel"_qs).has_value());
        }
        EXPECT_TRUE(wizard.waitForFinished(60000));
        EXPECT_EQ(wizard.exitCode(), exitCode);
        return QString::fromUtf8(qvil::test::ReadFile(script + u".shown"))
            .split(u'\n', Qt::SkipEmptyParts);
    }
    QByteArray ErrorsLog() const
    {
        return qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log");
    }

    // A "sendnow" from the location to three recipients whose numbers the root's modem each
    // answers, as a call from abroad or at home would reach it: the numbers the engine dialled,
    // sorted and joined by " | ", once the three faxes are sent and received.
    std::string DialledFrom(const QString& location, const QString& numbers)
    {
        SetUserValue(
            kProduct, QStringLiteral("frmSendnowFirstTime.Show"), platform::ProgramVersionText());
        SetUserValue(kProduct, QStringLiteral("CountryISO3166"), location);
        telvox::RegisterTelvoxClasses();
        auto control = platform::com::CreateObject(QStringLiteral("TelvoxCtrl.Telvox"));
        if (!control) {
            ADD_FAILURE() << "no engine control";
            return {};
        }
        platform::com::DispatchPtr ctl = *control;
        int received = 0;
        ctl->Events()->Advise(
            [&](const platform::com::EventInfo& e, std::vector<platform::com::Variant>& a) {
                if (e.position == telvox::kEventFaxLogAdd
                    && a[0].ToInt32().value() == telvox::kAddReceived)
                    ++received;
            });
        // Three names: one name at one number is one recipient, who is faxed once.
        EXPECT_EQ(
            Run(u"sendnow;;Ann#Ben#Cid#;" + numbers + u";" + m_document + u"#"), QStringList());
        EXPECT_EQ(ErrorsLog(), QByteArray()) << ErrorsLog().toStdString();
        const auto sent = [&] {
            (void)ctl->Put(31, std::int16_t { telvox::kLogSent }); // a fresh look at the sent list
            return ctl->Get(32).value_or(platform::com::Variant()).ToInt32().value_or(0);
        };
        EXPECT_TRUE(qvil::test::PumpUntil([&] { return received == 3 && sent() == 3; }, 120000))
            << received << " received, " << sent() << " sent";
        QStringList dialled;
        const int count = sent();
        for (int i = 0; i < count; ++i) {
            const auto id = ctl->Get(63, { platform::com::Variant(std::int32_t { i }) });
            const auto fax = id ? ctl->Get(48, { *id }) : id;
            if (!fax || !fax->ToObject()) {
                ADD_FAILURE() << "sent fax " << i << " cannot be read";
                continue;
            }
            dialled << static_cast<telvox::TelvoxFax&>(*fax->ToObject())
                           .Record()
                           .value(QStringLiteral("Number"))
                           .toString();
        }
        dialled.sort();
        return dialled.join(u" | "_qs).toStdString();
    }

    QString m_document;
};

TEST_F(SendNowTest, ChecksRunInOrderAndTheFirstThatFailsDecides)
{
    // The first-use choice was ticked off for this version, so a good fax goes straight on.
    SetUserValue(
        kProduct, QStringLiteral("frmSendnowFirstTime.Show"), platform::ProgramVersionText());
    const QString profile = DefaultProfilePath();
    const QString cover = kProduct + u"\\CovepageData";
    const QString doc = m_document;
    const QString missing = RootPath(QStringLiteral("missing.pdf"));

    struct Case {
        QString what;
        std::function<void()> prepare;
        QString line;
        QByteArray answers;
        QStringList messages; // the texts shown, in order
        QByteArray logged; // a part of the Errors.log lines the run added
        QString wizard = {}; // the wizard page the run opens
    };
    const QString noNumber
        = QStringLiteral("Please enter the fax number of at least one recipient.");
    const QString failed = QStringLiteral("The fax could not be sent. The details are in the log.");
    // A refused number is named with its recipient, as the wizard's pages name it.
    const auto notDialable = [](const QString& recipient, const QString& number) -> QString {
        return u"The fax number of "_qs + recipient + u" cannot be dialled:\\r\\n"_qs + number
            + u"\\r\\n\\r\\nA fax number may hold only digits, a leading +, blanks, brackets, "
              u"hyphens, slashes and dial characters (p, w, d, comma), and at most 40 digits and "
              u"dial characters."_qs;
    };
    const QString kCoverPage = QStringLiteral("New Fax Wizard - Cover Page");
    const Case cases[] = {
        { "no number", [] {}, u"sendnow;;Bob#;;" + doc + u"#", {}, { noNumber }, "" },
        { "a number that is none", [] {}, u"sendnow;;Bob#;call me#;" + doc + u"#", {},
            { notDialable(u"'Bob' (recipient 1)"_qs, u"call me"_qs) },
            "not a fax number: \"call me\"" },
        { "a number longer than a phone network carries", [] {},
            u"sendnow;;Bob#;" + QString(41, u'5') + u"#;" + doc + u"#", {},
            { notDialable(u"'Bob' (recipient 1)"_qs, QString(41, u'5')) }, "(41 characters)" },
        { "a plus after a pause", [] {}, u"sendnow;;Bob#;P+15550102#;" + doc + u"#", {},
            { notDialable(u"'Bob' (recipient 1)"_qs, u"P+15550102"_qs) },
            "not a fax number: \"P+15550102\"" },
        { "a plus after a wait", [] {}, u"sendnow;;Bob#;W+15550102#;" + doc + u"#", {},
            { notDialable(u"'Bob' (recipient 1)"_qs, u"W+15550102"_qs) },
            "not a fax number: \"W+15550102\"" },
        { "the second of two recipients, a plus between the digits", [] {},
            u"sendnow;;Bob#Carol#;555-0102#555+0102#;" + doc + u"#", {},
            { notDialable(u"'Carol' (recipient 2)"_qs, u"555+0102"_qs) },
            "not a fax number: \"555+0102\"" },
        { "the second of two numbers without names", [] {},
            u"sendnow;;;555-0102#555-0102J#;" + doc + u"#", {},
            { notDialable(u"recipient 2"_qs, u"555-0102J"_qs) },
            "not a fax number: \"555-0102J\"" },
        { "an empty number", [] {}, u"sendnow;;Bob#Carol#;555-0102# #;" + doc + u"#", {},
            { u"There is no fax number for 'Carol' (recipient 2). Please enter the fax number of "
              u"every recipient."_qs },
            "not a fax number" },
        { "nothing to print opens the wizard silently", [] {}, "sendnow;;Bob#;555-0102#;", {}, {},
            "", kCoverPage },
        { "cover without subject or note opens the wizard silently",
            [&] { SetUserValue(cover, QStringLiteral("CoverpageType"), 2); },
            "sendnow;;Bob#;555-0102#;", {}, {}, "", kCoverPage },
        { "a document that is not there",
            [&] { SetUserValue(cover, QStringLiteral("Subject"), QStringLiteral("Hello")); },
            u"sendnow;;Bob#;555-0102#;" + missing + u"#", {},
            { u"The document '"_qs + missing + u"' does not exist."_qs },
            "Init.RefuseUnusableDocuments: no such document" },
        { "e-mail to fax needs international numbers",
            [&] { SetUserValue(profile, QStringLiteral("SendBy"), 2); },
            u"sendnow;;Bob#;555-0102#;" + doc + u"#", {},
            { "This transport needs every fax number in international notation, for example +1 "
              "212 555 0100." },
            "" },
        { "InterFax asks about a national number; No ends the run",
            [&] { SetUserValue(profile, QStringLiteral("SendBy"), 3); },
            u"sendnow;;Bob#;555-0102#;" + doc + u"#", "7\n", { "<question>" }, "" },
        { "InterFax with Yes and a service that cannot be reached",
            [&] {
                CInterfaxAccounts accounts;
                auto added = accounts.Add(QStringLiteral("dora"), QStringLiteral("pw"), true, true);
                ASSERT_TRUE(added);
                ASSERT_TRUE(accounts.Save());
                SetUserValue(profile, QStringLiteral("AccountKey"), (*added)->Key());
                CWinReg machine;
                ASSERT_TRUE(machine.InitForWrite(CWinReg::HKEY_LOCAL_MACHINE, kProduct, false));
                ASSERT_TRUE(machine.SetString(QStringLiteral("InterfaxHost"), u"127.0.0.1:1"_qs));
                ASSERT_TRUE(
                    machine.SetString(QStringLiteral("InterfaxSecureHost"), u"127.0.0.1:1"_qs));
            },
            // The verb checks, then the send checks again: the question comes twice.
            u"sendnow;;Bob#;555-0102#;" + doc + u"#", "6\n6\n",
            { "<question>", "<question>",
                "The internet fax service cannot be reached. Please check the connection and try "
                "again." },
            "Init::SendNow.SendInterfax" },
        { "preview without a profile",
            [&] {
                CWinReg key;
                ASSERT_TRUE(key.InitForWrite(CWinReg::HKEY_CURRENT_USER, kProduct, false));
                ASSERT_TRUE(key.DeleteKeyRec(QStringLiteral("SendingProfiles")));
            },
            u"preview;;Bob#;555-0102#;" + doc + u"#", {},
            { "There is no default sending profile. Please create one with the Fax Wizard first." },
            "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what.toStdString());
        c.prepare();
        const qsizetype before = ErrorsLog().size();
        // A run that told the user of a failure tells its caller too; one that ended on the
        // user's answer or in the wizard did not fail.
        const bool fails = !c.messages.isEmpty() && c.messages.last() != u"<question>"_qs;
        const QStringList shown = Run(c.line, c.answers, c.wizard, fails ? 1 : 0);
        QStringList texts;
        for (const QString& line : shown) {
            const QString text = line.section(u'\t', 1);
            texts << (line.startsWith(u"4\t") ? QStringLiteral("<question>") : text);
            // Every refusal has the warning icon of a refused document.
            if (!line.startsWith(u"4\t"_qs)) {
                EXPECT_TRUE(line.startsWith(u"48\t"_qs)) << line.toStdString();
            }
        }
        EXPECT_EQ(texts, c.messages);
        const QByteArray added = ErrorsLog().mid(before);
        if (!c.logged.isEmpty()) {
            EXPECT_TRUE(added.contains(c.logged)) << added.toStdString();
        }
        // Nothing was sent and nothing is left in the spool folder.
        CWinReg last;
        EXPECT_FALSE(last.InitForRead(CWinReg::HKEY_CURRENT_USER, kProduct + u"\\LastDesktopFax"));
        CWinReg machine;
        ASSERT_TRUE(machine.InitForRead(CWinReg::HKEY_LOCAL_MACHINE, kProduct));
        const QString spool = machine.GetString(QStringLiteral("QvilSpool"), {});
        EXPECT_EQ(QDir(spool).entryList(QDir::Files), QStringList());
    }
}

// Another program may give numbers without names: the fax goes to the number and arrives.
TEST_F(SendNowTest, ANumbersOnlyLineIsSentAndArrives)
{
    SetUserValue(
        kProduct, QStringLiteral("frmSendnowFirstTime.Show"), platform::ProgramVersionText());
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

    EXPECT_EQ(Run(u"sendnow;;;555-0102#;" + m_document + u"#"), QStringList());
    EXPECT_EQ(ErrorsLog(), QByteArray()) << ErrorsLog().toStdString();
    CWinReg last;
    ASSERT_TRUE(last.InitForRead(CWinReg::HKEY_CURRENT_USER, kProduct + u"\\LastDesktopFax"));
    EXPECT_EQ(last.GetLong(QStringLiteral("Recipient.Count"), 0), 1);
    EXPECT_EQ(last.GetString(QStringLiteral("Recipient1.Name"), u"?"_qs), QString());
    EXPECT_EQ(last.GetString(QStringLiteral("Recipient1.Number"), {}), u"555-0102");
    EXPECT_TRUE(qvil::test::PumpUntil([&] { return receivedId != 0; }, 60000));
}

// A "+" behind a bracket or a dash is the one the number check accepted: the engine is given
// the call prefix in its place, not the "+" that the modem would drop, dialling another number.
TEST_F(SendNowTest, APlusBehindABracketOrADashIsDialledAsTheCallPrefix)
{
    // The call prefix 011 and the country code reach the root's modem as any call abroad would.
    EXPECT_EQ(DialledFrom(u"US"_qs, u"(+44) 555 0102#-+44 555-0102#(+44)5550102#"_qs),
        "(01144) 555 0102 | (01144)5550102 | -01144 555-0102");
}

// "+1 (617) 555-0102" as letterheads write it, sent from the United States: the engine dials
// the national form US lines complete, "1" and the number, however the number was written.
TEST_F(SendNowTest, APlusOneNumberIsDialledNationallyFromTheUnitedStates)
{
    EXPECT_EQ(DialledFrom(u"US"_qs, u"+1 (617) 555-0102#(+1) 617 555 0102#011 1 617 555 0102#"_qs),
        "(1) 617 555 0102 | 1 (617) 555-0102 | 1 617 555 0102");
}

// "+44 (0)555 0102" as letterheads write it: the engine dials the call prefix and the country
// code, and leaves out the "(0)" that a caller from abroad does not dial.
TEST_F(SendNowTest, TheTrunkDigitAfterTheCountryCodeIsNotDialled)
{
    EXPECT_EQ(DialledFrom(u"US"_qs, u"+44 (0)555 0102#(+44)(0)5550102#+44 (0) 555-0102#"_qs),
        "(01144) 5550102 | 01144 555 0102 | 01144 555-0102");
}

// Italy and San Marino dial the 0 of their numbers from abroad too: their "(0)" reaches the
// engine as a digit, in either form of the prefix, beside a country whose trunk digit goes.
TEST_F(SendNowTest, TheZeroOfItalyAndSanMarinoIsDialled)
{
    EXPECT_EQ(DialledFrom(u"US"_qs, u"+39 (0)555 0102#(+378)(0)5550102#011 39 (0) 555-0102#"_qs),
        "(011378) 05550102 | 011 39 0555-0102 | 01139 0555 0102");
}

// "+44 (0)555 0102" from the United Kingdom is a number of the location's own country: the
// engine dials it in the national form, the trunk prefix and the number after the code, however
// it was written, not through the call prefix, which many networks do not complete at home.
TEST_F(SendNowTest, ANumberOfTheLocationsOwnCountryIsDialledNationally)
{
    EXPECT_EQ(DialledFrom(u"GB"_qs, u"+44 (0)555 0102#0044 555-0102#(+44)5550102#"_qs),
        "0555 0102 | 0555-0102 | 05550102");
}

// One person listed twice in a sendnow, the name in other letters or with a blank, the number
// written otherwise (at home with "+" or without), is faxed once, as listed first, and a line
// on standard error names who was listed twice; the run succeeds and shows no box. A colleague
// at the same number is a recipient of their own and is faxed too.
TEST_F(SendNowTest, OnePersonListedTwiceIsFaxedOnce)
{
    SetUserValue(
        kProduct, QStringLiteral("frmSendnowFirstTime.Show"), platform::ProgramVersionText());
    platform::com::DispatchPtr engine;
    ASSERT_NO_FATAL_FAILURE(StartEngine(engine));
    const struct {
        const char* location;
        QString names;
        QString numbers;
        QString told;
        QMap<QString, int> faxes; // by name: how many the run gave the engine
    } cases[] = {
        { "US", u"Bob#bob#Bob #Carol#"_qs, u"555-0199#5550199#555 0199#555-0199#"_qs,
            u"The same recipient is listed more than once: bob (5550199), listed before as Bob "
            u"(555-0199); Bob (555 0199), listed before as Bob (555-0199). The fax is sent to "
            u"them once."_qs,
            { { u"Bob"_qs, 1 }, { u"bob"_qs, 0 }, { u"Carol"_qs, 1 } } },
        { "GB", u"Dan#DAN#Eve#"_qs, u"+44 (0)555 0198#0555-0198#+44 555 0198#"_qs,
            u"The same recipient is listed more than once: DAN (0555-0198), listed before as "
            u"Dan (+44 (0)555 0198). The fax is sent to them once."_qs,
            { { u"Dan"_qs, 1 }, { u"DAN"_qs, 0 }, { u"Eve"_qs, 1 } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        SetUserValue(kProduct, u"CountryISO3166"_qs, QString::fromLatin1(c.location));
        const QMap<QString, QList<int>> before = qvil::test::EngineFaxesByName();
        const QString script = RootPath(u"dialogs"_qs);
        qvil::test::WriteFile(script, {});
        QFile::remove(script + u".shown"_qs);
        QProcess run;
        qvil::test::StartMainProgram(
            run, u"sendnow;;"_qs + c.names + u';' + c.numbers + u';' + m_document + u'#', script);
        ASSERT_TRUE(run.waitForFinished(120000));
        const QString error = QString::fromUtf8(run.readAllStandardError());
        EXPECT_EQ(run.exitCode(), 0) << error.toStdString();
        EXPECT_EQ(error.count(u"QvilWzrd: "_qs), 1) << error.toStdString();
        EXPECT_TRUE(error.contains(u"QvilWzrd: "_qs + c.told)) << error.toStdString();
        EXPECT_EQ(qvil::test::ReadFile(script + u".shown"_qs), QByteArray());
        const QMap<QString, QList<int>> after = qvil::test::EngineFaxesByName();
        for (auto faxes = c.faxes.cbegin(); faxes != c.faxes.cend(); ++faxes)
            EXPECT_EQ(after.value(faxes.key()).size() - before.value(faxes.key()).size(), *faxes)
                << '"' << faxes.key().toStdString() << '"';
        // And no fax under a name written otherwise.
        qsizetype added = 0;
        for (auto faxes = after.cbegin(); faxes != after.cend(); ++faxes)
            added += faxes->size() - before.value(faxes.key()).size();
        qsizetype expected = 0;
        for (const int faxes : c.faxes)
            expected += faxes;
        EXPECT_EQ(added, expected);
    }
}

// A path may hold ";" where the caller did not escape it: the document is sent, the run does
// not stop at a wizard.
TEST_F(SendNowTest, ADocumentWhosePathHoldsASemicolonIsSent)
{
    SetUserValue(
        kProduct, QStringLiteral("frmSendnowFirstTime.Show"), platform::ProgramVersionText());
    const QString document = RootPath(QStringLiteral("minutes; draft 2.txt"));
    qvil::test::WriteFile(document, "Minutes of the meeting.\r\n");
    EXPECT_EQ(Run(u"sendnow;;Bob#;555-0102#;" + document + u"#"), QStringList());
    EXPECT_EQ(ErrorsLog(), QByteArray()) << ErrorsLog().toStdString();
    CWinReg last;
    ASSERT_TRUE(last.InitForRead(CWinReg::HKEY_CURRENT_USER, kProduct + u"\\LastDesktopFax"));
    EXPECT_EQ(last.GetLong(QStringLiteral("Attachments.Count"), 0), 1);
    EXPECT_EQ(last.GetString(QStringLiteral("Attachment1"), {}), document);
}

TEST_F(SendNowTest, WithoutAnyProfileTheWizardOpensSilentlyOnItsFirstPage)
{
    {
        CWinReg key;
        ASSERT_TRUE(key.InitForWrite(CWinReg::HKEY_CURRENT_USER, kProduct, false));
        ASSERT_TRUE(key.DeleteKeyRec(QStringLiteral("SendingProfiles")));
    }
    const QString script = RootPath(QStringLiteral("dialogs"));
    qvil::test::WriteFile(script, "");
    QProcess wizard;
    qvil::test::StartMainProgram(wizard, u"sendnow;;Bob#;555-0102#;" + m_document + u"#", script);
    const platform::Hwnd page = qvil::test::WaitForShownForm(
        QStringLiteral("New Fax Wizard - Select Sending Method"), wizard, 60000);
    ASSERT_NE(page, 0u);
    EXPECT_EQ(qvil::test::ReadFile(script + u".shown"), QByteArray());
    ASSERT_TRUE(platform::windows::ClickControl(page, u"btnCancel"_qs).has_value());
    ASSERT_TRUE(wizard.waitForFinished(60000));
    EXPECT_EQ(wizard.exitCode(), 0);
    EXPECT_EQ(ErrorsLog(), QByteArray());
}

} // namespace
