// A run of the main program that did not do what it was asked tells its caller: a non-zero
// exit code, one message box for one failure and, on a terminal, one line on standard error.
#include "foundation/CWinReg.h"
#include "foundation/mLogger.h"
#include "outside/imaging/DocumentPrint.h"
#include "platform/core/FileVersion.h"
#include "platform/core/WorldRoot.h"
#include "tests/e2e/InstalledRootTest.h"
#include "tests/support/LoopbackPageServer.h"
#include "tests/support/WindowDriver.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

const QString kRunFailureProduct = QStringLiteral("Software\\Korvane\\QvilOffice");

struct Outcome {
    int exitCode = -1;
    QStringList shown; // the texts of the message boxes, in order
    QString terminal; // what the program wrote to its terminal
};

// Where the program's standard error goes: a terminal (a user) or a pipe (a script, a program).
enum class StandardError { Terminal, Pipe };

class RunFailureTest : public qvil::test::InstalledRootTest {
protected:
    // The main program, through m_runAs when it is set.
    void Start(QProcess& wizard, const QString& commandLine) const
    {
        const QString program = platform::InstallDir() + u"/QvilWzrd";
        if (m_runAs.isEmpty())
            wizard.start(program, { commandLine });
        else
            wizard.start(m_runAs.first(), m_runAs.mid(1) + QStringList { program, commandLine });
    }

    // Runs the main program with its standard error on a terminal of its own or a pipe.
    Outcome Run(const QString& commandLine,
        const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
        StandardError standardError = StandardError::Terminal)
    {
        if (standardError == StandardError::Pipe) {
            Outcome outcome;
            const QString script = RootPath(QStringLiteral("dialogs"));
            qvil::test::WriteFile(script, {});
            QFile::remove(script + u".shown");
            QProcessEnvironment runEnv = env;
            runEnv.insert(QStringLiteral("QVIL_DIALOG_SCRIPT"), script);
            QProcess wizard;
            wizard.setProcessEnvironment(runEnv);
            Start(wizard, commandLine);
            EXPECT_TRUE(wizard.waitForFinished(60000));
            outcome.exitCode = wizard.exitStatus() == QProcess::NormalExit ? wizard.exitCode() : -1;
            outcome.terminal = QString::fromUtf8(wizard.readAllStandardError());
            for (const QString& line : QString::fromUtf8(qvil::test::ReadFile(script + u".shown"))
                                           .split(u'\n', Qt::SkipEmptyParts))
                outcome.shown << line.section(u'\t', 1);
            return outcome;
        }
        Outcome outcome;
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master, 0);
        EXPECT_EQ(::grantpt(master), 0);
        EXPECT_EQ(::unlockpt(master), 0);
        const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
        EXPECT_GE(terminal, 0);
        const QString script = RootPath(QStringLiteral("dialogs"));
        qvil::test::WriteFile(script, {});
        QFile::remove(script + u".shown");
        QProcessEnvironment runEnv = env;
        runEnv.insert(QStringLiteral("QVIL_DIALOG_SCRIPT"), script);
        QProcess wizard;
        wizard.setProcessEnvironment(runEnv);
        wizard.setChildProcessModifier([terminal] { ::dup2(terminal, STDERR_FILENO); });
        Start(wizard, commandLine);
        EXPECT_TRUE(wizard.waitForFinished(60000));
        outcome.exitCode = wizard.exitStatus() == QProcess::NormalExit ? wizard.exitCode() : -1;
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        QByteArray written;
        char buffer[4096];
        for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;)
            written.append(buffer, n);
        ::close(terminal);
        ::close(master);
        outcome.terminal = QString::fromUtf8(written).remove(u'\r');
        for (const QString& line : QString::fromUtf8(qvil::test::ReadFile(script + u".shown"))
                                       .split(u'\n', Qt::SkipEmptyParts))
            outcome.shown << line.section(u'\t', 1);
        return outcome;
    }

    QStringList m_runAs;
};

TEST_F(RunFailureTest, AFailedVerbEndsWithACodeOneBoxAndOneLine)
{
    SetUserValue(kRunFailureProduct, QStringLiteral("frmSendnowFirstTime.Show"),
        platform::ProgramVersionText());
    const QString missing = RootPath(QStringLiteral("missing.pdf"));
    const QString odd = RootPath(QStringLiteral("letter.qvx"));
    qvil::test::WriteFile(odd, "not a document any program prints");
    const QString folder = RootPath(QStringLiteral("letters"));
    QDir().mkpath(folder);
    const QString empty = RootPath(QStringLiteral("empty.txt"));
    qvil::test::WriteFile(empty, {});
    const QString broken = RootPath(QStringLiteral("broken.pdf"));
    qvil::test::WriteFile(broken, "%PDF-1.4\nthe rest of it is lost\n");
    const QString missingList = RootPath(QStringLiteral("documents.lst"));
    struct Case {
        const char* what;
        QString line;
        QStringList shown;
        QString reason; // a part of the terminal line
    };
    const Case cases[] = {
        { "a document that is not there", u"sendnow;;Bob#;555-0102#;" + missing + u"#",
            { u"The document '"_qs + missing + u"' does not exist."_qs },
            u"The document '"_qs + missing + u"' does not exist."_qs },
        // Refused before the wizard opens.
        { "the wizard with a document that is not there", u"new;;Bob#;555-0102#;" + missing + u"#",
            { u"The document '"_qs + missing + u"' does not exist."_qs },
            u"The document '"_qs + missing + u"' does not exist."_qs },
        { "a document of a type no program prints", u"sendnow;;Bob#;555-0102#;" + odd + u"#",
            { u"No program is set up to print files of the type 'qvx'."_qs },
            u"No program is set up to print files of the type 'qvx'."_qs },
        { "no fax number", u"sendnow;;Bob#;;" + odd + u"#",
            { u"Please enter the fax number of at least one recipient."_qs },
            u"Please enter the fax number"_qs },
        { "a verb the program does not know", u"sendlater;;Bob#;555-0102#;"_qs, {},
            u"no such verb: sendlater"_qs },
        // Refused before anything else, each with its own reason.
        { "a folder as the document", u"sendnow;;Bob#;555-0102#;" + folder + u"#",
            { u"'"_qs + folder + u"' is a folder, not a document."_qs },
            u"'"_qs + folder + u"' is a folder, not a document."_qs },
        { "the wizard with a folder", u"new;;Bob#;555-0102#;" + folder + u"#",
            { u"'"_qs + folder + u"' is a folder, not a document."_qs },
            u"is a folder, not a document."_qs },
        { "an empty document", u"sendnow;;Bob#;555-0102#;" + empty + u"#",
            { u"The document '"_qs + empty + u"' is empty: there is nothing in it to fax."_qs },
            u"is empty"_qs },
        { "a list of documents that is not there",
            u"sendnow;;Bob#;555-0102#;@" + missingList + u"#",
            { u"The list of documents '"_qs + missingList
                + u"' cannot be read: No such file or directory."_qs },
            u"The list of documents '"_qs + missingList
                + u"' cannot be read: No such file or directory."_qs },
        // Named for what it is, not in the toolkit's words.
        { "a folder as the list of documents", u"sendnow;;Bob#;555-0102#;@" + folder + u"#",
            { u"The list of documents '"_qs + folder
                + u"' cannot be read: it is a folder, not a list of documents."_qs },
            u"The list of documents '"_qs + folder
                + u"' cannot be read: it is a folder, not a list of documents."_qs },
        // What the print helper found is the reason the user and the caller are given.
        { "a PDF document that cannot be read", u"sendnow;;Bob#;555-0102#;" + broken + u"#",
            { u"The document '"_qs + broken + u"' could not be printed to the fax printer: "_qs
                + broken + u" is not a readable PDF document. The fax was not made."_qs },
            u"broken.pdf is not a readable PDF document"_qs },
    };
    for (const StandardError standardError : { StandardError::Terminal, StandardError::Pipe }) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(standardError == StandardError::Pipe ? "to a pipe" : "to a terminal");
            const Outcome outcome
                = Run(c.line, QProcessEnvironment::systemEnvironment(), standardError);
            EXPECT_NE(outcome.exitCode, 0);
            EXPECT_EQ(outcome.shown, c.shown) << outcome.shown.join(u'|').toStdString();
            EXPECT_TRUE(outcome.terminal.startsWith(u"QvilWzrd: "_qs))
                << outcome.terminal.toStdString();
            EXPECT_TRUE(outcome.terminal.contains(c.reason)) << outcome.terminal.toStdString();
            EXPECT_EQ(outcome.terminal.count(u'\n'), 1) << outcome.terminal.toStdString();
        }
    }
}

// A document the program may not open is refused with the system's reason, on the roads of
// sending and of the wizard. Permission bits deny nothing to root's overriding powers, so a
// root run goes without them.
TEST_F(RunFailureTest, ADocumentThatCannotBeOpenedIsRefusedWithTheSystemsReason)
{
    if (::geteuid() == 0) {
        if (!QFileInfo(u"/usr/bin/setpriv"_qs).isExecutable())
            GTEST_SKIP() << "root reads every file, and setpriv is not there to run without that";
        m_runAs = QStringList { u"/usr/bin/setpriv"_qs,
            u"--bounding-set=-dac_override,-dac_read_search"_qs, u"--"_qs };
    }
    SetUserValue(kRunFailureProduct, QStringLiteral("frmSendnowFirstTime.Show"),
        platform::ProgramVersionText());
    const QString secret = RootPath(QStringLiteral("secret.txt"));
    qvil::test::WriteFile(secret, "not for everyone");
    ASSERT_TRUE(QFile::setPermissions(secret, QFileDevice::Permissions()));
    const QString text = u"The document '"_qs + secret + u"' cannot be read: Permission denied."_qs;
    for (const char* verb : { "sendnow", "new" }) {
        SCOPED_TRACE(verb);
        const Outcome outcome
            = Run(QString::fromLatin1(verb) + u";;Bob#;555-0102#;" + secret + u"#");
        EXPECT_NE(outcome.exitCode, 0);
        EXPECT_EQ(outcome.shown, QStringList { text }) << outcome.shown.join(u'|').toStdString();
        EXPECT_TRUE(outcome.terminal.contains(text)) << outcome.terminal.toStdString();
    }
}

// A web page that goes on to an address that cannot be loaded is not faxed as the browser's
// error page: the run says why and ends with a failure, for a page asked for by its address and
// for a page file among a fax's documents.
TEST_F(RunFailureTest, AWebPageThatGoesOnToAnAddressThatDoesNotLoadIsRefused)
{
    if (imaging::WebConverter().isEmpty())
        QVIL_SKIP_OR_FAIL("Chromium is not installed");
    const quint16 port = qvil::test::ClosedLoopbackPort();
    ASSERT_NE(port, 0);
    const QString next = QStringLiteral("http://127.0.0.1:%1/next.htm").arg(port);
    qvil::test::LoopbackPageServer server("<html><head><script>location.href = \"" + next.toUtf8()
        + "\";</script></head>"
          "<body>Moving on</body></html>");
    ASSERT_TRUE(server.Listen());
    const QString address = QStringLiteral("http://127.0.0.1:%1/moved.htm").arg(server.Port());
    // The page is for the wizard, which opens only where someone answers it: the test would.
    const Outcome outcome = [&] {
        const qvil::test::DrivingWindows driving;
        return Run(u"new;2;;;"_qs + address + u"#;"_qs);
    }();
    EXPECT_NE(outcome.exitCode, 0);
    const QString reason = address + u" went on to "_qs + next + u", which cannot be loaded"_qs;
    ASSERT_EQ(outcome.shown.size(), 1) << outcome.shown.join(u'|').toStdString();
    EXPECT_TRUE(outcome.shown.first().startsWith(u"The web page could not be faxed: "_qs))
        << outcome.shown.first().toStdString();
    EXPECT_TRUE(outcome.shown.first().contains(reason)) << outcome.shown.first().toStdString();
    EXPECT_TRUE(outcome.terminal.contains(reason)) << outcome.terminal.toStdString();

    // The same page as a document of a fax stops the fax with the same reason.
    SetUserValue(kRunFailureProduct, QStringLiteral("frmSendnowFirstTime.Show"),
        platform::ProgramVersionText());
    const QString page = RootPath(QStringLiteral("moved.htm"));
    qvil::test::WriteFile(page,
        "<html><head><meta http-equiv=\"refresh\" content=\"0; url=" + next.toUtf8()
            + "\"></head><body></body></html>");
    const Outcome sent = Run(u"sendnow;;Bob#;555-0102#;"_qs + page + u"#"_qs);
    EXPECT_NE(sent.exitCode, 0);
    const QString text = u"The document '"_qs + page
        + u"' could not be printed to the fax printer: "_qs + page + u" went on to "_qs + next
        + u", which cannot be loaded"_qs;
    ASSERT_EQ(sent.shown.size(), 1) << sent.shown.join(u'|').toStdString();
    EXPECT_TRUE(sent.shown.first().startsWith(text)) << sent.shown.first().toStdString();
    EXPECT_TRUE(sent.terminal.contains(text)) << sent.terminal.toStdString();
}

// A refused number is named where the user and the caller read it (the message, the terminal,
// "Errors.log" and the program's log) with what makes it wrong visible: a mark that shows
// nothing or turns the line round is written escaped, and a long number is cut around its
// wrong character, not after its first 60.
TEST_F(RunFailureTest, ARefusedNumberShowsWhatIsWrongInItEverywhere)
{
    const QString document = RootPath(QStringLiteral("letter.txt"));
    qvil::test::WriteFile(document, "Dear Bob,\r\nhello.\r\n");
    const QString errorsLog = mLogger::GetLogFolder() + u"/Errors.log"_qs;
    const QString programLog = mLogger::GetLogFolder() + u"/QvilWzrd.log"_qs;
    const struct {
        const char* what;
        QString number;
        QString raw; // what no line may hold
        QString shown; // how every line names the number
    } cases[] = {
        { "a right-to-left mark", u"555\u200f0102"_qs, u"\u200f"_qs, u"555\\u200f0102"_qs },
        { "a zero-width space", u"555\u200b0102"_qs, u"\u200b"_qs, u"555\\u200b0102"_qs },
        { "a byte-order mark", u"\ufeff5550102"_qs, u"\ufeff"_qs, u"\\ufeff5550102"_qs },
        { "a soft hyphen", u"555\u00ad0102"_qs, u"\u00ad"_qs, u"555\\u00ad0102"_qs },
        { "a letter after the sixtieth character", u"555-0102"_qs + QString(60, u'-') + u"x12"_qs,
            u"555-0102"_qs + QString(52, u'-') + u"..."_qs,
            u"..."_qs + QString(57, u'-') + u"x12"_qs },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const qsizetype errorsBefore = qvil::test::ReadFile(errorsLog).size();
        const qsizetype programBefore = qvil::test::ReadFile(programLog).size();
        const Outcome outcome
            = Run(u"sendnow;;Bob#;"_qs + c.number + u"#;"_qs + document + u"#"_qs);
        EXPECT_NE(outcome.exitCode, 0);
        const QString errors = QString::fromUtf8(qvil::test::ReadFile(errorsLog).mid(errorsBefore));
        const QString program
            = QString::fromUtf8(qvil::test::ReadFile(programLog).mid(programBefore));
        ASSERT_EQ(outcome.shown.size(), 1) << outcome.shown.join(u'|').toStdString();
        const struct {
            const char* where;
            QString text;
        } lines[]
            = { { "the message", outcome.shown.first() }, { "the terminal", outcome.terminal },
                  { "Errors.log", errors }, { "QvilWzrd.log", program } };
        for (const auto& line : lines) {
            SCOPED_TRACE(line.where);
            EXPECT_TRUE(line.text.contains(c.shown)) << line.text.toStdString();
            EXPECT_FALSE(line.text.contains(c.raw)) << line.text.toStdString();
        }
    }
}

// A caller that closed its end of the standard error pipe still gets the run's exit code.
TEST_F(RunFailureTest, AClosedStandardErrorKeepsTheExitCode)
{
    int ends[2] = { -1, -1 };
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ::close(ends[0]);
    QProcess wizard;
    const int writeEnd = ends[1];
    wizard.setChildProcessModifier([writeEnd] { ::dup2(writeEnd, STDERR_FILENO); });
    wizard.start(platform::InstallDir() + u"/QvilWzrd", { QStringLiteral("sendlater") });
    ::close(ends[1]);
    ASSERT_TRUE(wizard.waitForFinished(60000));
    EXPECT_EQ(wizard.exitStatus(), QProcess::NormalExit) << "ended by a signal";
    EXPECT_EQ(wizard.exitCode(), 1);
}

// An imaging program that cannot be started (gone from the install folder): the run names that
// program by its path with the system's reason, once, in its one box, and from cron (no one to
// answer a box) in its one line; the log says it, and no send is tried for a fax never made.
TEST_F(RunFailureTest, AnImagingProgramThatCannotStartIsNamedOnceWithTheSystemsReason)
{
    SetUserValue(kRunFailureProduct, QStringLiteral("frmSendnowFirstTime.Show"),
        platform::ProgramVersionText());
    const QString install = RootPath(QStringLiteral("install"));
    ASSERT_TRUE(QDir().mkpath(install));
    const QDir staged(platform::InstallDir());
    for (const QString& name : staged.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        if (name != u"console") {
            ASSERT_TRUE(QFile::link(staged.filePath(name), install + u'/' + name));
        }
    }
    const QString letter = RootPath(QStringLiteral("letter.txt"));
    qvil::test::WriteFile(letter, "Dear Bob,\r\nhello.\r\n");
    const QString command = u"sendnow;;Bob#;5550102#;"_qs + letter + u'#';
    const QString reason = u"the imaging program '"_qs + install
        + u"/console' cannot be started: No such file or directory"_qs;
    const QString told = u"The fax image could not be made: "_qs + reason + u'.';
    const QString errorsLog = mLogger::GetLogFolder() + u"/Errors.log";
    for (const bool fromCron : { false, true }) {
        SCOPED_TRACE(fromCron ? "from cron" : "its box answered by a script");
        const qsizetype logged = qvil::test::ReadFile(errorsLog).size();
        Outcome outcome;
        if (fromCron) {
            QProcessEnvironment env = CronEnvironment();
            env.insert(QStringLiteral("QVIL_INSTALL_DIR"), install);
            QProcess run;
            run.setProcessEnvironment(env);
            run.start(install + u"/QvilWzrd"_qs, { command });
            ASSERT_TRUE(run.waitForFinished(60000));
            outcome.exitCode = run.exitCode();
            outcome.terminal = QString::fromUtf8(run.readAllStandardError());
        } else {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("QVIL_INSTALL_DIR"), install);
            outcome = Run(command, env, StandardError::Pipe);
            EXPECT_EQ(outcome.shown.join(u'|').toStdString(), told.toStdString());
        }
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_EQ(outcome.terminal.count(u'\n'), 1) << outcome.terminal.toStdString();
        EXPECT_EQ(outcome.terminal.count(reason), 1) << outcome.terminal.toStdString();
        EXPECT_FALSE(outcome.terminal.contains(u"details are in the log"_qs))
            << outcome.terminal.toStdString();
        const QString errors = QString::fromUtf8(qvil::test::ReadFile(errorsLog).mid(logged));
        EXPECT_TRUE(errors.contains(reason)) << errors.toStdString();
        EXPECT_FALSE(errors.contains(u"assert57"_qs)) << errors.toStdString();
    }
}

TEST_F(RunFailureTest, WithoutADisplayTheProgramSaysHowToRunIt)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
        env.remove(QString::fromLatin1(name));
    const Outcome outcome = Run(QStringLiteral("about"), env);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_TRUE(outcome.terminal.contains(u"QT_QPA_PLATFORM=offscreen"_qs))
        << outcome.terminal.toStdString();
}

} // namespace
