#include "foundation/CWinReg.h"
#include "foundation/SpoolFolderLock.h"
#include "foundation/SpoolJobs.h"
#include "foundation/mCommon.h"
#include "foundation/mLogger.h"
#include "main_services/mMisc.h"
#include "main_services/mPrevInstance.h"
#include "platform/forms/Form.h"
#include "platform/windows/WindowTable.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/WorldRootTest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <stdexcept>

namespace {

class ExitTest : public qvil::test::WorldRootTest {
protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        m_spool = RootPath(QStringLiteral("common/Spool/"));
        CWinReg machine;
        ASSERT_TRUE(machine.InitForWrite(
            CWinReg::HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Korvane\\QvilOffice"), true));
        machine.SetString(QStringLiteral("QvilSpool"), m_spool);
    }
    void FillSpool()
    {
        QDir().mkpath(m_spool + u"Temp");
        for (const char* name : { "00000000.emf", "00000001.EMF", "spool.zqo", "Fax.tif",
                 "FaxPreview.tif", "Temp/00000001.emf" })
            qvil::test::WriteFile(m_spool + QString::fromLatin1(name), "x");
        QFile::setPermissions(m_spool + u"Fax.tif", QFileDevice::ReadOwner);
    }
    QStringList SpoolFiles() const
    {
        QStringList files = QDir(m_spool).entryList(QDir::Files, QDir::Name);
        for (const QString& name : QDir(m_spool + u"Temp").entryList(QDir::Files, QDir::Name))
            files << u"Temp/" + name;
        return files;
    }
    QString m_spool;
};

TEST_F(ExitTest, CleanSpoolFolderKeepsSubfoldersAndHonoursEmfOnly)
{
    FillSpool();
    mMisc::CleanSpoolFolder(true);
    EXPECT_EQ(SpoolFiles(),
        (QStringList { "Fax.tif", "FaxPreview.tif", "spool.zqo", "Temp/00000001.emf" }));
    mMisc::exitApp(true);
    EXPECT_EQ(SpoolFiles(), QStringList { "Temp/00000001.emf" });
    EXPECT_TRUE(qvil::test::ReadFile(mLogger::GetLogFolder() + u"/main_services_tests.log")
                    .contains("Inf[0] in exitApp(CleanSpool): ->"));
}

// The steps of the layers above run before the spool folder is emptied (a step may still need
// the pages), each on its own: one that fails is logged and the next runs; a step registered
// again under its name replaces the first instead of running twice.
TEST_F(ExitTest, RunEndStepsRunFirstEachOnItsOwn)
{
    FillSpool();
    QStringList ran;
    mMisc::SetRunEndStep(u"first"_qs, [&] { ran << u"first: "_qs + SpoolFiles().join(u','); });
    mMisc::SetRunEndStep(u"failing"_qs, [] { throw std::runtime_error("viewer gone"); });
    mMisc::SetRunEndStep(u"last"_qs, [&] { ran << u"last"_qs; });
    mMisc::SetRunEndStep(
        u"first"_qs, [&] { ran << u"first again: "_qs + SpoolFiles().join(u','); });
    mMisc::exitApp(true);
    EXPECT_EQ(ran,
        (QStringList { "first again: 00000000.emf,00000001.EMF,Fax.tif,FaxPreview.tif,spool.zqo,"
                       "Temp/00000001.emf",
            "last" }));
    EXPECT_TRUE(qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log")
                    .contains("mMisc.exitApp: failing: viewer gone"));
    // Steps live for the process; the next test must not run these.
    for (const QString& name : { u"first"_qs, u"failing"_qs, u"last"_qs })
        mMisc::SetRunEndStep(name, {});
}

// Another program's print job lives in its home below the spool folder: no clean-up reaches it.
// The run's end with clean-up (its fax sent, or the user cancelled the wizard) finishes the job
// this run claimed; an end without clean-up leaves it waiting for the next wizard.
TEST_F(ExitTest, TheRunsEndFinishesOnlyTheJobItClaimedAndOnlyWhenDone)
{
    const auto makeHome = [&](qint64 printerJob) {
        const QString work = SpoolJobs::BeginHome(m_spool);
        qvil::test::WriteFile(work + u"/00000001.emf"_qs, "page");
        return SpoolJobs::CommitHome(
            m_spool, work, printerJob, QDateTime::fromMSecsSinceEpoch(1), u"Report"_qs);
    };
    for (const bool emfOnly : { true, false }) {
        SCOPED_TRACE(emfOnly ? "page files only" : "everything");
        QDir(m_spool).removeRecursively();
        FillSpool();
        const QString home = makeHome(31);
        mMisc::CleanSpoolFolder(emfOnly);
        EXPECT_EQ(SpoolJobs::Homes(m_spool), QStringList { home });
        EXPECT_EQ(SpoolJobs::PagesOf(home), QStringList { u"00000001.emf"_qs });
        EXPECT_EQ(QDir(m_spool).entryList({ u"*.emf"_qs }, QDir::Files), QStringList());
    }

    const QString claimed = SpoolJobs::Homes(m_spool).constFirst();
    const QString other = makeHome(32);
    ASSERT_EQ(SpoolJobs::ClaimWaitingJob(m_spool)->home, claimed);
    mMisc::exitApp(false);
    EXPECT_EQ(SpoolJobs::Homes(m_spool), (QStringList { claimed, other }));
    mMisc::exitApp(true);
    EXPECT_EQ(SpoolJobs::Homes(m_spool), QStringList { other });
    EXPECT_FALSE(SpoolJobs::IsClaimed(other));
}

TEST_F(ExitTest, MissingSpoolFolderIsMadeOnlyWhenItsParentExists)
{
    // The configured folder does not exist, so the default one under the common folder is used.
    const QString spool = RootPath(QStringLiteral("common/Korvane/QvilOffice/QvilSpool"));
    mMisc::CleanSpoolFolder(false);
    EXPECT_FALSE(QDir(spool).exists());
    QDir().mkpath(RootPath(QStringLiteral("common/Korvane/QvilOffice")));
    mMisc::CleanSpoolFolder(false);
    EXPECT_TRUE(QDir(spool).exists());
    EXPECT_TRUE(QDir(spool).isEmpty());
}

// Holds the spool folder as a rendering run would, until its input closes.
QVIL_TEST_CHILD(spool_user)
{
    SpoolFolderLock hold(mCommon::GetSpoolFolder());
    fputs("holding\n", stdout);
    fflush(stdout);
    char buffer[16];
    while (fread(buffer, 1, sizeof buffer, stdin) > 0) { }
    return 0;
}

TEST_F(ExitTest, CleanUpLeavesTheSpoolOfAnotherLiveRunAlone)
{
    FillSpool();
    QStringList command = qvil::test::ChildCommand(QStringLiteral("spool_user"));
    QProcess other;
    other.start(command.takeFirst(), command);
    ASSERT_TRUE(other.waitForReadyRead(30000));
    mMisc::exitApp(true);
    EXPECT_EQ(SpoolFiles().size(), 6);
    other.closeWriteChannel();
    ASSERT_TRUE(other.waitForFinished(30000));
    mMisc::CleanSpoolFolder(false);
    EXPECT_EQ(SpoolFiles(), QStringList { "Temp/00000001.emf" });
}

class frmStubborn final : public platform::forms::Form {
public:
    explicit frmStubborn(const QString& name, bool refuse)
        : Form(name)
        , m_refuse(refuse)
    {
    }

protected:
    void Build(QWidget*) override { }
    bool OnQueryUnload(UnloadMode) override { return !m_refuse; }

private:
    bool m_refuse;
};

TEST_F(ExitTest, WindowsThatRefuseToCloseAreNamedInTheLog)
{
    frmStubborn a(QStringLiteral("frmConfigure"), true), b(QStringLiteral("frmImport"), false),
        c(QStringLiteral("frmFwdRules"), true);
    a.Load();
    b.Load();
    c.Load();
    mMisc::exitApp(false);
    EXPECT_FALSE(b.IsLoaded());
    EXPECT_TRUE(qvil::test::ReadFile(mLogger::GetLogFolder() + u"/main_services_tests.log")
                    .contains("Inf[0] in DumpLoadedForms: frmConfigure;frmFwdRules\r\n"));
}

// A second copy of the program whose only window is its hidden import window.
QVIL_TEST_CHILD(import_window)
{
    platform::windows::Window window(QStringLiteral("ThunderRT6FormDC"),
        QString::fromLatin1(mPrevInstance::kImportWindowCaption));
    bool shown = false;
    window.SetShowHandler([&](int, bool foreground) {
        shown = true;
        if (foreground) {
            fputs("foreground\n", stdout);
            fflush(stdout);
            QCoreApplication::quit();
        }
    });
    fputs("ready\n", stdout);
    fflush(stdout);
    QTimer::singleShot(30000, [] { QCoreApplication::exit(1); });
    const int code = QCoreApplication::exec();
    return code == 0 && shown ? 0 : 1;
}

TEST_F(ExitTest, AnotherCopysHiddenImportWindowIsBroughtForward)
{
    mPrevInstance::ActivatePrevInstaceWindow(); // nobody else runs: nothing happens
    QStringList command = qvil::test::ChildCommand(QStringLiteral("import_window"));
    QProcess other;
    other.start(command.takeFirst(), command);
    ASSERT_TRUE(other.waitForReadyRead(30000));
    EXPECT_EQ(other.readLine().trimmed(), "ready");
    mPrevInstance::ActivatePrevInstaceWindow();
    ASSERT_TRUE(other.waitForFinished(30000));
    EXPECT_EQ(other.exitCode(), 0);
    EXPECT_TRUE(other.readAll().contains("foreground"));
}

} // namespace
