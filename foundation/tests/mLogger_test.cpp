/*
 * Drives the logger through real files below a throwaway root and compares them byte for byte. A
 * test logs through mLogger's static calls, then reads back Errors.log and the program's own log.
 * The logger keeps its state per process, such as the tag, the log level, the last error and
 * whether the first line is written, so the fixture fixes the clock and clears the record, and
 * table rows that need a clean start switch to a new root. Behaviour that needs another process,
 * such as two writers at once or a full disk, runs in child processes that are started again with
 * a named entry point.
 */
#include "foundation/mLogger.h"

#include "foundation/CWinReg.h"
#include "platform/core/WorldRoot.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FullFileSystem.h"
#include "tests/support/WorldRootTest.h"

#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <functional>

namespace {

using qvil::test::ReadFile;
using qvil::test::WriteFile;

// SetLogLevel writes below this key under both the user's and the machine's root.
const QString kLoggerKey = QStringLiteral("Software\\Korvane\\QvilOffice");

// The log paths are worked out again on each call, because UseRoot can change the root in the
// middle of a test.
class mLoggerTest : public qvil::test::WorldRootTest {
protected:
    // The base class comes first because it sets up the root. The error record belongs to the
    // process and not to the test, so what an earlier test left there would otherwise show up in
    // this test's lines.
    void SetUp() override
    {
        WorldRootTest::SetUp();
        mLogger::SetTimeForTests(QDateTime(QDate(2024, 3, 7), QTime(9, 5, 2, 789)));
        mLogger::ClearLastError();
    }
    // The null time takes the place of the fixed one, so that 2024 does not reach tests of other
    // fixtures in this process.
    void TearDown() override
    {
        mLogger::SetTimeForTests(QDateTime());
        WorldRootTest::TearDown();
    }

    // Switches to a fresh root below the test's own, as a new installation would be.
    void UseRoot(const QString& name)
    {
        // Changing the variable is enough, since the path helpers ask for the root on each call.
        // The logger starts over as well: the tests below rely on it checking the file size and
        // reading the level again after a switch.
        const QString root = RootPath(name);
        QDir().mkpath(root);
        qputenv("QVIL_ROOT", QFile::encodeName(root));
    }

    static QString LogFolder()
    {
        return platform::WorldRoot() + QStringLiteral("/appdata/Korvane/QvilOffice/Logs");
    }
    static QString ErrorsLog() { return LogFolder() + QStringLiteral("/Errors.log"); }
    static QString ProgramLog()
    {
        return LogFolder() + u'/' + platform::ProgramName() + QStringLiteral(".log");
    }
    static QString AsideLog()
    {
        return LogFolder() + u'/' + platform::ProgramName() + QStringLiteral(".old.log");
    }

    // An ASSERT in here leaves only this helper. The test goes on after a failed write, but is
    // still marked as failed.
    static void SetLogLevel(CWinReg::Handle root, std::int32_t level)
    {
        CWinReg reg;
        ASSERT_TRUE(reg.InitForWrite(root, kLoggerKey, true));
        ASSERT_TRUE(reg.SetLong(QStringLiteral("LogLevel"), level));
    }

    // The tag of the first line of a program log that starts with its empty line.
    static QByteArray TagOf(const QByteArray& programLog) { return programLog.mid(2, 4); }
};

// The time set in SetUp as month/day/year. Its 789 milliseconds are cut off, not rounded up to
// second 03.
const QByteArray kStamp = "03/07/24 09:05:02";

// Gives the program name, the version and the closing bracket, as in "name_1.2.3)". The caller
// puts the opening bracket in front.
QByteArray ErrorsPrefix()
{
    return (platform::ProgramName()
        + QStringLiteral("_%1.%2.%3)")
              .arg(QVIL_VERSION_MAJOR)
              .arg(QVIL_VERSION_MINOR)
              .arg(QVIL_VERSION_TWEAK))
        .toUtf8();
}

TEST_F(mLoggerTest, WritesBothLayoutsByteExact)
{
    // Each row logs one thing and names the bytes it adds to each file. The stamp and the tag are
    // left out because the loop adds them.
    struct Row {
        const char* what;
        std::function<void()> log;
        QByteArray errorsLine; // after "<stamp> "; empty when nothing goes to Errors.log
        QByteArray programLine; // after "<tag> <stamp> "; empty when nothing is written
    };
    const QByteArray program = "(" + ErrorsPrefix();
    const Row rows[] = {
        { "error with text",
            [] { mLogger::LogError(5, QStringLiteral("Disk full"), QStringLiteral("CLang.Init")); },
            "Err[5] in " + program + "CLang.Init: Disk full\r\n",
            "Err[5] in CLang.Init: Disk full\r\n" },
        { "error with extra text and a source line",
            [] {
                // Only the line number 12 of this record reaches the log, as "(12)". The number
                // and the text come from the LogError call, so 3 and "x" must not appear.
                mLogger::SetLastError(3, QStringLiteral("x"), 12);
                mLogger::LogError(-2147024894, QStringLiteral("Not found"),
                    QStringLiteral("CLang.Init"), QStringLiteral("File=a.lng"));
            },
            // One entry is one line: the line end between the two texts is shown escaped.
            "Err[-2147024894] in " + program + "CLang.Init(12): Not found\\r\\nFile=a.lng\r\n",
            "Err[-2147024894] in CLang.Init(12): Not found\\r\\nFile=a.lng\r\n" },
        { "a number, a name and a file name that would start lines of their own",
            [] {
                mLogger::LogError(0,
                    QStringLiteral("cannot dial 555\n03/07/24 09:05:02 Err[0] in FAKE-1\x1b[2J "
                                   "for Bob\rFAKE-2\u2028FAKE-3\x85"),
                    QStringLiteral("Send\tNow\x7f"));
            },
            "Err[0] in " + program
                + "Send\\tNow\\x7F: cannot dial 555\\n03/07/24 09:05:02 Err[0] in "
                  "FAKE-1\\x1B[2J for Bob\\rFAKE-2\\u2028FAKE-3\\x85\r\n",
            "Err[0] in Send\\tNow\\x7F: cannot dial 555\\n03/07/24 09:05:02 Err[0] in "
            "FAKE-1\\x1B[2J for Bob\\rFAKE-2\\u2028FAKE-3\\x85\r\n" },
        { "marks that show nothing or turn the line round",
            [] {
                mLogger::LogError(0,
                    u"not a fax number: 555\u200f0102 \u200b5\ufeff5\u00ad5"_qs
                        + QString::fromUcs4(U"\U000E0001"),
                    QStringLiteral("Send\u202eNow"));
            },
            "Err[0] in " + program
                + "Send\\u202eNow: not a fax number: 555\\u200f0102 "
                  "\\u200b5\\ufeff5\\u00ad5\\U000e0001\r\n",
            "Err[0] in Send\\u202eNow: not a fax number: 555\\u200f0102 "
            "\\u200b5\\ufeff5\\u00ad5\\U000e0001\r\n" },
        { "warning with empty text ends with the source",
            [] { mLogger::LogWarning(QStringLiteral("mMisc::Main"), QString(), 7); },
            "War[7] in " + program + "mMisc::Main\r\n", "War[7] in mMisc::Main\r\n" },
        { "information only in the program log",
            [] { mLogger::LogInfo(QStringLiteral("Init.Run"), QStringLiteral("verb=send")); }, "",
            "Inf[0] in Init.Run: verb=send\r\n" },
        { "failed assertion",
            [] { mLogger::LogAssert(false, QStringLiteral("mA.B"), QStringLiteral("x > 0")); },
            "Err[0] in " + program + "mA.B: Assert failed: x > 0\r\n",
            "Err[0] in mA.B: Assert failed: x > 0\r\n" },
        { "true assertion writes nothing",
            [] { mLogger::LogAssert(true, QStringLiteral("mA.B"), QStringLiteral("x > 0")); }, "",
            "" },
        { "text in UTF-8",
            [] { mLogger::LogWarning(QStringLiteral("s"), QStringLiteral("Zürich"), -1); },
            "War[-1] in " + program + "s: Z\xC3\xBCrich\r\n", "War[-1] in s: Z\xC3\xBCrich\r\n" },
    };

    // Both files grow over the rows, so these collect the whole expected content. Comparing all of
    // it also shows that a later line leaves the earlier ones alone.
    QByteArray errors;
    QByteArray programLog;
    QByteArray tag;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.log();
        EXPECT_EQ(mLogger::LastError().line, 0);
        if (!row.errorsLine.isEmpty())
            errors += kStamp + ' ' + row.errorsLine;
        EXPECT_EQ(ReadFile(ErrorsLog()), errors);
        const QByteArray written = ReadFile(ProgramLog());
        // The tag is not known beforehand, so it is taken from the first line written, and the
        // rows after that must repeat it.
        if (tag.isEmpty() && !written.isEmpty()) {
            tag = TagOf(written);
            ASSERT_TRUE(QRegularExpression(QStringLiteral("^[A-Y]{4}$"))
                            .match(QString::fromLatin1(tag))
                            .hasMatch())
                << tag.constData();
            programLog = "\r\n"; // every run starts after an empty line
        }
        if (!row.programLine.isEmpty())
            programLog += tag + ' ' + kStamp + ' ' + row.programLine;
        EXPECT_EQ(written, programLog);
    }
}

TEST_F(mLoggerTest, ErrorsAndWarningsClearTheErrorRecord)
{
    // The information line has to come before the warning, because the warning clears the record
    // that the first check needs.
    mLogger::SetLastError(91, QStringLiteral("Object missing"), 4);
    mLogger::LogInfo(QStringLiteral("s"), QStringLiteral("t"));
    EXPECT_EQ(mLogger::LastError().number, 91) << "an information line keeps the record";
    mLogger::LogWarning(QStringLiteral("s"), QStringLiteral("t"));
    EXPECT_EQ(mLogger::LastError().number, 0);
    EXPECT_TRUE(mLogger::LastError().description.isEmpty());
}

// The lines of the run before are kept aside, not thrown away: they may be the only record of
// what went wrong before the program was started again.
TEST_F(mLoggerTest, RenewsAnOverLargeProgramLogAtTheFirstLineOnlyAndKeepsItAside)
{
    // The limit is 100 * 1024 = 102400 bytes. A file of just that size is still appended to, and
    // one byte more renews it.
    struct Row {
        int size;
        bool renewed;
    };
    for (const Row row : { Row { 102400, false }, Row { 102401, true } }) {
        SCOPED_TRACE(row.size);
        UseRoot(QString::number(row.size));
        // An aside file from an even earlier run shows both outcomes: a renewal replaces it, and
        // without a renewal it stays as it was.
        const QByteArray older("the run before the last one\r\n");
        WriteFile(AsideLog(), older);
        const QByteArray old(row.size, 'o');
        WriteFile(ProgramLog(), old);
        mLogger::LogWarning(QStringLiteral("s"), QStringLiteral("first"));
        const QByteArray after = ReadFile(ProgramLog());
        // Without a renewal the new output starts behind the old bytes, so the tag is looked for
        // from offset row.size. The empty line comes first in both cases.
        const QByteArray line = "\r\n" + TagOf(after.mid(row.renewed ? 0 : row.size)) + ' ' + kStamp
            + " War[0] in s: first\r\n";
        EXPECT_EQ(after, (row.renewed ? QByteArray() : old) + line);
        EXPECT_EQ(ReadFile(AsideLog()), row.renewed ? old : older);

        // Later lines of the same process never renew, however large the file has grown.
        WriteFile(ProgramLog(), QByteArray(200000, 'x'));
        mLogger::LogWarning(QStringLiteral("s"), QStringLiteral("second"));
        // A renewal would have left one short line here, far below 200000 bytes.
        EXPECT_GT(ReadFile(ProgramLog()).size(), 200000);
        // Errors.log is never renewed.
        EXPECT_EQ(ReadFile(ErrorsLog()).count('\n'), 2);
    }
}

TEST_F(mLoggerTest, LogLevelDecidesInformationLinesUserFirst)
{
    // An empty optional means that the value is not written to the registry at all, which is a
    // different case from a stored -1.
    struct Row {
        const char* what;
        std::optional<std::int32_t> user;
        std::optional<std::int32_t> machine;
        bool written;
    };
    // The user's value counts unless it is absent or -1, then the machine's under the same rule,
    // then 1. Lines are written from level 1 up. So user -1 with machine 0 gives 0 and no line,
    // while user -3 is a real value below 1 and does not fall through.
    const Row rows[] = {
        { "no value anywhere", {}, {}, true },
        { "user 0 wins over machine 5", 0, 5, false },
        { "user 2 wins over machine 0", 2, 0, true },
        { "machine 0 when user has none", {}, 0, false },
        { "user -1 counts as missing", -1, 0, false },
        { "user -3 is below 1", -3, {}, false },
        { "both -1 means level 1", -1, -1, true },
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The level is kept once it is read, so without a new root each row would see the first
        // row's level.
        UseRoot(QStringLiteral("level%1").arg(++n));
        if (row.user)
            SetLogLevel(CWinReg::HKEY_CURRENT_USER, *row.user);
        if (row.machine)
            SetLogLevel(CWinReg::HKEY_LOCAL_MACHINE, *row.machine);
        mLogger::LogInfo(QStringLiteral("s"), QStringLiteral("info"));
        EXPECT_EQ(ReadFile(ProgramLog()).contains("Inf[0] in s: info"), row.written);
        // The level is read once: a later change is not seen by this process.
        SetLogLevel(CWinReg::HKEY_CURRENT_USER, row.written ? 0 : 1);
        // The value just stored is the opposite of the level in force, so reading it again would
        // turn the result round in every row.
        mLogger::LogInfo(QStringLiteral("s"), QStringLiteral("again"));
        EXPECT_EQ(ReadFile(ProgramLog()).contains("again"), row.written);
    }
}

TEST_F(mLoggerTest, ExtLoggerEnclosesTheRun)
{
    {
        // The constructor writes the line with "{" and the destructor the one with "}". The inner
        // block ends the object's life before the log is read.
        const CExtLogger run(QStringLiteral("/send \"a b.pdf\""));
        mLogger::LogInfo(QStringLiteral("mid"), QString());
    }
    const QByteArray log = ReadFile(ProgramLog());
    const QByteArray tag = TagOf(log);
    const QByteArray version = QStringLiteral("%1.%2.%3")
                                   .arg(QVIL_VERSION_MAJOR)
                                   .arg(QVIL_VERSION_MINOR)
                                   .arg(QVIL_VERSION_TWEAK)
                                   .toLatin1();
    // The three lines share one tag and one leading empty line. "mid" has no text, so no colon
    // follows it.
    EXPECT_EQ(log,
        "\r\n" + tag + ' ' + kStamp + " Inf[0] in QvilWzrd.exe: { Version=" + version
            + ", CommandLine=/send \"a b.pdf\"\r\n" + tag + ' ' + kStamp + " Inf[0] in mid\r\n"
            + tag + ' ' + kStamp + " Inf[0] in QvilWzrd.exe: }\r\n");
    EXPECT_FALSE(QFile::exists(ErrorsLog()));
}

TEST_F(mLoggerTest, AFileThatCannotBeWrittenCostsOnlyItsOwnLine)
{
    // The spoil step puts something in the way of a path before the first line is logged under
    // that root.
    struct Row {
        const char* what;
        std::function<void()> spoil;
        bool errorsWritten;
        bool programWritten;
    };
    const Row rows[] = {
        { "Errors.log is a folder", [] { QDir().mkpath(ErrorsLog()); }, false, true },
        { "program log is a folder", [] { QDir().mkpath(ProgramLog()); }, true, false },
        { "log folder cannot be made",
            [] { WriteFile(platform::WorldRoot() + QStringLiteral("/appdata/Korvane"), "file"); },
            false, false },
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        UseRoot(QStringLiteral("spoilt%1").arg(++n));
        // The last row puts a file where the folder Korvane belongs, and that file needs its
        // parent folder.
        QDir().mkpath(platform::WorldRoot() + QStringLiteral("/appdata"));
        row.spoil();
        // Sets a record so that the check after the calls shows it is cleared even when no file
        // could be written.
        mLogger::SetLastError(5, QStringLiteral("Access denied"));
        EXPECT_NO_THROW(mLogger::LogError(5, QStringLiteral("d"), QStringLiteral("s")));
        EXPECT_NO_THROW(mLogger::LogWarning(QStringLiteral("s"), QStringLiteral("w")));
        EXPECT_NO_THROW(mLogger::LogInfo(QStringLiteral("s"), QStringLiteral("i")));
        EXPECT_EQ(mLogger::LastError().number, 0);
        // The bracket after "in" occurs only in the layout of Errors.log, which gets the error and
        // the warning. The program log gets the information line as well, hence 2 and 3.
        EXPECT_EQ(ReadFile(ErrorsLog()).count("] in ("), row.errorsWritten ? 2 : 0);
        EXPECT_EQ(ReadFile(ProgramLog()).count("] in s:"), row.programWritten ? 3 : 0);
    }
}

// Runs in a process of its own, whose exit code 0 tells the parent that logging came back
// normally.
QVIL_TEST_CHILD(LogOneError)
{
    mLogger::LogError(5, QStringLiteral("the printer is gone"), QStringLiteral("s"));
    mLogger::LogInfo(QStringLiteral("s"), QStringLiteral("only for the program log"));
    return 0;
}

// An error "Errors.log" cannot take is not lost without a word: it reaches standard error with
// the system's reason, where a real full disk or a read-only folder keeps it from the log.
TEST_F(mLoggerTest, AnErrorTheLogCannotTakeGoesToStandardErrorWithTheReason)
{
    if (const QString why = qvil::test::FullFileSystemUnavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const QString folder = LogFolder();
    QDir().mkpath(folder);
    // The place function wraps the child's command so that it runs with the log folder on a full
    // or a read-only file system.
    struct Row {
        const char* what;
        QStringList (*place)(const QString&, const QStringList&);
        const char* reason;
    };
    const Row rows[] = {
        { "a full disk", qvil::test::OnAFullFileSystem, "No space left on device" },
        { "a read-only folder", qvil::test::OnAReadOnlyFolder, "Read-only file system" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        QProcess child;
        const QStringList command
            = row.place(folder, qvil::test::ChildCommand(QStringLiteral("LogOneError")));
        child.start(command.first(), command.mid(1));
        ASSERT_TRUE(child.waitForFinished(60000));
        // The text after << is read only when the check fails. Otherwise it would drain standard
        // error and leave nothing for the next step.
        ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
        const QByteArray said = child.readAllStandardError();
        EXPECT_TRUE(
            said.contains(QByteArray("log: " + folder.toUtf8() + "/Errors.log cannot be written ("
                + row.reason + "): Err[5] in s: the printer is gone\n")))
            << said.toStdString();
        // The information line meets the same unwritable folder, but only the error is worth a
        // message on standard error.
        EXPECT_FALSE(said.contains("only for the program log")) << said.toStdString();
    }
}

// The 100 letters at the end make a torn or mixed line show up, since the parent's patterns ask
// for exactly that many.
QVIL_TEST_CHILD(LogLines)
{
    const int count = args.value(0).toInt();
    for (int i = 0; i < count; ++i)
        mLogger::LogWarning(
            QStringLiteral("child"), QStringLiteral("line %1 ").arg(i) + QString(100, u'x'));
    return 0;
}

TEST_F(mLoggerTest, ProcessesAppendWholeLinesWithTheirOwnTags)
{
    constexpr int kLines = 300;
    QProcess first;
    QProcess second;
    // Both processes are started before either is waited for, so that their writes can overlap.
    for (QProcess* process : { &first, &second }) {
        QStringList command
            = qvil::test::ChildCommand(QStringLiteral("LogLines"), { QString::number(kLines) });
        // start takes its list by const reference, so it sees the list without the program name
        // whichever argument is evaluated first.
        process->start(command.takeFirst(), command);
    }
    for (QProcess* process : { &first, &second }) {
        ASSERT_TRUE(process->waitForFinished(60000));
        ASSERT_EQ(process->exitCode(), 0);
    }

    // The fixed time holds only in the test's own process, so the children's stamps are matched by
    // their shape.
    const QRegularExpression errorsLine(
        QStringLiteral("^\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d War\\[0\\] in \\(.+\\)child: "
                       "line \\d+ x{100}$"));
    const QList<QByteArray> errors = ReadFile(ErrorsLog()).split('\n');
    // Each line ends with a line feed, so the split leaves one empty piece at the end: 2 * 300 + 1
    // = 601.
    ASSERT_EQ(errors.size(), 2 * kLines + 1);
    for (const QByteArray& line : errors.first(2 * kLines)) {
        ASSERT_TRUE(line.endsWith('\r'));
        ASSERT_TRUE(errorsLine.match(QString::fromUtf8(line.chopped(1))).hasMatch())
            << line.constData();
    }

    const QRegularExpression programLine(
        QStringLiteral("^([A-Y]{4}) \\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d War\\[0\\] in child: "
                       "line \\d+ x{100}$"));
    QMap<QString, int> perTag;
    int emptyLines = 0;
    const QList<QByteArray> lines = ReadFile(ProgramLog()).split('\n');
    for (const QByteArray& line : lines.first(lines.size() - 1)) {
        ASSERT_TRUE(line.endsWith('\r'));
        // An empty line "\r\n" is just "\r" after the split. Each process writes one before its
        // first entry, which makes two.
        if (line == "\r") {
            ++emptyLines;
            continue;
        }
        const QRegularExpressionMatch match = programLine.match(QString::fromUtf8(line.chopped(1)));
        ASSERT_TRUE(match.hasMatch()) << line.constData();
        ++perTag[match.captured(1)];
    }
    EXPECT_EQ(emptyLines, 2);
    ASSERT_EQ(perTag.size(), 2) << "each process draws its own tag";
    // With 300 lines under each tag, no line was lost and none carries the other process's tag.
    for (const int count : perTag)
        EXPECT_EQ(count, kLines);
}

} // namespace
