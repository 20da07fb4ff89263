// Send To after the set-up: the desktop file it writes, run as a file manager runs it, hands
// the chosen files and folders to the drop handler, and the wizard lists the printable ones.
#include "platform/core/WorldRoot.h"
#include "platform/forms/WindowHandles.h"
#include "platform/log/Log.h"
#include "platform/process/Process.h"
#include "platform/tray/Autostart.h"
#include "platform/windows/ControlMessages.h"
#include "platform/windows/WindowTable.h"
#include "tests/e2e/InstalledRootTest.h"
#include "tests/support/WindowDriver.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <functional>

namespace {

namespace win = platform::windows;

constexpr int kSendToTimeoutMs = 60000;

class SendToE2eTest : public qvil::test::InstalledRootTest {
    // The test answers the windows of the runs it starts, from outside.
    qvil::test::DrivingWindows m_driving;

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

    // The message box Send To shows, answered from outside as a person would: its text, "" when
    // none came before the program ended or the time-out.
    static QString AnswerBox(const std::function<bool()>& ended = {})
    {
        const platform::Hwnd box
            = win::WaitForWindow(QString::fromLatin1(platform::forms::kDialogWindowClass),
                QStringLiteral("Fax Recipient"), kSendToTimeoutMs, win::Visibility::Shown, ended);
        if (box == 0)
            return {};
        const QString text
            = win::GetControlText(box, QStringLiteral("lblMessage")).value_or(QString());
        EXPECT_TRUE(win::ClickControl(box, QStringLiteral("OK")).has_value());
        return text;
    }

    // The lines a program wrote to its standard error under its own name: the offscreen
    // platform adds warnings of its own when a window shows.
    static QList<QByteArray> OwnLines(const QByteArray& error, const QByteArray& program)
    {
        QList<QByteArray> own;
        for (const QByteArray& line : error.split('\n')) {
            if (line.startsWith(QByteArray(program + ": ")))
                own << line;
        }
        return own;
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

    // Nothing printable: Send To says so in a window that names the file, and ends once it is
    // answered; no main program started.
    EXPECT_EQ(Launch(DesktopFile(), { folder + u"/b.xyz" }), 0);
    const QString refusal = AnswerBox();
    EXPECT_TRUE(refusal.startsWith(
        u"Nothing was faxed: no file of the selection is of a type that can be printed."_qs))
        << refusal.toStdString();
    EXPECT_TRUE(refusal.contains(folder + u"/b.xyz")) << refusal.toStdString();
    EXPECT_TRUE(qvil::test::ReadFile(platform::log::LogFolder() + u"/Errors.log")
                    .contains("no file of the selection is of a type that can be printed"));
    EXPECT_TRUE(qvil::test::PumpUntil(
        [&] { return Running(QStringLiteral("QvilSendTo")) == 0; }, kSendToTimeoutMs));
    EXPECT_EQ(Running(QStringLiteral("QvilWzrd")), 0);

    // The folder's file that cannot be faxed is named before the wizard opens with the rest.
    EXPECT_EQ(Launch(DesktopFile(), { folder, text }), 0);
    const QString left = AnswerBox();
    EXPECT_TRUE(left.startsWith(u"These files are not faxed"_qs)) << left.toStdString();
    EXPECT_TRUE(left.endsWith(QString(u'\n' + folder + u"/b.xyz"))) << left.toStdString();
    const QByteArray errors = qvil::test::ReadFile(platform::log::LogFolder() + u"/Errors.log");
    EXPECT_TRUE(errors.contains(QString(u"These files are not faxed: they are of no type that can "
                                        u"be printed: \""_qs
        + folder + u"/b.xyz\"")
                                    .toUtf8()))
        << errors.toStdString();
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
    const auto sendTo = [&](const QStringList& paths, QByteArray* error, QString* shown) {
        QProcess program;
        program.start(platform::InstallDir() + u"/QvilSendTo", QStringList { target } + paths);
        if (shown)
            *shown = AnswerBox([&] { return program.state() == QProcess::NotRunning; });
        EXPECT_TRUE(program.waitForFinished(kSendToTimeoutMs));
        *error = program.readAllStandardError();
        return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    };

    QByteArray error;
    QString shown;
    EXPECT_EQ(sendTo({ odd }, &error, &shown), 1);
    const QByteArray refused
        = QByteArray("QvilSendTo: no file of the selection is of a type that can be printed: ")
        + odd.toUtf8();
    const QList<QByteArray> own = OwnLines(error, "QvilSendTo");
    ASSERT_EQ(own.size(), 1) << error.toStdString();
    EXPECT_TRUE(own[0].startsWith(refused)) << error.toStdString();
    EXPECT_TRUE(shown.endsWith(QString(u'\n' + odd))) << shown.toStdString();

    EXPECT_EQ(sendTo({ quote, lineEnd }, &error, nullptr), 0) << error.toStdString();
    const platform::Hwnd cover = win::WaitForWindow(QString(),
        QStringLiteral("New Fax Wizard - Cover Page"), kSendToTimeoutMs, win::Visibility::Shown);
    ASSERT_NE(cover, 0u);
    EXPECT_EQ(qvil::test::ListedDocuments(cover), (QStringList { quote, lineEnd }));
    // Its log says what it handed to the wizard.
    const QByteArray log = qvil::test::ReadFile(platform::log::LogFolder() + u"/QvilSendTo.log"_qs);
    const QByteArray handed
        = "Inf[0] in SendToShlExt::Drop: 2 document(s) handed to the wizard (process ";
    const qsizetype at = log.indexOf(handed);
    ASSERT_GE(at, 0) << log.toStdString();
    EXPECT_TRUE(log.mid(at, log.indexOf("\r\n", at) - at)
                    .endsWith(QByteArray("): \"" + quote.toUtf8() + "\", \""
                        + platform::log::EscapeControls(lineEnd).toUtf8() + '"')))
        << log.toStdString();
    ASSERT_TRUE(win::ClickControl(cover, QStringLiteral("btnCancel")).has_value());
    EXPECT_TRUE(win::WaitForWindowEnd(cover, kSendToTimeoutMs));
}

// The file manager starts Send To without a terminal: a selection with nothing that can be
// faxed is refused in a window that names it and says why, and Send To ends with 1 once the
// window is answered.
TEST_F(SendToE2eTest, ASelectionWithNothingToFaxIsRefusedInAWindowThatNamesIt)
{
    const QString folder = RootPath(QStringLiteral("documents/odd ones"));
    for (const char* name : { "a.xyz", "b.bin" })
        qvil::test::WriteFile(folder + u'/' + QString::fromLatin1(name), "x");
    const QString target = RootPath(QStringLiteral("sendto/Fax Recipient.Shellmenu"));
    struct Case {
        const char* what;
        QStringList paths;
    };
    const Case cases[] = {
        { "a file of a type without a print command", { folder + u"/a.xyz" } },
        { "a file of a type the system does not know", { folder + u"/b.bin" } },
        { "both", { folder + u"/a.xyz", folder + u"/b.bin" } },
        { "a folder of them", { folder } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QProcess program;
        program.start(platform::InstallDir() + u"/QvilSendTo", QStringList { target } + c.paths);
        const QString shown = AnswerBox([&] { return program.state() == QProcess::NotRunning; });
        EXPECT_TRUE(shown.startsWith(
            u"Nothing was faxed: no file of the selection is of a type that can be printed."_qs))
            << shown.toStdString();
        ASSERT_TRUE(program.waitForFinished(kSendToTimeoutMs));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 1);
        const QByteArray error = program.readAllStandardError();
        const QList<QByteArray> own = OwnLines(error, "QvilSendTo");
        ASSERT_EQ(own.size(), 1) << error.toStdString();
        // The log line says it in the same words, with no COM result for a number.
        const QByteArray errors
            = qvil::test::ReadFile(platform::log::LogFolder() + u"/Errors.log"_qs);
        const qsizetype before = errors.lastIndexOf("\r\n", errors.size() - 3);
        const QByteArray logged = before < 0 ? errors : errors.mid(before + 2);
        EXPECT_TRUE(logged.contains(")platform::shell::SendTo: nothing was faxed: no file of "
                                    "the selection is of a type that can be printed: "))
            << logged.toStdString();
        EXPECT_TRUE(logged.contains("Err[0] in (QvilSendTo_")) << logged.toStdString();
        for (const QString& path : c.paths) {
            EXPECT_TRUE(shown.contains(QString(u'\n' + path))) << shown.toStdString();
            EXPECT_TRUE(own[0].contains(path.toUtf8())) << error.toStdString();
            EXPECT_TRUE(logged.contains(QByteArray('"' + path.toUtf8() + '"')))
                << logged.toStdString();
        }
    }
    EXPECT_EQ(Running(QStringLiteral("QvilWzrd")), 0);
}

// A file that is gone by the time it is sent is named and left out as one that cannot be
// printed is: the wizard opens with the rest, and a selection with nothing left is refused.
TEST_F(SendToE2eTest, AFileThatIsGoneIsNamedAndLeftOut)
{
    const QString document = RootPath(QStringLiteral("documents/doc1.txt"));
    qvil::test::WriteFile(document, "hello\n");
    const QString gone = RootPath(QStringLiteral("documents/gone report.pdf"));
    const QString target = RootPath(QStringLiteral("sendto/Fax Recipient.Shellmenu"));
    struct Ended {
        int exitCode = -1;
        QList<QByteArray> own;
    };
    const auto end = [](QProcess& program) {
        Ended ended;
        // It may have ended while its box was answered.
        if (program.state() != QProcess::NotRunning) {
            EXPECT_TRUE(program.waitForFinished(kSendToTimeoutMs));
        }
        if (program.exitStatus() == QProcess::NormalExit)
            ended.exitCode = program.exitCode();
        ended.own = OwnLines(program.readAllStandardError(), "QvilSendTo");
        return ended;
    };

    QProcess alone;
    alone.start(platform::InstallDir() + u"/QvilSendTo", { target, gone });
    EXPECT_EQ(AnswerBox([&] { return alone.state() == QProcess::NotRunning; }).toStdString(),
        QString(u"Nothing was faxed: no file of the selection exists.\n\n"_qs + gone)
            .toStdString());
    const Ended refused = end(alone);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.own.join('\n').toStdString(),
        "QvilSendTo: no file of the selection exists: " + gone.toStdString());
    EXPECT_EQ(Running(QStringLiteral("QvilWzrd")), 0);

    QProcess beside;
    beside.start(platform::InstallDir() + u"/QvilSendTo", { target, document, gone });
    EXPECT_EQ(AnswerBox([&] { return beside.state() == QProcess::NotRunning; }).toStdString(),
        QString(u"These files are not faxed: they do not exist.\n\n"_qs + gone).toStdString());
    const platform::Hwnd cover = win::WaitForWindow(QString(),
        QStringLiteral("New Fax Wizard - Cover Page"), kSendToTimeoutMs, win::Visibility::Shown);
    ASSERT_NE(cover, 0u);
    EXPECT_EQ(qvil::test::ListedDocuments(cover).join(u'|').toStdString(), document.toStdString());
    const Ended sent = end(beside);
    EXPECT_EQ(sent.exitCode, 0);
    EXPECT_TRUE(sent.own.isEmpty()) << sent.own.join('\n').toStdString();
    // The box's words are a line of "Errors.log" too, with the file.
    const QByteArray errors = qvil::test::ReadFile(platform::log::LogFolder() + u"/Errors.log");
    EXPECT_TRUE(errors.contains(
        QString(u"These files are not faxed: they do not exist: \""_qs + gone + u'"').toUtf8()))
        << errors.toStdString();
    ASSERT_TRUE(win::ClickControl(cover, QStringLiteral("btnCancel")).has_value());
    EXPECT_TRUE(win::WaitForWindowEnd(cover, kSendToTimeoutMs));
}

// Names given from a shell's folder are that folder's files: the wizard, which works in the
// session's folder (the world root here, which holds a "letter.txt" of its own), lists the
// caller's. A document the main program refuses (an empty one) ends Send To with 1 once the
// main program's message is answered.
TEST_F(SendToE2eTest, NamesFromTheCallersFolderAreThatFoldersFiles)
{
    const QString sub = RootPath(QStringLiteral("documents/sub"));
    qvil::test::WriteFile(sub + u"/letter.txt", "the letter of the folder\n");
    qvil::test::WriteFile(sub + u"/memo.txt", "a memo\n");
    qvil::test::WriteFile(RootPath(QStringLiteral("letter.txt")), "another letter\n");
    const QString whole = QFileInfo(sub).canonicalFilePath();
    const QString target = RootPath(QStringLiteral("sendto/Fax Recipient.Shellmenu"));
    const auto sendTo = [&](QProcess& program, const QStringList& paths) {
        program.setWorkingDirectory(sub);
        program.start(platform::InstallDir() + u"/QvilSendTo", QStringList { target } + paths);
    };
    struct Case {
        const char* what;
        QStringList paths;
        QStringList listed;
    };
    const Case cases[] = {
        { "a name the session's folder holds too", { "letter.txt" }, { whole + u"/letter.txt" } },
        { "a name only the caller's folder holds", { "memo.txt" }, { whole + u"/memo.txt" } },
        { "the caller's folder itself", { "." }, { whole + u"/letter.txt", whole + u"/memo.txt" } },
        { "a name through the folder above", { "../sub/./memo.txt" }, { whole + u"/memo.txt" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QProcess program;
        sendTo(program, c.paths);
        const platform::Hwnd cover = win::WaitForWindow(QString(),
            QStringLiteral("New Fax Wizard - Cover Page"), kSendToTimeoutMs, win::Visibility::Shown,
            [&] { return program.state() == QProcess::NotRunning; });
        // It may have ended while the window was looked for.
        if (program.state() != QProcess::NotRunning) {
            EXPECT_TRUE(program.waitForFinished(kSendToTimeoutMs));
        }
        EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
        ASSERT_NE(cover, 0u);
        EXPECT_EQ(qvil::test::ListedDocuments(cover), c.listed);
        ASSERT_TRUE(win::ClickControl(cover, QStringLiteral("btnCancel")).has_value());
        EXPECT_TRUE(win::WaitForWindowEnd(cover, kSendToTimeoutMs));
    }

    qvil::test::WriteFile(sub + u"/empty.txt", {});
    QProcess program;
    sendTo(program, { QStringLiteral("empty.txt") });
    const platform::Hwnd box
        = win::WaitForWindow(QString::fromLatin1(platform::forms::kDialogWindowClass), QString(),
            kSendToTimeoutMs, win::Visibility::Shown);
    ASSERT_NE(box, 0u);
    EXPECT_EQ(win::GetControlText(box, QStringLiteral("lblMessage")).value_or(QString()),
        u"The document '"_qs + whole + u"/empty.txt' is empty: there is nothing in it to fax."_qs);
    ASSERT_TRUE(win::ClickControl(box, QStringLiteral("OK")).has_value());
    if (program.state() != QProcess::NotRunning) {
        ASSERT_TRUE(program.waitForFinished(kSendToTimeoutMs));
    }
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    const QList<QByteArray> own = OwnLines(program.readAllStandardError(), "QvilSendTo");
    EXPECT_EQ(own.join('\n').toStdString(),
        "QvilSendTo: the main program refused the documents (the message shown and the log say "
        "why): empty.txt");
    EXPECT_EQ(Running(QStringLiteral("QvilWzrd")), 0);
}

} // namespace
