#include "entry/Jobmirror.h"

#include "app_log/CAppLog.h"
#include "foundation/CWinReg.h"
#include "foundation/SpoolFolderLock.h"
#include "foundation/SpoolJobs.h"
#include "platform/core/SpecialFolders.h"
#include "platform/core/WorldRoot.h"
#include "platform/gdi/Gdi.h"
#include "platform/print/DevMode.h"
#include "platform/print/PrintDocument.h"
#include "platform/print/SpoolFile.h"
#include "platform/print/Spooler.h"
#include "platform/process/Process.h"
#include "rendering/FaxPrinterBracket.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/StoreHolder.h"
#include "tests/support/WorldRootTest.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QThread>
#include <QtEndian>
#include <optional>
#include <sys/stat.h>

namespace {

namespace pp = platform::print;

int PdfPages(const QByteArray& pdf)
{
    static const QRegularExpression page(u"/Type\\s*/Page(?![s\\w])"_qs);
    int n = 0;
    for (auto it = page.globalMatch(QString::fromLatin1(pdf)); it.hasNext(); it.next())
        ++n;
    return n;
}

// Prints pages that each say their text; returns the job id.
std::uint32_t Print(const QString& printer, const QStringList& pages)
{
    pp::PrintDocument doc;
    if (doc.StartDoc(printer, u"test document"_qs) != 0)
        return 0;
    const std::uint32_t job = doc.JobId();
    // Each page is drawn through a device context of the drawing layer.
    int n = 0;
    for (const QString& text : pages) {
        const auto surface = doc.StartPageSurface();
        if (!surface)
            return 0;
        platform::gdi::DeviceContext dc(surface);
        ++n;
        dc.Rectangle(100, 100, 100 + 200 * n, 300);
        platform::gdi::Rect rect { 100, 400, 1500, 600 };
        dc.DrawText(text, &rect, 0);
        if (doc.EndPage() != 0)
            return 0;
    }
    return doc.EndDoc() == 0 ? job : 0;
}

// A main program's run that prints to the fax printer: it holds the spool folder (the first
// argument; "" holds none), opens the print bracket, prints the pages given (none: it only holds
// the bracket), says "ready" and keeps the bracket open until its standard input closes.
QVIL_TEST_CHILD(printing_run)
{
    std::optional<SpoolFolderLock> hold;
    if (!args.value(0).isEmpty())
        hold.emplace(args.value(0));
    FaxPrinterBracket bracket;
    bracket.Open();
    if (args.size() > 1 && Print(u"QvilOutlook"_qs, args.mid(1)) == 0)
        return 1;
    fputs("ready\n", stdout);
    fflush(stdout);
    char buffer[16];
    while (fread(buffer, 1, sizeof buffer, stdin) > 0) { }
    return 0;
}

// Whether the process waits for a flock() on the file of that inode (/proc/locks lists each
// waiter after "->").
bool WaitsForLock(qint64 pid, ino_t inode)
{
    for (const QByteArray& line : qvil::test::ReadFile(u"/proc/locks"_qs).split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 7 && fields.at(1) == "->" && fields.at(2) == "FLOCK"
            && fields.at(5).toLongLong() == pid
            && fields.at(6).split(':').value(2).toULongLong() == quint64(inode))
            return true;
    }
    return false;
}

class JobmirrorTest : public qvil::test::WorldRootTest {
protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        m_spool = RootPath(u"common/QvilSpool"_qs);
        CWinReg machine;
        ASSERT_TRUE(machine.InitForWrite(
            CWinReg::HKEY_LOCAL_MACHINE, u"SOFTWARE\\Korvane\\QvilOffice"_qs, true));
        ASSERT_TRUE(machine.SetString(u"QvilSpool"_qs, m_spool + u'/'));
        AddPrinter(u"QvilOutlook"_qs);
        AddPrinter(u"Office"_qs);
        // The print watcher makes this folder when it starts.
        QDir().mkpath(m_spool + u"/DetectingDirectory"_qs);
        m_log.Open(QString(), RootPath(u"Jobmirror.log"_qs), false, 2);
    }

    static void AddPrinter(const QString& name, const QString& processor = {})
    {
        pp::PrinterInfo2 info;
        info.printerName = name;
        info.printProcessor = processor;
        info.devMode = pp::FaxDevMode(name.toUtf8()).ToBytes();
        ASSERT_EQ(pp::AddPrinter(info), 0);
    }

    static std::vector<pp::JobInfo2> Jobs(const QString& printer)
    {
        pp::PrinterHandle h = 0;
        std::vector<pp::JobInfo2> jobs;
        if (pp::OpenPrinter(printer, 0, &h) == 0) {
            (void)pp::EnumJobs(h, 0, 1000, &jobs);
            pp::ClosePrinter(h);
        }
        return jobs;
    }

    static QString SpoolFileOf(const QString& printer, std::uint32_t job)
    {
        pp::PrinterHandle h = 0;
        QString path;
        if (pp::OpenPrinter(printer, 0, &h) == 0) {
            (void)pp::GetSpoolFilePath(h, job, &path);
            pp::ClosePrinter(h);
        }
        return path;
    }

    QStringList PageFiles() const
    {
        return QDir(m_spool).entryList({ u"*.emf"_qs }, QDir::Files, QDir::Name | QDir::IgnoreCase);
    }

    QString Marker() const { return m_spool + u"/DetectingDirectory/SpoolCopied.tmp"_qs; }

    // Starts a printing run (see the child above) and waits until it is ready.
    void StartRun(QProcess& run, const QString& held, const QStringList& pages) const
    {
        QStringList command
            = qvil::test::ChildCommand(u"printing_run"_qs, QStringList { held } + pages);
        run.start(command.takeFirst(), command);
        ASSERT_TRUE(run.waitForReadyRead(60000));
        ASSERT_EQ(run.readLine().trimmed(), "ready");
    }

    QString m_spool;
    CAppLog m_log;
};

// Another program's job gets a home of its own below the spool folder: its pages numbered from
// 1, its title and where it came from; pages in the spool folder (a run's) are left as they are.
TEST_F(JobmirrorTest, AnotherProgramsJobGetsAHomeOfItsOwn)
{
    // The print processor of the fax printer is the real program of the install folder.
    ASSERT_EQ(pp::AddPrintProcessor(u"derazoz"_qs,
                  platform::process::QuoteArgument(platform::InstallDir() + u"/Jobmirror"_qs)),
        0);
    ASSERT_EQ(pp::DeletePrinter(u"QvilOutlook"_qs), 0);
    AddPrinter(u"QvilOutlook"_qs, u"derazoz"_qs);
    qvil::test::WriteFile(m_spool + u"/00000000.emf"_qs, "cover");
    qvil::test::WriteFile(m_spool + u"/00000001.emf"_qs, "one");
    qvil::test::WriteFile(m_spool + u"/00000004.EMF"_qs, "four");
    const std::uint32_t other = Print(u"Office"_qs, { u"not a fax"_qs });
    ASSERT_NE(other, 0u);

    const std::uint32_t job = Print(u"QvilOutlook"_qs, { u"first"_qs, u"second"_qs, u"third"_qs });
    ASSERT_NE(job, 0u);
    const QString logPath = platform::SpecialFolderPath(platform::SpecialFolder::CommonAppData)
        + u"/Korvane/QvilOffice/Logs/Jobmirror.log"_qs;
    // The copier lets the job go before it signals the watcher: wait for both.
    const auto copied
        = [&] { return Jobs(u"QvilOutlook"_qs).empty() && QFileInfo::exists(Marker()); };
    QDeadlineTimer deadline(60000);
    while (!copied() && !deadline.hasExpired())
        QThread::msleep(20);
    ASSERT_TRUE(Jobs(u"QvilOutlook"_qs).empty());

    EXPECT_EQ(
        PageFiles(), (QStringList { u"00000000.emf"_qs, u"00000001.emf"_qs, u"00000004.EMF"_qs }));
    EXPECT_EQ(qvil::test::ReadFile(m_spool + u"/00000001.emf"_qs), "one");
    EXPECT_EQ(qvil::test::ReadFile(m_spool + u"/00000004.EMF"_qs), "four");
    const QStringList homes = SpoolJobs::Homes(m_spool);
    ASSERT_EQ(homes, QStringList { m_spool + u"/Jobs/"_qs + QString::number(job) });
    const QString home = homes.first();
    EXPECT_EQ(QDir(home).entryList(QDir::Files | QDir::Hidden),
        (QStringList { u"00000001.emf"_qs, u"00000002.emf"_qs, u"00000003.emf"_qs, u"Origin.txt"_qs,
            u"Pages.txt"_qs, u"Title.txt"_qs }));
    // The document's title goes with the job, for the wizard to show, and the pages it was
    // printed with, for the wizard to tell any that are gone.
    EXPECT_EQ(SpoolJobs::TitleOf(home), u"test document"_qs);
    EXPECT_EQ(SpoolJobs::PrintedPagesOf(home), SpoolJobs::PagesOf(home));
    EXPECT_EQ(SpoolJobs::PrinterJobOf(home), qint64(job));
    QSet<QByteArray> distinct;
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        const QByteArray pdf
            = qvil::test::ReadFile(home + QStringLiteral("/%1.emf").arg(n, 8, 10, QChar(u'0')));
        EXPECT_TRUE(pdf.startsWith("%PDF-"));
        EXPECT_EQ(PdfPages(pdf), 1);
        distinct.insert(pdf);
    }
    EXPECT_EQ(distinct.size(), 3);
    // Only the fax job went; the watcher was signalled.
    const auto office = Jobs(u"Office"_qs);
    ASSERT_EQ(office.size(), 1u);
    EXPECT_EQ(office[0].jobId, other);
    EXPECT_TRUE(QFileInfo::exists(Marker()));
    const QString log = QString::fromUtf8(qvil::test::ReadFile(logPath));
    EXPECT_TRUE(log.contains(u"3 page(s) written to "_qs + home)) << log.toStdString();
}

TEST_F(JobmirrorTest, OnlyTheFaxPrintersJobIsTakenAndOnlyThatJobDeleted)
{
    const std::uint32_t first = Print(u"QvilOutlook"_qs, { u"a1"_qs, u"a2"_qs });
    const std::uint32_t office = Print(u"Office"_qs, { u"office"_qs });
    const std::uint32_t second = Print(u"QvilOutlook"_qs, { u"b1"_qs });
    ASSERT_TRUE(first && office && second);

    EXPECT_EQ(Jobmirror::CopySpoolJob(m_log), 2);
    ASSERT_EQ(Jobs(u"QvilOutlook"_qs).size(), 1u);
    EXPECT_EQ(Jobs(u"QvilOutlook"_qs)[0].jobId, second);
    ASSERT_EQ(SpoolJobs::Homes(m_spool).size(), 1);
    EXPECT_EQ(SpoolJobs::PagesOf(SpoolJobs::Homes(m_spool).first()),
        (QStringList { u"00000001.emf"_qs, u"00000002.emf"_qs }));
    EXPECT_TRUE(QFileInfo::exists(Marker()));

    // The second job is a fax of its own.
    EXPECT_EQ(Jobmirror::CopySpoolJob(m_log), 1);
    EXPECT_TRUE(Jobs(u"QvilOutlook"_qs).empty());
    EXPECT_EQ(Jobs(u"Office"_qs).size(), 1u);
    const QStringList homes = SpoolJobs::Homes(m_spool);
    ASSERT_EQ(homes.size(), 2);
    EXPECT_EQ(SpoolJobs::PrinterJobOf(homes.at(0)), qint64(first));
    EXPECT_EQ(SpoolJobs::PrinterJobOf(homes.at(1)), qint64(second));
    EXPECT_EQ(SpoolJobs::PagesOf(homes.at(1)), QStringList { u"00000001.emf"_qs });
    EXPECT_EQ(PageFiles(), QStringList());
    // Two runs signalled twice: the marker came and went.
    EXPECT_FALSE(QFileInfo::exists(Marker()));

    // Nothing left: no page, no signal.
    EXPECT_EQ(Jobmirror::CopySpoolJob(m_log), 0);
    EXPECT_FALSE(QFileInfo::exists(Marker()));
}

TEST_F(JobmirrorTest, HostileSpoolFilesAreLeftInPlace)
{
    using namespace pp::spoolfile;
    const QByteArray header = Header(u"doc"_qs);
    const QByteArray page = PageRecord("%PDF-1.4 page");
    auto dword = [](std::uint32_t v) {
        QByteArray b(4, '\0');
        qToLittleEndian<quint32>(v, b.data());
        return b;
    };
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        { "not a spool file", "%PDF-1.4 a document printed raw" },
        { "empty", {} },
        { "wrong version", dword(0x00010001) + header.mid(4) + page },
        { "truncated", header + page + page.left(page.size() - 3) },
        { "zero record", header + page + dword(kRecordMetafileData) + dword(0) },
        { "oversized record", header + dword(kRecordMetafileData) + dword(0x7FFFFFFF) + page },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint32_t job = Print(u"QvilOutlook"_qs, { u"x"_qs });
        ASSERT_NE(job, 0u);
        const QString spoolFile = SpoolFileOf(u"QvilOutlook"_qs, job);
        qvil::test::WriteFile(spoolFile, c.bytes);
        const QByteArray logBefore = qvil::test::ReadFile(RootPath(u"Jobmirror.log"_qs));

        EXPECT_EQ(Jobmirror::CopySpoolJob(m_log), 0);
        EXPECT_TRUE(PageFiles().isEmpty());
        EXPECT_TRUE(SpoolJobs::Homes(m_spool).isEmpty());
        EXPECT_EQ(qvil::test::ReadFile(spoolFile), c.bytes);
        const auto jobs = Jobs(u"QvilOutlook"_qs);
        ASSERT_FALSE(jobs.empty());
        EXPECT_EQ(jobs.back().jobId, job);
        const QByteArray added
            = qvil::test::ReadFile(RootPath(u"Jobmirror.log"_qs)).mid(logBefore.size());
        EXPECT_EQ(added.count("Err in Jobmirror"), 1) << added.toStdString();
        EXPECT_FALSE(QFileInfo::exists(Marker()));
    }
    // A good job printed after the damaged ones is still taken.
    ASSERT_NE(Print(u"QvilOutlook"_qs, { u"good"_qs }), 0u);
    EXPECT_EQ(Jobmirror::CopySpoolJob(m_log), 1);
    EXPECT_EQ(Jobs(u"QvilOutlook"_qs).size(), std::size(cases));
}

TEST_F(JobmirrorTest, TheMainProgramsOwnPrintingSignalsNoWatcher)
{
    FaxPrinterBracket bracket;
    bracket.Open();
    ASSERT_NE(Print(u"QvilOutlook"_qs, { u"page"_qs }), 0u);
    EXPECT_EQ(Jobmirror::CopySpoolJob(m_log), 1);
    EXPECT_TRUE(Jobs(u"QvilOutlook"_qs).empty());
    EXPECT_FALSE(QFileInfo::exists(Marker()));
    bracket.Close();

    ASSERT_NE(Print(u"QvilOutlook"_qs, { u"page"_qs }), 0u);
    EXPECT_EQ(Jobmirror::CopySpoolJob(m_log), 1);
    EXPECT_TRUE(QFileInfo::exists(Marker()));
}

// Pages a run printed itself are that run's fax, and only they: a job another program prints
// while the run prints gets a home of its own, and the pages of a run that was killed before
// the copier took them are dropped (one log line), never offered as a job.
TEST_F(JobmirrorTest, OnlyTheRunsOwnPagesJoinItsFax)
{
    const QString logPath = RootPath(u"Jobmirror.log"_qs);
    const struct {
        const char* name;
        QStringList runPrints; // what the run prints; none: another program prints
        bool killed; // the run is killed once its job is spooled
    } cases[] = {
        { "the run's own pages", { u"run page 1"_qs, u"run page 2"_qs }, false },
        { "another program's job while the run prints", {}, false },
        { "the pages of a run that was killed", { u"run page 1"_qs, u"run page 2"_qs }, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(m_spool + u"/Jobs"_qs).removeRecursively();
        for (const QString& page : PageFiles())
            QFile::remove(m_spool + u'/' + page);
        QFile::remove(Marker());
        QProcess run;
        const auto stop = qScopeGuard([&run] {
            run.closeWriteChannel();
            run.waitForFinished(60000);
        });
        QStringList command
            = qvil::test::ChildCommand(u"printing_run"_qs, QStringList { m_spool } + c.runPrints);
        run.start(command.takeFirst(), command);
        ASSERT_TRUE(run.waitForReadyRead(60000));
        ASSERT_EQ(run.readLine().trimmed(), "ready");
        std::uint32_t other = 0;
        if (c.runPrints.isEmpty()) {
            other = Print(u"QvilOutlook"_qs, { u"another program's page"_qs });
            ASSERT_NE(other, 0u);
        }
        if (c.killed) {
            run.kill();
            ASSERT_TRUE(run.waitForFinished(30000));
        }
        const QByteArray logBefore = qvil::test::ReadFile(logPath);

        const int written = Jobmirror::CopySpoolJob(m_log);
        EXPECT_TRUE(Jobs(u"QvilOutlook"_qs).empty());
        const QStringList held = QDir(m_spool + u"/Jobs"_qs)
                                     .entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
        if (c.killed) {
            EXPECT_EQ(written, 0);
            EXPECT_EQ(PageFiles(), QStringList());
            EXPECT_EQ(held, QStringList());
            EXPECT_FALSE(QFileInfo::exists(Marker()));
            const QByteArray added = qvil::test::ReadFile(logPath).mid(logBefore.size());
            EXPECT_EQ(added.count("dropped"), 1) << added.toStdString();
        } else if (c.runPrints.isEmpty()) {
            EXPECT_EQ(written, 1);
            EXPECT_EQ(PageFiles(), QStringList());
            ASSERT_EQ(held, QStringList { QString::number(other) });
            EXPECT_EQ(QDir(m_spool + u"/Jobs/"_qs + held.first()).entryList({ u"*.emf"_qs }),
                QStringList { u"00000001.emf"_qs });
            EXPECT_TRUE(QFileInfo::exists(Marker()));
        } else {
            EXPECT_EQ(written, 2);
            EXPECT_EQ(PageFiles(), (QStringList { u"00000001.emf"_qs, u"00000002.emf"_qs }));
            EXPECT_EQ(held, QStringList());
            EXPECT_EQ(SpoolJobs::TitleOfPage(m_spool, u"00000002.emf"_qs), u"test document"_qs);
            EXPECT_FALSE(QFileInfo::exists(Marker()));
        }
    }
}

// A job of a run that has ended is nobody's: the copier drops it and takes the job behind it,
// another program's or a printing run's, rather than end with that job left on the fax printer
// for a copier nobody starts (no watcher runs).
TEST_F(JobmirrorTest, AJobOfARunThatEndedIsDroppedAndTheJobBehindItTaken)
{
    const QString logPath = RootPath(u"Jobmirror.log"_qs);
    for (const bool behindIsARun : { false, true }) {
        SCOPED_TRACE(behindIsARun ? "a printing run's job behind it" : "another program's job");
        QProcess ended;
        ASSERT_NO_FATAL_FAILURE(StartRun(ended, m_spool, { u"ended 1"_qs, u"ended 2"_qs }));
        ended.kill();
        ASSERT_TRUE(ended.waitForFinished(30000));
        QProcess printing;
        const auto stop = qScopeGuard([&printing] {
            printing.closeWriteChannel();
            printing.waitForFinished(60000);
        });
        if (behindIsARun) {
            ASSERT_NO_FATAL_FAILURE(StartRun(printing, m_spool, { u"run page"_qs }));
        } else {
            ASSERT_NE(Print(u"QvilOutlook"_qs, { u"another program's page"_qs }), 0u);
        }
        ASSERT_EQ(Jobs(u"QvilOutlook"_qs).size(), 2u);
        const QByteArray logBefore = qvil::test::ReadFile(logPath);

        EXPECT_EQ(Jobmirror::CopySpoolJob(m_log), 1);
        EXPECT_TRUE(Jobs(u"QvilOutlook"_qs).empty());
        const QByteArray added = qvil::test::ReadFile(logPath).mid(logBefore.size());
        EXPECT_EQ(added.count("printed by a run that has ended"), 1) << added.toStdString();
        if (behindIsARun) {
            EXPECT_EQ(PageFiles(), QStringList { u"00000001.emf"_qs });
            EXPECT_EQ(SpoolJobs::Homes(m_spool), QStringList());
        } else {
            EXPECT_EQ(PageFiles(), QStringList());
            ASSERT_EQ(SpoolJobs::Homes(m_spool).size(), 1);
            EXPECT_EQ(SpoolJobs::PagesOf(SpoolJobs::Homes(m_spool).first()).size(), 1);
        }
        QDir(m_spool + u"/Jobs"_qs).removeRecursively();
        for (const QString& page : PageFiles())
            QFile::remove(m_spool + u'/' + page);
    }
}

// The spool copier as its own process, in the test's root.
QVIL_TEST_CHILD(copier)
{
    CAppLog log;
    log.Open(QString(), args.value(0), false, 2);
    return Jobmirror::CopySpoolJob(log) > 0 ? 0 : 1;
}

// A copier started while another is stopped in its copy does not wait for the copiers' turn,
// which the stopped one keeps until it is continued: it ends, takes nothing, and its log names
// the stopped copier. The job stays on the fax printer for a copier that can take it.
TEST_F(JobmirrorTest, ACopierMeetingAStoppedCopierEndsAtOnceNamingIt)
{
    const std::uint32_t job = Print(u"QvilOutlook"_qs, { u"page 1"_qs });
    ASSERT_NE(job, 0u);
    qvil::test::StoreHolder copier;
    QString why;
    ASSERT_TRUE(copier.Hold(
        qvil::test::StoreHolder::Kind::StoppedInItsTurn, FaxPrinterBracket::CopierLockPath(), &why))
        << why.toStdString();

    EXPECT_EQ(Jobmirror::CopySpoolJob(m_log), 0);
    const QString log = QString::fromUtf8(qvil::test::ReadFile(RootPath(u"Jobmirror.log"_qs)));
    EXPECT_TRUE(
        log.contains(u"the spool copier of process %1 is stopped in its copy"_qs.arg(copier.Pid())))
        << log.toStdString();
    ASSERT_EQ(Jobs(u"QvilOutlook"_qs).size(), 1u);
    EXPECT_EQ(Jobs(u"QvilOutlook"_qs).front().jobId, job);
    EXPECT_TRUE(SpoolJobs::Homes(m_spool).isEmpty());
}

// A copier killed at any step leaves the job on the fax printer or in its whole home, and the
// next copier makes it one whole home, once: the job leaves the printer only after its home is
// there.
TEST_F(JobmirrorTest, ACopierKilledAtAnyStepLeavesTheJobForTheNextOnce)
{
    QStringList texts;
    for (int n = 1; n <= 40; ++n)
        texts << u"page %1"_qs.arg(n);
    for (const int killAt :
        { 1, 2, 5, 60, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128, 130 }) {
        SCOPED_TRACE(killAt);
        QDir(m_spool + u"/Jobs"_qs).removeRecursively();
        QDir().mkpath(m_spool + u"/Jobs"_qs);
        const std::uint32_t job = Print(u"QvilOutlook"_qs, texts);
        ASSERT_NE(job, 0u);
        qvil::test::KillChildAtNameChange(
            u"copier"_qs, { RootPath(u"copier.log"_qs) }, { m_spool + u"/Jobs"_qs }, killAt);

        if (!Jobs(u"QvilOutlook"_qs).empty())
            (void)Jobmirror::CopySpoolJob(m_log);
        EXPECT_TRUE(Jobs(u"QvilOutlook"_qs).empty());
        const QStringList homes = SpoolJobs::Homes(m_spool);
        ASSERT_EQ(homes.size(), 1);
        EXPECT_EQ(SpoolJobs::PagesOf(homes.first()).size(), 40);
        EXPECT_EQ(SpoolJobs::PrinterJobOf(homes.first()), qint64(job));
        EXPECT_EQ(QDir(m_spool + u"/Jobs"_qs)
                      .entryList(QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList { QFileInfo(homes.first()).fileName() });
    }
}

// A run's own pages join its fax whole and once: a copier killed at any step (while it writes
// them, at their commit, while it puts them into the spool folder) leaves none of them in the
// spool folder or leaves them for the next copier of the job, which adds none again. The pages
// the run printed before keep their place.
TEST_F(JobmirrorTest, ACopierOfARunsJobKilledAtAnyStepLeavesEachPageOnce)
{
    // This process is the run that prints.
    FaxPrinterBracket bracket;
    bracket.Open();
    QStringList texts;
    for (int n = 1; n <= 5; ++n)
        texts << u"run page %1"_qs.arg(n);
    const QString jobs = m_spool + u"/Jobs"_qs;
    int landed = 0;
    // Each page is a part file, its name and the part file gone; then the record; then each
    // page's name in the spool folder and in the work folder: about thirty changes in all.
    for (int killAt = 1; killAt <= 34; ++killAt) {
        SCOPED_TRACE(killAt);
        QDir(jobs).removeRecursively();
        QDir().mkpath(jobs);
        for (const QString& page : PageFiles())
            QFile::remove(m_spool + u'/' + page);
        qvil::test::WriteFile(m_spool + u"/00000001.emf"_qs, "printed before");
        const std::uint32_t job = Print(u"QvilOutlook"_qs, texts);
        ASSERT_NE(job, 0u);
        const bool killed = qvil::test::KillChildAtNameChange(
            u"copier"_qs, { RootPath(u"copier.log"_qs) }, { m_spool, jobs }, killAt);
        if (killed && !Jobs(u"QvilOutlook"_qs).empty()) {
            ++landed;
            EXPECT_EQ(Jobmirror::CopySpoolJob(m_log), 5);
        }
        EXPECT_TRUE(Jobs(u"QvilOutlook"_qs).empty());

        EXPECT_EQ(PageFiles(),
            (QStringList { u"00000001.emf"_qs, u"00000002.emf"_qs, u"00000003.emf"_qs,
                u"00000004.emf"_qs, u"00000005.emf"_qs, u"00000006.emf"_qs }));
        EXPECT_EQ(qvil::test::ReadFile(m_spool + u"/00000001.emf"_qs), "printed before");
        QSet<QByteArray> distinct;
        for (int n = 2; n <= 6; ++n) {
            const QByteArray pdf = qvil::test::ReadFile(
                m_spool + QStringLiteral("/%1.emf").arg(n, 8, 10, QChar(u'0')));
            EXPECT_EQ(PdfPages(pdf), 1) << n;
            distinct.insert(pdf);
        }
        EXPECT_EQ(distinct.size(), 5);
        // Nothing of the work is left; the record names the pages' document.
        EXPECT_EQ(
            QDir(jobs).entryList(QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList { u"printed-%1"_qs.arg(job) });
        EXPECT_EQ(SpoolJobs::TitleOfPage(m_spool, u"00000006.emf"_qs), u"test document"_qs);
    }
    // The kills came at every step but the last few, which the copier had passed.
    EXPECT_GE(landed, 25);
    EXPECT_TRUE(bracket.Close());
}

// A run that ends just as the copier has found it printing: the copier waits for the spool
// folder, which the next run's take-over holds meanwhile, and only then puts pages in. The
// run's pages must not be put into the folder the next run prints into (its fax would carry
// them): whether the run prints is looked at under the copier's hold.
TEST_F(JobmirrorTest, ARunThatEndsAsTheCopierTakesItsPagesLeavesNoneToTheNextRun)
{
    // The run holds no spool folder of its own here, so the take-over below can hold it.
    QProcess run;
    ASSERT_NO_FATAL_FAILURE(StartRun(run, QString(), { u"ended 1"_qs, u"ended 2"_qs }));
    const QString copierLog = RootPath(u"copier.log"_qs);
    QProcess copier;
    copier.setProcessChannelMode(QProcess::ForwardedChannels);
    bool waited = false;
    // The next run's take-over holds the folder alone: the copier waits for its hold, and the
    // run ends meanwhile.
    ASSERT_TRUE(SpoolFolderLock::WhenUnused(m_spool, [&] {
        const QStringList locks = QDir(platform::RootFolderPath(platform::RootFolder::Run))
                                      .entryList({ u"spool-*.lock"_qs }, QDir::Files);
        ASSERT_EQ(locks.size(), 1);
        struct stat lock { };
        ASSERT_EQ(::stat(QFile::encodeName(platform::RootFolderPath(platform::RootFolder::Run)
                             + u'/' + locks.first())
                             .constData(),
                      &lock),
            0);
        QStringList command = qvil::test::ChildCommand(u"copier"_qs, { copierLog });
        copier.start(command.takeFirst(), command);
        ASSERT_TRUE(copier.waitForStarted(10000));
        const QDeadlineTimer bound(60000);
        while (!(waited = WaitsForLock(copier.processId(), lock.st_ino)) && !bound.hasExpired()
            && copier.state() != QProcess::NotRunning)
            QThread::msleep(5);
        run.kill();
        ASSERT_TRUE(run.waitForFinished(30000));
    }));
    ASSERT_TRUE(waited) << "the copier did not wait for the spool folder";
    ASSERT_TRUE(copier.waitForFinished(60000));

    EXPECT_EQ(PageFiles(), QStringList()) << "the ended run's pages are in the next run's folder";
    EXPECT_TRUE(Jobs(u"QvilOutlook"_qs).empty());
    EXPECT_TRUE(qvil::test::ReadFile(copierLog).contains("printed by a run that has ended"))
        << qvil::test::ReadFile(copierLog).toStdString();
    EXPECT_EQ(QDir(m_spool + u"/Jobs"_qs)
                  .entryList(QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList());
}

// No print watcher has run in the root yet (it makes the detecting folder when it starts): the
// job is taken, and nothing is wrong to say; where the folder is, the watcher is signalled.
TEST_F(JobmirrorTest, WithoutADetectingFolderTheJobIsTakenWithoutAnError)
{
    const QString logPath = RootPath(u"Jobmirror.log"_qs);
    for (const bool watched : { false, true }) {
        SCOPED_TRACE(watched ? "a watcher made the folder" : "no watcher ever ran");
        QDir(m_spool + u"/DetectingDirectory"_qs).removeRecursively();
        if (watched) {
            ASSERT_TRUE(QDir().mkpath(m_spool + u"/DetectingDirectory"_qs));
        }
        const QByteArray logBefore = qvil::test::ReadFile(logPath);
        ASSERT_NE(Print(u"QvilOutlook"_qs, { u"page"_qs }), 0u);
        EXPECT_EQ(Jobmirror::CopySpoolJob(m_log), 1);
        EXPECT_TRUE(Jobs(u"QvilOutlook"_qs).empty());
        const QByteArray added = qvil::test::ReadFile(logPath).mid(logBefore.size());
        EXPECT_FALSE(added.contains("Err in")) << added.toStdString();
        EXPECT_EQ(QFileInfo::exists(Marker()), watched);
        EXPECT_EQ(QFileInfo(m_spool + u"/DetectingDirectory"_qs).isDir(), watched);
    }
    EXPECT_EQ(SpoolJobs::Homes(m_spool).size(), 2);
}

// A job without a page is nothing to fax: no home, the job goes, and the log says why.
TEST_F(JobmirrorTest, AJobWithoutAPageGetsNoHome)
{
    ASSERT_NE(Print(u"QvilOutlook"_qs, {}), 0u);
    EXPECT_EQ(Jobmirror::CopySpoolJob(m_log), 0);
    EXPECT_TRUE(Jobs(u"QvilOutlook"_qs).empty());
    EXPECT_EQ(SpoolJobs::Homes(m_spool), QStringList());
    EXPECT_TRUE(qvil::test::ReadFile(RootPath(u"Jobmirror.log"_qs)).contains("has no page"));
    EXPECT_FALSE(QFileInfo::exists(Marker()));
}

TEST_F(JobmirrorTest, WithoutASpoolFolderNothingIsTouched)
{
    CWinReg machine;
    ASSERT_TRUE(machine.InitForWrite(
        CWinReg::HKEY_LOCAL_MACHINE, u"SOFTWARE\\Korvane\\QvilOffice"_qs, false));
    ASSERT_TRUE(machine.DeleteValue(u"QvilSpool"_qs));
    ASSERT_NE(Print(u"QvilOutlook"_qs, { u"page"_qs }), 0u);
    EXPECT_EQ(Jobmirror::CopySpoolJob(m_log), 0);
    EXPECT_EQ(Jobs(u"QvilOutlook"_qs).size(), 1u);
    EXPECT_TRUE(qvil::test::ReadFile(RootPath(u"Jobmirror.log"_qs))
                    .contains("Err in GetQvilSpoolDir: no QvilSpool directory in "
                              "HKLM\\SOFTWARE\\Korvane\\QvilOffice"));
}

} // namespace
