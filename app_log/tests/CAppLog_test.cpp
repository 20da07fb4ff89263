/*
 * Runs the logger against real files and registry values under the test's root and compares what
 * ends up on disk. The tests cover the exact form of entries in both logs, the escaping of control
 * characters, the choice of level from the two registry roots, and the trimming of a large log.
 * Most go through Init, so the expected paths are built here the same way as in the logger; the
 * trimming test calls TrimFile directly.
 */
#include "app_log/CAppLog.h"

#include "foundation/CWinReg.h"
#include "platform/core/FileVersion.h"
#include "platform/core/SpecialFolders.h"
#include "tests/support/WorldRootTest.h"

#include <QRegularExpression>

namespace {

using CAppLogTest = qvil::test::WorldRootTest;

// Must follow the folder Init chooses, or the tests would read files that were never written.
QString Logs(bool perUser)
{
    return platform::SpecialFolderPath(
               perUser ? platform::SpecialFolder::AppData : platform::SpecialFolder::CommonAppData)
        + u"/Korvane/QvilOffice/Logs"_qs;
}

// A failed assertion here leaves only this helper; the calling test runs on and is still reported
// as failed.
void SetLevel(CWinReg::Handle root, std::int32_t level)
{
    CWinReg key;
    ASSERT_TRUE(key.InitForWrite(root, u"Software\\Korvane\\QvilOffice"_qs, true));
    ASSERT_TRUE(key.SetLong(u"LogLevel"_qs, level));
}

TEST_F(CAppLogTest, LinesOfBothLogs)
{
    CAppLog log;
    // With no LogLevel stored the level is 2, so the level 1 entry below is kept and the level 3
    // entry is not.
    log.Init(u"Jobmirror"_qs, false);
    log.Error(u"GetQvilSpoolDir"_qs, u"no QvilSpool directory"_qs);
    log.Log(1, u"Work"_qs, QString());
    log.Log(3, u"Detail"_qs, u"not written at level 2"_qs);

    const QString program
        = QString::fromUtf8(qvil::test::ReadFile(Logs(false) + u"/Jobmirror.log"_qs));
    const QString errors = QString::fromUtf8(qvil::test::ReadFile(Logs(false) + u"/Errors.log"_qs));
    // The time differs on each run, so only its shape is matched.
    const QString stamp = u"\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d"_qs;
    // The suite's one version text, as every other program's log names it.
    const QString version = QRegularExpression::escape(platform::ProgramVersionText());
    // The pattern is anchored at both ends, so an extra entry, such as the level 3 one, would make
    // it fail. The leading CR LF is the empty line Open writes, and the last entry shows that an
    // empty message still leaves the colon and space.
    EXPECT_TRUE(
        QRegularExpression(u"^\\r\\n"_qs + stamp + u" Inf in InitLog: Version = "_qs + version
            + u"\\r\\n"_qs + stamp + u" Err in GetQvilSpoolDir: no QvilSpool directory\\r\\n"_qs
            + stamp + u" Inf in Work: \\r\\n$"_qs)
            .match(program)
            .hasMatch())
        << program.toStdString();
    // Errors.log gets no empty line and no start entry, so the single error is its whole content.
    EXPECT_TRUE(QRegularExpression(u"^"_qs + stamp + u" Err in \\(app_log_tests_"_qs + version
        + u"\\)GetQvilSpoolDir: no QvilSpool directory\\r\\n$"_qs)
                    .match(errors)
                    .hasMatch())
        << errors.toStdString();
}

// A name or a path that holds a line end or an escape sequence stays inside its entry.
TEST_F(CAppLogTest, AnEntryIsOneLineWhateverItHolds)
{
    CAppLog log;
    log.Init(u"QvilDesktop"_qs, true);
    // The message holds a line end followed by text shaped like a real entry, plus escape and bell
    // characters; the location holds a bare line feed.
    log.Error(
        u"Skin\nFAKE-1"_qs, u"no file C:/a\r\n01/01/24 00:00:00 Err in FAKE-2\x1b]0;x\x07"_qs);
    const QByteArray program = qvil::test::ReadFile(Logs(true) + u"/QvilDesktop.log"_qs);
    const QByteArray errors = qvil::test::ReadFile(Logs(true) + u"/Errors.log"_qs);
    for (const QByteArray& text : { program, errors }) {
        // Trimming removes the empty first line and the final line end, so the last element is the
        // entry under test.
        const QList<QByteArray> lines = text.trimmed().split('\n');
        ASSERT_FALSE(lines.isEmpty());
        // Control characters must come out as visible text, for example a line feed as a backslash
        // and n. Comparing only the end of the line leaves out the time stamp.
        EXPECT_TRUE(lines.last().endsWith(
            "Skin\\nFAKE-1: no file C:/a\\r\\n01/01/24 00:00:00 Err in FAKE-2\\x1B]0;x\\x07"))
            << text.toStdString();
        for (const QByteArray& line : lines)
            EXPECT_FALSE(line.startsWith("01/01/24") || line.startsWith("FAKE"))
                << text.toStdString();
    }
}

TEST_F(CAppLogTest, LogLevels)
{
    struct Case {
        const char* name;
        // The marker is -2 because -1 is itself a value under test.
        std::int32_t machine; // -2: not set
        std::int32_t user; // -2: not set
        bool perUser;
        int expected;
    };
    const Case cases[] = {
        { "missing", -2, -2, false, 2 },
        { "zero", 0, -2, false, 0 },
        { "three", 3, -2, false, 3 },
        { "seven", 7, -2, false, 2 },
        { "negative", -1, -2, false, 2 },
        { "per machine ignores the user's", 1, 3, false, 1 },
        { "per user prefers the user's", 1, 3, true, 3 },
        { "per user falls back to the machine's", 0, -2, true, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CWinReg machine;
        CWinReg user;
        machine.InitForWrite(
            CWinReg::HKEY_LOCAL_MACHINE, u"Software\\Korvane\\QvilOffice"_qs, true);
        user.InitForWrite(CWinReg::HKEY_CURRENT_USER, u"Software\\Korvane\\QvilOffice"_qs, true);
        // Registry values outlive each pass of the loop, so both are removed first; otherwise "per
        // user falls back" would still find the 3 stored by the case before it.
        machine.DeleteValue(u"LogLevel"_qs);
        user.DeleteValue(u"LogLevel"_qs);
        if (c.machine != -2)
            SetLevel(CWinReg::HKEY_LOCAL_MACHINE, c.machine);
        if (c.user != -2)
            SetLevel(CWinReg::HKEY_CURRENT_USER, c.user);
        CAppLog log;
        log.Init(u"Level"_qs, c.perUser);
        EXPECT_EQ(log.LogLevel(), c.expected);
    }

    // At level 0 not even the start entry is written, but errors are.
    SetLevel(CWinReg::HKEY_LOCAL_MACHINE, 0);
    // The start entry has level 1, which is above 0 and so dropped, while Error does not look at
    // the level.
    CAppLog quiet;
    quiet.Init(u"Quiet"_qs, false);
    quiet.Error(u"Here"_qs, u"bad"_qs);
    const QByteArray text = qvil::test::ReadFile(Logs(false) + u"/Quiet.log"_qs);
    EXPECT_FALSE(text.contains("InitLog"));
    EXPECT_TRUE(text.contains("Err in Here: bad"));
    // The loop above also wrote start entries at levels 1 to 3 with the same Errors.log in use, so
    // this shows that none of them reached it.
    EXPECT_FALSE(qvil::test::ReadFile(Logs(false) + u"/Errors.log"_qs).contains("Inf"));
}

TEST_F(CAppLogTest, TrimKeepsTheNewestHalfFromALineStart)
{
    struct Case {
        const char* name;
        qint64 size;
        QByteArray lineEnd;
        // Offset of the first byte that survives, counted in the original file.
        qint64 keptFrom; // -1: left alone
    };
    const qint64 limit = CAppLog::kTrimLimit;
    // For a size of limit + 1 the cut is at limit / 2 + 1, or 51201. The planted line end sits 100
    // bytes later and is skipped with its own length, 2 or 1. Without one, all 4095 bytes searched
    // are skipped, giving 55296.
    const Case cases[] = {
        { "at the limit", limit, "\r\n", -1 },
        { "one byte over, CR LF", limit + 1, "\r\n", limit / 2 + 1 + 100 + 2 },
        { "one byte over, LF", limit + 1, "\n", limit / 2 + 1 + 100 + 1 },
        { "no line end near", limit + 1, "", limit / 2 + 1 + 4095 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes(c.size, 'a');
        // The repeating alphabet contains no line end, so the planted one is the only one, and a
        // wrong starting point shows up as different letters.
        for (qint64 i = 0; i < c.size; ++i)
            bytes[i] = char('a' + i % 26);
        // Overwrites as many bytes as it inserts, so the file keeps the size the case asks for.
        if (!c.lineEnd.isEmpty())
            bytes.replace(limit / 2 + 1 + 100, c.lineEnd.size(), c.lineEnd);
        const QString path = RootPath(u"trim.log"_qs);
        qvil::test::WriteFile(path, bytes);
        CAppLog::TrimFile(path, limit);
        EXPECT_EQ(qvil::test::ReadFile(path), c.keptFrom < 0 ? bytes : bytes.mid(c.keptFrom));
    }
}

} // namespace
