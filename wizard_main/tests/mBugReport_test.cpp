/*
 * Tests the callbacks the support library calls for a problem report, version texts and language,
 * and the system report that opens the problem report. Log files, registry values, COM classes and
 * processes are set up first; then the callback or mCommon::GetSystemReport runs and its text is
 * compared. The full-disk case runs in a child process that sends its findings back over standard
 * output. The exact line ends, titles and numbering are part of what is checked, so a change to
 * the report's wording has to be made here too.
 */
#include "wizard_main/mBugReport.h"

#include "foundation/CLang.h"
#include "foundation/CWinReg.h"
#include "foundation/mCommon.h"
#include "foundation/mConfig.h"
#include "foundation/mLogger.h"
#include "platform/com/Com.h"
#include "platform/core/FileVersion.h"
#include "platform/core/SpecialFolders.h"
#include "platform/core/WorldRoot.h"
#include "platform/print/Spooler.h"
#include "platform/process/Process.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FullFileSystem.h"
#include "tests/support/WorldRootTest.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using platform::com::ComError;
using platform::com::DispId;
using platform::com::InvokeKind;
using platform::com::InvokeResult;
using platform::com::Variant;

const QByteArray kStars(51, '*');

QString Header(int number, const QString& name)
{
    // For number 2 and "Errors.log" the middle line reads "LOG[2] Errors.log Context:", between
    // two rows of 51 stars. The leading CR LF belongs to the header, so a position found with this
    // text lies before that line end.
    return u"\r\n" + QString::fromLatin1(kStars) + u"\r\nLOG[" + QString::number(number) + u"] "
        + name + u" Context:\r\n" + QString::fromLatin1(kStars) + u"\r\n";
}

// Writes a key's default value, the one with the empty name. A failed ASSERT leaves just this
// helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
void SetClassDefault(const QString& key, const QString& value)
{
    CWinReg reg;
    ASSERT_TRUE(reg.InitForWrite(CWinReg::HKEY_CLASSES_ROOT, key, true));
    ASSERT_TRUE(reg.SetString({}, value));
}

using BugReportTest = qvil::test::WorldRootTest;

// Calls the callback as the support library does and answers the path it put in the buffer.
QString RunReportCallback()
{
    char buffer[LIBKORVANE_REPORT_BUFFER];
    // Filled with 'x' so that the search for a terminator below proves the callback wrote one; a
    // zeroed buffer would pass without it.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(callback_OnReport(buffer), 0);
    EXPECT_NE(std::memchr(buffer, '\0', sizeof buffer), nullptr);
    return QString::fromUtf8(buffer);
}

TEST_F(BugReportTest, TheReportHoldsTheSystemReportThenEveryLogOnceErrorsFirst)
{
    const QString logs = mLogger::GetLogFolder();
    const QString common = mLogger::GetCommonLogFolder();
    // Lines end as they may in the logs; each is copied with CR LF.
    qvil::test::WriteFile(logs + u"/Errors.log", "program error 1\r\nprogram error 2\r\n");
    // Mixes a bare LF, a CR LF and a last line without an end. The report must show "one", "two"
    // and "three", each closed by CR LF. The upper-case extension must be accepted as well.
    qvil::test::WriteFile(logs + u"/Watchpost.ERR", "one\ntwo\r\nthree");
    // An empty log is still listed, with its header and number.
    qvil::test::WriteFile(logs + u"/empty.log", "");
    qvil::test::WriteFile(logs + u"/notes.txt", "not a log");
    // Differs from the report's own name in case alone and must be left out, as the previous
    // report is.
    qvil::test::WriteFile(logs + u"/bugreport.LOG", "an old report under another name");
    qvil::test::WriteFile(logs + u"/BugReport.log", "the previous report");
    // A link to nothing appears in the folder but cannot be opened, which forces the error text
    // checked further down.
    ASSERT_TRUE(QFile::link(RootPath(QStringLiteral("gone")), logs + u"/gone.log"));
    // Has the same name as a log in the program's folder; the "Common\" prefix in the header tells
    // the two apart.
    qvil::test::WriteFile(common + u"/Errors.log", "common error\r\n");
    qvil::test::WriteFile(common + u"/Jobmirror.log", "copied job 7\r\n");

    const QString path = RunReportCallback();
    EXPECT_EQ(path, logs + u"/BugReport.log");
    const QString report = QString::fromUtf8(qvil::test::ReadFile(path));

    // The system report, an empty line, then the logs.
    const qsizetype firstLog = report.indexOf(Header(1, QStringLiteral("Common\\Errors.log")));
    // Stops here when the header is missing: left() with -1 would give back the whole report and
    // blur the check below.
    ASSERT_GT(firstLog, 0) << report.toStdString();
    EXPECT_TRUE(report.startsWith(u"QvilWzrd version: 1.00.0001\r\n"));
    // No printer is installed in this test, so line ends follow the title directly. The CR LF that
    // opens the first header is not among the three, since firstLog points at it.
    EXPECT_TRUE(
        report.left(firstLog).endsWith(u"---------------- printers ----------------\r\n\r\n\r\n"));
    EXPECT_FALSE(report.contains(u"the previous report"));
    EXPECT_FALSE(report.contains(u"an old report"));
    EXPECT_FALSE(report.contains(u"not a log"));

    // Each log once, under its number: the two "Errors.log" first, then the program folder's
    // logs (the program's own log included: the callback logged its start there), then the
    // common folder's.
    QStringList names;
    // Walks from header to header. The searched text is 6 characters long, so the number starts at
    // position at + 6 and ends before "] "; comparing it with names.size() + 1 proves that the
    // numbers run 1, 2, 3 without a gap.
    for (qsizetype at = report.indexOf(u"\r\nLOG["); at >= 0;
         at = report.indexOf(u"\r\nLOG[", at + 1)) {
        const qsizetype close = report.indexOf(u"] ", at);
        EXPECT_EQ(report.mid(at + 6, close - at - 6).toInt(), names.size() + 1);
        names.append(report.mid(close + 2, report.indexOf(u" Context:", close) - close - 2));
    }
    const QString programLog = platform::ProgramName() + u".log";
    // Seven is the two "Errors.log", four more from the program folder and one more from the
    // common folder. It is an ASSERT because the checks below index up to names[6].
    ASSERT_EQ(names.size(), 7) << names.join(u", ").toStdString();
    EXPECT_EQ(names[0], u"Common\\Errors.log");
    EXPECT_EQ(names[1], u"Errors.log");
    // Compared as a set: the order of these four among themselves is left open, while their place
    // between the error logs and the common folder's log is fixed.
    EXPECT_EQ(QSet<QString>(names.begin() + 2, names.begin() + 6),
        (QSet<QString> { QStringLiteral("Watchpost.ERR"), QStringLiteral("empty.log"),
            QStringLiteral("gone.log"), programLog }));
    EXPECT_EQ(names[6], u"Common\\Jobmirror.log");

    EXPECT_TRUE(
        report.contains(Header(1, QStringLiteral("Common\\Errors.log")) + u"common error\r\n"));
    EXPECT_TRUE(report.contains(u"LOG[2] Errors.log Context:\r\n" + QString::fromLatin1(kStars)
        + u"\r\nprogram error 1\r\nprogram error 2\r\n"));
    EXPECT_TRUE(report.contains(u"Watchpost.ERR Context:\r\n" + QString::fromLatin1(kStars)
        + u"\r\none\r\ntwo\r\nthree\r\n"));
    // The unreadable log keeps its header and number and gets the reason instead of its content,
    // and the logs after it still follow.
    EXPECT_TRUE(report.contains(u"gone.log Context:\r\n" + QString::fromLatin1(kStars)
        + u"\r\nFailed to add, Err.number=53Err.DescriptionFile not found\r\n"));
    // The callback writes its own start to the program log before it gathers the logs, so that
    // entry is already in the copy.
    EXPECT_TRUE(report.contains(u"in callback_OnReport: ->"));
    EXPECT_TRUE(report.endsWith(u"copied job 7\r\n"));
}

// Makes the problem report where the log folder is full, and says what came of it: the
// callback's result, what it put in the buffer, and the report file as it is afterwards.
QVIL_TEST_CHILD(ReportOnAFullDisk)
{
    char buffer[LIBKORVANE_REPORT_BUFFER] = {};
    const std::int32_t result = callback_OnReport(buffer);
    QFile out;
    // A separate exit code: the parent asserts 0 and so does not take missing output for a result.
    if (!out.open(stdout, QIODevice::WriteOnly))
        return 3;
    out.write(QByteArray::number(result) + '\n' + QByteArray(buffer) + '\n');
    // The report file goes out as hex because its own line ends would break the line-by-line
    // answer. Without them the parent's split gives exactly three parts: result, buffer text and
    // file content.
    out.write(qvil::test::ReadFile(args.value(0)).toHex());
    return 0;
}

// A report that cannot be written (a full disk) is not cut short without a word: the earlier
// report stays whole, and the support library hears why, in the system's words.
TEST_F(BugReportTest, AReportThatCannotBeWrittenSaysWhy)
{
    // The test depends on a file system that can be made full; where the machine offers none it is
    // skipped with the reason, not failed.
    if (const QString why = qvil::test::FullFileSystemUnavailable(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const QString logs = mLogger::GetLogFolder();
    const QString report = logs + u"/BugReport.log"_qs;
    const QByteArray earlier = "an earlier report\r\n";
    qvil::test::WriteFile(report, earlier);
    // Logs to gather, larger than any buffer.
    qvil::test::WriteFile(logs + u"/QvilWzrd.log"_qs, QByteArray(256 * 1024, 'l'));
    QProcess child;
    // The child gets the report's path as its one argument. The list returned is a whole command
    // line, program first, hence first() and mid(1) below.
    const QStringList command = qvil::test::OnAFullFileSystem(
        logs, qvil::test::ChildCommand(u"ReportOnAFullDisk"_qs, { report }));
    child.start(command.first(), command.mid(1));
    ASSERT_TRUE(child.waitForFinished(60000));
    ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    const QList<QByteArray> said = child.readAllStandardOutput().split('\n');
    ASSERT_EQ(said.size(), 3);
    // On failure the result is 1 and the buffer holds the message in the place where a success
    // puts the path.
    EXPECT_EQ(said[0], "1");
    EXPECT_EQ(said[1], (report + u" cannot be written: No space left on device"_qs).toUtf8());
    // The old content comes back byte for byte, so the failed attempt neither emptied nor
    // shortened the file.
    EXPECT_EQ(QByteArray::fromHex(said[2]), earlier);
}

TEST_F(BugReportTest, APathLongerThanTheBufferIsCutToFit)
{
    // A world root deep enough that the report's path does not fit 1023 bytes.
    QString deep = Root();
    // Each pass adds 201 characters and the loop ends at 1100 or more, so the path is over 1023
    // even before the log folder and file name are added.
    while (deep.size() < 1100)
        deep += u'/' + QString(200, u'd');
    ASSERT_TRUE(QDir().mkpath(deep));
    const QByteArray previous = qgetenv("QVIL_ROOT");
    // The log folder follows this variable, so the report is written below the deep root.
    qputenv("QVIL_ROOT", QFile::encodeName(deep));
    char buffer[LIBKORVANE_REPORT_BUFFER];
    std::memset(buffer, 'x', sizeof buffer);
    const std::int32_t result = callback_OnReport(buffer);
    // Has to be worked out before the variable is put back, or it would name the log folder of the
    // normal root.
    const QString full = mLogger::GetLogFolder() + u"/BugReport.log";
    // Restored before the checks, so that the fixture's cleanup works on its own root again.
    qputenv("QVIL_ROOT", previous);
    EXPECT_EQ(result, 0);
    EXPECT_GT(full.size(), 1023);
    // The text takes bytes 0 to 1022 and byte 1023 holds the terminator, which overwrote the 'x'
    // put there.
    EXPECT_EQ(buffer[1023], '\0');
    EXPECT_EQ(QByteArray(buffer), full.toUtf8().left(1023));
    // The cut affects the path handed back, not the file, which is stored under its full name.
    EXPECT_TRUE(QFile::exists(full));
}

TEST_F(BugReportTest, TheVersionAndLanguageTextsComeFromTheLanguageFile)
{
    // Loads the English file explicitly, so the "EN" expected below does not depend on the user's
    // language.
    ASSERT_TRUE(Lang().Init(platform::InstallDir() + u"/English.lng", QStringLiteral("qvilwzrd")));
    LibKorvaneVersionInfo info {};
    // The callback fills the caller's structure and returns that same pointer.
    ASSERT_EQ(callback_OnGetVersionInfo(&info), &info);
    const QString description = QString::fromUtf16(info.FileDescription);
    EXPECT_EQ(description, Lang().Item(QStringLiteral("LID_VI_FILE_DESCRIPTION")));
    EXPECT_FALSE(description.isEmpty());
    EXPECT_FALSE(QString::fromUtf16(info.Comments).isEmpty());
    EXPECT_TRUE(QString::fromUtf16(info.LegalCopyright).contains(u"Korvane"));
    // The texts are allocated for the caller, who releases them with std::free; the language id
    // below follows the same rule.
    for (char16_t* text : { info.FileDescription, info.Comments, info.LegalCopyright })
        std::free(text);
    char16_t* id = callback_OnGetLangID();
    EXPECT_EQ(QString::fromUtf16(id), u"EN");
    std::free(id);
}

// A fax service server with one device that reads fully and one that does not.
class FakeFaxDevice final : public platform::com::Dispatch {
public:
    explicit FakeFaxDevice(bool complete)
        : m_complete(complete)
    {
    }
    InvokeResult Invoke(DispId id, InvokeKind, std::vector<Variant>&) override
    {
        switch (id) {
        case 1:
            return Variant(m_complete ? QStringLiteral("Modem 1") : QStringLiteral("Broken"));
        case 2:
            return Variant(QStringLiteral("Fax modem"));
        case 3:
            return Variant(false);
        case 4:
            // The mode comes as text while the ring count is a number; the report prints both as
            // plain digits.
            return Variant(QStringLiteral("1"));
        case 5:
            return Variant(std::int32_t(2));
        case 6:
            return Variant(true);
        case 7:
            return Variant(QStringLiteral("csid"));
        case 8:
            // TSID is the last property, so the incomplete device fails after the other seven
            // could be read. The report must then drop the device as a whole instead of showing
            // half a block.
            if (!m_complete)
                return std::unexpected(ComError {});
            return Variant(QStringLiteral("tsid"));
        }
        return std::unexpected(ComError { platform::com::kDispEMemberNotFound, {} });
    }

protected:
    std::vector<std::pair<QString, DispId>> MemberNames() const override
    {
        return { { QStringLiteral("DeviceName"), 1 }, { QStringLiteral("Description"), 2 },
            { QStringLiteral("PoweredOff"), 3 }, { QStringLiteral("ReceiveMode"), 4 },
            { QStringLiteral("RingsBeforeAnswer"), 5 }, { QStringLiteral("SendEnabled"), 6 },
            { QStringLiteral("CSID"), 7 }, { QStringLiteral("TSID"), 8 } };
    }

private:
    bool m_complete;
};

class FakeList final : public platform::com::Dispatch {
public:
    InvokeResult Invoke(DispId id, InvokeKind, std::vector<Variant>& args) override
    {
        if (id == 1)
            return Variant(std::int32_t(2));
        // Index 1 gives the complete device and any other index the broken one, so a count of 2
        // yields one of each.
        if (id == 2 && !args.empty())
            return Variant(platform::com::DispatchPtr(
                std::make_shared<FakeFaxDevice>(args[0].ToInt32().value_or(0) == 1)));
        return std::unexpected(ComError {});
    }

protected:
    std::vector<std::pair<QString, DispId>> MemberNames() const override
    {
        return { { QStringLiteral("Count"), 1 }, { QStringLiteral("Item"), 2 } };
    }
};

class FakeFaxServer final : public platform::com::Dispatch {
public:
    InvokeResult Invoke(DispId id, InvokeKind, std::vector<Variant>&) override
    {
        switch (id) {
        case 1: // Connect
        case 4: // Disconnect
            return Variant();
        case 2: // Security, whose GrantedRights is 0x1F
            // The Security object is another instance of this class, because GrantedRights is
            // answered by the same id table.
            return Variant(platform::com::DispatchPtr(std::make_shared<FakeFaxServer>()));
        case 3:
            return Variant(platform::com::DispatchPtr(std::make_shared<FakeList>()));
        case 5:
            return Variant(std::int32_t(0x1F));
        }
        return std::unexpected(ComError {});
    }

protected:
    std::vector<std::pair<QString, DispId>> MemberNames() const override
    {
        return { { QStringLiteral("Connect"), 1 }, { QStringLiteral("Security"), 2 },
            { QStringLiteral("GetDevices"), 3 }, { QStringLiteral("Disconnect"), 4 },
            { QStringLiteral("GrantedRights"), 5 } };
    }
};

TEST_F(BugReportTest, TheSystemReportOfAnInstallationLineByLine)
{
    ASSERT_NO_FATAL_FAILURE(qvil::test::RunInstalledSetup());
    const QStringList lines = mCommon::GetSystemReport().split(QStringLiteral("\r\n"));
    QStringList kept;
    for (const QString& line : lines) {
        // Other tests may run the main program at the same time.
        if (!line.startsWith(u"Warning: running "))
            kept.append(line);
    }
    const QString common = platform::InstallDir() + u"/CoverPages";
    // The whole list is compared, so an added, dropped or moved line in the system report fails
    // here. Texts that vary by machine, such as the OS name and the folders, are asked for at run
    // time.
    const QStringList expected {
        u"Product version: "_qs + platform::ProgramVersionText(),
        QStringLiteral("QvilWzrd version: 1.00.0001"), u"OS:" + mCommon::GetOSVersionText(),
        QStringLiteral("OUTLOOK:not installed"), QStringLiteral("DefaultPhoneFax = TELVOX"),
        u"Folder[QvilSpool]=" + mCommon::GetSpoolFolder(), u"Folder[CommonCoverPage]=" + common,
        QStringLiteral("Error: No Jobcatch.exe in processes"),
        QStringLiteral("Error: shell command 'printto' is not registered for .zqo document"),
        QStringLiteral("RICHTX32.OCX not exists!!!!!"), QString(),
        QStringLiteral("---------------- config ----------------"),
        u"InboxPath   = " + mConfig::GetFaxInboxPath(),
        u"SentPath    = " + mConfig::GetFaxSentPath(),
        QStringLiteral("---------------- printers ----------------"),
        QStringLiteral("PrinterName = 'QvilOutlook'"),
        QStringLiteral("\tDriverName = 'QvilOutlook'"),
        QStringLiteral("\tPrintProcessor = derazoz"), QStringLiteral("\tDatatype = NT EMF 1.008"),
        QStringLiteral("PrinterName = 'QvilOutlook Cover Page'"),
        QStringLiteral("\tDriverName = 'QvilOutlook'"),
        QStringLiteral("\tPrintProcessor = telvoxfp"), QStringLiteral("\tDatatype = NT EMF 1.008"),
        QStringLiteral("PrinterName = 'Fax'"),
        QStringLiteral("\tDriverName = 'Microsoft Shared Fax Driver'"),
        QStringLiteral("\tPrintProcessor = winprint"), QStringLiteral("\tDatatype = NT EMF 1.008"),
        QString(),
        QString(), // after the last line end
    };
    EXPECT_EQ(kept, expected) << kept.join(u"\n").toStdString();

    // Without the installation's value the engine's common folder is the one under the common
    // application data folder, made when missing.
    CWinReg machine;
    ASSERT_TRUE(machine.InitForWrite(
        CWinReg::HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Korvane\\QvilOffice"), false));
    ASSERT_TRUE(machine.DeleteValue(QStringLiteral("CommonCoverPages")));
    machine.CloseKey();
    const QString fallback = mLogger::GetCommonAppDataFolder() + u"/CoverPages";
    EXPECT_TRUE(
        mCommon::GetSystemReport().contains(u"\r\nFolder[CommonCoverPage]=" + fallback + u"\r\n"));
    // Checked after the report was made: building the report creates this folder.
    EXPECT_TRUE(QDir(fallback).exists());
}

TEST_F(BugReportTest, TheFaxServiceBlockAndTheMachinesComponents)
{
    // The fax service is the phone transport: no "!PhoneFaxAPI".
    QString report = mCommon::GetSystemReport();
    EXPECT_TRUE(report.contains(u"DefaultPhoneFax = MSFAX\r\nFolder[QvilSpool]="));
    // The class is not registered yet, so creating the server fails, and the Jobcatch line follows
    // at once with no device lines between.
    EXPECT_TRUE(report.contains(u"MsfaxProperlyInstalled = NO!!!\r\n"
                                u"The creation of 'FaxComEx.FaxServer' was failed. Invalid class "
                                u"string\r\nError: No Jobcatch.exe"))
        << report.toStdString();

    // With the fax service's server, the page-list printer's association and the rich text
    // control in place, their lines change.
    const QString clsid = QStringLiteral("{6D7B9A39-1A3A-4E1B-9E55-2F0B7C1A5F10}");
    platform::com::RegisterFactory(clsid, [] { return std::make_shared<FakeFaxServer>(); });
    // Two parts are needed: the registration leads from the class name to the id, and the factory
    // above from the id to an object.
    ASSERT_EQ(platform::com::WriteClassRegistration(
                  QStringLiteral("FaxComEx.FaxServer"), clsid, QStringLiteral("fxscomex")),
        0);
    // The association takes two steps: the extension names "Qvil.PageList", and that key holds the
    // printto command.
    ASSERT_NO_FATAL_FAILURE(
        SetClassDefault(QStringLiteral(".zqo"), QStringLiteral("Qvil.PageList")));
    ASSERT_NO_FATAL_FAILURE(
        SetClassDefault(QStringLiteral("Qvil.PageList\\shell\\printto\\command"),
            QStringLiteral("\"/opt/qvil/Pageplay\" \"%1\" \"%2\"")));
    // Three bytes of text are enough for the missing-control line to disappear, as the file's
    // presence decides.
    qvil::test::WriteFile(
        platform::SpecialFolderPath(platform::SpecialFolder::System) + u"/RICHTX32.OCX", "ocx");
    // Two copies of the tray program.
    QDir().mkpath(RootPath(QStringLiteral("bin")));
    // Processes are recognised by name, so a copy of sleep called Watchpost counts as the tray
    // program, reported with ".exe" added.
    ASSERT_TRUE(
        QFile::copy(QStringLiteral("/bin/sleep"), RootPath(QStringLiteral("bin/Watchpost"))));
    std::vector<std::unique_ptr<QProcess>> trays;
    for (int i = 0; i < 2; ++i) {
        trays.push_back(std::make_unique<QProcess>());
        // Sixty seconds leave ample time for the report, and the process ends by itself if the
        // test stops early.
        trays.back()->start(RootPath(QStringLiteral("bin/Watchpost")), { QStringLiteral("60") });
        ASSERT_TRUE(trays.back()->waitForStarted());
    }

    // Must come before the processes are killed, or there would be nothing to count.
    report = mCommon::GetSystemReport();
    for (auto& tray : trays) {
        tray->kill();
        tray->waitForFinished();
    }
    // The first line stays "NO!!!" although the server now answers, so the two are judged
    // separately. Booleans appear as False and True, and the lines after the device's name are
    // indented by a tab.
    EXPECT_TRUE(report.contains(u"MsfaxProperlyInstalled = NO!!!\r\n"
                                u"FaxComEx.FaxServer(local): OK\r\n"
                                u"FaxComEx.FaxServer(local): access rights granted to the user = "
                                u"0x1F\r\n"
                                u"DeviceName = Modem 1\r\n\tDescription = Fax modem\r\n"
                                u"\tPoweredOff = False\r\n\tReceiveMode = 1\r\n"
                                u"\tRingsBeforeAnswer = 2\r\n\tSendEnabled = True\r\n"
                                u"\tCSID = csid\r\n\tTSID = tsid\r\nError: No Jobcatch.exe"))
        << report.toStdString();
    // The second device failed on TSID, and not even its name may remain.
    EXPECT_FALSE(report.contains(u"Broken"));
    // Processes are the machine's: a copy started elsewhere at the same time counts too.
    const QRegularExpressionMatch trayWarning = QRegularExpression(
        QStringLiteral("\r\nWarning: running (\\d+) instances of Watchpost.exe\r\n"))
                                                    .match(report);
    ASSERT_TRUE(trayWarning.hasMatch()) << report.toStdString();
    EXPECT_GE(trayWarning.captured(1).toInt(), 2);
    EXPECT_FALSE(report.contains(u"'printto'"));
    EXPECT_FALSE(report.contains(u"RICHTX32"));
    // Drops the factory so that a later test in this process does not get this server.
    platform::com::ClearFactories();
}

} // namespace
