#include "rendering/PrintStrategy.h"

#include "foundation/CLang.h"
#include "foundation/CWinReg.h"
#include "foundation/mCommon.h"
#include "foundation/mLogger.h"
#include "platform/core/ChangeWatch.h"
#include "platform/core/WorldRoot.h"
#include "platform/forms/Dialogs.h"
#include "platform/process/Process.h"
#include "rendering/FaxService.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/WorldRootTest.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <sys/wait.h>

namespace {

using namespace mPrintDocuments;

const QString kProductKey = QStringLiteral("Software\\Korvane\\QvilOffice");

// A run that starts the imaging program early and ends before telling it anything.
QVIL_TEST_CHILD(prestart_and_end)
{
    mPrintDocuments::PrestartConsoleSpool(true, true);
    return 0;
}

// A helper that only lives: it writes its process id and waits to be ended.
QVIL_TEST_CHILD(stay)
{
    // Whole under its name at once.
    qvil::test::WriteFile(
        args.value(0) + u".part"_qs, QByteArray::number(QCoreApplication::applicationPid()));
    QFile::rename(args.value(0) + u".part"_qs, args.value(0));
    QThread::sleep(60);
    return 0;
}

// A run that starts the imaging program (here a helper that stays) and stays too, until it is
// killed.
QVIL_TEST_CHILD(start_imaging_and_stay)
{
    std::uint32_t pid = 0;
    const QString helper = platform::process::QuoteArgument(QCoreApplication::applicationFilePath())
        + u" --qvil-child stay "_qs + platform::process::QuoteArgument(args.value(0));
    if (!mPrintDocuments::StartImagingProgram(helper, pid))
        return 1;
    QThread::sleep(60);
    return 0;
}

class PrintStrategyTest : public qvil::test::WorldRootTest {
protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        m_previousVersion = qgetenv("QVIL_WINVER");
        ASSERT_TRUE(Lang().Init(
            platform::InstallDir() + QStringLiteral("/English.lng"), QStringLiteral("qvilwzrd")));
        m_spool = RootPath(QStringLiteral("common/QvilSpool/"));
        QDir().mkpath(m_spool);
        CWinReg machine;
        ASSERT_TRUE(machine.InitForWrite(CWinReg::HKEY_LOCAL_MACHINE, kProductKey, true));
        machine.SetString(QStringLiteral("QvilSpool"), m_spool);
        ASSERT_EQ(mCommon::GetSpoolFolder(), m_spool);
    }
    void TearDown() override
    {
        FaxService::Register({});
        if (m_previousVersion.isNull())
            qunsetenv("QVIL_WINVER");
        else
            qputenv("QVIL_WINVER", m_previousVersion);
        WorldRootTest::TearDown();
    }
    static void SetPhoneFax(const QString& api)
    {
        CWinReg machine;
        ASSERT_TRUE(machine.InitForWrite(CWinReg::HKEY_LOCAL_MACHINE, kProductKey, true));
        machine.SetString(QStringLiteral("!PhoneFaxAPI"), api);
    }
    static void SetSafeCoverPage(std::optional<int> value)
    {
        CWinReg user;
        ASSERT_TRUE(user.InitForWrite(CWinReg::HKEY_CURRENT_USER, kProductKey, true));
        if (value)
            user.SetLong(QStringLiteral("SafeCoverPage"), *value);
        else
            user.DeleteValue(QStringLiteral("SafeCoverPage"));
    }
    // A fax service that is there, and converts by calling convert.
    static void InstallFaxService(std::function<bool(const QString&, const QString&)> convert)
    {
        FaxService::Register({ [] { return true; }, std::move(convert) });
    }
    void WritePages(const QStringList& names)
    {
        for (const QString& name : names)
            qvil::test::WriteFile(m_spool + name, "%PDF-1.4 page");
    }

    QString m_spool;
    QByteArray m_previousVersion;
};

TEST_F(PrintStrategyTest, ChoiceFollowsPhoneTransportVersionTransportAndSafeCoverPage)
{
    struct Case {
        const char* version;
        const char* phoneFax;
        bool service;
        int sendBy;
        bool coverFile;
        std::optional<int> safe;
        PrintStrategy expected;
    };
    const Case cases[] = {
        { "5.1.2600", "MSFAX", true, 0, true, std::nullopt, ZQO_VIA_PAGEPLAY },
        { "5.1.2600", "MSFAX", true, 0, true, 0, TIF_VIA_FAXCOMLIBEX },
        { "5.2.3790", "MSFAX", true, 0, false, 1, TIF_VIA_FAXCOMLIBEX },
        { "5.1.2600", "MSFAX", true, 3, true, 1, TIF_VIA_FAXCOMLIBEX },
        { "6.0.6002", "MSFAX", true, 0, false, 0, ZQO_VIA_PAGEPLAY },
        { "6.0.6002", "MSFAX", true, 3, true, 1, TIF_VIA_CONSOLE },
        { "5.0.2195", "MSFAX", true, 0, false, 1, ZQO_VIA_PAGEPLAY },
        { "5.0.2195", "MSFAX", true, 2, false, 1, TIF_VIA_CONSOLE },
        // The fax-modem engine as phone transport, sending through it, or no usable fax
        // service: always the imaging program.
        { "5.1.2600", "TELVOX", true, 0, true, 1, TIF_VIA_CONSOLE },
        { "5.1.2600", "MSFAX", true, 4, true, 1, TIF_VIA_CONSOLE },
        { "5.1.2600", "MSFAX", false, 0, true, 1, TIF_VIA_CONSOLE },
        { "6.0.6002", "MSFAX", false, 0, true, 1, TIF_VIA_CONSOLE },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
            << c.version << " " << c.phoneFax << " service " << c.service << " sendBy " << c.sendBy
            << " cover " << c.coverFile << " safe " << c.safe.value_or(-1));
        qputenv("QVIL_WINVER", c.version);
        SetPhoneFax(QString::fromLatin1(c.phoneFax));
        SetSafeCoverPage(c.safe);
        if (c.service)
            InstallFaxService([](const QString&, const QString&) { return false; });
        else
            FaxService::Register({});
        EXPECT_EQ(GetPrintStrategy(c.sendBy, c.coverFile), c.expected);
    }
}

TEST_F(PrintStrategyTest, PageListIsByteExact)
{
    WritePages({ "00000001.emf", "00000002.EMF", "00000004.emf" });
    const QStringList pages = CollectPageFiles(m_spool);
    ASSERT_EQ(pages, (QStringList { m_spool + u"00000001.emf", m_spool + u"00000002.EMF" }));
    ASSERT_TRUE(WriteSpoolPageList(m_spool, pages, 0));
    EXPECT_EQ(qvil::test::ReadFile(m_spool + u"spool.zqo"),
        (m_spool + u"00000001.emf\r\n" + m_spool + u"00000002.EMF\r\n").toUtf8()
            + "// MSFAX NORMAL QUALITY\r\n#PT.PrintQuality = 200\r\n#PT.YResolution  = 200\r\n");
    // Any quality other than 0 writes the draft lines.
    for (int quality : { 1, 2 }) {
        SCOPED_TRACE(quality);
        EXPECT_EQ(SpoolPageList({}, quality),
            "// MSFAX DRAFT QUALITY\r\n#PT.PrintQuality = 200\r\n#PT.YResolution  = 100\r\n");
    }
    EXPECT_EQ(ConsoleSpoolCommandLine(true, true, true, true, true),
        platform::InstallDir() + u"/console.exe spool;keep;preview;fast;silent;draft;");
    EXPECT_EQ(ConsoleSpoolCommandLine(false, false, false, false, false),
        platform::InstallDir() + u"/console.exe spool;");
}

// An imaging program that cannot be started is reported by the one starter of programs, with
// its command line, and nothing is waited for; an install folder with blanks stays one name.
TEST_F(PrintStrategyTest, AnImagingProgramThatCannotStartIsLoggedByItsStarter)
{
    const QByteArray stage = qgetenv("QVIL_INSTALL_DIR");
    const QString install = RootPath(QStringLiteral("install without programs"));
    QDir().mkpath(install);
    qputenv("QVIL_INSTALL_DIR", QFile::encodeName(install));
    const bool ran = RunConsoleSpool(true, false, false, false, true);
    qputenv("QVIL_INSTALL_DIR", stage);
    EXPECT_FALSE(ran);
    const QByteArray errors = qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log");
    EXPECT_EQ(errors.count('\n'), 1) << errors.toStdString();
    EXPECT_TRUE(errors.contains(" Err[2] in (")) << errors.toStdString();
    EXPECT_TRUE(
        errors.endsWith((u")mCreateProcess::SuperShell: CreateProcess failed, sCmdLine=\""_qs
            + install + u"/console.exe\" spool;silent;draft;\r\n"_qs)
                            .toUtf8()))
        << errors.toStdString();
}

// An imaging program started before the pages are printed finds the pages printed after its
// start once it is told to render, and makes the same images as one started after them; one
// that is let go ends without rendering.
TEST_F(PrintStrategyTest, AnImagingProgramStartedBeforeThePagesRendersThemWhenTold)
{
    const auto writePages = [this] {
        for (int page = 1; page <= 2; ++page) {
            QPdfWriter writer(m_spool + QStringLiteral("0000000%1.emf").arg(page));
            QPainter painter(&writer);
            painter.drawText(QPointF(500, 500 * page), u"Page "_qs + QString::number(page));
        }
    };
    QByteArray plainImages;
    for (const bool prestarted : { false, true }) {
        SCOPED_TRACE(prestarted ? "started before the pages" : "started after them");
        for (const QString& name : QDir(m_spool).entryList(QDir::Files))
            QFile::remove(m_spool + name);
        if (prestarted)
            PrestartConsoleSpool(true, true);
        writePages();
        ASSERT_TRUE(RunConsoleSpool(true, false, false, false, true));
        const QByteArray images = qvil::test::ReadFile(m_spool + u"Fax.tif"_qs)
            + qvil::test::ReadFile(m_spool + u"FaxPreview.tif"_qs);
        if (!prestarted)
            plainImages = images;
        ASSERT_FALSE(images.isEmpty())
            << qvil::test::ReadFile(mLogger::GetLogFolder() + u"/console.log"_qs).toStdString();
        EXPECT_TRUE(images == plainImages);
    }

    for (const QString& name : QDir(m_spool).entryList(QDir::Files))
        QFile::remove(m_spool + name);
    PrestartConsoleSpool(true, true);
    writePages();
    DropPrestartedConsole();
    const QString log = mLogger::GetLogFolder() + u"/console.log"_qs;
    platform::ChangeWatch watch;
    watch.AddFolder(mLogger::GetLogFolder());
    EXPECT_TRUE(watch.WaitUntil(
        [&log] {
            return qvil::test::ReadFile(log).contains("the starter did not need the spool run");
        },
        60000));
    EXPECT_FALSE(QFileInfo::exists(m_spool + u"Fax.tif"_qs));
    // Dropping again, or with none started, does nothing.
    DropPrestartedConsole();

    // A starter that ends without a word ends the waiting program too, pages or not: it ends
    // with its run.
    QFile::remove(log);
    writePages();
    const auto consolesHere = [this] {
        int count = 0;
        for (const platform::process::ProcessEntry& entry : platform::process::ListProcesses())
            if (entry.name == u"console"_qs
                && QDir(platform::process::ProcessWorldRoot(entry.pid)) == QDir(RootPath({})))
                ++count;
        return count;
    };
    ASSERT_EQ(qvil::test::RunChild(QStringLiteral("prestart_and_end")), 0);
    QDeadlineTimer ended(60000);
    while (consolesHere() > 0 && !ended.hasExpired())
        QThread::msleep(20);
    EXPECT_EQ(consolesHere(), 0);
    EXPECT_FALSE(QFileInfo::exists(m_spool + u"Fax.tif"_qs));
}

TEST_F(PrintStrategyTest, FaxServiceGetsTheCoverLineThenAnEmptyLineAndItsImageIsTheFax)
{
    platform::forms::ScriptedDialogs dialogs;
    WritePages({ "00000000.emf" });
    QByteArray seen;
    InstallFaxService([&](const QString& list, const QString& tiff) {
        seen = qvil::test::ReadFile(list);
        qvil::test::WriteFile(tiff, "II*\0");
        return true;
    });
    FaxJob job;
    job.SendBy = 3;
    job.CoverpageType = 1;
    job.Quality = 1;
    EXPECT_TRUE(RunPrintStrategy(TIF_VIA_FAXCOMLIBEX, job, {}));
    EXPECT_EQ(seen,
        (m_spool + u"00000000.emf\r\n\r\n").toUtf8()
            + "// MSFAX DRAFT QUALITY\r\n#PT.PrintQuality = 200\r\n#PT.YResolution  = 100\r\n");
    EXPECT_EQ(job.PreviewTiff, m_spool + u"FaxPreview.tif");
    EXPECT_EQ(job.SendDocument, job.PreviewTiff);
    EXPECT_TRUE(job.CoverInBody);
    // The pages and the list are gone; only the image is left.
    EXPECT_EQ(QDir(m_spool).entryList(QDir::Files), QStringList { u"FaxPreview.tif"_qs });
    EXPECT_TRUE(dialogs.MessagePrompts().isEmpty());
}

TEST_F(PrintStrategyTest, FailedFaxServiceConversionFallsBackOnce)
{
    struct Case {
        int sendBy;
        bool preview;
        QString sendDocument;
        bool tifMessage;
        bool made; // something is left to send
    };
    // Without the imaging program's images the fallback to it reports the missing image and
    // leaves nothing to send; the page list fallback needs none unless it is a preview.
    const Case cases[] = {
        { 0, false, u"spool.zqo"_qs, false, true },
        { 3, false, QString(), true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sendBy);
        platform::forms::ScriptedDialogs dialogs;
        QDir(m_spool).removeRecursively();
        QDir().mkpath(m_spool);
        WritePages({ "00000001.emf", "00000002.emf" });
        int calls = 0;
        InstallFaxService([&](const QString&, const QString&) { return ++calls, false; });
        FaxJob job;
        job.SendBy = c.sendBy;
        job.Attachments << u"/docs/a.pdf"_qs;
        SetImagingTimeoutMs(5000);
        EXPECT_EQ(RunPrintStrategy(TIF_VIA_FAXCOMLIBEX, job, { c.preview, false, false }), c.made);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(
            job.SendDocument, c.sendDocument.isEmpty() ? QString() : m_spool + c.sendDocument);
        EXPECT_TRUE(job.PreviewTiff.isEmpty());
        EXPECT_EQ(dialogs.MessagePrompts().size(), c.tifMessage ? 1 : 0);
    }
}

TEST_F(PrintStrategyTest, PageListSendsTheCoverInTheBodyOnlyWhenItExists)
{
    qputenv("QVIL_WINVER", "5.0.2195");
    for (bool coverThere : { true, false }) {
        SCOPED_TRACE(coverThere);
        QDir(m_spool).removeRecursively();
        QDir().mkpath(m_spool);
        if (coverThere)
            WritePages({ "00000000.emf" });
        FaxJob job;
        job.CoverpageType = 1;
        EXPECT_TRUE(RunPrintStrategy(ZQO_VIA_PAGEPLAY, job, {}));
        EXPECT_EQ(job.CoverInBody, coverThere);
        EXPECT_EQ(job.SendDocument, coverThere ? m_spool + u"spool.zqo" : QString());
        if (coverThere) {
            EXPECT_EQ(qvil::test::ReadFile(m_spool + u"spool.zqo"),
                (m_spool + u"00000000.emf\r\n").toUtf8()
                    + "// MSFAX NORMAL QUALITY\r\n#PT.PrintQuality = 200\r\n"
                      "#PT.YResolution  = 200\r\n");
        }
        EXPECT_TRUE(job.PreviewTiff.isEmpty());
    }
}

// A program's end is told: the wait ends with it, long before the bound, and the program's
// events run meanwhile; a program that outlives the bound ends the wait there.
TEST_F(PrintStrategyTest, TheWaitForAProgramEndsWithItOrAtItsBound)
{
    struct Case {
        const char* runs;
        int boundMs;
        bool ended;
    };
    for (const Case& c : { Case { "0.3", 120000, true }, Case { "30", 300, false } }) {
        SCOPED_TRACE(c.runs);
        platform::ProcessId pid = 0;
        ASSERT_EQ(
            platform::process::StartProcess(
                QStandardPaths::findExecutable(QStringLiteral("sleep")), { c.runs }, {}, &pid),
            0);
        platform::process::ProcessWatch process(pid);
        bool eventRan = false;
        QTimer::singleShot(0, [&eventRan] { eventRan = true; });
        QElapsedTimer took;
        took.start();
        EXPECT_EQ(WaitForProcessEnd(process, c.boundMs), c.ended);
        EXPECT_TRUE(eventRan);
        if (c.ended)
            EXPECT_LT(took.elapsed(), 60000);
        else
            EXPECT_GE(took.elapsed(), c.boundMs);
        ::kill(pid_t(pid), SIGKILL);
        int status = 0;
        ::waitpid(pid_t(pid), &status, 0);
    }
}

} // namespace

namespace {

// The imaging program works on the run's spool folder: when the run is killed, it ends too, and
// touches the folder no more (its pages may be another program's by then).
TEST_F(PrintStrategyTest, TheImagingProgramEndsWithTheRunThatStartedIt)
{
    const QString pidFile = RootPath(u"helper.pid"_qs);
    QProcess run;
    const QStringList command = qvil::test::ChildCommand(u"start_imaging_and_stay"_qs, { pidFile });
    run.start(command.first(), command.mid(1));
    ASSERT_TRUE(run.waitForStarted(20000));
    platform::ChangeWatch watch;
    watch.AddFolder(RootPath({}));
    ASSERT_TRUE(watch.WaitUntil([&] { return QFileInfo::exists(pidFile); }, 60000));
    const auto helper = platform::ProcessId(qvil::test::ReadFile(pidFile).toLongLong());
    platform::process::ProcessWatch helperEnd(helper);
    ASSERT_EQ(helperEnd.Wait(0), platform::process::kWaitTimeout);

    run.kill();
    ASSERT_TRUE(run.waitForFinished(20000));
    EXPECT_EQ(helperEnd.Wait(20000), platform::process::kWaitObject0);
    if (helperEnd.Wait(0) != platform::process::kWaitObject0)
        ::kill(pid_t(helper), SIGKILL);
}

} // namespace
