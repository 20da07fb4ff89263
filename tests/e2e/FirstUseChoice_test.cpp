// The first-use choice of "sendnow" in a fresh root, headless, answered from another process
// through its controls, as a person answers it: nothing hangs on it, and each answer leads
// where it says.
#include "foundation/CWinReg.h"
#include "foundation/mLogger.h"
#include "platform/core/FileVersion.h"
#include "platform/core/WorldRoot.h"
#include "platform/forms/WindowHandles.h"
#include "platform/windows/ControlMessages.h"
#include "platform/windows/WindowTable.h"
#include "tests/e2e/EngineRefusal.h"
#include "tests/e2e/InstalledRootTest.h"
#include "tests/support/FullFileSystem.h"
#include "tests/support/WindowDriver.h"

#include <QProcess>
#include <memory>

namespace {

namespace win = platform::windows;

constexpr int kFirstUseChoiceTimeoutMs = 60000;
const QString kFirstUseChoiceProduct = QStringLiteral("Software\\Korvane\\QvilOffice");
const QString kShowValue = QStringLiteral("frmSendnowFirstTime.Show");
const QString kVersion = platform::ProgramVersionText();

class FirstUseChoiceTest : public qvil::test::InstalledRootTest {
    // The test answers the windows of the runs it starts, from outside.
    qvil::test::DrivingWindows m_driving;

protected:
    void SetUp() override
    {
        InstalledRootTest::SetUp();
        m_document = RootPath(QStringLiteral("letter.txt"));
        qvil::test::WriteFile(m_document, "Dear Bob,\r\nhello.\r\n");
    }

    // Starts "sendnow" with a document; message boxes are recorded, never waited for.
    void Start(QProcess& wizard)
    {
        m_script = RootPath(QStringLiteral("dialogs"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QVIL_DIALOG_SCRIPT"), m_script);
        wizard.setProcessEnvironment(env);
        wizard.start(platform::InstallDir() + u"/QvilWzrd",
            { u"sendnow;;Bob Example#;555-0102#;" + m_document + u'#' });
    }
    static bool Ended(QProcess& wizard)
    {
        return (wizard.state() == QProcess::NotRunning
                   || wizard.waitForFinished(kFirstUseChoiceTimeoutMs))
            && wizard.exitStatus() == QProcess::NormalExit && wizard.exitCode() == 0;
    }
    static std::optional<QString> Stored()
    {
        CWinReg key;
        if (!key.InitForRead(CWinReg::HKEY_CURRENT_USER, kFirstUseChoiceProduct))
            return std::nullopt;
        const QString missing = QStringLiteral("<missing>");
        const QString value = key.GetString(kShowValue, missing);
        return value == missing ? std::nullopt : std::optional(value);
    }
    static bool Sent()
    {
        CWinReg last;
        return last.InitForRead(
            CWinReg::HKEY_CURRENT_USER, kFirstUseChoiceProduct + u"\\LastDesktopFax");
    }
    static QString DefaultProfileName()
    {
        CWinReg profiles;
        if (!profiles.InitForRead(
                CWinReg::HKEY_CURRENT_USER, kFirstUseChoiceProduct + u"\\SendingProfiles"))
            return {};
        CWinReg profile;
        if (!profile.InitForRead(CWinReg::HKEY_CURRENT_USER,
                kFirstUseChoiceProduct + u"\\SendingProfiles\\"
                    + profiles.GetString(QStringLiteral("DefaultProfile"), {})))
            return {};
        return profile.GetString(QStringLiteral("ProfileName"), {});
    }
    QByteArray Shown() const { return qvil::test::ReadFile(m_script + u".shown"); }

    QString m_document;
    QString m_script;
};

TEST_F(FirstUseChoiceTest, TheWindowDriverTicksTheBoxAndSendsAndTheNextRunDoesNotAsk)
{
    QProcess wizard;
    Start(wizard);
    const auto run = [](const QStringList& args) {
        return qvil::test::RunWinCtl(
            QStringList { QStringLiteral("--class"), QStringLiteral("ThunderRT6FormDC"),
                QStringLiteral("--caption"), QStringLiteral("QvilOffice"), QStringLiteral("--wait"),
                QString::number(kFirstUseChoiceTimeoutMs), QStringLiteral("--shown") }
            + args);
    };
    const qvil::test::WinCtlRun dump = run({ QStringLiteral("dump") });
    ASSERT_EQ(dump.exitCode, 0) << dump.err.toStdString();
    QStringList names;
    for (const QString& line : dump.out.split(u'\n', Qt::SkipEmptyParts))
        names << line.section(u'\t', 0, 0);
    EXPECT_EQ(names,
        QStringList(
            { u"Image2"_qs, u"Label1"_qs, u"chkDontShow"_qs, u"btnSendNow"_qs, u"btnWizard"_qs }));
    EXPECT_TRUE(dump.out.contains(u"chkDontShow\tQCheckBox\t"));
    EXPECT_TRUE(dump.out.contains(u"check=0\tDo not show this dialog next time"));
    EXPECT_TRUE(dump.out.contains(u"\tSend fax now\n"));

    const qvil::test::WinCtlRun tick
        = run({ QStringLiteral("check"), QStringLiteral("chkDontShow"), QStringLiteral("1") });
    ASSERT_EQ(tick.exitCode, 0) << tick.err.toStdString();
    const qvil::test::WinCtlRun click
        = run({ QStringLiteral("click"), QStringLiteral("btnSendNow") });
    ASSERT_EQ(click.exitCode, 0) << click.err.toStdString();
    ASSERT_TRUE(Ended(wizard));
    EXPECT_EQ(Shown(), QByteArray());
    EXPECT_EQ(Stored(), kVersion);
    EXPECT_TRUE(Sent());
    const QByteArray errors = qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log");
    EXPECT_EQ(errors, QByteArray()) << errors.toStdString();

    // Ticked for this version: the next run sends without asking, so it ends by itself.
    QProcess again;
    Start(again);
    ASSERT_TRUE(Ended(again));
    EXPECT_EQ(Shown(), QByteArray());
}

TEST_F(FirstUseChoiceTest, TheWizardButtonAndTheCloseBoxEachLeadWhereTheySay)
{
    struct Case {
        const char* what;
        std::function<bool(platform::Hwnd)> answer;
        std::optional<QString> stored;
        QByteArray logged;
    };
    const Case cases[] = {
        { "the wizard, box clear",
            [](platform::Hwnd form) {
                if (!win::ClickControl(form, u"btnWizard"_qs).has_value())
                    return false;
                // The wizard opens on the default profile's road; its Cancel ends the run.
                const platform::Hwnd page
                    = win::WaitForWindow(QString::fromLatin1(platform::forms::kFormWindowClass),
                        QStringLiteral("New Fax Wizard - Cover Page"), kFirstUseChoiceTimeoutMs,
                        win::Visibility::Shown);
                return page != 0 && win::ClickControl(page, u"btnCancel"_qs).has_value();
            },
            QString(), "" },
        { "closed with the close box",
            [](platform::Hwnd form) { return win::CloseWindow(form).has_value(); }, std::nullopt,
            "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            CWinReg key;
            ASSERT_TRUE(key.InitForWrite(CWinReg::HKEY_CURRENT_USER, kFirstUseChoiceProduct, true));
            key.DeleteValue(kShowValue);
        }
        const qsizetype before
            = qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log").size();
        QProcess wizard;
        Start(wizard);
        const platform::Hwnd form = qvil::test::WaitForShownForm(
            QStringLiteral("QvilOffice"), wizard, kFirstUseChoiceTimeoutMs);
        ASSERT_NE(form, 0u);
        const auto label = win::GetControlText(form, u"Label1"_qs);
        ASSERT_TRUE(label.has_value());
        const QString profile = DefaultProfileName();
        ASSERT_FALSE(profile.isEmpty());
        EXPECT_TRUE(label->contains(u'\'' + profile + u'\'')) << label->toStdString();
        ASSERT_TRUE(c.answer(form));
        ASSERT_TRUE(Ended(wizard));
        EXPECT_EQ(Stored(), c.stored);
        EXPECT_FALSE(Sent());
        const QByteArray added
            = qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log").mid(before);
        if (c.logged.isEmpty())
            EXPECT_EQ(added, QByteArray());
        else
            EXPECT_TRUE(added.contains(c.logged)) << added.toStdString();
    }
}

// Nobody can answer the choice: a run from cron (no display, no dialog script, nothing else of
// a session), or one whose window finds no room in the window table (a full run folder, a
// driver waiting). The run does not wait: it takes "Send fax now", the choice the window has
// selected, says so on its standard error and in the log, stores nothing, and goes on: it sends,
// or ends with the full disk's reason.
TEST_F(FirstUseChoiceTest, ARunNobodyCanAnswerTakesSendFaxNowAndSaysSo)
{
    const QString taken = u"\"Send fax now\" is taken for the first-use choice of \"sendnow\""_qs;
    struct Case {
        const char* what;
        bool fullRunFolder;
    };
    const Case cases[]
        = { { "from cron", false }, { "a full run folder, a driver waiting", true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (const QString why
            = c.fullRunFolder ? qvil::test::FullFileSystemUnavailable() : QString();
            !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        const qsizetype logged
            = qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log").size();
        {
            CWinReg product;
            ASSERT_TRUE(
                product.InitForWrite(CWinReg::HKEY_CURRENT_USER, kFirstUseChoiceProduct, true));
            product.DeleteKeyRec(u"LastDesktopFax"_qs);
            // Each case is the first such run: a later one would not say it again.
            product.DeleteValue(u"frmSendnowFirstTime.Taken"_qs);
        }
        QProcessEnvironment env;
        if (c.fullRunFolder) {
            env = QProcessEnvironment::systemEnvironment();
            m_script = RootPath(QStringLiteral("dialogs"));
            env.insert(QStringLiteral("QVIL_DIALOG_SCRIPT"), m_script);
        } else {
            env = CronEnvironment();
        }
        QStringList command { platform::InstallDir() + u"/QvilWzrd",
            u"sendnow;;Bob Example#;555-0102#;" + m_document + u'#' };
        if (c.fullRunFolder)
            command = qvil::test::OnAFullFileSystem(RootPath(u"run"_qs), command);
        QProcess wizard;
        wizard.setProcessEnvironment(env);
        wizard.start(command.first(), command.mid(1));
        if (!wizard.waitForFinished(kFirstUseChoiceTimeoutMs)) {
            wizard.kill();
            wizard.waitForFinished(kFirstUseChoiceTimeoutMs);
            ADD_FAILURE() << "the run waits on a window nobody can answer";
            continue;
        }
        const QString said = QString::fromUtf8(wizard.readAllStandardError());
        EXPECT_EQ(said.count(taken), 1) << said.toStdString();
        EXPECT_EQ(wizard.exitCode(), c.fullRunFolder ? 1 : 0) << said.toStdString();
        EXPECT_EQ(Sent(), !c.fullRunFolder);
        EXPECT_EQ(said.contains(u"No space left on device"_qs), c.fullRunFolder)
            << said.toStdString();
        EXPECT_EQ(Stored(), std::nullopt);
        const QString errors = QString::fromUtf8(
            qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log").mid(logged));
        EXPECT_EQ(errors.count(taken), 1) << errors.toStdString();
    }
}

} // namespace

namespace {

// Runs from cron day after day, as the user's cron job runs them: the first says which choice
// it took for the user, the later ones do not say it again (cron mails what a job says), and a
// later one that fails says only its failure. The user's choice itself is never stored.
TEST_F(FirstUseChoiceTest, RunsFromCronSayTheChoiceTakenOnTheFirstOnly)
{
    const QString taken = u"\"Send fax now\" is taken for the first-use choice of \"sendnow\""_qs;
    // The engine's server makes its store, which a refusal is written into.
    platform::com::DispatchPtr engine;
    ASSERT_NO_FATAL_FAILURE(StartEngine(engine));
    const struct {
        const char* what;
        bool refused;
        int lines; // the run's own lines on its standard error
        int saysTaken;
    } cases[] = {
        { "the first run", false, 1, 1 },
        { "the next run", false, 0, 0 },
        { "a run whose send fails", true, 1, 0 },
    };
    const QString errorsLog = mLogger::GetLogFolder() + u"/Errors.log";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<qvil::test::EngineRefusal> refusal;
        if (c.refused) {
            refusal = std::make_unique<qvil::test::EngineRefusal>(0);
            ASSERT_TRUE(refusal->Armed());
        }
        const qsizetype logged = qvil::test::ReadFile(errorsLog).size();
        QProcess wizard;
        wizard.setProcessEnvironment(CronEnvironment());
        wizard.start(platform::InstallDir() + u"/QvilWzrd",
            { u"sendnow;;Bob Example#;555-0102#;" + m_document + u'#' });
        if (!wizard.waitForFinished(kFirstUseChoiceTimeoutMs)) {
            wizard.kill();
            wizard.waitForFinished(kFirstUseChoiceTimeoutMs);
            FAIL() << "the run did not end";
        }
        const QString said = QString::fromUtf8(wizard.readAllStandardError());
        EXPECT_EQ(wizard.exitCode(), c.refused ? 1 : 0) << said.toStdString();
        EXPECT_EQ(said.count(taken), c.saysTaken) << said.toStdString();
        EXPECT_EQ(said.count(u"QvilWzrd: "_qs), c.lines) << said.toStdString();
        const QString errors = QString::fromUtf8(qvil::test::ReadFile(errorsLog).mid(logged));
        EXPECT_EQ(errors.count(taken), c.saysTaken) << errors.toStdString();
        EXPECT_EQ(Stored(), std::nullopt);
    }
}

} // namespace
