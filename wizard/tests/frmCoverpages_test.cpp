// The cover page manager's "Edit...": the page opens in the cover page editor through the
// association the set-up writes, and a page that no program opens says so.
#include "wizard/frmCoverpages.h"

#include "cover_editor/CoverPageAssociation.h"
#include "foundation/CLang.h"
#include "foundation/CWinReg.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/WindowHandles.h"
#include "platform/shell/Shell.h"
#include "platform/windows/ControlMessages.h"
#include "sending_profiles/mCoverCommon.h"
#include "tests/support/WorldRootTest.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QThread>

namespace {

namespace win = platform::windows;

class CoverpagesEditTest : public qvil::test::WorldRootTest {
protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        Lang().InitEx(QStringLiteral("qvilwzrd"));
        CWinReg machine;
        ASSERT_TRUE(machine.InitForWrite(
            CWinReg::HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Korvane\\QvilOffice"), true));
        machine.SetString(QStringLiteral("!PhoneFaxAPI"), QStringLiteral("TELVOX"));
        m_page = mCoverCommon::GetCoverPageFolder(mCoverCommon::kPersonalFolder)
            + QStringLiteral("/Mine.pg");
        qvil::test::WriteFile(m_page,
            qvil::test::ReadFile(
                QFile::decodeName(qgetenv("QVIL_INSTALL_DIR")) + u"/CoverPages/Standard.pg"_qs));
        // Nothing reaches the desktop's own opener from a test.
        platform::shell::SetDesktopOpener([](const QString&, const QString&) { return false; });
    }
    void TearDown() override
    {
        platform::shell::SetDesktopOpener({});
        WorldRootTest::TearDown();
    }
    // Opens the manager with the page selected and presses "Edit...".
    void ClickEdit()
    {
        frmCoverpages manager;
        manager.Load();
        ASSERT_TRUE(manager.SelectCoverpage(m_page));
        manager.Control<QPushButton>(u"btnEdit"_qs)->click();
        manager.Unload();
    }
    QString m_page;
};

TEST_F(CoverpagesEditTest, EditOpensThePageInTheEditorOrSaysItCannot)
{
    const struct {
        const char* what;
        bool associated;
    } cases[] = {
        { "no association: a message names the page", false },
        { "the set-up's association: the editor shows the page", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.associated) {
            ASSERT_EQ(coverdraft::WriteCoverPageAssociation(
                          QFile::decodeName(qgetenv("QVIL_INSTALL_DIR"))),
                0);
        }
        platform::forms::ScriptedDialogs dialogs;
        ASSERT_NO_FATAL_FAILURE(ClickEdit());
        if (!c.associated) {
            EXPECT_EQ(dialogs.MessagePrompts(),
                QStringList { Lang().Item(u"LID_COVERPAGE_EDIT_FAILED"_qs, m_page) });
            continue;
        }
        EXPECT_EQ(dialogs.MessagePrompts(), QStringList());
        const platform::Hwnd editor
            = win::WaitForWindow(QString::fromLatin1(platform::forms::kFormWindowClass),
                u"Cover Page Editor"_qs, 30000, win::Visibility::Shown);
        ASSERT_NE(editor, 0u);
        // The page's own window inside the editor carries its name.
        QString opened;
        const QDeadlineTimer deadline(30000);
        while (opened.isEmpty() && !deadline.hasExpired()) {
            if (const auto controls = win::ListControls(editor)) {
                for (const win::ControlInfo& control : *controls) {
                    if (control.name == u"CChildFrame")
                        opened = control.text;
                }
            }
            if (opened.isEmpty())
                QThread::msleep(20);
        }
        EXPECT_EQ(opened, u"Mine.pg"_qs);
        ASSERT_TRUE(win::CloseWindow(editor));
        EXPECT_TRUE(win::WaitForWindowEnd(editor, 30000));
    }
}

} // namespace
