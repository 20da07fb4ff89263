/*
 * Starts programs, documents and addresses through ShellExecute and ShellExecuteEx, with this test
 * binary itself as the program behind the registered commands. The tests write the registry
 * entries and files they need, and a started copy runs the ShellReport child, which puts the
 * arguments it received into m_report. WaitForReport waits for that process to end and splits the
 * file back into a list, so the tests compare real command lines after all quoting and parsing.
 * What falls to the desktop goes to a function set with SetDesktopOpener, which notes the verb and
 * path and opens nothing.
 */
#include "platform/shell/Shell.h"

#include "platform/core/WinError.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/WorldRootTest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace {

namespace shell = platform::shell;
namespace process = platform::process;
namespace registry = platform::registry;

// The longest wait for a started child to end; a test that passes waits only as long as its child
// runs.
constexpr int kShellTimeoutMs = 20000;

// Writes the arguments it got, one a line.
QVIL_TEST_CHILD(ShellReport)
{
    // The first argument names the report file and is not reported itself. Without one, value(0)
    // gives an empty name, open fails and the child ends with 1.
    QFile report(args.value(0));
    if (!report.open(QIODevice::WriteOnly))
        return 1;
    // No newline follows the last argument, so the split in WaitForReport gives back the same
    // list. An argument that held a newline would come back as two.
    report.write(args.mid(1).join(u'\n').toUtf8());
    return 0;
}

class ShellTest : public qvil::test::WorldRootTest {
protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        // Never let a test hand a file to the real desktop.
        qputenv("QVIL_NO_DESKTOP_OPEN", "1");
        m_report = RootPath(QStringLiteral("report.txt"));
    }
    void TearDown() override
    {
        // The openers set by the tests hold a reference to a list local to the test body, which is
        // gone by now, so none may stay set.
        shell::SetDesktopOpener({});
        qunsetenv("QVIL_NO_DESKTOP_OPEN");
        WorldRootTest::TearDown();
    }

    // Sets the default value of a key under kClassesRoot, which is the one with the empty name.
    // ASSERT_EQ needs a void function and leaves only this one when it fails; the calling test
    // goes on.
    static void SetDefault(const QString& subKey, const QString& text)
    {
        registry::Key key = 0;
        ASSERT_EQ(
            registry::CreateKey(registry::kClassesRoot, subKey, registry::kKeySetValue, &key), 0);
        ASSERT_EQ(
            registry::SetValue(key, QString(), registry::kRegSz, registry::TextData(text)), 0);
        registry::CloseKey(key);
    }

    // Registers this test binary as the handler of a verb for ".tif" files.
    void RegisterTiffVerb(const QString& verb)
    {
        SetDefault(QStringLiteral(".tif"), QStringLiteral("QvilOffice.Tiff"));
        // The file has its quotes in the command, but %2 is bare, so a caller's parameters must
        // bring their own. The closing 100%% must arrive as 100%, which shows that a doubled
        // percent sign becomes one.
        SetDefault(QStringLiteral("QvilOffice.Tiff\\shell\\") + verb + u"\\command",
            process::QuoteArgument(QCoreApplication::applicationFilePath())
                + u" --qvil-child ShellReport " + process::QuoteArgument(m_report)
                + u" \"%1\" %2 100%%");
    }

    // Reads the report only once the child has ended, as before that it may be absent or half
    // written. A wait that runs out is noted as a failure, and the file is read all the same.
    QStringList WaitForReport(platform::ProcessId pid)
    {
        process::ProcessWatch watch(pid);
        EXPECT_EQ(watch.Wait(kShellTimeoutMs), process::kWaitObject0);
        return QString::fromUtf8(qvil::test::ReadFile(m_report)).split(u'\n');
    }

    QString m_report;
};

TEST_F(ShellTest, RegisteredVerbRunsItsCommandWithTheFileAndParameters)
{
    RegisterTiffVerb(QStringLiteral("printto"));
    // Both the folder and the file have a blank in their names, so the path arrives whole only if
    // the quotes around %1 are respected.
    const QString fax = RootPath(QStringLiteral("in box/fax 1.tif"));
    qvil::test::WriteFile(fax, "II*");
    platform::ProcessId pid = 0;
    // Starts at a value that is not the expected one, so the check for 0 proves that the call
    // wrote it.
    std::int32_t error = -1;
    ASSERT_TRUE(shell::ShellExecuteEx(0, QStringLiteral("printto"), fax,
        QStringLiteral("\"QvilOutlook\""), QString(), 0, &pid, &error));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(WaitForReport(pid),
        (QStringList { fax, QStringLiteral("QvilOutlook"), QStringLiteral("100%") }));
}

TEST_F(ShellTest, AFileOrPrinterNameIsAlwaysOneArgument)
{
    // As the set-up registers the print helper: the file and the printer in quotes.
    SetDefault(QStringLiteral(".tif"), QStringLiteral("QvilOffice.Tiff"));
    SetDefault(QStringLiteral("QvilOffice.Tiff\\shell\\printto\\command"),
        process::QuoteArgument(QCoreApplication::applicationFilePath())
            + u" --qvil-child ShellReport " + process::QuoteArgument(m_report)
            + u" \"%1\" \"%2\" %3 100%%");
    struct Case {
        const char* what;
        QString fileName;
        QString printer;
    };
    const Case cases[] = {
        { "plain names", QStringLiteral("fax.tif"), QStringLiteral("QvilOutlook") },
        { "quotes and blanks in the file's name", QStringLiteral("a\" --evil \"b.tif"),
            QStringLiteral("QvilOutlook") },
        { "placeholders in the file's name", QStringLiteral("rates %2 100%% %*.tif"),
            QStringLiteral("QvilOutlook") },
        { "a printer name with blanks and quotes", QStringLiteral("fax.tif"),
            QStringLiteral("Fax \"front\" desk") },
        { "a printer name that closes its quotes", QStringLiteral("fax.tif"),
            QStringLiteral("x\" --evil \"y") },
        { "a printer name ending in a backslash", QStringLiteral("fax.tif"),
            QStringLiteral("Office\\") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString fax = RootPath(u"in box/"_qs + c.fileName);
        qvil::test::WriteFile(fax, "II*");
        // Without this, a child that wrote nothing would be judged by the report of the case
        // before.
        QFile::remove(m_report);
        platform::ProcessId pid = 0;
        std::int32_t error = -1;
        ASSERT_TRUE(shell::ShellExecuteEx(0, QStringLiteral("printto"), fax,
            process::QuoteArgument(c.printer), QString(), 0, &pid, &error));
        // "%3" stands alone, unquoted, and has no value: it gives no argument.
        EXPECT_EQ(WaitForReport(pid), (QStringList { fax, c.printer, QStringLiteral("100%") }));
    }
}

TEST_F(ShellTest, AnAddressRunsTheCommandOfItsScheme)
{
    // A scheme holds its command directly under its own name, with no step from an extension to a
    // class as for ".tif". The address spells it HTTP, so the lookup must ignore case while the
    // child still gets the address as written.
    SetDefault(QStringLiteral("http\\shell\\printto\\command"),
        process::QuoteArgument(QCoreApplication::applicationFilePath())
            + u" --qvil-child ShellReport " + process::QuoteArgument(m_report) + u" \"%1\" %2");
    // "%2" inside the address is part of it, not the printer.
    const QString address = QStringLiteral("HTTP://example.invalid/rates%2520now.htm");
    platform::ProcessId pid = 0;
    std::int32_t error = -1;
    ASSERT_TRUE(shell::ShellExecuteEx(0, QStringLiteral("printto"), address,
        QStringLiteral("\"QvilOutlook\""), QString(), 0, &pid, &error));
    EXPECT_EQ(WaitForReport(pid), (QStringList { address, QStringLiteral("QvilOutlook") }));

    // Another scheme has no command; "open" of it goes to the desktop.
    const QString secure = QStringLiteral("https://example.invalid/");
    EXPECT_FALSE(
        shell::ShellExecuteEx(0, QStringLiteral("printto"), secure, {}, {}, 0, nullptr, &error));
    EXPECT_EQ(error, shell::kErrorNoAssociation);
    QStringList seen;
    shell::SetDesktopOpener([&](const QString& verb, const QString& path) {
        seen << verb + u' ' + path;
        return true;
    });
    // ShellExecute reports success as a value above 32; its error codes lie at or below that.
    EXPECT_GT(shell::ShellExecute(0, QStringLiteral("open"), secure, {}, {}, 1), 32);
    EXPECT_EQ(seen, QStringList { u"open " + secure });
}

TEST_F(ShellTest, FailuresGiveTheWindowsCodes)
{
    // Only "open" is registered, so "printto" of fax.tif fails for want of the verb, while
    // note.txt has no registered class at all.
    RegisterTiffVerb(QStringLiteral("open"));
    const QString text = RootPath(QStringLiteral("note.txt"));
    qvil::test::WriteFile(text, "x");
    const QString fax = RootPath(QStringLiteral("fax.tif"));
    qvil::test::WriteFile(fax, "II*");
    struct Case {
        const char* verb;
        QString file;
        std::int32_t code;
        std::int32_t lastError;
    };
    // Each case has two results: what ShellExecute returns and the error ShellExecuteEx gives,
    // which differ for an empty file name and a missing association. The file is checked before
    // its command: missing.tif gives file-not-found although ".tif" has an "open" command, and a
    // missing folder gives path-not-found instead.
    const Case cases[] = {
        { "open", QString(), 0, platform::kErrorFileNotFound },
        { "open", RootPath(QStringLiteral("missing.tif")), platform::kErrorFileNotFound,
            platform::kErrorFileNotFound },
        { "open", RootPath(QStringLiteral("no/such/folder/x.tif")), platform::kErrorPathNotFound,
            platform::kErrorPathNotFound },
        { "printto", text, shell::kSeErrNoAssoc, shell::kErrorNoAssociation },
        { "printto", fax, shell::kSeErrNoAssoc, shell::kErrorNoAssociation },
        { "open", text, shell::kSeErrNoAssoc,
            shell::kErrorNoAssociation }, // no desktop opener here
        { "open", RootPath(QStringLiteral("Missing.exe")), platform::kErrorFileNotFound,
            platform::kErrorFileNotFound },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.verb) + " " + c.file.toStdString());
        EXPECT_EQ(shell::ShellExecute(0, QLatin1StringView(c.verb), c.file, {}, {}, 1), c.code);
        std::int32_t error = -1;
        EXPECT_FALSE(shell::ShellExecuteEx(
            0, QLatin1StringView(c.verb), c.file, {}, {}, 1, nullptr, &error));
        EXPECT_EQ(error, c.lastError);
    }
}

TEST_F(ShellTest, OpenAndExploreFallBackToTheDesktop)
{
    QStringList seen;
    shell::SetDesktopOpener([&](const QString& verb, const QString& path) {
        seen << verb + u' ' + path;
        return true;
    });
    const QString text = RootPath(QStringLiteral("note.txt"));
    qvil::test::WriteFile(text, "x");
    EXPECT_GT(shell::ShellExecute(0, QStringLiteral("open"), text, {}, {}, 1), 32);
    EXPECT_GT(shell::ShellExecute(0, QStringLiteral("explore"), Root(), {}, {}, 1), 32);
    EXPECT_EQ(
        shell::ShellExecute(0, QStringLiteral("printto"), text, {}, {}, 0), shell::kSeErrNoAssoc);
    // The failed "printto" leaves no entry here: a verb without a command is not handed to the
    // opener as "open" and "explore" are.
    EXPECT_EQ(seen, (QStringList { u"open " + text, u"explore " + Root() }));
}

TEST_F(ShellTest, OpenOfAProgramStartsOurProgramOfThatName)
{
    const QString install = RootPath(QStringLiteral("install"));
    ASSERT_TRUE(QDir().mkpath(install));
    // The link is called Watchpost while the call asks for watchpost.exe, so the program must be
    // found despite the other case and the extension. As it leads to this binary, it can run
    // ShellReport.
    ASSERT_TRUE(QFile::link(QCoreApplication::applicationFilePath(), install + u"/Watchpost"));
    const QByteArray previous = qgetenv("QVIL_INSTALL_DIR");
    qputenv("QVIL_INSTALL_DIR", QFile::encodeName(install));
    platform::ProcessId pid = 0;
    std::int32_t error = -1;
    // The result is kept and checked only after the variable has been written back, since a
    // failing ASSERT_TRUE leaves the test at once.
    const bool ok
        = shell::ShellExecuteEx(0, QStringLiteral("open"), QStringLiteral("watchpost.exe"),
            u"--qvil-child ShellReport " + process::QuoteArgument(m_report) + u" -startup", install,
            1, &pid, &error);
    qputenv("QVIL_INSTALL_DIR", previous);
    ASSERT_TRUE(ok);
    EXPECT_EQ(WaitForReport(pid), QStringList { QStringLiteral("-startup") });
}

} // namespace
