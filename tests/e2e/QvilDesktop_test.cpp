// The desktop fax program as a user meets it: started as real processes in an installed world
// root and driven from this process through its window and its companion window.
#include "foundation/CWinReg.h"
#include "foundation/mLogger.h"
#include "main_services/WmCopyDataCommand.h"
#include "outside/telvox/EngineProtocol.h"
#include "outside/telvox/TelvoxControl.h"
#include "platform/core/FileVersion.h"
#include "platform/core/WorldRoot.h"
#include "platform/kernel/NamedObjects.h"
#include "platform/tray/Autostart.h"
#include "platform/windows/ControlMessages.h"
#include "platform/windows/WindowTable.h"
#include "tests/e2e/InstalledRootTest.h"
#include "tests/support/SaneTestScanner.h"
#include "tests/support/WindowDriver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <sys/types.h>

namespace {

namespace win = platform::windows;
using qvil::test::PumpUntil;

const QString kTitle = QStringLiteral("QvilOffice Desktop Fax");

// A one-page PDF with a line of text.
QByteArray DesktopLetterPdf()
{
    const QByteArray text = "BT /F1 24 Tf 72 700 Td (Dear Bob) Tj ET";
    const QList<QByteArray> objects {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << "
        "/Font << /F1 5 0 R >> >> >>",
        "<< /Length " + QByteArray::number(text.size()) + " >>\nstream\n" + text + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype n = 0; n < objects.size(); ++n) {
        offsets << pdf.size();
        pdf += QByteArray::number(n + 1) + " 0 obj\n" + objects[n] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1)
        + " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}
const QString kCompanion = QStringLiteral("Korvane.QvilDesktop.Exe");
const QString kProductKey = QStringLiteral("Software\\Korvane\\QvilOffice");
constexpr int kBoundMs = 30000;

class QvilDesktopTest : public qvil::test::InstalledRootTest {
    // The test answers the windows of the runs it starts, from outside.
    qvil::test::DrivingWindows m_driving;

protected:
    void SetUp() override
    {
        InstalledRootTest::SetUp();
        // The tray the desktop starts finds this one "running" and ends at once.
        m_tray = platform::kernel::NamedMutex::Create(WmCopyDataCommand::kTrayMutex, true);
        ASSERT_NE(m_tray, nullptr);
        SetUserValue(kProductKey, u"QvilDesktop.FirstRun"_qs, 0);
    }
    void TearDown() override
    {
        for (auto& program : m_programs) {
            if (program->state() != QProcess::NotRunning) {
                // A desktop shows its window once its set-up has started its tray: ended any
                // sooner, the tray it was starting would come after the wait below.
                (void)qvil::test::WaitForShownForm(kTitle, *program, kBoundMs);
                program->terminate();
                if (!program->waitForFinished(5000))
                    program->kill();
                program->waitForFinished(5000);
            }
        }
        // A tray the desktop started may not have looked at the mutex yet: it is kept until
        // every tray of this root has ended, so none outlives the test.
        EXPECT_TRUE(PumpUntil([this] { return TraysOfThisRoot().empty(); }, kBoundMs));
        for (const pid_t pid : TraysOfThisRoot())
            ::kill(pid, SIGKILL);
        m_tray.reset();
        InstalledRootTest::TearDown();
    }

    // The pickers and boxes answer from the file dialogScript when one is given; m_environment
    // is added to the test's environment.
    QProcess& StartDesktop(const QString& dialogScript = {})
    {
        m_programs.push_back(std::make_unique<QProcess>());
        QProcess& program = *m_programs.back();
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!dialogScript.isEmpty())
            env.insert(u"QVIL_DIALOG_SCRIPT"_qs, dialogScript);
        env.insert(m_environment);
        program.setProcessEnvironment(env);
        program.start(platform::InstallDir() + u"/QvilDesktop"_qs, {});
        return program;
    }

    // An install folder of the test's own: the staged one's files linked, except those named in
    // replaced (name to the file that stands in for it; "" leaves the name out). It is the
    // desktop's install folder and "DestDir" from then on.
    QString PrivateInstall(const std::map<QString, QString>& replaced)
    {
        const QString install = RootPath(u"install"_qs);
        EXPECT_TRUE(QDir().mkpath(install));
        const QDir staged(platform::InstallDir());
        for (const QString& name : staged.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            if (!replaced.contains(name)) {
                EXPECT_TRUE(QFile::link(staged.filePath(name), install + u'/' + name))
                    << name.toStdString();
            }
        }
        for (const auto& [name, target] : replaced) {
            if (!target.isEmpty()) {
                EXPECT_TRUE(QFile::link(target, install + u'/' + name)) << name.toStdString();
            }
        }
        CWinReg machine;
        EXPECT_TRUE(machine.InitForWrite(CWinReg::HKEY_LOCAL_MACHINE, kProductKey, true));
        EXPECT_TRUE(machine.SetString(u"DestDir"_qs, install));
        m_environment.insert(u"QVIL_INSTALL_DIR"_qs, install);
        return install;
    }

    // A main program that appends the command line it was started with to RecordedRuns()
    // and ends.
    QString RecordingMainProgram()
    {
        const QString program = RootPath(u"stand-ins/QvilWzrd"_qs);
        qvil::test::WriteFile(program,
            "#!/bin/sh\nprintf '%s\\n' \"$QVIL_CMDLINE\" >> '" + RecordedRunsPath().toUtf8()
                + "'\n");
        EXPECT_TRUE(
            QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        return program;
    }
    QString RecordedRunsPath() const { return RootPath(u"runs.txt"_qs); }
    QStringList RecordedRuns() const
    {
        return QString::fromUtf8(qvil::test::ReadFile(RecordedRunsPath()))
            .split(u'\n', Qt::SkipEmptyParts);
    }
    // What the tray stand-in received, one command a line.
    QStringList TrayCommands() const
    {
        QStringList commands;
        for (const QString& line :
            QString::fromUtf8(qvil::test::ReadFile(RootPath(u"receiver/commands.txt"_qs)))
                .split(u'\n', Qt::SkipEmptyParts))
            commands << line.section(u' ', 2);
        return commands;
    }

    // The error lines of the shared log that name a source.
    static QStringList ErrorLines(const QString& source)
    {
        return QString::fromUtf8(qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log"_qs))
            .split(u'\n', Qt::SkipEmptyParts)
            .filter(source);
    }

    // Starts the desktop and waits for its window and its companion window.
    platform::Hwnd OpenDesktop(const QString& dialogScript = {})
    {
        QProcess& program = StartDesktop(dialogScript);
        const platform::Hwnd window = qvil::test::WaitForShownForm(kTitle, program, kBoundMs);
        EXPECT_NE(window, 0u);
        EXPECT_TRUE(PumpUntil([] { return Companion() != 0; }, kBoundMs));
        return window;
    }

    // The tray programs whose world root is this test's.
    std::vector<pid_t> TraysOfThisRoot() const
    {
        std::vector<pid_t> trays;
        const QByteArray root = "QVIL_ROOT=" + Root().toUtf8();
        for (const QString& entry : QDir(u"/proc"_qs).entryList(QDir::Dirs)) {
            bool number = false;
            const pid_t pid = entry.toInt(&number);
            if (!number)
                continue;
            const QString base = u"/proc/"_qs + entry;
            if (QFileInfo(QFile::symLinkTarget(base + u"/exe"_qs)).fileName() != u"Watchpost")
                continue;
            QFile environment(base + u"/environ"_qs);
            if (environment.open(QIODevice::ReadOnly)
                && environment.readAll().split('\0').contains(root))
                trays.push_back(pid);
        }
        return trays;
    }

    static platform::Hwnd Companion() { return win::FindWindow(kCompanion, kCompanion); }

    // The engine's control; the id of the fax its modems receive goes to *receivedId.
    static platform::com::DispatchPtr EngineReceivingInto(int* receivedId)
    {
        telvox::RegisterTelvoxClasses();
        auto control = platform::com::CreateObject(u"TelvoxCtrl.Telvox"_qs);
        EXPECT_TRUE(control.has_value());
        if (!control)
            return nullptr;
        platform::com::DispatchPtr engine = *control;
        engine->Events()->Advise([receivedId](const platform::com::EventInfo& e,
                                     std::vector<platform::com::Variant>& a) {
            if (e.position == telvox::kEventFaxLogAdd
                && a[0].ToInt32().value() == telvox::kAddReceived)
                *receivedId = a[1].ToInt32().value();
        });
        return engine;
    }

    // The popup menu the desktop window opened; 0 when none came.
    static platform::Hwnd OpenedMenu(platform::Hwnd window)
    {
        const platform::Hwnd menu
            = win::WaitForWindow(u"#32768"_qs, QString(), kBoundMs, win::Visibility::Shown);
        EXPECT_NE(menu, 0u);
        EXPECT_EQ(win::GetWindowInfo(menu).value_or(win::WindowInfo {}).owner, window);
        return menu;
    }

    // The entries of an open menu as "name=text", a greyed one marked with "-".
    static QStringList MenuEntries(platform::Hwnd menu)
    {
        QStringList entries;
        for (const win::ControlInfo& entry :
            win::ListControls(menu).value_or(std::vector<win::ControlInfo> {}))
            entries.append((entry.enabled ? u""_qs : u"-"_qs) + entry.name + u'=' + entry.text);
        return entries;
    }

    // Chooses an entry and waits until the menu is gone.
    static void Choose(platform::Hwnd menu, const QString& entry)
    {
        ASSERT_TRUE(win::ClickControl(menu, entry).has_value()) << entry.toStdString();
        EXPECT_TRUE(win::WaitForWindowEnd(menu, kBoundMs));
    }

    static void RightClick(
        platform::Hwnd window, const QString& control, std::optional<QPoint> at = {})
    {
        ASSERT_TRUE(win::SendMouseMessage(window, control, win::kWmRButtonDown, at).has_value());
        ASSERT_TRUE(win::SendMouseMessage(window, control, win::kWmRButtonUp, at).has_value());
    }

    static bool Visible(platform::Hwnd window, const QString& control)
    {
        for (const win::ControlInfo& info :
            win::ListControls(window).value_or(std::vector<win::ControlInfo> {}))
            if (info.name == control)
                return info.visible;
        return false;
    }

    // Whether a person could use the pad now (a disabled window disables its controls).
    static bool PadEnabled(platform::Hwnd window)
    {
        for (const win::ControlInfo& info :
            win::ListControls(window).value_or(std::vector<win::ControlInfo> {}))
            if (info.name == u"BUTTON_1")
                return info.enabled;
        return false;
    }

    // The command lines the main program's runs logged, in order.
    static QStringList MainProgramRuns()
    {
        QStringList runs;
        QDir logs(mLogger::GetLogFolder());
        for (const QString& name : logs.entryList({ u"*.log"_qs }, QDir::Files, QDir::Name)) {
            for (const QString& line :
                QString::fromUtf8(qvil::test::ReadFile(logs.filePath(name))).split(u'\n')) {
                const qsizetype at = line.indexOf(u", CommandLine="_qs);
                if (at >= 0)
                    runs.append(line.mid(at + 14).trimmed());
            }
        }
        return runs;
    }

    static QString Documents(platform::Hwnd window)
    {
        return win::GetControlText(window, u"BUTTON_DOCUMENT"_qs).value_or(u"<no answer>"_qs);
    }

    static QString Number(platform::Hwnd window)
    {
        return win::GetControlText(window, u"TEXT_NUMBER"_qs).value_or(u"<no answer>"_qs);
    }

    static void Send(const QString& command)
    {
        ASSERT_EQ(WmCopyDataCommand::SendCommand(Companion(), command), 0) << command.toStdString();
    }

    std::unique_ptr<platform::kernel::NamedMutex> m_tray;
    std::vector<std::unique_ptr<QProcess>> m_programs;
    QProcessEnvironment m_environment;
};

TEST_F(QvilDesktopTest, TheSetUpPutsItIntoTheApplicationsMenu)
{
    const QString entry = QString::fromUtf8(
        qvil::test::ReadFile(platform::tray::ApplicationsFolder() + u"/QvilDesktop.desktop"_qs));
    EXPECT_TRUE(entry.startsWith(u"[Desktop Entry]\n"_qs)) << entry.toStdString();
    EXPECT_TRUE(entry.contains(u"\nExec="_qs
        + platform::tray::DesktopExecLine(platform::InstallDir() + u"/QvilDesktop"_qs, {})
        + u'\n'));
    EXPECT_TRUE(
        entry.contains(u"\nIcon="_qs + platform::InstallDir() + u"/Icons/default.png\n"_qs));
}

TEST_F(QvilDesktopTest, FiveStartsAtOnceShowOneWindow)
{
    for (int i = 0; i < 5; ++i)
        StartDesktop();
    // Four end silently; one stays with its window.
    ASSERT_TRUE(PumpUntil(
        [&] {
            int ended = 0;
            for (auto& program : m_programs)
                ended += program->state() == QProcess::NotRunning ? 1 : 0;
            return ended == 4;
        },
        kBoundMs));
    for (auto& program : m_programs) {
        if (program->state() == QProcess::NotRunning) {
            EXPECT_EQ(program->exitCode(), 0);
            EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
        }
    }
    ASSERT_TRUE(PumpUntil([] { return Companion() != 0; }, kBoundMs));
    const auto windows = [] {
        int shown = 0;
        for (const win::WindowInfo& info : win::EnumWindows())
            shown += info.caption == kTitle ? 1 : 0;
        return shown;
    };
    // The window takes its title during its set-up, which may end after its companion came.
    EXPECT_TRUE(PumpUntil([&] { return windows() == 1; }, kBoundMs));
    EXPECT_EQ(windows(), 1);
    // The companion window is owned by the desktop window.
    const auto companion = win::GetWindowInfo(Companion());
    ASSERT_TRUE(companion.has_value());
    EXPECT_EQ(win::GetWindowInfo(companion->owner).value_or(win::WindowInfo {}).caption, kTitle);
}

// A desktop that cannot make the suite's core object (its registration gone) has nothing to
// show: it says why and ends with 1, where it once ended with 0 and a line only its own log had.
TEST_F(QvilDesktopTest, ADesktopWithoutTheCoreObjectSaysWhyAndFails)
{
    CWinReg classes;
    ASSERT_TRUE(classes.InitForWrite(CWinReg::HKEY_CLASSES_ROOT, QString(), false));
    ASSERT_TRUE(classes.DeleteKeyRec(u"QvilOffice.Init"_qs));
    QProcess program;
    program.start(platform::InstallDir() + u"/QvilDesktop"_qs, {});
    ASSERT_TRUE(program.waitForFinished(kBoundMs)) << "it runs on without its core object";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_EQ(QString::fromUtf8(program.readAllStandardError()).trimmed().toStdString(),
        "QvilDesktop: the desktop fax window cannot start: the suite's core object cannot be "
        "made: Invalid class string");
}

TEST_F(QvilDesktopTest, DialsByKeysButtonsAndCompanionCommands)
{
    const QString script = RootPath(u"dialogs"_qs);
    qvil::test::WriteFile(script, {});
    const platform::Hwnd window = OpenDesktop(script);
    ASSERT_NE(window, 0u);
    struct Row {
        const char* what;
        std::function<void()> act;
        const char* shown;
    };
    const std::vector<Row> rows {
        { "digits typed", [&] { (void)qvil::test::Type(window, {}, u"049"_qs); }, "049" },
        { "backspace key", [&] { (void)qvil::test::Key(window, {}, u"Backspace"_qs); }, "04" },
        { "delete key clears", [&] { (void)qvil::test::Key(window, {}, u"Delete"_qs); }, "" },
        { "plus typed, then digits", [&] { (void)qvil::test::Type(window, {}, u"+4930123456"_qs); },
            "+49-30-123-456 Germany" },
        // Refused with a message (below): behind a digit no road would dial it.
        { "a second plus changes nothing", [&] { (void)qvil::test::Type(window, {}, u"+"_qs); },
            "+49-30-123-456 Germany" },
        { "pause and wait letters", [&] { (void)qvil::test::Type(window, {}, u"Pw"_qs); },
            "+49-30-123-456pw Germany" },
        { "clear button", [&] { (void)win::ClickControl(window, u"BUTTON_CLEAR"_qs); }, "" },
        { "pad buttons",
            [&] {
                (void)win::ClickControl(window, u"BUTTON_1"_qs);
                (void)win::ClickControl(window, u"BUTTON_2"_qs);
            },
            "12" },
        { "companion number", [&] { Send(u"SetRecipientNumber,+44 20 7946 0000"_qs); },
            "+44-20-794-600-00 United Kingdom" },
        // The command's text after its first comma is the number; its commas are pauses, which
        // are dialled, so they show.
        { "companion number with commas", [&] { Send(u"SetRecipientNumber,+1,416,555"_qs); },
            "+1,-416,-555 Canada" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.act();
        const QString wanted = QString::fromUtf8(row.shown);
        EXPECT_TRUE(PumpUntil([&] { return Number(window) == wanted; }, kBoundMs))
            << Number(window).toStdString();
    }
    const QStringList shown = QString::fromUtf8(qvil::test::ReadFile(script + u".shown"))
                                  .split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(shown.size(), 1) << shown.join(u'\n').toStdString();
    EXPECT_TRUE(shown[0].contains(u"'+' cannot stand there in a fax number"_qs))
        << shown[0].toStdString();
}

TEST_F(QvilDesktopTest, CompanionCommandsOfAnyBytes)
{
    const platform::Hwnd window = OpenDesktop();
    ASSERT_NE(window, 0u);
    struct Row {
        const char* what;
        QByteArray bytes;
        std::intptr_t answer;
        const char* shown;
    };
    const std::vector<Row> rows {
        { "empty", QByteArray(), 0, "" },
        { "no NUL", QByteArray("SetRecipientNumber,+4930"), 1, "+49-30 Germany" },
        { "a NUL inside",
            QByteArray("setrecipientnumber,123\0"
                       "456",
                26),
            1, "123" },
        { "unknown word", QByteArray("NoSuchCommand,1", 16), 1, "123" },
        { "word alone", QByteArray("SetRecipientNumber", 19), 1, "" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::intptr_t answer = -1;
        ASSERT_EQ(win::SendCopyData(Companion(), 0, 0, row.bytes, &answer), 0);
        EXPECT_EQ(answer, row.answer);
        EXPECT_EQ(Number(window), QString::fromUtf8(row.shown));
    }
    // The suite's bound for a command: one byte more is refused and changes nothing.
    QByteArray longest(WmCopyDataCommand::kMaxCommandBytes, '1');
    const QByteArray command = "SetRecipientNumber,";
    longest.replace(0, command.size(), command);
    std::intptr_t answer = -1;
    ASSERT_EQ(win::SendCopyData(Companion(), 0, 0, longest + '1', &answer), 0);
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(Number(window), QString());
    ASSERT_EQ(win::SendCopyData(Companion(), 0, 0, longest, &answer), 0);
    EXPECT_EQ(answer, 1);
    const QString shown = Number(window);
    EXPECT_GT(shown.size(), 8000);
    EXPECT_EQ(QString(shown).remove(u'1').remove(u'-'), QString());
}

TEST_F(QvilDesktopTest, AVerbStartsTheMainProgramThroughAFolderWithABlankAndKeepsTheForm)
{
    // A main program stand-in in an install folder whose path holds a blank: it writes the
    // arguments it got, one a line, and ends.
    const QString folder = RootPath(u"Install Folder"_qs);
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString record = RootPath(u"arguments.txt"_qs);
    const QString wizard = folder + u"/QvilWzrd"_qs;
    qvil::test::WriteFile(wizard,
        "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.toUtf8() + ".part'\nmv '" + record.toUtf8()
            + ".part' '" + record.toUtf8() + "'\n");
    ASSERT_TRUE(
        QFile::setPermissions(wizard, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    {
        CWinReg machine;
        ASSERT_TRUE(machine.InitForWrite(CWinReg::HKEY_LOCAL_MACHINE, kProductKey, true));
        ASSERT_TRUE(machine.SetString(u"DestDir"_qs, folder));
    }
    const platform::Hwnd window = OpenDesktop();
    ASSERT_NE(window, 0u);
    Send(u"SetRecipientNumber,5550102"_qs);
    // Another program sent a fax meanwhile: only the end of our own send may clear the form.
    SetUserValue(kProductKey, u"ResetQvilDesktop"_qs, 1);
    ASSERT_TRUE(win::ClickControl(window, u"BUTTON_ABOUT"_qs));
    ASSERT_TRUE(PumpUntil([&] { return QFile::exists(record); }, kBoundMs));
    const QStringList arguments
        = QString::fromUtf8(qvil::test::ReadFile(record)).split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(arguments, QStringList { u"about;;;;;"_qs + QString::number(std::int32_t(window)) });
    // The watch ends with the stand-in: the request is cleared, the number stays.
    ASSERT_TRUE(PumpUntil(
        [] {
            CWinReg user;
            return user.InitForRead(CWinReg::HKEY_CURRENT_USER, kProductKey)
                && user.GetLong(u"ResetQvilDesktop"_qs, 1) == 0;
        },
        kBoundMs));
    EXPECT_EQ(Number(window), u"555-0102"_qs);
}

TEST_F(QvilDesktopTest, SameDocumentMeansSameFileNotSameSpelling)
{
    const platform::Hwnd window = OpenDesktop();
    ASSERT_NE(window, 0u);
    for (const char* name : { "Report.pdf", "report.pdf" })
        qvil::test::WriteFile(RootPath(QString::fromLatin1(name)), "%PDF-1.4\n%%EOF\n");
    Send(u"AddScan,"_qs + RootPath(u"Report.pdf"_qs));
    Send(u"AddScan,"_qs + RootPath(u"report.pdf"_qs));
    Send(u"AddScan,"_qs + Root() + u"/./Report.pdf"_qs);
    EXPECT_EQ(win::GetControlText(window, u"BUTTON_DOCUMENT"_qs).value_or(QString()),
        RootPath(u"Report.pdf"_qs) + u'\n' + RootPath(u"report.pdf"_qs));
}

TEST_F(QvilDesktopTest, TheNumberFieldsClickListsTheLastRecipientsWithoutGaps)
{
    // The third entry has no number: the menu skips it whatever its name.
    const char* numbers[] = { "5550101", "+49 30 123456", "", "5550104" };
    for (int i = 0; i < 4; ++i) {
        const QString suffix = QStringLiteral("%1").arg(i + 1, 2, 10, QChar(u'0'));
        SetUserValue(
            kProductKey, u"LastRecipientNumber"_qs + suffix, QString::fromLatin1(numbers[i]));
        SetUserValue(kProductKey, u"LastRecipientName"_qs + suffix, QString(u"Name "_qs + suffix));
    }
    // Nor is a number no phone network carries, kept before such numbers were refused.
    SetUserValue(kProductKey, u"LastRecipientNumber05"_qs, QString(10000, u'5'));
    const platform::Hwnd window = OpenDesktop();
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(qvil::test::Press(window, u"TEXT_NUMBER"_qs).has_value());
    ASSERT_TRUE(qvil::test::Release(window, u"TEXT_NUMBER"_qs).has_value());
    const platform::Hwnd menu = OpenedMenu(window);
    ASSERT_NE(menu, 0u);
    EXPECT_EQ(MenuEntries(menu),
        (QStringList { u"1=5550101"_qs, u"2=+49 30 123456"_qs, u"3=5550104"_qs }));
    Choose(menu, u"3"_qs);
    EXPECT_TRUE(PumpUntil([&] { return Number(window) == u"555-0104"_qs; }, kBoundMs))
        << Number(window).toStdString();
}

TEST_F(QvilDesktopTest, TheContextMenuCopiesPastesClearsAndRemovesOneDocument)
{
    SetUserValue(kProductKey, u"LastRecipientNumber01"_qs, u"5550101"_qs);
    SetUserValue(kProductKey, u"LastRecipientNumber02"_qs, u"5550102"_qs);
    const platform::Hwnd window = OpenDesktop();
    ASSERT_NE(window, 0u);
    for (const char* name : { "a.pdf", "b.pdf" })
        qvil::test::WriteFile(RootPath(QString::fromLatin1(name)), "%PDF-1.4\n%%EOF\n");
    Send(u"AddScan,"_qs + RootPath(u"a.pdf"_qs));
    Send(u"AddScan,"_qs + RootPath(u"b.pdf"_qs));
    Send(u"SetRecipientNumber,+4930123"_qs);

    // On the document button: each document by its file name, paste greyed (nothing copied).
    RightClick(window, u"BUTTON_DOCUMENT"_qs);
    platform::Hwnd menu = OpenedMenu(window);
    ASSERT_NE(menu, 0u);
    EXPECT_EQ(MenuEntries(menu),
        (QStringList { u"1=Add documents..."_qs, u"LID_MENU_DOCUMENT_REMOVE=Remove document"_qs,
            u"2=All documents"_qs, u"3000=a.pdf"_qs, u"3001=b.pdf"_qs, u"4=Clear the number"_qs,
            u"5=Copy the number"_qs, u"-6=Paste the number"_qs, u"7=Address book..."_qs,
            u"LID_MENU_NUMBER_LAST_RECIPIENTS=Last recipients"_qs, u"8000=5550101"_qs,
            u"8001=5550102"_qs }));
    Choose(menu, u"3000"_qs);
    EXPECT_TRUE(PumpUntil([&] { return Documents(window) == RootPath(u"b.pdf"_qs); }, kBoundMs))
        << Documents(window).toStdString();

    struct Row {
        const char* what;
        const char* control; // where the right click goes; "": the window's background
        const char* entry;
        const char* shown;
    };
    const std::vector<Row> rows {
        { "copy takes the number as entered", "TEXT_NUMBER", "5", "+49-30-123 Germany" },
        { "clear", "BUTTON_DOCUMENT", "4", "" },
        { "paste brings it back", "TEXT_NUMBER", "6", "+49-30-123 Germany" },
        { "a last recipient", "", "8001", "555-0102" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QString control = QString::fromLatin1(row.control);
        // Between the document button and the pad.
        RightClick(
            window, control, control.isEmpty() ? std::optional(QPoint(100, 142)) : std::nullopt);
        menu = OpenedMenu(window);
        ASSERT_NE(menu, 0u);
        Choose(menu, QString::fromLatin1(row.entry));
        const QString wanted = QString::fromUtf8(row.shown);
        EXPECT_TRUE(PumpUntil([&] { return Number(window) == wanted; }, kBoundMs))
            << Number(window).toStdString();
    }

    // An entry that only opens a submenu chooses nothing; the last document goes and the
    // buttons look empty again.
    RightClick(window, u"TEXT_NUMBER"_qs);
    menu = OpenedMenu(window);
    ASSERT_NE(menu, 0u);
    const auto opener = win::ClickControl(menu, u"LID_MENU_NUMBER_LAST_RECIPIENTS"_qs);
    ASSERT_FALSE(opener.has_value());
    EXPECT_EQ(opener.error(), win::kErrorControlDisabled);
    Choose(menu, u"3000"_qs);
    EXPECT_TRUE(PumpUntil(
        [&] {
            return Visible(window, u"BUTTON_BRWS"_qs) && !Visible(window, u"BUTTON_DOCUMENT"_qs);
        },
        kBoundMs));
    RightClick(window, u"TEXT_NUMBER"_qs);
    menu = OpenedMenu(window);
    ASSERT_NE(menu, 0u);
    EXPECT_TRUE(MenuEntries(menu).contains(u"-LID_MENU_DOCUMENT_REMOVE=Remove document"_qs));
    ASSERT_TRUE(win::CloseWindow(menu).has_value());
    EXPECT_TRUE(win::WaitForWindowEnd(menu, kBoundMs));
    EXPECT_EQ(Number(window), u"555-0102"_qs);
}

TEST_F(QvilDesktopTest, BrowseAddsSeveralFilesAndSwallowsTheReleaseLeftFromThePicker)
{
    for (const char* name : { "one.pdf", "two words.pdf" })
        qvil::test::WriteFile(RootPath(QString::fromLatin1(name)), "%PDF-1.4\n%%EOF\n");
    const QString script = RootPath(u"dialogs"_qs);
    qvil::test::WriteFile(script,
        "files:" + RootPath(u"one.pdf"_qs).toUtf8() + '\t' + RootPath(u"two words.pdf"_qs).toUtf8()
            + "\n");
    const platform::Hwnd window = OpenDesktop(script);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(qvil::test::Press(window, u"BUTTON_BRWS"_qs).has_value());
    ASSERT_TRUE(qvil::test::Release(window, u"BUTTON_BRWS"_qs).has_value());
    ASSERT_TRUE(PumpUntil(
        [&] {
            return Documents(window)
                == RootPath(u"one.pdf"_qs) + u'\n' + RootPath(u"two words.pdf"_qs);
        },
        kBoundMs))
        << Documents(window).toStdString();
    // The picker's own release, arriving late at a pad button: swallowed.
    ASSERT_TRUE(qvil::test::Release(window, u"BUTTON_1"_qs).has_value());
    ASSERT_TRUE(qvil::test::Press(window, u"BUTTON_2"_qs).has_value());
    ASSERT_TRUE(qvil::test::Release(window, u"BUTTON_2"_qs).has_value());
    EXPECT_TRUE(PumpUntil([&] { return Number(window) == u"2"_qs; }, kBoundMs))
        << Number(window).toStdString();
    // The picker was shown with the language file's pairs and its title.
    EXPECT_EQ(qvil::test::ReadFile(script + u".shown"), "0\tAdd documents to the fax\n");
}

TEST_F(QvilDesktopTest, RedialWithADamagedCountReadsOnlyTheAttachmentsThere)
{
    for (const char* name : { "a.pdf", "b.pdf", "c.pdf" })
        qvil::test::WriteFile(RootPath(QString::fromLatin1(name)), "%PDF-1.4\n%%EOF\n");
    const QString last = kProductKey + u"\\LastDesktopFax"_qs;
    SetUserValue(last, u"Recipient.Count"_qs, 3);
    SetUserValue(last, u"Recipient1.Number"_qs, u"5550102"_qs);
    SetUserValue(last, u"Recipient1.Name"_qs, u"Bob"_qs);
    SetUserValue(last, u"Recipient2.Number"_qs, u"5550103"_qs);
    SetUserValue(last, u"CoverpageType"_qs, 2);
    SetUserValue(last, u"Subject"_qs, u"Minutes"_qs);
    // The count of a damaged key, and the values in its range far apart and out of order.
    SetUserValue(last, u"Attachments.Count"_qs, -1);
    SetUserValue(last, u"Attachment2000000000"_qs, RootPath(u"c.pdf"_qs));
    SetUserValue(last, u"Attachment1"_qs, RootPath(u"a.pdf"_qs));
    SetUserValue(last, u"Attachment2"_qs, QString());
    SetUserValue(last, u"Attachment3"_qs, RootPath(u"b.pdf"_qs));
    SetUserValue(last, u"Attachment03"_qs, RootPath(u"a.pdf"_qs));
    const platform::Hwnd window = OpenDesktop();
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(win::ClickControl(window, u"BUTTON_REDIAL"_qs).has_value());
    EXPECT_TRUE(PumpUntil(
        [&] {
            return Documents(window)
                == QStringList { RootPath(u"a.pdf"_qs), RootPath(u"b.pdf"_qs),
                       RootPath(u"c.pdf"_qs) }
                       .join(u'\n');
        },
        kBoundMs))
        << Documents(window).toStdString();
    EXPECT_EQ(Number(window), u"555-0102"_qs);
    CWinReg cover;
    ASSERT_TRUE(cover.InitForRead(CWinReg::HKEY_CURRENT_USER, kProductKey + u"\\CovepageData"_qs));
    EXPECT_EQ(cover.GetLong(u"CoverpageType"_qs, -1), 2);
    EXPECT_EQ(cover.GetString(u"Subject"_qs, QString()), u"Minutes"_qs);
    EXPECT_EQ(cover.GetString(u"Note"_qs, u"<none>"_qs), QString());
}

TEST_F(QvilDesktopTest, AutomaticReceptionIsOnOnlyForTheText1)
{
    const platform::Hwnd window = OpenDesktop();
    ASSERT_NE(window, 0u);
    struct Row {
        const char* what;
        QVariant value;
        std::int64_t look; // 0 the normal image, 1 the disabled one
    };
    const std::vector<Row> rows {
        { "the text 1", QVariant(u"1"_qs), 0 },
        { "the DWORD 1", QVariant(1), 1 },
        { "a longer text", QVariant(u"10"_qs), 1 },
        { "the text 1 again", QVariant(u"1"_qs), 0 },
        { "the text 0", QVariant(u"0"_qs), 1 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        SetUserValue(kProductKey, u"AutoReceive"_qs, row.value);
        // The refresh of every second picks the value up.
        EXPECT_TRUE(PumpUntil(
            [&] {
                return win::GetControlCheck(window, u"BUTTON_ARECV"_qs).value_or(-1) == row.look;
            },
            kBoundMs));
    }
}

TEST_F(QvilDesktopTest, TheFirstStartRunsTheFirstRunThenTheWizardAndTheNextStartNeither)
{
    SetUserValue(kProductKey, u"QvilDesktop.FirstRun"_qs, 1);
    QProcess& program = StartDesktop();
    const platform::Hwnd window = qvil::test::WaitForShownForm(kTitle, program, kBoundMs);
    ASSERT_NE(window, 0u);
    const QString handle = QString::number(std::int32_t(window));
    // The new-fax wizard opens over a disabled desktop.
    const platform::Hwnd page = win::WaitForWindow(
        QString(), u"New Fax Wizard - Cover Page"_qs, 60000, win::Visibility::Shown);
    ASSERT_NE(page, 0u);
    EXPECT_FALSE(PadEnabled(window));
    const QStringList runs = MainProgramRuns();
    ASSERT_GE(runs.size(), 2) << runs.join(u'\n').toStdString();
    EXPECT_EQ(runs[0], u"firstrun;;;;;"_qs + handle);
    EXPECT_TRUE(runs[1].startsWith(u"new;3;"_qs)) << runs[1].toStdString();
    EXPECT_TRUE(runs[1].endsWith(u';' + handle)) << runs[1].toStdString();
    // The companion still takes commands; the cancelled wizard leaves the form as it was.
    Send(u"SetRecipientNumber,5550102"_qs);
    ASSERT_TRUE(win::ClickControl(page, u"btnCancel"_qs).has_value());
    EXPECT_TRUE(PumpUntil([&] { return PadEnabled(window); }, kBoundMs));
    EXPECT_EQ(Number(window), u"555-0102"_qs);
    CWinReg user;
    ASSERT_TRUE(user.InitForRead(CWinReg::HKEY_CURRENT_USER, kProductKey));
    EXPECT_EQ(user.GetLong(u"QvilDesktop.FirstRun"_qs, -1), 0);

    ASSERT_TRUE(win::ClickControl(window, u"BUTTON_CLOSE"_qs).has_value());
    ASSERT_TRUE(PumpUntil([&] { return program.state() == QProcess::NotRunning; }, kBoundMs));
    const qsizetype before = MainProgramRuns().size();
    const platform::Hwnd again = OpenDesktop();
    ASSERT_NE(again, 0u);
    // A wizard run would have disabled the window before it was shown.
    EXPECT_TRUE(PadEnabled(again));
    EXPECT_EQ(MainProgramRuns().size(), before);
}

TEST_F(QvilDesktopTest, SendNowFaxesTheFormEmptiesAndRedialBringsItBack)
{
    // The first-use choice was ticked off for this version: the fax goes straight on.
    SetUserValue(kProductKey, u"frmSendnowFirstTime.Show"_qs, platform::ProgramVersionText());
    int receivedId = 0;
    const platform::com::DispatchPtr engine = EngineReceivingInto(&receivedId);
    ASSERT_NE(engine, nullptr);
    const QString letter = RootPath(u"letter.pdf"_qs);
    qvil::test::WriteFile(letter, DesktopLetterPdf());
    const QString script = RootPath(u"dialogs"_qs);
    qvil::test::WriteFile(script, "files:" + letter.toUtf8() + "\n");
    const platform::Hwnd window = OpenDesktop(script);
    ASSERT_NE(window, 0u);
    const QString handle = QString::number(std::int32_t(window));
    Send(u"SetRecipientNumber,5550102"_qs);
    EXPECT_EQ(Number(window), u"555-0102"_qs);
    ASSERT_TRUE(win::ClickControl(window, u"BUTTON_BRWS"_qs).has_value());
    ASSERT_TRUE(PumpUntil([&] { return Documents(window) == letter; }, kBoundMs));

    ASSERT_TRUE(win::ClickControl(window, u"BUTTON_SENDNOW"_qs).has_value());
    ASSERT_TRUE(PumpUntil([&] { return receivedId != 0; }, 120000));
    QString sendLine;
    for (const QString& run : MainProgramRuns())
        if (run.startsWith(u"sendnow;"_qs))
            sendLine = run;
    EXPECT_TRUE(sendLine.contains(u";5550102#;"_qs)) << sendLine.toStdString();
    EXPECT_TRUE(sendLine.contains(u"letter.pdf"_qs)) << sendLine.toStdString();
    EXPECT_TRUE(sendLine.endsWith(u';' + handle)) << sendLine.toStdString();
    // The end of the send empties the form.
    ASSERT_TRUE(PumpUntil(
        [&] {
            return PadEnabled(window) && Number(window).isEmpty()
                && Visible(window, u"BUTTON_BRWS"_qs);
        },
        120000))
        << Number(window).toStdString();

    ASSERT_TRUE(win::ClickControl(window, u"BUTTON_REDIAL"_qs).has_value());
    EXPECT_TRUE(PumpUntil(
        [&] {
            return Number(window) == u"555-0102"_qs && Visible(window, u"BUTTON_DOCUMENT"_qs)
                && Documents(window) == letter;
        },
        kBoundMs))
        << Number(window).toStdString() << " " << Documents(window).toStdString();
    ASSERT_TRUE(qvil::test::Press(window, u"TEXT_NUMBER"_qs).has_value());
    ASSERT_TRUE(qvil::test::Release(window, u"TEXT_NUMBER"_qs).has_value());
    const platform::Hwnd menu = OpenedMenu(window);
    ASSERT_NE(menu, 0u);
    EXPECT_EQ(MenuEntries(menu).value(0), u"1=5550102"_qs);
    ASSERT_TRUE(win::CloseWindow(menu).has_value());
    EXPECT_TRUE(win::WaitForWindowEnd(menu, kBoundMs));
}

// "+44 (0)555 0102" typed key by key, blanks and brackets included, is the number pasted: the
// field shows it alike, and the engine dials it from Germany without the trunk digit.
TEST_F(QvilDesktopTest, ANumberTypedKeyByKeyIsDialledAsThePastedOne)
{
    SetUserValue(kProductKey, u"frmSendnowFirstTime.Show"_qs, platform::ProgramVersionText());
    SetUserValue(kProductKey, u"CountryISO3166"_qs, u"DE"_qs);
    int receivedId = 0;
    const platform::com::DispatchPtr engine = EngineReceivingInto(&receivedId);
    ASSERT_NE(engine, nullptr);
    const QString letter = RootPath(u"letter.pdf"_qs);
    qvil::test::WriteFile(letter, DesktopLetterPdf());
    const QString script = RootPath(u"dialogs"_qs);
    qvil::test::WriteFile(script, "files:" + letter.toUtf8() + "\n");
    const platform::Hwnd window = OpenDesktop(script);
    ASSERT_NE(window, 0u);
    const QString number = u"+44 (0)555 0102"_qs;

    // Pasted: copied from the number another program set, then pasted into an empty field.
    Send(u"SetRecipientNumber,"_qs + number);
    for (const char* entry : { "5", "4", "6" }) {
        RightClick(window, u"TEXT_NUMBER"_qs);
        const platform::Hwnd menu = OpenedMenu(window);
        ASSERT_NE(menu, 0u);
        Choose(menu, QString::fromLatin1(entry));
    }
    ASSERT_TRUE(PumpUntil([&] { return !Number(window).isEmpty(); }, kBoundMs));
    const QString pasted = Number(window);
    EXPECT_TRUE(pasted.startsWith(u"+44-555-"_qs)) << pasted.toStdString();

    // Typed.
    ASSERT_TRUE(win::ClickControl(window, u"BUTTON_CLEAR"_qs).has_value());
    ASSERT_TRUE(qvil::test::Type(window, {}, number).has_value());
    EXPECT_TRUE(PumpUntil([&] { return Number(window) == pasted; }, kBoundMs))
        << Number(window).toStdString();
    ASSERT_TRUE(win::ClickControl(window, u"BUTTON_BRWS"_qs).has_value());
    ASSERT_TRUE(PumpUntil([&] { return Documents(window) == letter; }, kBoundMs));
    ASSERT_TRUE(win::ClickControl(window, u"BUTTON_SENDNOW"_qs).has_value());
    ASSERT_TRUE(PumpUntil([&] { return receivedId != 0; }, 120000));
    const auto sent = [&] {
        (void)engine->Put(31, std::int16_t { telvox::kLogSent }); // a fresh look at the sent list
        return engine->Get(32).value_or(platform::com::Variant()).ToInt32().value_or(0);
    };
    ASSERT_TRUE(PumpUntil([&] { return sent() == 1; }, kBoundMs));
    const auto id = engine->Get(63, { platform::com::Variant(std::int32_t { 0 }) });
    ASSERT_TRUE(id.has_value());
    const auto fax = engine->Get(48, { *id });
    ASSERT_TRUE(fax.has_value() && fax->ToObject());
    EXPECT_EQ(static_cast<telvox::TelvoxFax&>(*fax->ToObject())
                  .Record()
                  .value(u"Number"_qs)
                  .toString()
                  .toStdString(),
        "0044 555 0102");
}

TEST_F(QvilDesktopTest, AScannedPageStaysWhenAnotherProgramSentAFaxMeanwhile)
{
    if (!qvil::test::SaneTestScanner::Available())
        QVIL_SKIP_OR_FAIL("SANE's scanimage is not installed");
    qvil::test::SaneTestScanner scanner(RootPath(u"sane"_qs));
    const platform::Hwnd window = OpenDesktop();
    ASSERT_NE(window, 0u);
    Send(u"SetRecipientNumber,5550102"_qs);
    // A foreign send asked for the form to be reset.
    SetUserValue(kProductKey, u"ResetQvilDesktop"_qs, 1);
    ASSERT_TRUE(win::ClickControl(window, u"BUTTON_SCAN"_qs).has_value());
    ASSERT_TRUE(PumpUntil(
        [&] { return Documents(window).contains(u"/FaxScan"_qs) && PadEnabled(window); }, 120000))
        << Documents(window).toStdString();
    const QStringList runs = MainProgramRuns();
    EXPECT_TRUE(runs.contains(u"scan;2;;;;"_qs + QString::number(std::int32_t(window))))
        << runs.join(u'\n').toStdString();
    // The end of the scan's watch cleared the request and kept the page and the number.
    ASSERT_TRUE(PumpUntil(
        [] {
            CWinReg user;
            return user.InitForRead(CWinReg::HKEY_CURRENT_USER, kProductKey)
                && user.GetLong(u"ResetQvilDesktop"_qs, 1) == 0;
        },
        kBoundMs));
    EXPECT_TRUE(Visible(window, u"BUTTON_DOCUMENT"_qs));
    EXPECT_TRUE(Documents(window).contains(u"/FaxScan"_qs));
    EXPECT_EQ(Number(window), u"555-0102"_qs);
}

TEST_F(QvilDesktopTest, EnterPicksTheRecipientFromTheAddressBook)
{
    // The Windows address book's stand-in reads the user's contacts from this file.
    qvil::test::WriteFile(RootPath(u"outside/wab/export.vcf"_qs),
        "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:bob\r\nFN:Bob Nofax\r\n"
        "EMAIL;TYPE=INTERNET:bob@example.test\r\nEND:VCARD\r\n"
        "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann\r\nFN:Ann Lee\r\n"
        "TEL;TYPE=WORK,FAX:+49 30 123 456\r\nEND:VCARD\r\n");
    const platform::Hwnd window = OpenDesktop();
    ASSERT_NE(window, 0u);
    // The key's press alone: the window it opens disables the desktop before a release.
    ASSERT_TRUE(win::SendKeyMessage(window, {}, win::kWmKeyDown, win::VirtualKeyOf(u"Return"_qs))
                    .has_value());
    // The main program's address book: the form whose controls hold the entries.
    platform::Hwnd book = 0;
    ASSERT_TRUE(PumpUntil(
        [&] {
            for (const win::WindowInfo& info : win::EnumWindows()) {
                if (!info.visible || info.handle == window)
                    continue;
                for (const win::ControlInfo& control :
                    win::ListControls(info.handle).value_or(std::vector<win::ControlInfo> {}))
                    if (control.name == u"lvEntries")
                        book = info.handle;
            }
            return book != 0;
        },
        60000));
    ASSERT_TRUE(win::SelectControlItemByText(book, u"lvEntries"_qs, u"Ann Lee"_qs).has_value());
    ASSERT_TRUE(win::ClickControl(book, u"btnTo"_qs).has_value());
    ASSERT_TRUE(win::ClickControl(book, u"btnOK"_qs).has_value());
    EXPECT_TRUE(PumpUntil(
        [&] { return Number(window) == u"+49-30-123-456 Germany"_qs && PadEnabled(window); },
        kBoundMs))
        << Number(window).toStdString();
}

TEST_F(QvilDesktopTest, TheReceivedFaxesButtonGoesOnceTheConsoleShowsTheNewFaxes)
{
    // The real tray this time: the desktop starts it, and its console answers.
    m_tray.reset();
    const platform::Hwnd window = OpenDesktop();
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(PumpUntil(
        [] { return win::FindWindow(QString(), WmCopyDataCommand::kTrayCaption) != 0; }, kBoundMs));
    EXPECT_FALSE(Visible(window, u"BUTTON_RECEIVED_FAXES"_qs));
    // The notice the receive handler sends when a fax came in.
    Send(u"OnFaxReceived,1"_qs);
    EXPECT_TRUE(Visible(window, u"BUTTON_RECEIVED_FAXES"_qs));
    // Desktop, core object, tray, console and back to the desktop.
    ASSERT_TRUE(win::ClickControl(window, u"BUTTON_RECEIVED_FAXES"_qs).has_value());
    EXPECT_TRUE(PumpUntil([&] { return !Visible(window, u"BUTTON_RECEIVED_FAXES"_qs); }, kBoundMs));
    for (const pid_t pid : TraysOfThisRoot())
        ::kill(pid, SIGTERM);
}

TEST_F(QvilDesktopTest, EachCommandButtonMakesItsCallOrStartsItsVerb)
{
    // The tray is the tray stand-in, which records what it is told; the main program records
    // its command line.
    m_tray.reset();
    PrivateInstall({ { u"QvilWzrd"_qs, RecordingMainProgram() },
        { u"Watchpost"_qs, QStringLiteral(QVIL_TRAY_RECEIVER) } });
    const platform::Hwnd window = OpenDesktop();
    ASSERT_NE(window, 0u);
    const platform::Hwnd tray = win::WaitForWindow(
        WmCopyDataCommand::kFormWindowClass, WmCopyDataCommand::kTrayCaption, kBoundMs);
    ASSERT_NE(tray, 0u);
    const QString handle = QString::number(std::int32_t(window));
    struct Row {
        const char* button;
        bool toTray; // told to the tray, else a run of the main program
        QString made;
    };
    // No number entered: the sends hand the main program no recipient at all.
    const std::vector<Row> rows {
        { "BUTTON_CONFIG", false, u"config;Routing;;;;"_qs + handle },
        { "BUTTON_PROFILES", false, u"config;Profiles;;;;"_qs + handle },
        { "BUTTON_ARECV", false, u"autorecv;;;;;"_qs + handle },
        { "BUTTON_RECV", false, u"recv;;;;;"_qs + handle },
        { "BUTTON_STOP", false, u"stop;;;;;"_qs + handle },
        { "BUTTON_SETCOVER", false, u"setcover;;;;;"_qs + handle },
        { "BUTTON_ABOUT", false, u"about;;;;;"_qs + handle },
        { "BUTTON_HELP", false, u"help;;"_qs },
        { "BUTTON_CONSOLE", true, u"ShowConsole"_qs },
        { "BUTTON_PREVIEW", false, u"preview;;;;;"_qs + handle },
        { "BUTTON_NEW", false, u"new;3;;;;"_qs + handle },
        { "BUTTON_SENDNOW", false, u"sendnow;;;;;"_qs + handle },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.button);
        const qsizetype runs = RecordedRuns().size();
        const qsizetype told = TrayCommands().size();
        ASSERT_TRUE(PumpUntil([&] { return PadEnabled(window); }, kBoundMs));
        ASSERT_TRUE(win::ClickControl(window, QString::fromLatin1(row.button)).has_value());
        if (row.toTray) {
            ASSERT_TRUE(PumpUntil([&] { return TrayCommands().size() > told; }, kBoundMs));
            EXPECT_EQ(TrayCommands().mid(told), QStringList { row.made });
        } else {
            ASSERT_TRUE(PumpUntil([&] { return RecordedRuns().size() > runs; }, kBoundMs));
            EXPECT_EQ(RecordedRuns().mid(runs), QStringList { row.made });
        }
    }
    // With a number and its name, a plain new fax hands both on.
    Send(u"SetRecipientNumber,5550102"_qs);
    Send(u"SetRecipientName,Bob Example"_qs);
    ASSERT_TRUE(PumpUntil([&] { return PadEnabled(window); }, kBoundMs));
    const qsizetype runs = RecordedRuns().size();
    ASSERT_TRUE(win::ClickControl(window, u"BUTTON_NEW"_qs).has_value());
    ASSERT_TRUE(PumpUntil([&] { return RecordedRuns().size() > runs; }, kBoundMs));
    EXPECT_EQ(RecordedRuns().last(), u"new;3;Bob Example#;5550102#;;"_qs + handle);
    ASSERT_EQ(WmCopyDataCommand::SendCommand(tray, u"ExitReceiver"_qs), 0);
}

TEST_F(QvilDesktopTest, TheOptionsLeaveTheDesktopUsableWhileTheyAreOpen)
{
    const platform::Hwnd window = OpenDesktop();
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(win::ClickControl(window, u"BUTTON_CONFIG"_qs).has_value());
    const platform::Hwnd options
        = win::WaitForWindow(QString(), u"QvilOffice Options"_qs, 60000, win::Visibility::Shown);
    ASSERT_NE(options, 0u);
    // The options dialog is owned by the desktop window and tells it to go on at once.
    EXPECT_EQ(win::GetWindowInfo(options).value_or(win::WindowInfo {}).owner, window);
    EXPECT_TRUE(PumpUntil([&] { return PadEnabled(window); }, kBoundMs));
    EXPECT_TRUE(win::GetWindowInfo(options).value_or(win::WindowInfo {}).visible);
    ASSERT_TRUE(win::ClickControl(window, u"BUTTON_5"_qs).has_value());
    EXPECT_TRUE(PumpUntil([&] { return Number(window) == u"5"_qs; }, kBoundMs));
    ASSERT_TRUE(win::ClickControl(options, u"btnCancel"_qs).has_value());
    EXPECT_TRUE(win::WaitForWindowEnd(options, kBoundMs));
}

TEST_F(QvilDesktopTest, ReceiveIsOffOnTheOlderModelWithoutTheModemEngine)
{
    struct Row {
        const char* version;
        const char* phoneFax;
        bool receive;
    };
    const Row rows[] = {
        { "5.0", "MSFAX", false },
        { "5.0", "telvox", true },
        { "5.1", "MSFAX", true },
        { "6.0", "MSFAX", true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.version) + " " + row.phoneFax);
        {
            CWinReg machine;
            ASSERT_TRUE(machine.InitForWrite(CWinReg::HKEY_LOCAL_MACHINE, kProductKey, true));
            ASSERT_TRUE(machine.SetString(u"!PhoneFaxAPI"_qs, QString::fromLatin1(row.phoneFax)));
        }
        m_environment.insert(u"QVIL_WINVER"_qs, QString::fromLatin1(row.version));
        QProcess& program = StartDesktop();
        const platform::Hwnd window = qvil::test::WaitForShownForm(kTitle, program, kBoundMs);
        ASSERT_NE(window, 0u);
        bool enabled = !row.receive;
        for (const win::ControlInfo& info :
            win::ListControls(window).value_or(std::vector<win::ControlInfo> {}))
            if (info.name == u"BUTTON_RECV")
                enabled = info.enabled;
        EXPECT_EQ(enabled, row.receive);
        EXPECT_TRUE(PadEnabled(window));
        ASSERT_TRUE(win::ClickControl(window, u"BUTTON_CLOSE"_qs).has_value());
        ASSERT_TRUE(PumpUntil([&] { return program.state() == QProcess::NotRunning; }, kBoundMs));
    }
}

TEST_F(QvilDesktopTest, TheDocumentButtonTellsFilesOfOneNameApart)
{
    const platform::Hwnd window = OpenDesktop();
    ASSERT_NE(window, 0u);
    const QString first = RootPath(u"Letters/letter.pdf"_qs);
    const QString second = RootPath(u"Drafts/letter.pdf"_qs);
    for (const QString& path : { first, second })
        qvil::test::WriteFile(path, DesktopLetterPdf());
    Send(u"AddScan,"_qs + first);
    Send(u"AddScan,"_qs + second);
    EXPECT_EQ(Documents(window), first + u'\n' + second);
    EXPECT_TRUE(Visible(window, u"BUTTON_DOCUMENT"_qs));
}

TEST_F(QvilDesktopTest, AMissingDocumentIsToldBeforeAnySendStarts)
{
    const QString letter = RootPath(u"Letters/letter.pdf"_qs);
    qvil::test::WriteFile(letter, DesktopLetterPdf());
    const QString script = RootPath(u"dialogs"_qs);
    qvil::test::WriteFile(script, {});
    const platform::Hwnd window = OpenDesktop(script);
    ASSERT_NE(window, 0u);
    Send(u"SetRecipientNumber,5550102"_qs);
    Send(u"AddScan,"_qs + letter);
    ASSERT_EQ(Documents(window), letter);
    ASSERT_TRUE(QFile::remove(letter));
    for (const char* button : { "BUTTON_SENDNOW", "BUTTON_NEW", "BUTTON_PREVIEW" }) {
        SCOPED_TRACE(button);
        const qsizetype shown = qvil::test::ReadFile(script + u".shown").count('\n');
        ASSERT_TRUE(win::ClickControl(window, QString::fromLatin1(button)).has_value());
        ASSERT_TRUE(
            PumpUntil([&] { return qvil::test::ReadFile(script + u".shown").count('\n') > shown; },
                kBoundMs));
        const QString line = QString::fromUtf8(qvil::test::ReadFile(script + u".shown"))
                                 .split(u'\n', Qt::SkipEmptyParts)
                                 .last();
        EXPECT_TRUE(line.startsWith(u"48\t"_qs)) << line.toStdString();
        EXPECT_TRUE(line.contains(letter)) << line.toStdString();
        // Told in the press itself: nothing was started and nothing waits.
        EXPECT_TRUE(PadEnabled(window));
    }
    EXPECT_TRUE(MainProgramRuns().filter(u"letter.pdf"_qs).isEmpty())
        << MainProgramRuns().join(u'\n').toStdString();
    // The list is kept for the user to mend.
    EXPECT_EQ(Documents(window), letter);
    EXPECT_EQ(Number(window), u"555-0102"_qs);
}

// What the number field cannot hold whole is refused aloud, never cut or filtered into another
// number: a paste of a text that is no fax number (copied here from a number the companion
// window set) and a pad key past the longest number.
TEST_F(QvilDesktopTest, APasteOrAKeyTheNumberCannotHoldIsRefusedNamed)
{
    const QString script = RootPath(u"dialogs"_qs);
    qvil::test::WriteFile(script, {});
    const platform::Hwnd window = OpenDesktop(script);
    ASSERT_NE(window, 0u);
    const auto shownLines = [&] {
        return QString::fromUtf8(qvil::test::ReadFile(script + u".shown"))
            .split(u'\n', Qt::SkipEmptyParts);
    };
    const auto choose = [&](const char* entry) {
        RightClick(window, u"TEXT_NUMBER"_qs);
        const platform::Hwnd menu = OpenedMenu(window);
        ASSERT_NE(menu, 0u);
        Choose(menu, QString::fromLatin1(entry));
    };
    const struct {
        const char* what;
        QString copied;
        QString named; // in the message
    } refused[] = {
        { "forty-one digits", QString(41, u'5'), QString(41, u'5') },
        { "an escape sequence", u"\x1b[2J555-0102"_qs, u"\\x1b[2J555-0102"_qs },
        { "letters among the digits", u"1-800-FAX-NOW"_qs, u"1-800-FAX-NOW"_qs },
        { "a word before the number", u"Phone: +1 (617) 555-0100"_qs,
            u"Phone: +1 (617) 555-0100"_qs },
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.what);
        Send(u"SetRecipientNumber,"_qs + r.copied);
        choose("5");
        Send(u"SetRecipientNumber,5550199"_qs);
        ASSERT_EQ(Number(window), u"555-0199"_qs);
        const qsizetype before = shownLines().size();
        choose("6");
        ASSERT_TRUE(PumpUntil([&] { return shownLines().size() > before; }, kBoundMs));
        const QString line = shownLines().last();
        EXPECT_TRUE(line.startsWith(u"48\t"_qs)) << line.toStdString();
        EXPECT_TRUE(line.contains(u"not a fax number, so it was not pasted"_qs))
            << line.toStdString();
        EXPECT_TRUE(line.contains(r.named)) << line.toStdString();
        EXPECT_EQ(Number(window), u"555-0199"_qs) << "the number stays as it was";
    }

    // A whole number is pasted as it stands.
    Send(u"SetRecipientNumber,+1 (617) 555-0100"_qs);
    const QString international = Number(window);
    choose("5");
    Send(u"SetRecipientNumber,5550199"_qs);
    choose("6");
    EXPECT_TRUE(PumpUntil([&] { return Number(window) == international; }, kBoundMs))
        << Number(window).toStdString();

    // Forty-one presses of the pad: the last is refused with a message, not dropped unseen.
    ASSERT_TRUE(win::ClickControl(window, u"BUTTON_CLEAR"_qs).has_value());
    const qsizetype before = shownLines().size();
    for (int press = 0; press < 41; ++press)
        ASSERT_TRUE(win::ClickControl(window, u"BUTTON_7"_qs).has_value());
    ASSERT_TRUE(PumpUntil([&] { return shownLines().size() > before; }, kBoundMs));
    const QString line = shownLines().last();
    EXPECT_TRUE(line.startsWith(u"48\t"_qs)) << line.toStdString();
    EXPECT_TRUE(line.contains(u"The fax number is full"_qs)) << line.toStdString();
    EXPECT_TRUE(line.contains(QString(40, u'7'))) << line.toStdString();
    EXPECT_EQ(shownLines().size(), before + 1);
}

TEST_F(QvilDesktopTest, ADamagedSkinStillGivesAUsableWindow)
{
    // Every control the program uses.
    const QStringList controls { u"BUTTON_0"_qs, u"BUTTON_1"_qs, u"BUTTON_2"_qs, u"BUTTON_3"_qs,
        u"BUTTON_4"_qs, u"BUTTON_5"_qs, u"BUTTON_6"_qs, u"BUTTON_7"_qs, u"BUTTON_8"_qs,
        u"BUTTON_9"_qs, u"BUTTON_BACKSPACE"_qs, u"BUTTON_PLUS"_qs, u"BUTTON_CLEAR"_qs,
        u"BUTTON_PAUSE"_qs, u"BUTTON_WAIT"_qs, u"BUTTON_MINIMIZE"_qs, u"BUTTON_EXIT"_qs,
        u"BUTTON_CLOSE"_qs, u"BUTTON_REDIAL"_qs, u"BUTTON_DOCUMENT"_qs, u"BUTTON_BRWS"_qs,
        u"BUTTON_CONFIG"_qs, u"BUTTON_PROFILES"_qs, u"BUTTON_ARECV"_qs, u"BUTTON_RECV"_qs,
        u"BUTTON_STOP"_qs, u"BUTTON_ABOUT"_qs, u"BUTTON_SETCOVER"_qs, u"BUTTON_HELP"_qs,
        u"BUTTON_CONSOLE"_qs, u"BUTTON_RECEIVED_FAXES"_qs, u"BUTTON_SCAN"_qs, u"BUTTON_NEW"_qs,
        u"BUTTON_SENDNOW"_qs, u"BUTTON_PREVIEW"_qs, u"BUTTON_NUMBER_LEFT"_qs,
        u"BUTTON_NUMBER_RIGHT"_qs, u"TEXT_NUMBER"_qs };
    // A copy of the skin in an install folder of the test's own, damaged one way a row.
    const QString skin = RootPath(u"Skin"_qs);
    const QString install = PrivateInstall({ { u"Skin"_qs, skin } });
    const QString skinFile = skin + u"/Skin.ini"_qs;
    const QString shownFile = install + u"/Skin/Skin.ini"_qs;
    struct Row {
        const char* what;
        std::function<void()> damage;
        const char* logged; // what the one log line says after the file's name
    };
    const QString mainImage = skin + u"/Main.png"_qs;
    const std::vector<Row> rows {
        { "a skin file that is no text",
            [&] {
                qvil::test::WriteFile(skinFile, QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
            },
            "\" is not a text file" },
        { "a skin file cut short",
            [&] { qvil::test::WriteFile(skinFile, "; QvilOffice's own desktop skin\r\n[Scr"); },
            "\" names no [Screen] \"Main\" image" },
        { "the main image missing", [&] { ASSERT_TRUE(QFile::remove(mainImage)); },
            "\", line 4 ([Screen] \"Main\"): image \"" },
        { "the main image damaged",
            [&] {
                const QByteArray png = qvil::test::ReadFile(mainImage);
                ASSERT_TRUE(QFile::remove(mainImage));
                qvil::test::WriteFile(mainImage, png.left(png.size() / 3));
            },
            "\", line 4 ([Screen] \"Main\"): image \"" },
        { "no way to close it",
            [&] {
                QByteArray ini = qvil::test::ReadFile(skinFile);
                ini.replace("2=BUTTON_CLOSE", "2=BUTTON_CLOSED");
                ini.replace("32=BUTTON_EXIT", "32=BUTTON_EXITED");
                ASSERT_TRUE(QFile::remove(skinFile));
                qvil::test::WriteFile(skinFile, ini);
            },
            "\" has no line for BUTTON_CLOSE or BUTTON_EXIT" },
        { "no skin at all", [&] { ASSERT_TRUE(QDir(skin).removeRecursively()); }, "\" not found" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        QDir(skin).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(skin));
        const QDir shipped(platform::InstallDir() + u"/Skin"_qs);
        for (const QString& name : shipped.entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(shipped.filePath(name), skin + u'/' + name));
        row.damage();
        const qsizetype before = ErrorLines(u"CSkinDialog::Setup"_qs).size();
        const qsizetype keysBefore = ErrorLines(u"key=\"LID_"_qs).size();
        QProcess& program = StartDesktop();
        const platform::Hwnd window = qvil::test::WaitForShownForm(kTitle, program, kBoundMs);
        ASSERT_NE(window, 0u);
        // Every control, by its name, every button with a caption; the number pad works.
        QStringList names;
        for (const win::ControlInfo& info :
            win::ListControls(window).value_or(std::vector<win::ControlInfo> {})) {
            names << info.name;
            if (info.name.startsWith(u"BUTTON_") && info.name != u"BUTTON_DOCUMENT") {
                EXPECT_FALSE(info.text.isEmpty()) << info.name.toStdString();
            }
        }
        for (const QString& control : controls)
            EXPECT_TRUE(names.contains(control)) << control.toStdString();
        // The captions and tooltips the window composes from the control names
        // ("LID_PLAIN_" and "LID_TT_" + name) are all in the language file.
        const QStringList missingKeys = ErrorLines(u"key=\"LID_"_qs).mid(keysBefore);
        EXPECT_TRUE(missingKeys.isEmpty()) << missingKeys.join(u'\n').toStdString();
        ASSERT_TRUE(win::ClickControl(window, u"BUTTON_4"_qs).has_value());
        ASSERT_TRUE(win::ClickControl(window, u"BUTTON_2"_qs).has_value());
        EXPECT_TRUE(PumpUntil([&] { return Number(window) == u"42"_qs; }, kBoundMs))
            << Number(window).toStdString();
        EXPECT_TRUE(Visible(window, u"BUTTON_BRWS"_qs));
        // One line names the file and what failed in it.
        const QStringList logged = ErrorLines(u"CSkinDialog::Setup"_qs).mid(before);
        ASSERT_EQ(logged.size(), 1) << logged.join(u'\n').toStdString();
        EXPECT_TRUE(logged[0].contains(shownFile + QString::fromLatin1(row.logged)))
            << logged[0].toStdString();
        // The window closes as a window does.
        ASSERT_TRUE(win::CloseWindow(window).has_value());
        ASSERT_TRUE(PumpUntil([&] { return program.state() == QProcess::NotRunning; }, kBoundMs));
    }
}

} // namespace
