// The desktop fax program as a user meets it: started as real processes in an installed world
// root and driven from this process through its window and its companion window.
#include "foundation/CWinReg.h"
#include "main_services/WmCopyDataCommand.h"
#include "platform/core/WorldRoot.h"
#include "platform/kernel/NamedObjects.h"
#include "platform/tray/Autostart.h"
#include "platform/windows/ControlMessages.h"
#include "platform/windows/WindowTable.h"
#include "tests/e2e/InstalledRootTest.h"
#include "tests/support/WindowDriver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <sys/types.h>

namespace {

namespace win = platform::windows;
using qvil::test::PumpUntil;

const QString kTitle = QStringLiteral("QvilOffice Desktop Fax");
const QString kCompanion = QStringLiteral("Korvane.QvilDesktop.Exe");
const QString kProductKey = QStringLiteral("Software\\Korvane\\QvilOffice");
constexpr int kBoundMs = 30000;

class QvilDesktopTest : public qvil::test::InstalledRootTest {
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

    QProcess& StartDesktop()
    {
        m_programs.push_back(std::make_unique<QProcess>());
        QProcess& program = *m_programs.back();
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(platform::InstallDir() + u"/QvilDesktop"_qs, {});
        return program;
    }

    // Starts the desktop and waits for its window and its companion window.
    platform::Hwnd OpenDesktop()
    {
        QProcess& program = StartDesktop();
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

TEST_F(QvilDesktopTest, DialsByKeysButtonsAndCompanionCommands)
{
    const platform::Hwnd window = OpenDesktop();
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
        { "companion number with commas", [&] { Send(u"SetRecipientNumber,+1,416,555"_qs); },
            "+1-416-555 Canada" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.act();
        const QString wanted = QString::fromUtf8(row.shown);
        EXPECT_TRUE(PumpUntil([&] { return Number(window) == wanted; }, 5000))
            << Number(window).toStdString();
    }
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
        u"Report.pdf\nreport.pdf"_qs);
}

} // namespace
