// Send To after the set-up: the desktop file it writes, run as a file manager runs it, hands
// the chosen files and folders to the drop handler, and the wizard lists the printable ones.
#include "platform/core/WorldRoot.h"
#include "platform/log/Log.h"
#include "platform/process/Process.h"
#include "platform/tray/Autostart.h"
#include "platform/windows/ControlMessages.h"
#include "platform/windows/WindowTable.h"
#include "tests/e2e/InstalledRootTest.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace {

namespace win = platform::windows;

constexpr int kSendToTimeoutMs = 60000;

class SendToE2eTest : public qvil::test::InstalledRootTest {
protected:
    QString DesktopFile() const
    {
        return platform::tray::ApplicationsFolder() + QStringLiteral("/qviloffice-sendto.desktop");
    }

    // The processes of a program running in this test's root.
    int Running(const QString& program) const
    {
        int count = 0;
        for (platform::ProcessId pid : platform::process::FindProcessesByName(program))
            count += platform::process::ProcessWorldRoot(pid) == Root() ? 1 : 0;
        return count;
    }

    // Runs the desktop file with the paths, as the file manager's "Open with" does.
    static int Launch(const QString& desktopFile, const QStringList& paths)
    {
        QProcess gio;
        gio.setProcessChannelMode(QProcess::ForwardedChannels);
        gio.start(
            QStringLiteral("gio"), QStringList { QStringLiteral("launch"), desktopFile } + paths);
        EXPECT_TRUE(gio.waitForFinished(kSendToTimeoutMs));
        return gio.exitCode();
    }
};

TEST_F(SendToE2eTest, TheDesktopFileIsValidAndNamesFoldersAndPrintableTypes)
{
    const QString validator
        = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (validator.isEmpty())
        QVIL_SKIP_OR_FAIL("desktop-file-validate is not installed");
    QProcess validate;
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start(validator, { DesktopFile() });
    ASSERT_TRUE(validate.waitForFinished(kSendToTimeoutMs));
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAll().toStdString();
    const QByteArray entry = qvil::test::ReadFile(DesktopFile());
    EXPECT_TRUE(entry.contains("inode/directory;")) << entry.toStdString();
    EXPECT_TRUE(entry.contains("application/pdf;")) << entry.toStdString();
    EXPECT_TRUE(entry.contains(" %F\n")) << entry.toStdString();
    EXPECT_TRUE(QFileInfo::exists(RootPath(QStringLiteral("sendto/Fax Recipient.Shellmenu"))));
}

TEST_F(SendToE2eTest, AFolderAndAFileFromTheFileManagerOpenTheWizardWithThePrintableOnes)
{
    if (QStandardPaths::findExecutable(QStringLiteral("gio")).isEmpty())
        QVIL_SKIP_OR_FAIL("gio is not installed");
    const QString folder = RootPath(QStringLiteral("documents/to fax"));
    for (const char* name : { "a.pdf", "b.xyz", "sub/c.pdf" })
        qvil::test::WriteFile(folder + u'/' + QString::fromLatin1(name), "%PDF-1.4\n");
    const QString text = RootPath(QStringLiteral("documents/x.txt"));
    qvil::test::WriteFile(text, "hello\n");

    // Nothing printable: Send To ends, and no main program started.
    EXPECT_EQ(Launch(DesktopFile(), { folder + u"/b.xyz" }), 0);
    EXPECT_TRUE(qvil::test::PumpUntil(
        [&] {
            return qvil::test::ReadFile(platform::log::LogFolder() + u"/Errors.log")
                .contains("nothing of the selection can be sent there");
        },
        kSendToTimeoutMs));
    EXPECT_TRUE(qvil::test::PumpUntil(
        [&] { return Running(QStringLiteral("QvilSendTo")) == 0; }, kSendToTimeoutMs));
    EXPECT_EQ(Running(QStringLiteral("QvilWzrd")), 0);

    EXPECT_EQ(Launch(DesktopFile(), { folder, text }), 0);
    const platform::Hwnd cover = win::WaitForWindow(QString(),
        QStringLiteral("New Fax Wizard - Cover Page"), kSendToTimeoutMs, win::Visibility::Shown);
    ASSERT_NE(cover, 0u);
    EXPECT_EQ(qvil::test::ListedDocuments(cover), (QStringList { folder + u"/a.pdf", text }));
    ASSERT_TRUE(win::ClickControl(cover, QStringLiteral("btnCancel")).has_value());
    EXPECT_TRUE(win::WaitForWindowEnd(cover, kSendToTimeoutMs));
}

// A file name may hold any character: one with a double quote or a line end reaches the
// wizard as well; a selection with nothing to fax ends Send To with its reason.
TEST_F(SendToE2eTest, NamesWithQuotesAndLineEndsReachTheWizard)
{
    const QString quote = RootPath(QStringLiteral("documents/say \"hi\".txt"));
    const QString lineEnd = RootPath(QStringLiteral("documents/two\nlines.txt"));
    const QString odd = RootPath(QStringLiteral("documents/notes.xyz"));
    for (const QString& path : { quote, lineEnd, odd })
        qvil::test::WriteFile(path, "hello\n");
    const QString target = RootPath(QStringLiteral("sendto/Fax Recipient.Shellmenu"));
    const auto sendTo = [&](const QStringList& paths, QByteArray* error) {
        QProcess program;
        program.start(platform::InstallDir() + u"/QvilSendTo", QStringList { target } + paths);
        EXPECT_TRUE(program.waitForFinished(kSendToTimeoutMs));
        *error = program.readAllStandardError();
        return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    };

    QByteArray error;
    EXPECT_EQ(sendTo({ odd }, &error), 1);
    EXPECT_TRUE(error.startsWith("QvilSendTo: nothing of the selection can be sent there"))
        << error.toStdString();
    EXPECT_EQ(error.count('\n'), 1) << error.toStdString();

    EXPECT_EQ(sendTo({ quote, lineEnd }, &error), 0) << error.toStdString();
    const platform::Hwnd cover = win::WaitForWindow(QString(),
        QStringLiteral("New Fax Wizard - Cover Page"), kSendToTimeoutMs, win::Visibility::Shown);
    ASSERT_NE(cover, 0u);
    EXPECT_EQ(qvil::test::ListedDocuments(cover), (QStringList { quote, lineEnd }));
    ASSERT_TRUE(win::ClickControl(cover, QStringLiteral("btnCancel")).has_value());
    EXPECT_TRUE(win::WaitForWindowEnd(cover, kSendToTimeoutMs));
}

// A file that is gone by the time it is sent: the main program names it in a message, and no
// wizard opens.
TEST_F(SendToE2eTest, AFileThatIsGoneIsNamedAndNoWizardOpens)
{
    if (QStandardPaths::findExecutable(QStringLiteral("gio")).isEmpty())
        QVIL_SKIP_OR_FAIL("gio is not installed");
    const QString text = RootPath(QStringLiteral("documents/x.txt"));
    qvil::test::WriteFile(text, "hello\n");
    const QString gone = RootPath(QStringLiteral("documents/gone report.pdf"));
    // The programs Send To starts answer their message boxes from the script.
    const QString script = RootPath(QStringLiteral("dialogs"));
    qvil::test::WriteFile(script, {});
    qputenv("QVIL_DIALOG_SCRIPT", QFile::encodeName(script));
    const int launched = Launch(DesktopFile(), { text, gone });
    qunsetenv("QVIL_DIALOG_SCRIPT");
    EXPECT_EQ(launched, 0);
    const QString shown = script + QStringLiteral(".shown");
    ASSERT_TRUE(qvil::test::PumpUntil(
        [&] { return QFileInfo::exists(shown) && Running(QStringLiteral("QvilWzrd")) == 0; },
        kSendToTimeoutMs));
    EXPECT_TRUE(QString::fromUtf8(qvil::test::ReadFile(shown))
                    .contains(u"The document '"_qs + gone + u"' does not exist."_qs))
        << qvil::test::ReadFile(shown).toStdString();
    EXPECT_EQ(win::FindWindow(QString(), QStringLiteral("New Fax Wizard - Cover Page")), 0u);
}

} // namespace
