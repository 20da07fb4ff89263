#include "outside/libkorvane/Korvane.h"

#include "outside/libkorvane/frmReport.h"
#include "platform/core/FileVersion.h"
#include "platform/core/WorldRoot.h"
#include "platform/forms/Dialogs.h"
#include "tests/support/WindowDriver.h"
#include "tests/support/WorldRootTest.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFontInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <sys/stat.h>

namespace {

using namespace platform::forms;

// Runs call; once the window of that form name is shown (inside the call's modal loop), runs
// act on it. A window that does not come within the bound fails the test and is closed.
std::int32_t WhileShown(const QString& formName, const std::function<void(QWidget*)>& act,
    const std::function<std::int32_t()>& call)
{
    bool acted = false;
    QTimer timer;
    timer.setInterval(10);
    const QDeadlineTimer deadline(20000);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->objectName() == formName && window->isVisible()) {
                timer.stop();
                acted = true;
                act(window);
                return;
            }
        }
        if (deadline.hasExpired()) {
            timer.stop();
            for (QWidget* window : QApplication::topLevelWidgets())
                window->close();
        }
    });
    timer.start();
    const std::int32_t result = call();
    EXPECT_TRUE(acted) << formName.toStdString() << " was not shown";
    return result;
}

void Click(QWidget* window, const char* button)
{
    auto* found = window->findChild<QPushButton*>(QLatin1StringView(button));
    ASSERT_TRUE(found) << button;
    found->click();
}

char16_t* OleText(const char16_t* text)
{
    const size_t bytes = (std::char_traits<char16_t>::length(text) + 1) * sizeof(char16_t);
    auto* copy = static_cast<char16_t*>(std::malloc(bytes));
    std::memcpy(copy, text, bytes);
    return copy;
}

bool g_versionRecordWasEmpty = false;

LibKorvaneVersionInfo* VersionInfo(LibKorvaneVersionInfo* info)
{
    g_versionRecordWasEmpty = !info->FileDescription && !info->Comments && !info->LegalCopyright;
    info->FileDescription = OleText(u"QvilOffice fax wizard");
    info->Comments = OleText(u"Sends and receives faxes – ünïcode kept");
    info->LegalCopyright = OleText(u"Copyright Korvane");
    return info;
}

// What the report callback does next: write this file and answer its path, or fill the buffer.
QString g_reportPath;
QByteArray g_reportText;
std::int32_t g_reportResult = 0;
bool g_fillWholeBuffer = false;

std::int32_t Report(char* buffer)
{
    if (g_fillWholeBuffer) {
        std::memset(buffer, 'a', LIBKORVANE_REPORT_BUFFER);
        return 0;
    }
    if (!g_reportText.isNull())
        qvil::test::WriteFile(g_reportPath, g_reportText);
    const QByteArray path = g_reportPath.toUtf8();
    std::memcpy(
        buffer, path.constData(), std::min<size_t>(path.size() + 1, LIBKORVANE_REPORT_BUFFER));
    return g_reportResult;
}

LibKorvaneInitRecord Record()
{
    LibKorvaneInitRecord record {};
    record.size = sizeof record;
    record.onReport = Report;
    record.onGetVersionInfo = VersionInfo;
    return record;
}

// The tests answer the library's windows from their own process, as a driver does.
class KorvaneTest : public qvil::test::WorldRootTest {
    qvil::test::DrivingWindows m_driving;
};

TEST_F(KorvaneTest, NothingIsShownBeforeAValidInitRecord)
{
    ScriptedDialogs dialogs;
    EXPECT_EQ(korvane::ShowAbout(1), libkorvane::kNotInitialised);
    EXPECT_EQ(korvane::InitEx(1, nullptr), libkorvane::kNotInitialised);
    LibKorvaneInitRecord record = Record();
    record.size = 68; // the 32-bit layout: its callbacks would be read from the wrong places
    EXPECT_EQ(korvane::InitEx(1, &record), libkorvane::kNotInitialised);
    EXPECT_EQ(korvane::ReportProblem(1), libkorvane::kNotInitialised);
    EXPECT_EQ(korvane::ShowContextHelp(1, nullptr), libkorvane::kNotInitialised);
    EXPECT_TRUE(dialogs.AllShown().isEmpty());
    for (QWidget* window : QApplication::topLevelWidgets())
        EXPECT_FALSE(window->isVisible()) << window->objectName().toStdString();
}

TEST_F(KorvaneTest, TheAboutBoxShowsTheProgramsVersionTexts)
{
    const LibKorvaneInitRecord record = Record();
    ASSERT_EQ(korvane::InitEx(7, &record), libkorvane::kOk);
    const std::int32_t result = WhileShown(
        QStringLiteral("frmAbout"),
        [](QWidget* window) {
            EXPECT_EQ(window->windowTitle(), u"About QvilOffice fax wizard");
            EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("lblComments"))->text(),
                u"Sends and receives faxes – ünïcode kept");
            EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("lblCopyright"))->text(),
                u"Copyright Korvane");
            // The version the programs carry and the set-up stores, named as every log does.
            EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("lblVersion"))->text(),
                u"Version " + platform::ProgramVersionText());
            EXPECT_EQ(platform::ProgramVersionText(),
                QStringLiteral("%1.%2.%3")
                    .arg(QVIL_VERSION_MAJOR)
                    .arg(QVIL_VERSION_MINOR)
                    .arg(QVIL_VERSION_TWEAK));
            // The program's name stands out above the version, whatever unit its font is in.
            EXPECT_GT(
                QFontInfo(window->findChild<QLabel*>(QStringLiteral("lblDescription"))->font())
                    .pixelSize(),
                QFontInfo(window->findChild<QLabel*>(QStringLiteral("lblVersion"))->font())
                    .pixelSize());
            Click(window, "btnOK");
        },
        [] { return korvane::ShowAbout(7); });
    EXPECT_EQ(result, libkorvane::kOk);
    EXPECT_TRUE(g_versionRecordWasEmpty);
}

TEST_F(KorvaneTest, HelpTopicsOpenTheirPagesAndNothingOutsideTheHelp)
{
    const QString help = korvane::HelpFolder();
    const QString start = help + u"/index.htm";
    struct Case {
        const char* topic;
        QString page;
    };
    const Case cases[] = {
        { nullptr, start },
        { "", start },
        { "Manage_Cover_Pages.htm", help + u"/Manage_Cover_Pages.htm" },
        { "QVILOFFICE_WIZARD.HTM", help + u"/qviloffice_wizard.htm" },
        { "No_Such_Page.htm", start },
        { "../English.lng", start },
        { "/etc/passwd", start },
        { "..", start },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.topic ? c.topic : "(null)");
        EXPECT_EQ(korvane::HelpPage(c.topic), c.page);
    }

    const LibKorvaneInitRecord record = Record();
    ASSERT_EQ(korvane::InitEx(1, &record), libkorvane::kOk);
    const std::int32_t result = WhileShown(
        QStringLiteral("frmHelp"),
        [&](QWidget* window) {
            auto* page = window->findChild<QTextBrowser*>(QStringLiteral("txtPage"));
            EXPECT_EQ(page->source().toLocalFile(), help + u"/interfax_login.htm");
            EXPECT_TRUE(page->toPlainText().contains(u"InterFax"));
            EXPECT_EQ(window->windowTitle(), u"QvilOffice Help - Your InterFax account");
            Click(window, "btnClose");
        },
        [] { return korvane::ShowContextHelp(1, "interfax_login.htm"); });
    EXPECT_EQ(result, libkorvane::kOk);
}

TEST_F(KorvaneTest, EveryPageTheWindowsAskForExistsAndEveryLinkLeadsToAPageOfTheHelp)
{
    const QDir help(korvane::HelpFolder());
    for (const char* topic : { "index.htm", "qviloffice_wizard.htm", "Specify_a_cover_page.htm",
             "Manage_Cover_Pages.htm", "QvilOffice_Options.htm", "Forwarding_a_Fax.htm",
             "interfax_login.htm" }) {
        SCOPED_TRACE(topic);
        EXPECT_TRUE(help.exists(QLatin1StringView(topic)));
    }
    const QRegularExpression link(QStringLiteral("href=\"([^\"]*)\""));
    const QStringList pages = help.entryList({ QStringLiteral("*.htm") }, QDir::Files);
    EXPECT_GE(pages.size(), 7);
    for (const QString& page : pages) {
        SCOPED_TRACE(page.toStdString());
        const QString html = QString::fromUtf8(qvil::test::ReadFile(help.filePath(page)));
        EXPECT_TRUE(html.contains(QRegularExpression(QStringLiteral("<title>[^<]+</title>"))));
        for (const QRegularExpressionMatch& m : link.globalMatch(html)) {
            const QString target = m.captured(1).section(u'#', 0, 0);
            SCOPED_TRACE(target.toStdString());
            EXPECT_FALSE(target.contains(u':') || target.contains(u'/'));
            EXPECT_TRUE(target.isEmpty() || help.exists(target));
        }
    }
}

TEST_F(KorvaneTest, TheReportShowsTheProgramsFileAndSavesACopyWhereTheUserPicks)
{
    ScriptedDialogs dialogs;
    g_reportPath = RootPath(QStringLiteral("logs/BugReport.log"));
    g_reportText = "Product version: 1.0.0\r\nLOG[1] Errors.log Context:\r\nline – two\r\n";
    const LibKorvaneInitRecord record = Record();
    ASSERT_EQ(korvane::InitEx(1, &record), libkorvane::kOk);
    const std::int32_t result = WhileShown(
        QStringLiteral("frmReport"),
        [](QWidget* window) {
            EXPECT_EQ(
                window->findChild<QPlainTextEdit*>(QStringLiteral("txtReport"))->toPlainText(),
                QString::fromUtf8(g_reportText).remove(u'\r'));
            EXPECT_TRUE(window->findChild<QLabel*>(QStringLiteral("lblFile"))
                            ->text()
                            .contains(g_reportPath));
            Click(window, "btnClose");
        },
        [] { return korvane::ReportProblem(1); });
    EXPECT_EQ(result, libkorvane::kOk);

    korvane::frmReport form(g_reportPath, QString::fromUtf8(g_reportText));
    // A copy is the file as it is, byte for byte; an existing file is replaced.
    const QString copy = RootPath(QStringLiteral("copy.log"));
    qvil::test::WriteFile(copy, "old and longer than the report, which replaces it entirely");
    dialogs.AnswerSaveFile(copy);
    EXPECT_TRUE(form.SaveCopy());
    EXPECT_EQ(qvil::test::ReadFile(copy), g_reportText);
    EXPECT_EQ(form.Control<QLabel>(QStringLiteral("lblStatus"))->text(), u"Saved as " + copy);
    // Cancelled: nothing happens.
    dialogs.AnswerSaveFile(std::nullopt);
    EXPECT_FALSE(form.SaveCopy());
    // A place that cannot be written is told, and the report stays as it is.
    dialogs.AnswerSaveFile(RootPath(QStringLiteral("no such folder/copy.log")));
    EXPECT_FALSE(form.SaveCopy());
    ASSERT_EQ(dialogs.MessagePrompts().size(), 1);
    EXPECT_TRUE(
        dialogs.MessagePrompts()[0].startsWith(u"The problem report could not be saved as"));
    EXPECT_EQ(qvil::test::ReadFile(g_reportPath), g_reportText);
    ASSERT_EQ(dialogs.AllShown().size(), 4);
    EXPECT_EQ(dialogs.AllShown()[0].initial,
        platform::RootFolderPath(platform::RootFolder::Documents) + u"/BugReport.log");

    // A copy the user saves outside the world root is made as the user's own umask makes
    // files, not private as the suite's own files are.
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const bool maskSet = qEnvironmentVariableIsSet("QVIL_USER_UMASK");
    const QByteArray mask = qgetenv("QVIL_USER_UMASK");
    qputenv("QVIL_USER_UMASK", "022");
    const mode_t programMask = ::umask(077); // as every program of the suite runs
    dialogs.AnswerSaveFile(outside.filePath(QStringLiteral("shared.log")));
    EXPECT_TRUE(form.SaveCopy());
    ::umask(programMask);
    EXPECT_EQ(QFile::permissions(outside.filePath(QStringLiteral("shared.log"))),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser | QFile::ReadGroup
            | QFile::ReadOther);
    if (maskSet)
        qputenv("QVIL_USER_UMASK", mask);
    else
        qunsetenv("QVIL_USER_UMASK");
}

// Without a display and a driver nobody would see the report's window, which would wait for
// good: the report is written and the call ends, no window shown.
using KorvaneUnattendedTest = qvil::test::WorldRootTest;

TEST_F(KorvaneUnattendedTest, TheReportOfARunNobodyCanAnswerIsWrittenAndNotShown)
{
    ASSERT_FALSE(qEnvironmentVariableIsSet(kWindowDriverVariable));
    g_reportPath = RootPath(QStringLiteral("BugReport.log"));
    g_reportText = "the report\r\n";
    g_reportResult = 0;
    g_fillWholeBuffer = false;
    const LibKorvaneInitRecord record = Record();
    ASSERT_EQ(korvane::InitEx(1, &record), libkorvane::kOk);
    EXPECT_EQ(korvane::ReportProblem(1), libkorvane::kOk);
    EXPECT_EQ(qvil::test::ReadFile(g_reportPath), g_reportText);
    for (QWidget* window : QApplication::topLevelWidgets())
        EXPECT_FALSE(window->isVisible()) << window->objectName().toStdString();
}

TEST_F(KorvaneTest, AReportThatCannotBeHadIsToldInsteadOfShown)
{
    const LibKorvaneInitRecord record = Record();
    ASSERT_EQ(korvane::InitEx(1, &record), libkorvane::kOk);
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        { "the callback fails",
            [this] {
                g_reportPath = RootPath(QStringLiteral("BugReport.log"));
                g_reportText = "x";
                g_reportResult = 1;
            } },
        { "the file is missing",
            [this] {
                g_reportPath = RootPath(QStringLiteral("missing.log"));
                g_reportText = QByteArray();
                g_reportResult = 0;
            } },
        { "the buffer is filled to its end", [] { g_fillWholeBuffer = true; } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        ScriptedDialogs dialogs;
        EXPECT_EQ(korvane::ReportProblem(1), libkorvane::kFailed);
        ASSERT_EQ(dialogs.MessagePrompts().size(), 1);
        EXPECT_TRUE(
            dialogs.MessagePrompts()[0].startsWith(u"The problem report could not be made"));
        for (QWidget* window : QApplication::topLevelWidgets())
            EXPECT_FALSE(window->isVisible()) << window->objectName().toStdString();
    }
}

TEST_F(KorvaneTest, TheStagedLibraryOffersItsExportsByName)
{
    void* library = dlopen(
        QFile::encodeName(platform::InstallDir() + u'/' + QLatin1StringView(libkorvane::kLibrary))
            .constData(),
        RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(library) << dlerror();
    const auto initEx = reinterpret_cast<libkorvane::InitExFn>(dlsym(library, "LibKorvaneInitEx"));
    const auto about
        = reinterpret_cast<libkorvane::ShowAboutFn>(dlsym(library, "LibKorvaneShowAbout"));
    ASSERT_TRUE(initEx && about);
    EXPECT_TRUE(dlsym(library, "LibKorvaneShowContextHelp"));
    EXPECT_TRUE(dlsym(library, "LibKorvaneReportProblem"));
    // Only the exports are visible, not the library's own copy of the suite's layers.
    EXPECT_FALSE(dlsym(library, "_ZN7korvane9ShowAboutEj"));

    EXPECT_EQ(about(3), libkorvane::kNotInitialised);
    // The library has its own forms layer: an unattended run's dialog script reaches it too.
    const QString script = RootPath(QStringLiteral("dialogs"));
    const QString copy = RootPath(QStringLiteral("saved/report copy.log"));
    QDir().mkpath(RootPath(QStringLiteral("saved")));
    qvil::test::WriteFile(script, "file:" + copy.toUtf8() + "\n");
    qputenv("QVIL_DIALOG_SCRIPT", QFile::encodeName(script));
    const LibKorvaneInitRecord record = Record();
    ASSERT_EQ(initEx(3, &record), libkorvane::kOk);
    qunsetenv("QVIL_DIALOG_SCRIPT");
    const std::int32_t result = WhileShown(
        QStringLiteral("frmAbout"),
        [](QWidget* window) {
            EXPECT_EQ(window->windowTitle(), u"About QvilOffice fax wizard");
            window->close();
        },
        [about] { return about(3); });
    EXPECT_EQ(result, libkorvane::kOk);

    const auto report
        = reinterpret_cast<libkorvane::ReportProblemFn>(dlsym(library, "LibKorvaneReportProblem"));
    g_reportPath = RootPath(QStringLiteral("BugReport.log"));
    g_reportText = "the report\r\n";
    const std::int32_t reported = WhileShown(
        QStringLiteral("frmReport"),
        [](QWidget* window) {
            Click(window, "btnSave");
            Click(window, "btnClose");
        },
        [report] { return report(3); });
    EXPECT_EQ(reported, libkorvane::kOk);
    EXPECT_EQ(qvil::test::ReadFile(copy), g_reportText);
    EXPECT_TRUE(qvil::test::ReadFile(script + u".shown").contains("Save the problem report"));
}

} // namespace
