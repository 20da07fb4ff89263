// The single-account dialog, driven through its controls by name while it is shown modally.
#include "foundation/CLang.h"
#include "platform/core/WorldRoot.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Form.h"
#include "platform/windows/ControlMessages.h"
#include "tests/support/WorldRootTest.h"
#include "transports/mForms.h"

#include <QTimer>
#include <QWidget>

namespace {

namespace win = platform::windows;

class InterfaxAccountDialogTest : public qvil::test::WorldRootTest {
protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        Lang().Init(platform::InstallDir() + u"/English.lng", QStringLiteral("qvilwzrd"));
    }
    static platform::forms::Form* Dialog()
    {
        for (platform::forms::Form* f : platform::forms::Form::LoadedForms()) {
            if (f->Name() == u"frmInterfaxAccount")
                return f;
        }
        return nullptr;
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

} // namespace
