// The cover page manager's "Edit...": the page opens in the cover page editor through the
// association the set-up writes, and a page that no program opens says so.
#include "wizard/frmCoverpages.h"

#include "cover_editor/CoverPageAssociation.h"
#include "cover_editor/PgRecords.h"
#include "foundation/CLang.h"
#include "foundation/CWinReg.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/WindowHandles.h"
#include "platform/shell/Shell.h"
#include "platform/windows/ControlMessages.h"
#include "sending_profiles/mCoverCommon.h"
#include "tests/support/WindowDriver.h"
#include "tests/support/WorldRootTest.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QThread>

namespace {

namespace win = platform::windows;

class CoverpagesEditTest : public qvil::test::WorldRootTest {
    // The tests answer the windows they open, so they say so as every driver does.
    qvil::test::DrivingWindows m_driving;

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

// "Edit..." of a shared page never opens the page every user shares (in an installation, the
// shipped one): a copy of the user's own, with its background, opens in the editor and joins
// the list as a personal page; no file of the shared folder or the personal folder is changed.
TEST_F(CoverpagesEditTest, EditOfASharedPageOpensACopyInThePersonalFolder)
{
    const QString shared = RootPath(QStringLiteral("shared"));
    CWinReg machine;
    ASSERT_TRUE(machine.InitForWrite(
        CWinReg::HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Korvane\\QvilOffice"), true));
    machine.SetString(QStringLiteral("CommonCoverPages"), shared);
    ASSERT_EQ(
        coverdraft::WriteCoverPageAssociation(QFile::decodeName(qgetenv("QVIL_INSTALL_DIR"))), 0);
    pgfile::RecordWriter background;
    ASSERT_TRUE(background.Write(pgfile::ImageRecord { {}, QByteArray("bg.tif") }));
    const QByteArray page = background.Bytes() + qvil::test::ReadFile(m_page);
    qvil::test::WriteFile(shared + u"/Letter.pg"_qs, page);
    qvil::test::WriteFile(shared + u"/bg.tif"_qs, "the shared background");
    // The personal folder has a page and a picture of those names already.
    const QString personal = mCoverCommon::GetCoverPageFolder(mCoverCommon::kPersonalFolder);
    qvil::test::WriteFile(personal + u"/Letter.pg"_qs, "the user's own letter");
    qvil::test::WriteFile(personal + u"/bg.tif"_qs, "the user's own picture");

    platform::forms::ScriptedDialogs dialogs;
    {
        frmCoverpages manager;
        manager.Load();
        ASSERT_TRUE(manager.SelectCoverpage(shared + u"/Letter.pg"_qs));
        manager.Control<QPushButton>(u"btnEdit"_qs)->click();
        auto* list = manager.Control<QListWidget>(u"lvCoverPages"_qs);
        ASSERT_TRUE(list->currentItem());
        EXPECT_EQ(list->currentItem()->text(),
            u"Letter (2)"_qs + Lang().Item(u"LID_COVERPAGE_PERSONAL_POSFIX"_qs))
            << "the copy is listed and selected";
        manager.Unload();
    }
    EXPECT_EQ(dialogs.MessagePrompts(), QStringList());
    const platform::Hwnd editor
        = win::WaitForWindow(QString::fromLatin1(platform::forms::kFormWindowClass),
            u"Cover Page Editor"_qs, 30000, win::Visibility::Shown);
    ASSERT_NE(editor, 0u);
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
    EXPECT_EQ(opened, u"Letter (2).pg"_qs);
    ASSERT_TRUE(win::CloseWindow(editor));
    EXPECT_TRUE(win::WaitForWindowEnd(editor, 30000));

    EXPECT_EQ(qvil::test::ReadFile(shared + u"/Letter.pg"_qs), page);
    EXPECT_EQ(qvil::test::ReadFile(shared + u"/bg.tif"_qs), "the shared background");
    EXPECT_EQ(qvil::test::ReadFile(personal + u"/Letter.pg"_qs), "the user's own letter");
    EXPECT_EQ(qvil::test::ReadFile(personal + u"/bg.tif"_qs), "the user's own picture");
    // The copy's background went with it, under a name of its own.
    const QByteArray copy = qvil::test::ReadFile(personal + u"/Letter (2).pg"_qs);
    EXPECT_TRUE(copy.contains("bg1.tif")) << copy.toHex().toStdString();
    EXPECT_EQ(qvil::test::ReadFile(personal + u"/bg1.tif"_qs), "the shared background");
}

} // namespace
