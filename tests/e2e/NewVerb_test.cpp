// The "new" verb in an installed root: the print capture's form "new;1" claims the print job
// that waits longest and lists copies of its pages, so a second capture while the wizard is
// open neither replaces them nor opens a second wizard; the wizard's close box ends the run
// with its clean-up and the job; "folder" makes the inbox folder.
#include "foundation/SpoolFolderLock.h"
#include "foundation/SpoolJobs.h"
#include "foundation/mCommon.h"
#include "foundation/mConfig.h"
#include "platform/core/WorldRoot.h"
#include "platform/windows/ControlMessages.h"
#include "platform/windows/WindowTable.h"
#include "tests/e2e/InstalledRootTest.h"
#include "tests/support/WindowDriver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

namespace {

namespace win = platform::windows;

constexpr int kNewVerbTimeoutMs = 60000;
const QString kPage4 = QStringLiteral("New Fax Wizard - Cover Page");

class NewVerbTest : public qvil::test::InstalledRootTest {
    // The test answers the windows of the runs it starts, from outside.
    qvil::test::DrivingWindows m_driving;

protected:
    // The run folders of captured pages in the temporary folder.
    QStringList PageFolders() const
    {
        return QDir(RootPath(QStringLiteral("temp")))
            .entryList({ QStringLiteral("QvilPages-*") }, QDir::Dirs);
    }

    // A print job's home, as the spool copier makes it.
    static QString MakeHome(qint64 printerJob, const QString& title, const QStringList& contents)
    {
        const QString spool = mCommon::GetSpoolFolder();
        const QString work = SpoolJobs::BeginHome(spool);
        for (int i = 0; i < contents.size(); ++i)
            qvil::test::WriteFile(work + QStringLiteral("/%1.emf").arg(i + 1, 8, 10, QChar(u'0')),
                contents.at(i).toUtf8());
        return SpoolJobs::CommitHome(
            spool, work, printerJob, QDateTime::fromMSecsSinceEpoch(printerJob), title);
    }
};

TEST_F(NewVerbTest, ASecondPrintCaptureLeavesTheOpenWizardsPagesAlone)
{
    const QString script = RootPath(QStringLiteral("dialogs"));
    qvil::test::WriteFile(script, "");
    const QString firstJob = MakeHome(6, u"first.pdf"_qs, { u"first one"_qs, u"first two"_qs });
    ASSERT_FALSE(firstJob.isEmpty());

    QProcess first;
    qvil::test::StartMainProgram(first, u"new;1;;;/ignored/document.pdf#"_qs, script);
    const platform::Hwnd page = qvil::test::WaitForShownForm(kPage4, first, kNewVerbTimeoutMs);
    ASSERT_NE(page, 0u);
    EXPECT_EQ(qvil::test::ListedDocuments(page), QStringList { u"first.pdf (2 pages)"_qs });
    ASSERT_EQ(PageFolders().size(), 1);
    const QString folder = RootPath(u"temp/"_qs + PageFolders().first());
    EXPECT_EQ(QDir(folder).entryList(QDir::Files),
        (QStringList { u"00000001.emf"_qs, u"00000002.emf"_qs }));

    // The next job is printed while the wizard is open: it has a home of its own, and a second
    // run started for it only brings the open wizard to the front.
    const QString held
        = MakeHome(7, u"second.pdf"_qs, { u"second 1"_qs, u"second 2"_qs, u"second 3"_qs });
    ASSERT_FALSE(held.isEmpty());
    QProcess second;
    qvil::test::StartMainProgram(second, u"new;1;"_qs, script);
    ASSERT_TRUE(second.waitForFinished(kNewVerbTimeoutMs));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(PageFolders().size(), 1) << PageFolders().join(u' ').toStdString();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files),
        (QStringList { u"00000001.emf"_qs, u"00000002.emf"_qs }));
    EXPECT_EQ(qvil::test::ReadFile(folder + u"/00000001.emf"_qs), "first one");
    EXPECT_EQ(qvil::test::ReadFile(folder + u"/00000002.emf"_qs), "first two");
    EXPECT_EQ(first.state(), QProcess::Running);

    // The close box is Cancel: the run ends with its clean-up.
    ASSERT_TRUE(win::CloseWindow(page).has_value());
    ASSERT_TRUE(first.waitForFinished(kNewVerbTimeoutMs));
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(QDir(mCommon::GetSpoolFolder()).entryList(QDir::Files).isEmpty());
    // The cancelled job is done; the next outlives the clean-up: it is the watcher's next fax.
    EXPECT_EQ(SpoolJobs::Homes(mCommon::GetSpoolFolder()), QStringList { held });
    EXPECT_EQ(SpoolJobs::PagesOf(held),
        (QStringList { u"00000001.emf"_qs, u"00000002.emf"_qs, u"00000003.emf"_qs }));
    EXPECT_EQ(qvil::test::ReadFile(held + u"/00000003.emf"_qs), "second 3");

    // With no job waiting, the print capture's run has nothing to fax and opens nothing.
    QDir(held).removeRecursively();
    QProcess third;
    qvil::test::StartMainProgram(third, u"new;1;"_qs, script);
    ASSERT_TRUE(third.waitForFinished(kNewVerbTimeoutMs));
    EXPECT_EQ(third.exitCode(), 0);
    EXPECT_EQ(PageFolders(), QStringList());
    EXPECT_EQ(qvil::test::ReadFile(script + u".shown"_qs), QByteArray());
}

// A wizard started for a print job takes its job whatever holds the spool folder meanwhile (a
// run that prints, the imaging program, another program's look at it): the job has a home of
// its own, and taking it asks nothing of the folder.
TEST_F(NewVerbTest, AWizardTakesItsJobWhileAnotherRunHoldsTheSpoolFolder)
{
    const QString script = RootPath(QStringLiteral("dialogs"));
    qvil::test::WriteFile(script, "");
    ASSERT_FALSE(MakeHome(9, u"B.pdf"_qs, { u"one"_qs, u"two"_qs, u"three"_qs }).isEmpty());
    const SpoolFolderLock run(mCommon::GetSpoolFolder());
    QProcess wizard;
    qvil::test::StartMainProgram(wizard, u"new;1;"_qs, script);
    const platform::Hwnd page = qvil::test::WaitForShownForm(kPage4, wizard, kNewVerbTimeoutMs);
    ASSERT_NE(page, 0u);
    EXPECT_EQ(qvil::test::ListedDocuments(page), QStringList { u"B.pdf (3 pages)"_qs });
    ASSERT_TRUE(win::CloseWindow(page).has_value());
    ASSERT_TRUE(wizard.waitForFinished(kNewVerbTimeoutMs));
    EXPECT_EQ(SpoolJobs::Homes(mCommon::GetSpoolFolder()), QStringList());
}

// A print job some of whose pages went from its home since it was printed is offered with the
// pages left, but not without a word: a warning names the pages that are gone before the wizard
// opens, and the log says the same.
TEST_F(NewVerbTest, AJobWithPagesGoneSaysWhichBeforeTheWizardShowsTheRest)
{
    const QString script = RootPath(QStringLiteral("dialogs"));
    const QString logs = RootPath(u"appdata/Korvane/QvilOffice/Logs/"_qs);
    const struct {
        const char* what;
        qint64 job;
        int pages;
        QList<int> gone;
        QString shown;
        QString logged;
        QString listed;
    } cases[] = {
        { "one page", 11, 4, { 3 },
            u"48\tPage 3 of the 4 pages printed from 'Report.pdf' is gone, so the fax holds only "
            u"the other pages."_qs,
            u"lacks page(s) 3 of the 4 it was printed with; the wizard shows the other 3"_qs,
            u"Report.pdf (3 pages)"_qs },
        { "several, the last among them", 12, 6, { 2, 4, 5, 6 },
            u"48\tPages 2, 4-6 of the 6 pages printed from 'Report.pdf' are gone, so the fax "
            u"holds only the other pages."_qs,
            u"lacks page(s) 2, 4-6 of the 6 it was printed with; the wizard shows the other 2"_qs,
            u"Report.pdf (2 pages)"_qs },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qvil::test::WriteFile(script, "");
        QFile::remove(script + u".shown"_qs);
        QStringList contents;
        for (int page = 1; page <= c.pages; ++page)
            contents << u"page "_qs + QString::number(page);
        const QString home = MakeHome(c.job, u"Report.pdf"_qs, contents);
        ASSERT_FALSE(home.isEmpty());
        for (const int page : c.gone)
            ASSERT_TRUE(
                QFile::remove(home + QStringLiteral("/%1.emf").arg(page, 8, 10, QChar(u'0'))));
        const qsizetype errorsBefore = qvil::test::ReadFile(logs + u"Errors.log"_qs).size();
        const qsizetype programBefore = qvil::test::ReadFile(logs + u"QvilWzrd.log"_qs).size();

        QProcess wizard;
        qvil::test::StartMainProgram(wizard, u"new;1;"_qs, script);
        const platform::Hwnd page = qvil::test::WaitForShownForm(kPage4, wizard, kNewVerbTimeoutMs);
        ASSERT_NE(page, 0u);
        EXPECT_EQ(qvil::test::ListedDocuments(page), QStringList { c.listed });
        EXPECT_EQ(qvil::test::ReadFile(script + u".shown"_qs).toStdString(),
            QString(c.shown + u'\n').toStdString());
        const QByteArray errors = qvil::test::ReadFile(logs + u"Errors.log"_qs).mid(errorsBefore);
        const QByteArray program
            = qvil::test::ReadFile(logs + u"QvilWzrd.log"_qs).mid(programBefore);
        EXPECT_TRUE(errors.contains(c.logged.toUtf8())) << errors.toStdString();
        EXPECT_TRUE(program.contains(c.logged.toUtf8())) << program.toStdString();
        ASSERT_TRUE(win::CloseWindow(page).has_value());
        ASSERT_TRUE(wizard.waitForFinished(kNewVerbTimeoutMs));
        EXPECT_EQ(wizard.exitCode(), 0);
    }
}

TEST_F(NewVerbTest, CancelEndsTheRunAndFolderMakesTheInbox)
{
    const QString script = RootPath(QStringLiteral("dialogs"));
    qvil::test::WriteFile(script, "");
    QProcess wizard;
    qvil::test::StartMainProgram(wizard, u"new;;Bob#;5550102#;"_qs, script);
    const platform::Hwnd page = qvil::test::WaitForShownForm(kPage4, wizard, kNewVerbTimeoutMs);
    ASSERT_NE(page, 0u);
    ASSERT_TRUE(win::ClickControl(page, u"btnCancel"_qs).has_value());
    ASSERT_TRUE(wizard.waitForFinished(kNewVerbTimeoutMs));
    EXPECT_EQ(wizard.exitCode(), 0);

    const QString inbox = mConfig::GetFaxInboxPath();
    QDir(inbox).removeRecursively();
    QProcess folder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QVIL_NO_DESKTOP_OPEN"), QStringLiteral("1"));
    folder.setProcessEnvironment(env);
    folder.start(platform::InstallDir() + u"/QvilWzrd", { QStringLiteral("folder") });
    ASSERT_TRUE(folder.waitForFinished(kNewVerbTimeoutMs));
    EXPECT_EQ(folder.exitCode(), 0);
    EXPECT_TRUE(QFileInfo(inbox).isDir());
    EXPECT_FALSE(qvil::test::ReadFile(RootPath(u"appdata/Korvane/QvilOffice/Logs/Errors.log"_qs))
                     .contains("not available"));
}

// While the wizard is open, a second run never ends without a word: "about" and "help" show
// their windows, and a fax another program hands over waits for the open wizard, with the
// user told so, keeping its "@@" list file until its documents are taken.
TEST_F(NewVerbTest, ASecondRunWhileTheWizardIsOpenIsNeverDroppedWithoutAWord)
{
    const QString script = RootPath(QStringLiteral("dialogs"));
    qvil::test::WriteFile(script, "");
    const QString letter = RootPath(QStringLiteral("letter.txt"));
    qvil::test::WriteFile(letter, "Dear Bob\r\n");
    const auto openWizard = [&](QProcess& run) {
        qvil::test::StartMainProgram(run, u"new;;Bob#;5550102#;"_qs, script);
        return qvil::test::WaitForShownForm(kPage4, run, kNewVerbTimeoutMs);
    };
    QProcess first;
    const platform::Hwnd page = openWizard(first);
    ASSERT_NE(page, 0u);

    for (const auto& [verb, caption] : { std::pair { u"about"_qs, u"About QvilOffice"_qs },
             std::pair { u"help"_qs, u"QvilOffice Help - Contents"_qs } }) {
        SCOPED_TRACE(verb.toStdString());
        QProcess second;
        qvil::test::StartMainProgram(second, verb, script);
        const platform::Hwnd window
            = qvil::test::WaitForShownForm(caption, second, kNewVerbTimeoutMs);
        ASSERT_NE(window, 0u);
        ASSERT_TRUE(win::CloseWindow(window).has_value());
        ASSERT_TRUE(second.waitForFinished(kNewVerbTimeoutMs));
        EXPECT_EQ(second.exitCode(), 0);
    }

    // A fax handed over in a list file: the user is told it waits, and chooses to wait.
    const QString list = RootPath(QStringLiteral("documents.lst"));
    qvil::test::WriteFile(list, letter.toUtf8() + "\r\n");
    const QString waitingScript = RootPath(QStringLiteral("waiting"));
    qvil::test::WriteFile(waitingScript, "1\n");
    QProcess waiting;
    qvil::test::StartMainProgram(waiting, u"new;;;;@@"_qs + list + u"#;"_qs, waitingScript);
    ASSERT_TRUE(qvil::test::PumpUntil(
        [&] { return QFileInfo::exists(waitingScript + u".shown"_qs); }, kNewVerbTimeoutMs));
    const QString told = QString::fromUtf8(qvil::test::ReadFile(waitingScript + u".shown"_qs));
    EXPECT_TRUE(told.contains(u"This fax waits"_qs)) << told.toStdString();
    EXPECT_EQ(waiting.state(), QProcess::Running);
    EXPECT_TRUE(QFileInfo::exists(list));

    // The open wizard is closed: the waiting fax's wizard opens with its document.
    ASSERT_TRUE(win::ClickControl(page, u"btnCancel"_qs).has_value());
    ASSERT_TRUE(first.waitForFinished(kNewVerbTimeoutMs));
    platform::Hwnd next = 0;
    QString nextCaption;
    qvil::test::PumpUntil(
        [&] {
            for (const win::WindowInfo& window : win::EnumWindows()) {
                if (window.process == platform::ProcessId(waiting.processId()) && window.visible
                    && window.caption.startsWith(u"New Fax Wizard")) {
                    next = window.handle;
                    nextCaption = window.caption;
                }
            }
            return next != 0 || waiting.state() == QProcess::NotRunning;
        },
        kNewVerbTimeoutMs);
    ASSERT_NE(next, 0u);
    // The document handed over is in the wizard's list.
    EXPECT_EQ(nextCaption, kPage4);
    EXPECT_TRUE(win::SelectControlItem(next, u"lvAttaches"_qs, 0).has_value());
    EXPECT_TRUE(qvil::test::PumpUntil([&] { return !QFileInfo::exists(list); }, 30000));
    ASSERT_TRUE(win::CloseWindow(next).has_value());
    ASSERT_TRUE(
        waiting.state() == QProcess::NotRunning || waiting.waitForFinished(kNewVerbTimeoutMs));
    EXPECT_EQ(waiting.exitCode(), 0);

    // Choosing not to wait ends the run and leaves the list file for its documents.
    QProcess again;
    ASSERT_NE(openWizard(again), 0u);
    qvil::test::WriteFile(list, letter.toUtf8() + "\r\n");
    qvil::test::WriteFile(waitingScript, "2\n");
    QFile::remove(waitingScript + u".shown"_qs);
    QProcess declined;
    qvil::test::StartMainProgram(declined, u"new;;;;@@"_qs + list + u"#;"_qs, waitingScript);
    ASSERT_TRUE(declined.waitForFinished(kNewVerbTimeoutMs));
    EXPECT_EQ(declined.exitCode(), 0);
    EXPECT_TRUE(QFileInfo::exists(waitingScript + u".shown"_qs));
    EXPECT_TRUE(QFileInfo::exists(list));
    again.kill();
    again.waitForFinished();
}

TEST_F(NewVerbTest, CoverOpensTheWizardWithItsRecipientsAndNoDocuments)
{
    const QString script = RootPath(QStringLiteral("dialogs"));
    qvil::test::WriteFile(script, "");
    const QString letter = RootPath(QStringLiteral("letter.pdf"));
    qvil::test::WriteFile(letter, "%PDF-1.4");
    QProcess wizard;
    qvil::test::StartMainProgram(wizard, u"cover;;Bob#;5550102#;"_qs + letter + u'#', script);
    const platform::Hwnd page = qvil::test::WaitForShownForm(kPage4, wizard, kNewVerbTimeoutMs);
    ASSERT_NE(page, 0u);
    // The documents of the command line are not the cover verb's: the list stays empty.
    const auto first = win::SelectControlItem(page, u"lvAttaches"_qs, 0);
    ASSERT_FALSE(first.has_value());
    EXPECT_EQ(first.error(), 87);
    ASSERT_TRUE(win::ClickControl(page, u"btnCancel"_qs).has_value());
    ASSERT_TRUE(wizard.waitForFinished(kNewVerbTimeoutMs));
    EXPECT_EQ(wizard.exitCode(), 0);
    EXPECT_FALSE(qvil::test::ReadFile(RootPath(u"appdata/Korvane/QvilOffice/Logs/Errors.log"_qs))
                     .contains("not available"));
}

} // namespace
