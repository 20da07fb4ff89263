// The single-account dialog, driven through its controls by name while it is shown modally.
#include "foundation/CLang.h"
#include "foundation/CWinReg.h"
#include "foundation/mLogger.h"
#include "outside/interfax_service/InterfaxService.h"
#include "outside/interfax_service/tests/ServiceFixture.h"
#include "platform/core/WorldRoot.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Form.h"
#include "platform/windows/ControlMessages.h"
#include "platform/windows/WindowTable.h"
#include "tests/support/WindowDriver.h"
#include "tests/support/WorldRootTest.h"
#include "transports/mForms.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QWidget>

namespace {

namespace win = platform::windows;

platform::forms::Form* Dialog()
{
    for (platform::forms::Form* f : platform::forms::Form::LoadedForms()) {
        if (f->Name() == u"frmInterfaxAccount")
            return f;
    }
    return nullptr;
}

class InterfaxAccountDialogTest : public qvil::test::WorldRootTest {
protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        Lang().Init(platform::InstallDir() + u"/English.lng", QStringLiteral("qvilwzrd"));
    }
    // "p" when the password box is enabled, "o" when OK is.
    static QString States()
    {
        platform::forms::Form* f = Dialog();
        if (!f)
            return QStringLiteral("<no dialog>");
        return QString(f->Control<QWidget>(QStringLiteral("txtPassword"))->isEnabled()
                       ? QStringLiteral("p")
                       : QString())
            + (f->Control<QWidget>(QStringLiteral("btnOK"))->isEnabled() ? QStringLiteral("o")
                                                                         : QString());
    }
};

TEST_F(InterfaxAccountDialogTest, GreyPasswordAndOkFollowTheBoxesAndOccupiedNamesAreRefused)
{
    // The test answers the windows it opens, so it says so as every driver does.
    const qvil::test::DrivingWindows driving;
    platform::forms::ScriptedDialogs dialogs;
    QStringList seen;
    QTimer::singleShot(0, [&] {
        const platform::Hwnd w = Dialog() ? Dialog()->HWnd() : 0;
        ASSERT_NE(w, 0);
        seen << States();
        ASSERT_TRUE(win::SetControlText(w, QStringLiteral("txtUsername"), QStringLiteral(" Amy ")));
        seen << States();
        ASSERT_TRUE(win::SetControlCheck(w, QStringLiteral("chkSavePassword"), 1));
        seen << States();
        ASSERT_TRUE(win::SetControlText(w, QStringLiteral("txtPassword"), QStringLiteral("x")));
        seen << States();
        ASSERT_TRUE(win::SetControlText(w, QStringLiteral("txtPassword"), QString()));
        ASSERT_TRUE(win::SetControlCheck(w, QStringLiteral("chkSavePassword"), 0));
        EXPECT_FALSE(win::SetControlText(w, QStringLiteral("txtPassword"), QStringLiteral("y")))
            << "a greyed password box takes no text";
        seen << States();
        // "AMY" is taken in another letter case: refused, the dialog stays.
        ASSERT_TRUE(win::ClickControl(w, QStringLiteral("btnOK")));
        QTimer::singleShot(0, [&, w] {
            seen << States();
            ASSERT_TRUE(
                win::SetControlText(w, QStringLiteral("txtUsername"), QStringLiteral("bo")));
            // No password and none remembered: OK closes without signing in.
            ASSERT_TRUE(win::ClickControl(w, QStringLiteral("btnOK")));
        });
    });
    QString user;
    QString password;
    bool save = false;
    bool https = true;
    const bool ok = mForms::ShowInterfaxAccountDialog(user, password, save, https,
        QChar(1) + QStringLiteral("AMY") + QChar(1), true, true, false);
    EXPECT_EQ(seen,
        (QStringList { QString(), QStringLiteral("o"), QStringLiteral("p"), QStringLiteral("po"),
            QStringLiteral("o"), QStringLiteral("o") }));
    EXPECT_EQ(dialogs.MessagePrompts(),
        QStringList { Lang().Item(QStringLiteral("LID_USERNAME_OCCUPIED")) });
    EXPECT_TRUE(ok);
    EXPECT_EQ(user, QStringLiteral("bo"));
    EXPECT_EQ(password, QString());
    EXPECT_FALSE(save);
    EXPECT_EQ(Dialog(), nullptr) << "unloaded after use";
}

// The help window of the main program with that caption, once it is shown; 0 after the bound.
platform::Hwnd WaitForHelpWindow(const QString& caption)
{
    for (const QDeadlineTimer deadline(60000); !deadline.hasExpired();) {
        for (const win::WindowInfo& window : win::EnumWindows()) {
            if (window.visible && window.caption == caption)
                return window.handle;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return 0;
}

// Both account windows' Help buttons open the help at the page about InterFax accounts.
TEST_F(InterfaxAccountDialogTest, HelpOpensTheInterfaxAccountPage)
{
    // The help opens in a run of the main program, whose window the test closes from outside.
    const qvil::test::DrivingWindows driving;
    const QString page = QStringLiteral("QvilOffice Help - Your InterFax account");
    const struct {
        const char* form;
        std::function<void()> show;
    } cases[] = {
        { "frmInterfaxAccount",
            [] {
                QString user, password;
                bool save = false, https = false;
                mForms::ShowInterfaxAccountDialog(
                    user, password, save, https, QString(), true, true, false);
            } },
        { "frmInterfaxAccounts",
            [] {
                QString key;
                mForms::ChooseInterfaxAccount(key);
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        platform::Hwnd help = 0;
        QTimer::singleShot(0, [&] {
            platform::forms::Form* form = nullptr;
            for (platform::forms::Form* f : platform::forms::Form::LoadedForms()) {
                if (f->Name() == QLatin1StringView(c.form))
                    form = f;
            }
            ASSERT_TRUE(form);
            EXPECT_TRUE(win::ClickControl(form->HWnd(), QStringLiteral("btnHelp")));
            help = WaitForHelpWindow(page);
            EXPECT_TRUE(win::ClickControl(form->HWnd(), QStringLiteral("btnCancel")));
        });
        c.show();
        ASSERT_NE(help, 0u);
        const auto closed = win::CloseWindow(help);
        EXPECT_TRUE(closed.has_value()) << "error " << (closed ? 0 : closed.error());
        // Gone before the next case looks: a closing one has that case's caption too.
        for (const QDeadlineTimer deadline(60000); win::IsWindow(help) && !deadline.hasExpired();)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_FALSE(win::IsWindow(help));
    }
    EXPECT_FALSE(qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log").contains("help"));
}

// Signing in from the dialog against the web service's stand-in, with the web addresses opened
// by a program of the test's own that notes the window state it was asked for.
class InterfaxAccountSignInTest : public qvil::test::InterfaxServiceTest {
protected:
    void SetUp() override
    {
        InterfaxServiceTest::SetUp();
        Lang().Init(platform::InstallDir() + u"/English.lng", QStringLiteral("qvilwzrd"));
        ASSERT_NO_FATAL_FAILURE(StartService());
        ASSERT_NO_FATAL_FAILURE(PointClientAtService());
        ASSERT_TRUE(interfax_service::AddAccount(QStringLiteral("amy"), QStringLiteral("pw")));
        m_opened = RootPath(QStringLiteral("opened.txt"));
        const QString browser = RootPath(QStringLiteral("browser"));
        qvil::test::WriteFile(browser,
            "#!/bin/sh\nprintf '%s %s' \"$QVIL_SHOW_WINDOW\" \"$1\" > '"
                + QFile::encodeName(m_opened) + "'\n");
        QFile::setPermissions(browser, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        CWinReg command;
        ASSERT_TRUE(command.InitForWrite(
            CWinReg::HKEY_CLASSES_ROOT, QStringLiteral("https\\shell\\open\\command"), true));
        command.SetString(QString(), u'"' + browser + QStringLiteral("\" \"%1\""));
    }

    // What the browser was started with: "<show state> <address>", once it wrote it.
    QString Opened() const
    {
        const QDeadlineTimer deadline(30000);
        while (!QFile::exists(m_opened) && !deadline.hasExpired())
            QThread::msleep(20);
        return QString::fromUtf8(qvil::test::ReadFile(m_opened));
    }

    QString m_opened;
};

TEST_F(InterfaxAccountSignInTest, TheCheckSignsInByTheTrimmedNameAndShowsTheForgottenPasswordPage)
{
    // The test answers the windows it opens, so it says so as every driver does.
    const qvil::test::DrivingWindows driving;
    platform::forms::ScriptedDialogs dialogs;
    dialogs.AnswerMessageBox(platform::forms::kIdYes);
    dialogs.AnswerMessageBox(platform::forms::kIdOk);
    QTimer::singleShot(0, [&] {
        platform::forms::Form* f = Dialog();
        ASSERT_NE(f, nullptr);
        const platform::Hwnd w = f->HWnd();
        ASSERT_TRUE(
            win::SetControlText(w, QStringLiteral("txtUsername"), QStringLiteral("  amy ")));
        ASSERT_TRUE(win::SetControlText(w, QStringLiteral("txtPassword"), QStringLiteral("wrong")));
        // The check button is hidden, so it is clicked as its own code clicks it.
        f->Control<QPushButton>(QStringLiteral("btnCheckPassword"))->click();
        ASSERT_TRUE(win::SetControlText(w, QStringLiteral("txtPassword"), QStringLiteral("pw")));
        f->Control<QPushButton>(QStringLiteral("btnCheckPassword"))->click();
        ASSERT_TRUE(win::ClickControl(w, QStringLiteral("btnCancel")));
    });
    QString user;
    QString password;
    bool save = true;
    bool https = false;
    EXPECT_FALSE(mForms::ShowInterfaxAccountDialog(
        user, password, save, https, QString(), true, false, false));
    EXPECT_EQ(dialogs.MessagePrompts(),
        (QStringList { Lang().Item(QStringLiteral("LID_PASSWORD_IS_BAD")),
            Lang().Item(QStringLiteral("LID_PASSWORD_IS_GOOD")) }));
    // A normal window (1): a hidden browser would leave the user waiting for nothing.
    EXPECT_EQ(Opened(), u"1 "_qs + Lang().Item(QStringLiteral("LID_INTERFAX_URL_FOGET_PASSWORD")));
}

} // namespace
