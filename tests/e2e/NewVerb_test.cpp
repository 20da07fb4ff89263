// The "new" verb in an installed root: the print capture's form "new;1" lists copies of the
// spool pages that belong to its run, so a second capture while the wizard is open neither
// replaces them nor opens a second wizard; the wizard's close box ends the run with its
// clean-up; "folder" makes the inbox folder.
#include "foundation/mCommon.h"
#include "foundation/mConfig.h"
#include "platform/core/WorldRoot.h"
#include "platform/windows/ControlMessages.h"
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
protected:
    // The run folders of captured pages in the temporary folder.
    QStringList PageFolders() const
    {
        return QDir(RootPath(QStringLiteral("temp")))
            .entryList({ QStringLiteral("QvilPages-*") }, QDir::Dirs);
    }

    void WriteSpoolPages(const QStringList& contents)
    {
        const QString spool = mCommon::GetSpoolFolder();
        QDir(spool).removeRecursively();
        QDir().mkpath(spool);
        for (int i = 0; i < contents.size(); ++i)
            qvil::test::WriteFile(spool + QStringLiteral("%1.emf").arg(i + 1, 8, 10, QChar(u'0')),
                contents.at(i).toUtf8());
    }
};

TEST_F(NewVerbTest, ASecondPrintCaptureLeavesTheOpenWizardsPagesAlone)
{
    const QString script = RootPath(QStringLiteral("dialogs"));
    qvil::test::WriteFile(script, "");
    WriteSpoolPages({ u"first one"_qs, u"first two"_qs });

    QProcess first;
    qvil::test::StartMainProgram(first, u"new;1;;;/ignored/document.pdf#"_qs, script);
    const platform::Hwnd page = qvil::test::WaitForShownForm(kPage4, first, kNewVerbTimeoutMs);
    ASSERT_NE(page, 0u);
    ASSERT_EQ(PageFolders().size(), 1);
    const QString folder = RootPath(u"temp/"_qs + PageFolders().first());
    EXPECT_EQ(QDir(folder).entryList(QDir::Files),
        (QStringList { u"00000001.emf"_qs, u"00000002.emf"_qs }));

    // The print watcher starts a second run for the next job while the wizard is open.
    WriteSpoolPages({ u"second one"_qs, u"second two"_qs, u"second three"_qs });
    QProcess second;
    qvil::test::StartMainProgram(second, u"new;1;"_qs, script);
    ASSERT_TRUE(second.waitForFinished(kNewVerbTimeoutMs));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(PageFolders().size(), 1) << PageFolders().join(u' ').toStdString();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files),
        (QStringList { u"00000001.emf"_qs, u"00000002.emf"_qs }));
    EXPECT_EQ(qvil::test::ReadFile(folder + u"/00000001.emf"_qs), "first one");
    EXPECT_EQ(qvil::test::ReadFile(folder + u"/00000002.emf"_qs), "first two");
    // The second job's pages are where the capture left them.
    EXPECT_EQ(qvil::test::ReadFile(mCommon::GetSpoolFolder() + u"00000003.emf"_qs), "second three");
    EXPECT_EQ(first.state(), QProcess::Running);

    // The close box is Cancel: the run ends with its clean-up.
    ASSERT_TRUE(win::CloseWindow(page).has_value());
    ASSERT_TRUE(first.waitForFinished(kNewVerbTimeoutMs));
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(QDir(mCommon::GetSpoolFolder()).entryList(QDir::Files).isEmpty());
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
