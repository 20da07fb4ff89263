// The suite's programs started as cron starts a job: no display and no driver of their windows.
// None waits on a window nobody can answer: a message box takes the button it opens with
// selected and its text goes once to standard error, and the run ends with its code; the wizard,
// a program whose run is a window and a verb that would open one are refused at once with the
// reason, before anything is stored; the problem report is written and its place said. A run
// whose starter says that it drives the windows gets its box and waits for the driver.
#include "foundation/CWinReg.h"
#include "foundation/mCommon.h"
#include "foundation/mLogger.h"
#include "interfax_client/CInterfaxAccounts.h"
#include "outside/faxtiff/FaxTiff.h"
#include "outside/interfax_service/InterfaxService.h"
#include "outside/interfax_service/tests/ServiceFixture.h"
#include "outside/outlook/ObjectModel.h"
#include "platform/core/FileVersion.h"
#include "platform/core/WorldRoot.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/WindowHandles.h"
#include "platform/registry/Registry.h"
#include "platform/windows/ControlMessages.h"
#include "platform/windows/WindowTable.h"
#include "tests/e2e/EngineRefusal.h"
#include "tests/e2e/InstalledRootTest.h"
#include "tests/support/SaneTestScanner.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <algorithm>
#include <csignal>
#include <memory>

namespace {
namespace nobody {

namespace win = platform::windows;

// A send takes its time on a loaded machine; a run that waits for good never ends.
constexpr int kRunBoundMs = 120000;
// A run refused at its start does little; one that waits on its window never ends.
constexpr int kRefusalBoundMs = 60000;
// What a run refused for want of someone to answer its window tells its user to do.
const QString kAdvice = u"Run it in a desktop session, or answer its windows with QvilWinCtl and "
                        u"set QVIL_WINDOW_DRIVER=1."_qs;

namespace reg = platform::registry;

// Every value below the key, "<path>\<name>" to its type and data.
void AddSettings(reg::Key key, const QString& path, QMap<QString, QByteArray>& values)
{
    for (std::uint32_t i = 0;; ++i) {
        QString name;
        if (reg::EnumValue(key, i, &name, reg::kMaxValueNameLength + 1) != 0)
            break;
        std::uint32_t type = 0;
        std::uint32_t size = 0;
        if (reg::QueryValue(key, name, &type, nullptr, &size) != 0)
            continue;
        QByteArray data;
        if (reg::QueryValue(key, name, &type, &data, &size) == 0)
            values.insert(path + u'\\' + name, QByteArray::number(type) + ':' + data);
    }
    for (std::uint32_t i = 0;; ++i) {
        QString name;
        if (reg::EnumKey(key, i, &name, reg::kMaxKeyNameLength + 1) != 0)
            break;
        reg::Key sub = 0;
        if (reg::OpenKey(key, name, reg::kKeyQueryValue | reg::kKeyEnumerateSubKeys, &sub) != 0)
            continue;
        AddSettings(sub, path + u'\\' + name, values);
        reg::CloseKey(sub);
    }
}

// The user's and the machine's settings, every value: what a run stored shows as a difference.
QMap<QString, QByteArray> AllSettings()
{
    QMap<QString, QByteArray> values;
    AddSettings(reg::kCurrentUser, u"HKCU"_qs, values);
    AddSettings(reg::kLocalMachine, u"HKLM"_qs, values);
    return values;
}

// The values one set has that the other has not, or has otherwise, by name.
QStringList Changed(const QMap<QString, QByteArray>& before, const QMap<QString, QByteArray>& after)
{
    QStringList changed;
    for (auto it = after.begin(); it != after.end(); ++it) {
        if (before.value(it.key()) != it.value())
            changed << it.key();
    }
    for (auto it = before.begin(); it != before.end(); ++it) {
        if (!after.contains(it.key()))
            changed << it.key() + u" (removed)"_qs;
    }
    return changed;
}

struct Outcome {
    bool ended = false;
    int exitCode = -1;
    QStringList said; // the program's own lines on standard error
};

class NobodyToAnswerTest : public qvil::test::InstalledRootTest {
protected:
    void SetUp() override
    {
        InstalledRootTest::SetUp();
        if (HasFatalFailure())
            return;
        m_document = RootPath(u"letter.txt"_qs);
        qvil::test::WriteFile(m_document, "Dear Bob,\r\nhello.\r\n");
        // The first-use choice is answered for this version: a sendnow goes straight on.
        SetUserValue(u"Software\\Korvane\\QvilOffice"_qs, u"frmSendnowFirstTime.Show"_qs,
            platform::ProgramVersionText());
        // The engine's server makes its store, which a refusal is written into.
        ASSERT_NO_FATAL_FAILURE(StartEngine(m_engine));
    }

    void TearDown() override
    {
        m_engine.reset();
        InstalledRootTest::TearDown();
    }

    // As cron starts a job, with a driver's word where one answers the run's windows.
    void Start(const QString& commandLine, bool driven)
    {
        StartProgram(u"QvilWzrd"_qs, { commandLine }, driven ? Driven() : CronEnvironment());
    }

    void StartProgram(
        const QString& program, const QStringList& arguments, const QProcessEnvironment& env)
    {
        m_program = program;
        m_run.setProcessEnvironment(env);
        m_run.start(platform::InstallDir() + u'/' + program, arguments);
    }

    QProcessEnvironment Driven() const
    {
        QProcessEnvironment env = CronEnvironment();
        env.insert(QString::fromLatin1(platform::forms::kWindowDriverVariable), u"1"_qs);
        return env;
    }

    Outcome Finish(int boundMs = kRunBoundMs)
    {
        Outcome outcome;
        outcome.ended = m_run.waitForFinished(boundMs);
        if (!outcome.ended) {
            m_run.kill();
            m_run.waitForFinished(kRunBoundMs);
        }
        if (outcome.ended && m_run.exitStatus() == QProcess::NormalExit)
            outcome.exitCode = m_run.exitCode();
        for (const QString& line :
            QString::fromUtf8(m_run.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts))
            if (line.startsWith(m_program + u": "_qs))
                outcome.said << line;
        return outcome;
    }

    // The processes of the root that were not running before.
    static std::vector<platform::process::ProcessEntry> StartedSince(
        const std::vector<platform::process::ProcessEntry>& before)
    {
        std::vector<platform::process::ProcessEntry> started;
        for (const platform::process::ProcessEntry& entry : RootProcesses()) {
            if (std::none_of(before.begin(), before.end(),
                    [&](const platform::process::ProcessEntry& e) { return e.pid == entry.pid; }))
                started.push_back(entry);
        }
        return started;
    }

    static QString Errors()
    {
        return QString::fromUtf8(qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log"));
    }

    platform::com::DispatchPtr m_engine;
    QString m_document;
    QString m_program;
    QProcess m_run;
};

TEST_F(NobodyToAnswerTest, ARunFromCronEndsWithItsCodeAndSaysWhatItsWindowWouldHaveSaid)
{
    const QString report = mLogger::GetLogFolder() + u"/BugReport.log"_qs;
    struct Case {
        const char* what;
        QString commandLine;
        bool engineRefuses;
        int exitCode;
        QStringList said; // parts of the one line said
        bool withoutProfiles = false; // the sending profiles gone, for this case and the next
        bool withMailProgram = false; // the mail program set up, for this case and the next
    };
    const Case cases[] = {
        { "a number that cannot be dialled", u"sendnow;;Bob#;55x5-01#;"_qs + m_document + u'#',
            false, 1, { u"The fax number of 'Bob' (recipient 1) cannot be dialled"_qs } },
        { "a send the engine refuses", u"sendnow;;Bob#;555-0102#;"_qs + m_document + u'#', true, 1,
            { u"The fax could not be sent: the fax engine failed at the fax to Bob"_qs,
                u"the fax cannot be stored"_qs } },
        { "the wizard", u"new;;Bob#;555-0102#;"_qs + m_document + u'#', false, 1,
            { u"The wizard cannot open: there is no display, and QVIL_WINDOW_DRIVER"_qs } },
        { "the wizard of a cover page", u"cover;;Bob#;555-0102#"_qs, false, 1,
            { u"The wizard cannot open: there is no display, and QVIL_WINDOW_DRIVER"_qs } },
        { "the options", u"config"_qs, false, 1,
            { u"The window 'QvilOffice Options' cannot open: there is no display, and "
              u"QVIL_WINDOW_DRIVER"_qs } },
        { "the sender's details", u"sender"_qs, false, 1,
            { u"The window 'Sender Information' cannot open: there is no display"_qs } },
        { "the forwarding rules without a mail program", u"fwdrules;"_qs, false, 1,
            { u"Fax forwarding needs the mail program, which is not set up"_qs } },
        { "a fax received by hand", u"recv"_qs, false, 1,
            { u"The window 'Receive a Fax' cannot open: there is no display"_qs } },
        { "the problem report", u"bugreport"_qs, false, 0,
            { u"QvilWzrd: The problem report was written to '"_qs + report + u"'."_qs } },
        { "a send without a sending profile", u"sendnow;;Bob#;555-0102#;"_qs + m_document + u'#',
            false, 1, { u"The wizard cannot open: there is no display, and QVIL_WINDOW_DRIVER"_qs },
            true },
        { "the forwarding rules", u"fwdrules;"_qs, false, 1,
            { u"The window 'Fax forwarding rules' cannot open: there is no display"_qs }, false,
            true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.withoutProfiles) {
            CWinReg key;
            ASSERT_TRUE(key.InitForWrite(
                CWinReg::HKEY_CURRENT_USER, u"Software\\Korvane\\QvilOffice"_qs, false));
            ASSERT_TRUE(key.DeleteKeyRec(u"SendingProfiles"_qs));
        }
        if (c.withMailProgram) {
            ASSERT_EQ(outlook::WriteOutlookRegistration(), 0);
        }
        std::unique_ptr<qvil::test::EngineRefusal> refusal;
        if (c.engineRefuses) {
            refusal = std::make_unique<qvil::test::EngineRefusal>(0);
            ASSERT_TRUE(refusal->Armed());
        }
        const qsizetype logged = Errors().size();
        Start(c.commandLine, false);
        const Outcome outcome = Finish();
        ASSERT_TRUE(outcome.ended) << "the run waits on a window nobody can answer";
        EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.said.join(u'\n').toStdString();
        ASSERT_EQ(outcome.said.size(), 1) << outcome.said.join(u'\n').toStdString();
        for (const QString& part : c.said)
            EXPECT_TRUE(outcome.said.first().contains(part)) << outcome.said.first().toStdString();
        if (c.exitCode != 0) {
            const QString added = Errors().mid(logged);
            EXPECT_FALSE(added.isEmpty()) << "the failure is not in Errors.log";
        } else {
            EXPECT_GT(QFileInfo(report).size(), 0);
        }
    }
    EXPECT_TRUE(qvil::test::EngineFaxesByName().isEmpty()) << "a refused run sent a fax";
}

// The first runs of the main program in a root are cron's, and each is refused: none stores
// anything, not even the language file it found (the next run finds it again).
TEST_F(NobodyToAnswerTest, ARefusedRunWhereNoRunWentBeforeStoresNothing)
{
    const struct {
        const char* what;
        QString commandLine;
    } cases[] = {
        { "the wizard", u"new;;Bob#;555-0102#;"_qs + m_document + u'#' },
        { "the options", u"config"_qs },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QMap<QString, QByteArray> settings = AllSettings();
        Start(c.commandLine, false);
        const Outcome outcome = Finish(kRefusalBoundMs);
        ASSERT_TRUE(outcome.ended) << "the run waits on a window nobody can answer";
        EXPECT_EQ(outcome.exitCode, 1) << outcome.said.join(u'\n').toStdString();
        EXPECT_EQ(Changed(settings, AllSettings()).join(u", ").toStdString(), "")
            << "stored for nobody";
    }
}

// A starter that says it answers the run's windows (QvilWinCtl's user, the demo) gets the box
// of a failed run and answers it; the run then says its reason once, as it ends.
TEST_F(NobodyToAnswerTest, ARunWhoseStarterDrivesItsWindowsWaitsAtItsBoxForTheDriver)
{
    Start(u"sendnow;;Bob#;55x5-01#;"_qs + m_document + u'#', true);
    const platform::Hwnd box = win::WaitForWindow(
        QString::fromLatin1(platform::forms::kDialogWindowClass), QString(), kRunBoundMs,
        win::Visibility::Shown, [this] { return m_run.state() == QProcess::NotRunning; });
    ASSERT_NE(box, 0u) << "the run did not wait at its box";
    EXPECT_TRUE(win::GetControlText(box, u"lblMessage"_qs)
                    .value_or(QString())
                    .startsWith(u"The fax number of 'Bob' (recipient 1) cannot be dialled"_qs));
    ASSERT_TRUE(win::ClickControl(box, u"OK"_qs).has_value());
    const Outcome outcome = Finish();
    ASSERT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.exitCode, 1);
    ASSERT_EQ(outcome.said.size(), 1) << outcome.said.join(u'\n').toStdString();
    EXPECT_TRUE(outcome.said.first().contains(u"cannot be dialled"_qs))
        << outcome.said.first().toStdString();
}

} // namespace nobody
} // namespace

namespace {
namespace nobody {

// A blank one-page fax image, as the engine files a received fax.
void WriteFaxImage(const QString& path)
{
    faxtiff::FaxPage page;
    page.width = faxtiff::kFaxWidth;
    page.height = 200;
    page.bits = QByteArray(page.BytesPerRow() * page.height, '\0');
    faxtiff::Writer writer;
    QString error;
    ASSERT_TRUE(writer.Open(path, 1, &error)) << error.toStdString();
    ASSERT_TRUE(writer.AddPage(page, &error)) << error.toStdString();
    ASSERT_TRUE(writer.Commit(&error)) << error.toStdString();
}

// A program whose window nobody could answer, or a verb that would open one, started as cron
// starts a job: it ends at once with 1 and its reason in one line, on standard error and in
// the log, before it stores anything, and leaves nothing running.
TEST_F(NobodyToAnswerTest, AWindowNobodyCanAnswerEndsItsRunAtOnceAndNothingIsStored)
{
    const QString image = RootPath(u"documents/fax.tif"_qs);
    ASSERT_NO_FATAL_FAILURE(WriteFaxImage(image));
    qvil::test::SaneTestScanner scanner(RootPath(u"sane"_qs));
    const QString cantOpen = u" cannot open: there is no display, and QVIL_WINDOW_DRIVER does not "
                             u"say that a driver answers the program's windows."_qs;
    const QString wizard = u"The wizard"_qs + cantOpen;
    struct Case {
        const char* what;
        QString program;
        QStringList arguments;
        QString said; // the start of the one line said, after the program's name
    };
    const Case cases[] = {
        // First, while no program has copied the engine's automatic answering into the settings.
        { "a fax received by hand", u"QvilWzrd"_qs, { u"recv"_qs },
            u"The window 'Receive a Fax'"_qs + cantOpen },
        { "the cover page editor", u"Coverdraft"_qs, {},
            u"The window 'Cover Page Editor'"_qs + cantOpen },
        { "the desktop fax window", u"QvilDesktop"_qs, {},
            u"The desktop fax window"_qs + cantOpen },
        { "the mail program", u"OutlookHost"_qs, {}, u"The mail program's window"_qs + cantOpen },
        { "the word processor host", u"OfficeHost"_qs, { u"--word"_qs },
            u"The window 'Word host'"_qs + cantOpen },
        { "the fax service's cover page program", u"fxscover"_qs, {},
            u"The window '(no page) - Fax Cover Page'"_qs + cantOpen },
        // Named as the user knows it: the tray's menu and the window's caption call it so.
        { "the tray asked for the console", u"Watchpost"_qs, { u"-showconsole"_qs },
            u"The fax console"_qs + cantOpen },
        { "the console through the main program", u"QvilWzrd"_qs, { u"faxconsole"_qs },
            u"The fax console"_qs + cantOpen },
        { "a fax image shown", u"console"_qs, { image },
            u"The window 'fax.tif - QvilOffice'"_qs + cantOpen },
        { "a preview", u"QvilWzrd"_qs, { u"preview;;Bob#;555-0102#;"_qs + m_document + u'#' },
            u"The preview"_qs + cantOpen },
        { "a scan into a new fax", u"QvilWzrd"_qs, { u"scan;;Bob#;555-0102#;"_qs }, wizard },
        { "Send To", u"QvilSendTo"_qs,
            { RootPath(u"sendto/Fax Recipient.Shellmenu"_qs), m_document }, wizard },
        { "the browser's fax command", u"QvilBrowse"_qs,
            { u"qvilfax:http%3A%2F%2F127.0.0.1%3A9%2Fpage.htm"_qs }, wizard },
    };
    // The main program's first run remembers the language it found, whatever its verb.
    Start(u"test"_qs, false);
    ASSERT_EQ(Finish().exitCode, 0);
    {
        CWinReg product;
        ASSERT_TRUE(
            product.InitForRead(CWinReg::HKEY_CURRENT_USER, u"Software\\Korvane\\QvilOffice"_qs));
        ASSERT_EQ(product.GetString(u"AutoReceive"_qs, u"none"_qs), u"none"_qs);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QMap<QString, QByteArray> settings = AllSettings();
        const auto running = RootProcesses();
        const qsizetype logged = Errors().size();
        QProcessEnvironment env = CronEnvironment();
        env.insert(u"SANE_CONFIG_DIR"_qs, RootPath(u"sane"_qs));
        StartProgram(c.program, c.arguments, env);
        const Outcome outcome = Finish(kRefusalBoundMs);
        EXPECT_TRUE(outcome.ended) << "the run waits on a window nobody can answer";
        EXPECT_EQ(outcome.exitCode, 1) << outcome.said.join(u'\n').toStdString();
        EXPECT_EQ(outcome.said.join(u'\n').toStdString(),
            QString(c.program + u": "_qs + c.said + u' ' + kAdvice).toStdString());
        EXPECT_TRUE(Errors().mid(logged).contains(c.said)) << Errors().mid(logged).toStdString();
        EXPECT_EQ(Changed(settings, AllSettings()).join(u", ").toStdString(), "")
            << "stored for nobody";
        // What a run left running is ended, so that the next case starts as this one did.
        QStringList left;
        for (const platform::process::ProcessEntry& entry : StartedSince(running)) {
            left << entry.name;
            ::kill(pid_t(entry.pid), SIGKILL);
        }
        EXPECT_EQ(left.join(u", ").toStdString(), "") << "left running";
    }
    EXPECT_TRUE(QDir(mCommon::GetScanFolder(false)).entryList(QDir::Files).isEmpty())
        << "a page was scanned for a wizard that could not open";
}

// A send over the internet fax service from cron whose account would have to be chosen again in
// its window (no password saved, or one the service refuses) fails at once, and says why the
// window was needed.
TEST_F(NobodyToAnswerTest, AnInternetFaxSendThatNeedsItsAccountWindowFailsWithTheAccountsReason)
{
    int http = 0;
    int https = 0;
    std::unique_ptr<QProcess> service = qvil::test::StartServiceProcess({}, http, https);
    ASSERT_TRUE(service);
    const std::shared_ptr<void> stopService(
        nullptr, [&service](void*) { qvil::test::StopServiceProcess(service); });
    {
        CWinReg machine;
        ASSERT_TRUE(machine.InitForWrite(
            CWinReg::HKEY_LOCAL_MACHINE, u"Software\\Korvane\\QvilOffice"_qs, true));
        ASSERT_TRUE(machine.SetString(u"InterfaxHost"_qs, u"127.0.0.1:%1"_qs.arg(http)));
        ASSERT_TRUE(machine.SetString(u"InterfaxSecureHost"_qs, u"127.0.0.1:%1"_qs.arg(https)));
    }
    ASSERT_TRUE(interfax_service::AddAccount(u"dora"_qs, u"pw"_qs));
    struct Case {
        const char* what;
        QString password;
        bool savePassword;
        QString reason;
    };
    const Case cases[] = {
        { "no password saved", QString(), false,
            u"the InterFax account 'dora' has no saved password"_qs },
        { "a password the service refuses", u"not the password"_qs, true,
            u"the InterFax service refused the password of the account 'dora'"_qs },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString key;
        {
            CInterfaxAccounts accounts;
            if (const auto old = accounts.Find(u"dora"_qs))
                accounts.Remove(old->Key());
            const auto added = accounts.Add(u"dora"_qs, c.password, c.savePassword, false);
            ASSERT_TRUE(added);
            key = (*added)->Key();
            ASSERT_TRUE(accounts.Save());
        }
        {
            CWinReg profile;
            ASSERT_TRUE(
                profile.InitForWrite(CWinReg::HKEY_CURRENT_USER, DefaultProfilePath(), false));
            ASSERT_TRUE(profile.SetLong(u"SendBy"_qs, 3));
            ASSERT_TRUE(profile.SetString(u"AccountKey"_qs, key));
        }
        const qsizetype logged = Errors().size();
        Start(u"sendnow;;Bob#;+1 212 555 0102#;"_qs + m_document + u'#', false);
        const Outcome outcome = Finish(kRefusalBoundMs);
        EXPECT_TRUE(outcome.ended) << "the run waits on the account window nobody can answer";
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_EQ(outcome.said.join(u'\n').toStdString(),
            QString(u"QvilWzrd: The fax could not be sent: "_qs + c.reason
                + u", and the window 'InterFax Account' that asks for the account cannot open: "
                  u"there is no display, and QVIL_WINDOW_DRIVER does not say that a driver "
                  u"answers the program's windows. "_qs
                + kAdvice)
                .toStdString());
        EXPECT_TRUE(Errors().mid(logged).contains(c.reason)) << Errors().mid(logged).toStdString();
    }
}

} // namespace nobody
} // namespace
