// The desktop window in this process, with a core object of the test's in place of the service
// library's and main-program stand-ins in an install folder of the test's own: what a press,
// a key or a drop hands on, and how the window answers the programs it waits for.
#include "app_log/CAppLog.h"
#include "desktop/CLang.h"
#include "desktop/CQvilDesktopDlg.h"
#include "desktop/CSkinButton.h"
#include "desktop/tests/SkinTestSupport.h"
#include "foundation/CWinReg.h"
#include "platform/com/NamedObject.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/WindowHandles.h"
#include "platform/windows/ControlMessages.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ChildScreen.h"

#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QDir>
#include <QDropEvent>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QMimeData>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

using platform::com::InvokeResult;
using platform::com::Variant;

const QString kInitClsid = QStringLiteral("{5B0E3F6A-2C7D-4E1B-9A34-0D8C61F2B7E5}");
const QString kEnglishFile = QStringLiteral(QVIL_SOURCE_DIR "/data/English.lng");
const QString kProductKey = QStringLiteral("Software\\Korvane\\QvilOffice");
constexpr int kBoundMs = 30000;

// The core object's members the window calls, recorded with their lists.
class FakeInit final : public platform::com::NamedObject {
public:
    struct Call {
        QString member;
        QList<QStringList> lists;
    };
    static std::vector<Call>& Calls()
    {
        static std::vector<Call> calls;
        return calls;
    }

    FakeInit()
    {
        for (const char* name : { "ShowFaxNewLeaveCoverEx", "FaxNowEx", "FaxPreview", "FaxHelp",
                 "FaxConsole", "SetParentWnd", "FaxScanToDesktop" }) {
            const QString member = QString::fromLatin1(name);
            AddMethod(member, [member](std::vector<Variant>& args) -> InvokeResult {
                Call call { member, {} };
                for (const Variant& arg : args) {
                    QStringList items;
                    if (const auto* array = arg.Array()) {
                        for (const Variant& item : *array)
                            items << item.ToText().value_or(u"?"_qs);
                    }
                    call.lists << items;
                }
                Calls().push_back(call);
                return Variant(std::int32_t(0));
            });
        }
        // Documents of the test are printable when they are PDF files.
        AddMethod(u"CantPrintDoc"_qs, [](std::vector<Variant>& args) -> InvokeResult {
            return Variant(!args.empty() && args[0].ToText().value_or(QString()).endsWith(u".pdf"));
        });
    }
};

// Message boxes and pickers of the window, recorded and answered with OK or nothing.
class RecordedDialogs final : public platform::forms::DialogService {
public:
    int MessageBox(const platform::forms::MessageBoxRequest& request) override
    {
        shown << request.title + u'|' + request.prompt;
        styles << request.style;
        return (request.style & 7) == platform::forms::kMbYesNo ? answer : platform::forms::kIdOk;
    }
    std::optional<QString> InputBox(const platform::forms::InputBoxRequest&) override
    {
        return std::nullopt;
    }
    std::optional<QString> BrowseForFolder(const platform::forms::FolderRequest&) override
    {
        return std::nullopt;
    }
    std::optional<QString> OpenFile(const platform::forms::OpenFileRequest&) override
    {
        return std::nullopt;
    }
    std::optional<QStringList> OpenFiles(const platform::forms::OpenFileRequest& request) override
    {
        pickerTitles << request.title;
        return std::nullopt;
    }
    std::optional<QString> SaveFile(const platform::forms::SaveFileRequest&) override
    {
        return std::nullopt;
    }

    QStringList shown;
    QList<std::uint32_t> styles;
    int answer = platform::forms::kIdNo; ///< of a Yes/No question
    QStringList pickerTitles;
};

template <typename Done> bool PumpUntil(Done done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (done())
            return true;
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

class DesktopWindowTest : public desktop::test::SkinTest {
protected:
    void SetUp() override
    {
        SkinTest::SetUp();
        ASSERT_TRUE(desktop::DesktopLang().LoadFile(kEnglishFile, u"QvilDesktop"_qs));
        ASSERT_EQ(platform::com::WriteClassRegistration(
                      u"QvilOffice.Init"_qs, kInitClsid, u"QvilOffice.so"_qs),
            0);
        platform::com::RegisterFactory(kInitClsid, [] { return std::make_shared<FakeInit>(); });
        FakeInit::Calls().clear();
        platform::forms::SetDialogService(&m_dialogs);
        // The main program of this root's install folder records its command lines, one a
        // run; while the file "hold" exists it keeps running.
        m_install = RootPath(u"install"_qs);
        const QString wizard = m_install + u"/QvilWzrd"_qs;
        qvil::test::WriteFile(wizard,
            "#!/bin/sh\nprintf '%s\\n' \"$QVIL_CMDLINE\" >> '" + Runs().toUtf8() + "'\nwhile [ -e '"
                + Hold().toUtf8() + "' ]; do sleep 0.02; done\n");
        ASSERT_TRUE(QFile::setPermissions(wizard, QFile::ReadOwner | QFile::ExeOwner));
        CWinReg machine;
        ASSERT_TRUE(machine.InitForWrite(CWinReg::HKEY_LOCAL_MACHINE, kProductKey, true));
        ASSERT_TRUE(machine.SetString(u"DestDir"_qs, m_install));
        SetFirstRun(0);
        // The program's own log too, as the program opens it (information lines up to 2).
        AppLog().Open(RootPath(u"Errors.log"_qs), ProgramLogPath(), false, 2);
    }
    void TearDown() override
    {
        QFile::remove(Hold());
        platform::forms::SetDialogService(nullptr);
        platform::com::ClearFactories();
        desktop::DesktopLang().Clear();
        SkinTest::TearDown();
    }

    static void SetFirstRun(std::int32_t value)
    {
        CWinReg user;
        ASSERT_TRUE(user.InitForWrite(CWinReg::HKEY_CURRENT_USER, kProductKey, true));
        ASSERT_TRUE(user.SetLong(u"QvilDesktop.FirstRun"_qs, value));
    }

    QString ProgramLogPath() const { return RootPath(u"QvilDesktop.log"_qs); }
    // The information lines the program's log gained since the last call.
    QStringList NewLogLines()
    {
        QStringList lines = QString::fromUtf8(qvil::test::ReadFile(ProgramLogPath()))
                                .split(u"\r\n"_qs, Qt::SkipEmptyParts)
                                .filter(u"Inf in "_qs);
        const QStringList fresh = lines.mid(m_logSeen);
        m_logSeen = lines.size();
        return fresh;
    }
    QString Runs() const { return RootPath(u"runs.txt"_qs); }
    QString Hold() const { return RootPath(u"hold"_qs); }
    QStringList MainProgramRuns() const
    {
        return QString::fromUtf8(qvil::test::ReadFile(Runs())).split(u'\n', Qt::SkipEmptyParts);
    }

    // The calls of one member, in order.
    static std::vector<FakeInit::Call> CallsOf(const QString& member)
    {
        std::vector<FakeInit::Call> calls;
        for (const FakeInit::Call& call : FakeInit::Calls())
            if (call.member == member)
                calls.push_back(call);
        return calls;
    }

    static void Key(QWidget& window, QEvent::Type type, Qt::Key key, bool autoRepeat = false)
    {
        QKeyEvent event(type, key, Qt::NoModifier, QString(), autoRepeat);
        QCoreApplication::sendEvent(&window, &event);
    }

    static void Drop(QWidget& window, const QStringList& paths)
    {
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls << QUrl::fromLocalFile(path);
        mime.setUrls(urls);
        // As a drag arrives: entered, then dropped.
        QDragEnterEvent enter(
            QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &enter);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &drop);
    }

    QString m_install;
    RecordedDialogs m_dialogs;
    qsizetype m_logSeen = 0;
};

TEST_F(DesktopWindowTest, ASendWithoutANumberHandsTheMainProgramNoRecipient)
{
    desktop::CQvilDesktopDlg dialog;
    ASSERT_TRUE(dialog.CreateCoreObject());
    dialog.OnInitDialog();
    struct Row {
        const char* what;
        const char* button;
        const char* member;
        const char* number;
        const char* name;
        QStringList names;
        QStringList numbers;
    };
    const std::vector<Row> rows {
        { "plain New fax", "BUTTON_NEW", "ShowFaxNewLeaveCoverEx", "", "", { u""_qs }, { u""_qs } },
        { "Send now", "BUTTON_SENDNOW", "FaxNowEx", "", "", { u""_qs }, { u""_qs } },
        { "Preview", "BUTTON_PREVIEW", "FaxPreview", "", "", { u""_qs }, { u""_qs } },
        { "a name without a number", "BUTTON_NEW", "ShowFaxNewLeaveCoverEx", "", "Bob", { u""_qs },
            { u""_qs } },
        { "a number without a name", "BUTTON_SENDNOW", "FaxNowEx", "5550102", "",
            { u""_qs, u""_qs }, { u""_qs, u"5550102"_qs } },
        { "a number and its name", "BUTTON_PREVIEW", "FaxPreview", "5550102", "Bob",
            { u""_qs, u"Bob"_qs }, { u""_qs, u"5550102"_qs } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        dialog.SetRecipientNumber(QString::fromLatin1(row.number));
        dialog.SetRecipientName(QString::fromLatin1(row.name));
        FakeInit::Calls().clear();
        dialog.OnSkinButton(QString::fromLatin1(row.button));
        const auto calls = CallsOf(QString::fromLatin1(row.member));
        ASSERT_EQ(calls.size(), 1u);
        ASSERT_EQ(calls[0].lists.size(), 3);
        EXPECT_EQ(calls[0].lists[0], row.names);
        EXPECT_EQ(calls[0].lists[1], row.numbers);
        EXPECT_EQ(calls[0].lists[2], QStringList { u""_qs });
        // The call's process id 0 ends the watch at its first tick.
        ASSERT_TRUE(PumpUntil([&] { return dialog.isEnabled(); }, kBoundMs));
    }
    dialog.close();
}

TEST_F(DesktopWindowTest, TheFirstStartsWizardHasNoHiddenRecipient)
{
    SetFirstRun(1);
    desktop::CQvilDesktopDlg dialog;
    ASSERT_TRUE(dialog.CreateCoreObject());
    dialog.OnInitDialog();
    EXPECT_EQ(MainProgramRuns(),
        QStringList { u"firstrun;;;;;"_qs
            + QString::number(std::int32_t(platform::forms::HandleOf(&dialog))) });
    const auto calls = CallsOf(u"ShowFaxNewLeaveCoverEx"_qs);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].lists.value(0), QStringList { u""_qs });
    EXPECT_EQ(calls[0].lists.value(1), QStringList { u""_qs });
    ASSERT_TRUE(PumpUntil([&] { return dialog.isEnabled(); }, kBoundMs));
    dialog.close();
}

TEST_F(DesktopWindowTest, TheDocumentButtonListsWholePathsAndDropsAreAskedFor)
{
    desktop::CQvilDesktopDlg dialog;
    ASSERT_TRUE(dialog.CreateCoreObject());
    dialog.OnInitDialog();
    desktop::CSkinDialogButton* document = dialog.FindSkinButton(u"BUTTON_DOCUMENT"_qs);
    desktop::CSkinDialogButton* browse = dialog.FindSkinButton(u"BUTTON_BRWS"_qs);
    ASSERT_NE(document, nullptr);
    ASSERT_NE(browse, nullptr);
    const QString first = RootPath(u"Letters/letter.pdf"_qs);
    const QString second = RootPath(u"Drafts/letter.pdf"_qs);
    for (const QString& path :
        { first, second, RootPath(u"x.abc"_qs), RootPath(u"data/report"_qs) })
        qvil::test::WriteFile(path, "%PDF-1.4\n%%EOF\n");

    // Two files of one name from two folders: both listed, and told apart.
    Drop(dialog, { first, second });
    EXPECT_EQ(dialog.Documents(), (QStringList { first, second }));
    EXPECT_EQ(document->Text(), first + u'\n' + second);
    EXPECT_EQ(document->toolTip(),
        u"The documents of the next fax: click to remove them all, right-click to remove one"_qs);
    EXPECT_FALSE(document->isHidden());
    EXPECT_TRUE(browse->isHidden());
    EXPECT_TRUE(m_dialogs.shown.isEmpty());

    // Files the core object refuses: one message naming their kinds and one line of the
    // program's log; nothing else changes.
    NewLogLines();
    Drop(dialog, { RootPath(u"x.abc"_qs), RootPath(u"data/report"_qs), first });
    ASSERT_EQ(m_dialogs.shown.size(), 1);
    EXPECT_TRUE(m_dialogs.shown[0].startsWith(u"Cannot fax .abc;/report files|"_qs))
        << m_dialogs.shown[0].toStdString();
    EXPECT_TRUE(m_dialogs.shown[0].contains(u"print files of their type: .abc;/report\n"_qs))
        << m_dialogs.shown[0].toStdString();
    EXPECT_EQ(dialog.Documents(), (QStringList { first, second }));
    EXPECT_EQ(document->Text(), first + u'\n' + second);
    QStringList logged = NewLogLines();
    ASSERT_EQ(logged.size(), 1) << logged.join(u'\n').toStdString();
    EXPECT_TRUE(logged[0].contains(
        u"CQvilDesktopDlg::AddDocuments: No program prints files of the type .abc;/report"_qs))
        << logged[0].toStdString();

    // A document gone by the time of the send: named, logged, nothing started.
    const QString gone = RootPath(u"gone.pdf"_qs);
    qvil::test::WriteFile(gone, "%PDF-1.4\n%%EOF\n");
    Drop(dialog, { gone });
    ASSERT_TRUE(QFile::remove(gone));
    dialog.OnSkinButton(u"BUTTON_SENDNOW"_qs);
    EXPECT_TRUE(CallsOf(u"FaxNowEx"_qs).empty());
    ASSERT_EQ(m_dialogs.shown.size(), 2);
    EXPECT_TRUE(m_dialogs.shown[1].contains(gone)) << m_dialogs.shown[1].toStdString();
    logged = NewLogLines();
    ASSERT_EQ(logged.size(), 1) << logged.join(u'\n').toStdString();
    EXPECT_TRUE(logged[0].contains(u"Document \""_qs + gone + u"\" not found"_qs))
        << logged[0].toStdString();

    // The button asks before it drops them, No being the default: No keeps them all.
    dialog.OnSkinButton(u"BUTTON_DOCUMENT"_qs);
    ASSERT_EQ(m_dialogs.shown.size(), 3);
    EXPECT_EQ(m_dialogs.shown[2],
        u"QvilOffice Desktop Fax|Remove every document from this fax?\n\nletter.pdf\nletter.pdf\n"
        u"gone.pdf"_qs);
    EXPECT_EQ(m_dialogs.styles[2],
        platform::forms::kMbYesNo | platform::forms::kMbIconQuestion
            | platform::forms::kMbDefButton2);
    EXPECT_EQ(dialog.Documents(), (QStringList { first, second, gone }));
    EXPECT_FALSE(document->isHidden());

    // Yes removes them all and gives the place back to the browse button.
    m_dialogs.answer = platform::forms::kIdYes;
    dialog.OnSkinButton(u"BUTTON_DOCUMENT"_qs);
    EXPECT_TRUE(dialog.Documents().isEmpty());
    EXPECT_TRUE(document->isHidden());
    EXPECT_FALSE(browse->isHidden());
    EXPECT_EQ(document->toolTip(), QString());
    EXPECT_TRUE(NewErrors().isEmpty()) << NewErrors().join(u'\n').toStdString();
    dialog.close();
}

TEST_F(DesktopWindowTest, ClosePleaseWaitAnswersOnlyAWatchAndBringsTheWindowForward)
{
    desktop::CQvilDesktopDlg dialog;
    ASSERT_TRUE(dialog.CreateCoreObject());
    dialog.OnInitDialog();
    dialog.show();
    QWidget other;
    other.setWindowTitle(u"Another program"_qs);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(PumpUntil([&] { return QApplication::activeWindow() == &other; }, kBoundMs));

    // Nothing watched: a stray notice changes nothing, and the window stays behind.
    dialog.ClosePleaseWait(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), &other);
    EXPECT_TRUE(dialog.isEnabled());

    // A verb that runs until told: the window waits for it, disabled.
    qvil::test::WriteFile(Hold(), {});
    dialog.OnSkinButton(u"BUTTON_SETCOVER"_qs);
    EXPECT_FALSE(dialog.isEnabled());
    ASSERT_TRUE(PumpUntil([&] { return MainProgramRuns().size() == 1; }, kBoundMs));
    other.activateWindow();
    ASSERT_TRUE(PumpUntil([&] { return QApplication::activeWindow() == &other; }, kBoundMs));

    // "ClosePleaseWait,0": still waiting, but in front.
    dialog.ClosePleaseWait(false);
    EXPECT_FALSE(dialog.isEnabled());
    EXPECT_TRUE(PumpUntil([&] { return QApplication::activeWindow() == &dialog; }, kBoundMs));
    other.activateWindow();
    ASSERT_TRUE(PumpUntil([&] { return QApplication::activeWindow() == &other; }, kBoundMs));
    // "ClosePleaseWait": usable again at once, and in front.
    dialog.ClosePleaseWait(true);
    EXPECT_TRUE(dialog.isEnabled());
    EXPECT_TRUE(PumpUntil([&] { return QApplication::activeWindow() == &dialog; }, kBoundMs));
    QFile::remove(Hold());
    dialog.close();
}

TEST_F(DesktopWindowTest, AHeldKeyOpensOneWindowAndALostReleaseLeavesNoKeyDown)
{
    desktop::CQvilDesktopDlg dialog;
    ASSERT_TRUE(dialog.CreateCoreObject());
    dialog.OnInitDialog();
    dialog.show();
    const auto addressBooks
        = [this] { return MainProgramRuns().filter(u"addabrecipient;"_qs).size(); };

    // Enter held: the first press opens the address book; the system's repeats do nothing.
    Key(dialog, QEvent::KeyPress, Qt::Key_Return);
    EXPECT_FALSE(dialog.isEnabled());
    ASSERT_TRUE(PumpUntil([&] { return dialog.isEnabled() && addressBooks() == 1; }, kBoundMs));
    for (int repeat = 0; repeat < 3; ++repeat) {
        Key(dialog, QEvent::KeyPress, Qt::Key_Return, true);
        EXPECT_TRUE(dialog.isEnabled()) << "repeat " << repeat;
    }
    Key(dialog, QEvent::KeyRelease, Qt::Key_Return);

    // A press after the release is a press again. Its release comes while the address book
    // disables the window, and is lost; the next press still counts.
    qvil::test::WriteFile(Hold(), {});
    Key(dialog, QEvent::KeyPress, Qt::Key_Return);
    EXPECT_FALSE(dialog.isEnabled());
    Key(dialog, QEvent::KeyRelease, Qt::Key_Return);
    ASSERT_TRUE(PumpUntil([&] { return addressBooks() == 2; }, kBoundMs));
    QFile::remove(Hold());
    ASSERT_TRUE(PumpUntil([&] { return dialog.isEnabled(); }, kBoundMs));
    Key(dialog, QEvent::KeyPress, Qt::Key_Return);
    EXPECT_FALSE(dialog.isEnabled());
    ASSERT_TRUE(PumpUntil([&] { return dialog.isEnabled() && addressBooks() == 3; }, kBoundMs));
    Key(dialog, QEvent::KeyRelease, Qt::Key_Return);

    // F1 opens the help without disabling the window: a second press before the release is
    // the key held.
    Key(dialog, QEvent::KeyPress, Qt::Key_F1);
    Key(dialog, QEvent::KeyPress, Qt::Key_F1);
    Key(dialog, QEvent::KeyPress, Qt::Key_F1, true);
    EXPECT_EQ(CallsOf(u"FaxHelp"_qs).size(), 1u);
    Key(dialog, QEvent::KeyRelease, Qt::Key_F1);
    Key(dialog, QEvent::KeyPress, Qt::Key_F1);
    EXPECT_EQ(CallsOf(u"FaxHelp"_qs).size(), 2u);
    Key(dialog, QEvent::KeyRelease, Qt::Key_F1);
    dialog.close();
}

// The number takes keys up to the longest number the suite dials and no further; a number
// from elsewhere (a paste, the address book, a last recipient) that no road would dial is
// refused at Send with the check every road makes: named in a message, one line of the log,
// nothing started.
TEST_F(DesktopWindowTest, TheNumberStopsAtTheLongestOneAndSendRefusesANumberNoRoadDials)
{
    desktop::CQvilDesktopDlg dialog;
    ASSERT_TRUE(dialog.CreateCoreObject());
    dialog.OnInitDialog();

    dialog.OnSkinButton(u"BUTTON_PLUS"_qs);
    for (int key = 0; key < 45; ++key)
        dialog.OnSkinButton(u"BUTTON_7"_qs);
    const QString longest = u"+"_qs + QString(39, u'7');
    EXPECT_EQ(dialog.Number(), longest);
    dialog.OnSkinButton(u"BUTTON_PAUSE"_qs);
    QKeyEvent digit(QEvent::KeyPress, Qt::Key_5, Qt::NoModifier, u"5"_qs);
    QCoreApplication::sendEvent(&dialog, &digit);
    EXPECT_EQ(dialog.Number(), longest) << "a pause and a typed digit count as well";
    // Each key refused is told, naming what it would have added and the number as it stands,
    // so the number shown is never taken for the one typed.
    ASSERT_EQ(m_dialogs.shown.size(), 8) << m_dialogs.shown.join(u'\n').toStdString();
    EXPECT_EQ(m_dialogs.shown[0],
        u"QvilOffice Desktop Fax|The fax number is full: it holds at most 40 digits and dial "
        u"characters, so '7' was not added to it:\n"_qs
            + longest + u"\n\nCheck the number, and delete a character to change it."_qs);
    EXPECT_TRUE(m_dialogs.shown[6].contains(u"so 'p' was not added"_qs));
    EXPECT_TRUE(m_dialogs.shown[7].contains(u"so '5' was not added"_qs));
    for (const std::uint32_t style : m_dialogs.styles)
        EXPECT_EQ(style, platform::forms::kMbOk | platform::forms::kMbIconExclamation);
    dialog.OnSkinButton(u"BUTTON_BACKSPACE"_qs);
    dialog.OnSkinButton(u"BUTTON_WAIT"_qs);
    EXPECT_EQ(dialog.Number(), longest.left(39) + u'w');

    const struct {
        const char* what;
        QString number;
        QString shown; // in the message and the log
    } refused[] = {
        { "letters", u"abc"_qs, u"abc"_qs },
        { "a letter after the digits", u"555-0102J"_qs, u"555-0102J"_qs },
        { "a line feed and a second number", u"555-0102\n999"_qs, u"555-0102\\x0a999"_qs },
        { "an escape sequence", u"\x1b[2J555-0102"_qs, u"\\x1b[2J555-0102"_qs },
        { "forty-one digits", QString(41, u'5'), QString(41, u'5') },
        { "a plus after a pause", u"P+15550102"_qs, u"P+15550102"_qs },
    };
    NewLogLines();
    for (const auto& r : refused) {
        SCOPED_TRACE(r.what);
        dialog.SetRecipientNumber(r.number);
        dialog.SetRecipientName(u"Bob"_qs);
        FakeInit::Calls().clear();
        m_dialogs.shown.clear();
        dialog.OnSkinButton(u"BUTTON_SENDNOW"_qs);
        EXPECT_TRUE(CallsOf(u"FaxNowEx"_qs).empty());
        EXPECT_TRUE(dialog.isEnabled()) << "nothing to wait for";
        ASSERT_EQ(m_dialogs.shown.size(), 1);
        EXPECT_TRUE(m_dialogs.shown[0].startsWith(u"QvilOffice Desktop Fax|This fax number "
                                                  u"cannot be dialled, so the fax was not "
                                                  u"started:\n"_qs
            + r.shown + u"\n"_qs))
            << m_dialogs.shown[0].toStdString();
        const QStringList logged = NewLogLines();
        ASSERT_EQ(logged.size(), 1) << logged.join(u'\n').toStdString();
        EXPECT_TRUE(logged[0].contains(
            u"CQvilDesktopDlg::SendCall: Not a fax number: \""_qs + r.shown + u"\""_qs))
            << logged[0].toStdString();
        EXPECT_EQ(dialog.Number(), r.number) << "kept for the user to mend";
    }

    // A number every road dials goes, as typed.
    dialog.SetRecipientNumber(u"+1 (617) 555-0100"_qs);
    FakeInit::Calls().clear();
    m_dialogs.shown.clear();
    dialog.OnSkinButton(u"BUTTON_SENDNOW"_qs);
    const auto calls = CallsOf(u"FaxNowEx"_qs);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].lists.value(1), (QStringList { u""_qs, u"+1 (617) 555-0100"_qs }));
    EXPECT_TRUE(m_dialogs.shown.isEmpty());
    ASSERT_TRUE(PumpUntil([&] { return dialog.isEnabled(); }, kBoundMs));
    dialog.close();
}

// A paste takes the clipboard's text whole when it is a number every road dials; any other
// text is refused, named in a message and a line of the log, and the number stays as it was:
// no character is dropped to make a number of the rest.
TEST_F(DesktopWindowTest, APasteTakesTheWholeNumberOrRefusesTheTextNamed)
{
    desktop::CQvilDesktopDlg dialog;
    ASSERT_TRUE(dialog.CreateCoreObject());
    dialog.OnInitDialog();
    const QString kept = u"5550199"_qs;
    const struct {
        const char* what;
        QString clipboard;
        QString number; // after the paste
        QString shown; // in the message and the log; "" when taken
    } rows[] = {
        { "a number with its separators", u" +1 (617) 555-0100 "_qs, u"+1 (617) 555-0100"_qs, {} },
        { "forty-one digits", QString(41, u'5'), kept, QString(41, u'5') },
        { "a thousand digits", QString(1000, u'5'), kept, QString(60, u'5') + u"..."_qs },
        { "an escape sequence", u"\x1b[2J555-0102"_qs, kept, u"\\x1b[2J555-0102"_qs },
        { "letters before the digits", u"abc555"_qs, kept, u"abc555"_qs },
        { "letters among the digits", u"1-800-FAX-NOW"_qs, kept, u"1-800-FAX-NOW"_qs },
        { "a word before the number", u"Phone: +1 (617) 555-0100"_qs, kept,
            u"Phone: +1 (617) 555-0100"_qs },
        { "a plus after a pause", u"P+15550102"_qs, kept, u"P+15550102"_qs },
    };
    NewLogLines();
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        dialog.SetRecipientNumber(kept);
        dialog.SetRecipientName(u"Bob"_qs);
        m_dialogs.shown.clear();
        m_dialogs.styles.clear();
        dialog.PasteNumber(r.clipboard);
        EXPECT_EQ(dialog.Number(), r.number);
        const QStringList logged = NewLogLines();
        if (r.shown.isEmpty()) {
            EXPECT_TRUE(m_dialogs.shown.isEmpty()) << m_dialogs.shown.join(u'\n').toStdString();
            EXPECT_TRUE(logged.isEmpty()) << logged.join(u'\n').toStdString();
            EXPECT_EQ(dialog.Name(), QString()) << "a pasted number is nobody's";
            continue;
        }
        EXPECT_EQ(dialog.Name(), u"Bob"_qs) << "the recipient is kept with the number";
        ASSERT_EQ(m_dialogs.shown.size(), 1);
        EXPECT_TRUE(m_dialogs.shown[0].startsWith(
            u"QvilOffice Desktop Fax|The copied text is not a fax number, so it was not "
            u"pasted:\n"_qs
            + r.shown + u"\n"_qs))
            << m_dialogs.shown[0].toStdString();
        EXPECT_EQ(m_dialogs.styles.value(0),
            platform::forms::kMbOk | platform::forms::kMbIconExclamation);
        ASSERT_EQ(logged.size(), 1) << logged.join(u'\n').toStdString();
        EXPECT_TRUE(logged[0].contains(
            u"CQvilDesktopDlg::PasteNumber: Not a fax number: \""_qs + r.shown + u"\""_qs))
            << logged[0].toStdString();
    }
    dialog.close();
}

// Ctrl+V and Shift+Insert, pressed as a person presses them, paste the clipboard's text as the
// menu's Paste does: a number is taken whole and the field shows it as Send dials it; other
// text is refused, named; with no text on the clipboard the keys say so. The number stays
// as it was whenever nothing was pasted.
TEST_F(DesktopWindowTest, CtrlVAndShiftInsertPasteAndTheFieldShowsWhatSendDials)
{
    namespace win = platform::windows;
    desktop::CQvilDesktopDlg dialog;
    ASSERT_TRUE(dialog.CreateCoreObject());
    dialog.OnInitDialog();
    dialog.show();
    const platform::Hwnd window = platform::forms::HandleOf(&dialog);
    const QString kept = u"5550199"_qs;
    constexpr std::int64_t kVkShift = 0x10, kVkControl = 0x11, kVkInsert = 0x2D, kVkV = 'V';
    const auto chord = [&](std::int64_t modifier, std::int64_t key) {
        for (const auto& [message, code] :
            { std::pair { win::kWmKeyDown, modifier }, std::pair { win::kWmKeyDown, key },
                std::pair { win::kWmKeyUp, key }, std::pair { win::kWmKeyUp, modifier } })
            ASSERT_TRUE(win::SendKeyMessage(window, {}, message, code).has_value());
    };
    const auto shown = [&] {
        return win::GetControlText(window, u"TEXT_NUMBER"_qs).value_or(u"<no answer>"_qs);
    };
    const struct {
        const char* what;
        std::int64_t modifier;
        std::int64_t key;
        QString clipboard;
        QString number; // after the paste, as shown and dialled
        QString told; // the message's start; "" when the number was pasted
    } rows[] = {
        { "Ctrl+V, a number with a hyphen", kVkControl, kVkV, u"555-0102"_qs, u"555-0102"_qs, {} },
        { "Shift+Insert, a number with a blank and blanks at its ends", kVkShift, kVkInsert,
            u" 555 0102 "_qs, u"555 0102"_qs, {} },
        { "Ctrl+V, a number in brackets", kVkControl, kVkV, u"(030) 123 4567"_qs,
            u"(030) 123 4567"_qs, {} },
        { "Shift+Insert, a word", kVkShift, kVkInsert, u"Phone: 555-0102"_qs, kept,
            u"The copied text is not a fax number, so it was not pasted:\nPhone: 555-0102\n"_qs },
        { "Ctrl+V, nothing copied", kVkControl, kVkV, QString(), kept,
            u"The clipboard holds no text, so nothing was pasted into the fax number."_qs },
        { "Shift+Insert, blanks only", kVkShift, kVkInsert, u"   "_qs, kept,
            u"The clipboard holds no text, so nothing was pasted into the fax number."_qs },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        dialog.SetRecipientNumber(kept);
        QGuiApplication::clipboard()->setText(row.clipboard);
        m_dialogs.shown.clear();
        NewLogLines();
        chord(row.modifier, row.key);
        if (row.told.isEmpty()) {
            ASSERT_TRUE(PumpUntil([&] { return dialog.Number() == row.number; }, kBoundMs))
                << dialog.Number().toStdString();
            EXPECT_EQ(shown(), row.number);
            EXPECT_TRUE(m_dialogs.shown.isEmpty()) << m_dialogs.shown.join(u'\n').toStdString();
            FakeInit::Calls().clear();
            dialog.OnSkinButton(u"BUTTON_SENDNOW"_qs);
            const auto calls = CallsOf(u"FaxNowEx"_qs);
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].lists.value(1), (QStringList { u""_qs, shown() }));
            ASSERT_TRUE(PumpUntil([&] { return dialog.isEnabled(); }, kBoundMs));
            continue;
        }
        ASSERT_TRUE(PumpUntil([&] { return !m_dialogs.shown.isEmpty(); }, kBoundMs));
        ASSERT_EQ(m_dialogs.shown.size(), 1);
        EXPECT_TRUE(m_dialogs.shown[0].startsWith(u"QvilOffice Desktop Fax|"_qs + row.told))
            << m_dialogs.shown[0].toStdString();
        EXPECT_EQ(NewLogLines().size(), 1);
        EXPECT_EQ(dialog.Number(), kept);
        EXPECT_EQ(shown(), u"555-0199"_qs);
    }
    // The chords are over: a V alone is no paste.
    QGuiApplication::clipboard()->setText(u"555-0102"_qs);
    dialog.SetRecipientNumber(kept);
    for (const std::int64_t key : { kVkV, std::int64_t('1') }) {
        ASSERT_TRUE(win::SendKeyMessage(window, {}, win::kWmKeyDown, key).has_value());
        ASSERT_TRUE(win::SendKeyMessage(window, {}, win::kWmKeyUp, key).has_value());
    }
    ASSERT_TRUE(PumpUntil([&] { return dialog.Number() != kept; }, kBoundMs));
    EXPECT_EQ(dialog.Number(), kept + u'1');
    dialog.close();
}

// A number typed key by key, blanks and brackets included, is the number pasted: the field shows
// it the same and Send hands on the same text, so the "(0)" after a country code is read alike.
// A key the number cannot take is refused with a message naming it, never dropped unseen, and
// the longest number is counted as the check counts it, without a trunk digit.
TEST_F(DesktopWindowTest, ANumberTypedKeyByKeyIsTheNumberPastedAndARefusedKeyIsTold)
{
    namespace win = platform::windows;
    desktop::CQvilDesktopDlg dialog;
    ASSERT_TRUE(dialog.CreateCoreObject());
    dialog.OnInitDialog();
    dialog.show();
    const platform::Hwnd window = platform::forms::HandleOf(&dialog);
    const auto shown = [&] {
        return win::GetControlText(window, u"TEXT_NUMBER"_qs).value_or(u"<no answer>"_qs);
    };
    const auto type = [&](const QString& text, const QString& number) {
        ASSERT_TRUE(win::TypeText(window, {}, text).has_value());
        ASSERT_TRUE(PumpUntil([&] { return dialog.Number() == number; }, kBoundMs))
            << dialog.Number().toStdString();
    };
    for (const QString& number : { u"+44 (0)20 7946 0000"_qs, u"(+44) (0) 20-7946/0000"_qs,
             u"+39 (0)6 6988 0000"_qs, u"(030) 123 4567 p 12"_qs }) {
        SCOPED_TRACE(number.toStdString());
        dialog.SetRecipientNumber(QString());
        m_dialogs.shown.clear();
        type(number, number);
        const QString typed = shown();
        FakeInit::Calls().clear();
        dialog.OnSkinButton(u"BUTTON_SENDNOW"_qs);
        ASSERT_EQ(CallsOf(u"FaxNowEx"_qs).size(), 1u);
        EXPECT_EQ(CallsOf(u"FaxNowEx"_qs)[0].lists.value(1).join(u'|').toStdString(),
            QString(u'|' + number).toStdString());
        ASSERT_TRUE(PumpUntil([&] { return dialog.isEnabled(); }, kBoundMs));
        dialog.SetRecipientNumber(QString());
        dialog.PasteNumber(number);
        EXPECT_EQ(dialog.Number().toStdString(), number.toStdString());
        EXPECT_EQ(shown().toStdString(), typed.toStdString());
        EXPECT_TRUE(m_dialogs.shown.isEmpty()) << m_dialogs.shown.join(u'\n').toStdString();
    }

    // Forty characters dialled, the trunk digit not among them, as a paste of it would be.
    const QString longest = u"+44 (0)"_qs + QString(37, u'5');
    dialog.SetRecipientNumber(QString());
    m_dialogs.shown.clear();
    NewLogLines();
    type(longest, longest);
    EXPECT_TRUE(m_dialogs.shown.isEmpty()) << m_dialogs.shown.join(u'\n').toStdString();
    const struct {
        const char* what;
        QString key;
        QString told; // the message's start
    } refused[] = {
        { "a forty-first digit", u"5"_qs, u"The fax number is full"_qs },
        { "a letter", u"x"_qs, u"'x' cannot stand there in a fax number"_qs },
        { "a plus after the digits", u"+"_qs, u"'+' cannot stand there in a fax number"_qs },
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.what);
        m_dialogs.shown.clear();
        ASSERT_TRUE(win::TypeText(window, {}, r.key).has_value());
        ASSERT_TRUE(PumpUntil([&] { return !m_dialogs.shown.isEmpty(); }, kBoundMs));
        ASSERT_EQ(m_dialogs.shown.size(), 1);
        EXPECT_TRUE(m_dialogs.shown[0].startsWith(u"QvilOffice Desktop Fax|"_qs + r.told))
            << m_dialogs.shown[0].toStdString();
        EXPECT_TRUE(m_dialogs.shown[0].contains(u'\n' + longest + u'\n'))
            << m_dialogs.shown[0].toStdString();
        EXPECT_EQ(NewLogLines().size(), 1);
        EXPECT_EQ(dialog.Number().toStdString(), longest.toStdString());
    }
    // A letter is refused in an empty number too; a "+" behind brackets starts one.
    dialog.SetRecipientNumber(QString());
    m_dialogs.shown.clear();
    ASSERT_TRUE(win::TypeText(window, {}, u"Q"_qs).has_value());
    ASSERT_TRUE(PumpUntil([&] { return !m_dialogs.shown.isEmpty(); }, kBoundMs));
    EXPECT_EQ(dialog.Number(), QString());
    type(u"(+"_qs, u"(+"_qs);
    EXPECT_EQ(m_dialogs.shown.size(), 1);
    dialog.close();
}

// The keys take every character a paste takes, the pauses "," and "d" too, so the number typed
// on is the one shown; a key refused is named as it was pressed, never as another one ("=" is
// no "+"), and the number stays as it was.
TEST_F(DesktopWindowTest, TheKeysTakeWhatAPasteTakesAndARefusalNamesTheKeyPressed)
{
    namespace win = platform::windows;
    desktop::CQvilDesktopDlg dialog;
    ASSERT_TRUE(dialog.CreateCoreObject());
    dialog.OnInitDialog();
    dialog.show();
    const platform::Hwnd window = platform::forms::HandleOf(&dialog);
    const auto shown = [&] {
        return win::GetControlText(window, u"TEXT_NUMBER"_qs).value_or(u"<no answer>"_qs);
    };
    const struct {
        const char* what;
        QString typed;
        QString number; // after the keys
        QString refused; // the key the message names; "" when every key was taken
    } rows[] = {
        { "a comma, typed on after it", u"+49 30 1234567,1"_qs, u"+49 30 1234567,1"_qs, {} },
        { "a d among the digits", u"555d0102"_qs, u"555d0102"_qs, {} },
        { "an equals sign first", u"="_qs, QString(), u"="_qs },
        { "an equals sign after digits", u"555="_qs, u"555"_qs, u"="_qs },
        { "a plus after digits", u"555+"_qs, u"555"_qs, u"+"_qs },
        { "a capital D", u"555D"_qs, u"555"_qs, u"D"_qs },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        dialog.SetRecipientNumber(QString());
        m_dialogs.shown.clear();
        NewLogLines();
        ASSERT_TRUE(win::TypeText(window, {}, row.typed).has_value());
        if (row.refused.isEmpty()) {
            // Every row is told, not only the first that fails.
            if (!PumpUntil([&] { return dialog.Number() == row.number; }, kBoundMs)) {
                ADD_FAILURE() << dialog.Number().toStdString() << " | "
                              << m_dialogs.shown.join(u'\n').toStdString();
                continue;
            }
            EXPECT_TRUE(m_dialogs.shown.isEmpty()) << m_dialogs.shown.join(u'\n').toStdString();
            const QString typed = shown();
            dialog.SetRecipientNumber(QString());
            dialog.PasteNumber(row.number);
            EXPECT_EQ(dialog.Number().toStdString(), row.number.toStdString())
                << "a paste takes it";
            EXPECT_EQ(shown().toStdString(), typed.toStdString());
            continue;
        }
        if (!PumpUntil([&] { return !m_dialogs.shown.isEmpty(); }, kBoundMs)) {
            ADD_FAILURE() << "nothing refused; the number is " << dialog.Number().toStdString();
            continue;
        }
        ASSERT_EQ(m_dialogs.shown.size(), 1);
        EXPECT_TRUE(m_dialogs.shown[0].startsWith(u"QvilOffice Desktop Fax|'"_qs + row.refused
            + u"' cannot stand there in a fax number"_qs))
            << m_dialogs.shown[0].toStdString();
        const QStringList logged = NewLogLines();
        ASSERT_EQ(logged.size(), 1);
        EXPECT_TRUE(logged[0].contains(u"\""_qs + row.refused + u"\" cannot stand there"_qs))
            << logged[0].toStdString();
        EXPECT_EQ(dialog.Number().toStdString(), row.number.toStdString());
    }
    dialog.close();
}

// The Browse picker says what it is for.
TEST_F(DesktopWindowTest, TheBrowsePickerHasATitle)
{
    desktop::CQvilDesktopDlg dialog;
    ASSERT_TRUE(dialog.CreateCoreObject());
    dialog.OnInitDialog();
    dialog.OnSkinButton(u"BUTTON_BRWS"_qs);
    EXPECT_EQ(m_dialogs.pickerTitles, QStringList { u"Add documents to the fax"_qs });
    dialog.close();
}

// The window as a user meets it on the screen the platform was given (this child's own): what
// lies outside the screen's free area, in the screen's device pixels, is printed one line each;
// the last line is "scale=<pixels per skin pixel> skin=<0|1>".
QVIL_TEST_CHILD(DesktopWindowOnScreen)
{
    if (!desktop::DesktopLang().LoadFile(kEnglishFile, u"QvilDesktop"_qs))
        return 3;
    desktop::CQvilDesktopDlg dialog;
    dialog.OnInitDialog();
    dialog.show();
    const QScreen* screen = dialog.screen();
    const qreal dpr = screen->devicePixelRatio();
    const QRect area = screen->availableGeometry();
    const QRect room = qvil::test::DevicePixelsCovered(area, dpr);
    int faults = 0;
    const auto check = [&](const QString& what, const QRect& place) {
        if (room.contains(qvil::test::DevicePixelsCovered(place, dpr)))
            return;
        ++faults;
        std::printf("%s at %d,%d %dx%d is not inside the free area %d,%d %dx%d\n", qPrintable(what),
            place.x(), place.y(), place.width(), place.height(), area.x(), area.y(), area.width(),
            area.height());
    };
    check(u"the window's frame"_qs, dialog.frameGeometry());
    for (const char* name : { "BUTTON_EXIT", "BUTTON_CLOSE", "BUTTON_CONFIG", "BUTTON_CONSOLE",
             "BUTTON_STOP", "BUTTON_SENDNOW", "TEXT_NUMBER" }) {
        const auto* control = dialog.findChild<QWidget*>(QString::fromLatin1(name));
        if (control == nullptr || !control->isVisible())
            continue;
        check(
            QString::fromLatin1(name), QRect(control->mapToGlobal(QPoint(0, 0)), control->size()));
    }
    std::printf("scale=%g skin=%d\n", dialog.Scale(), dialog.HasSkin() ? 1 : 0);
    std::fflush(stdout);
    dialog.close();
    return faults;
}

// The window has no title bar to be dragged by: it opens whole on its screen, every button on
// it, at any dpi and on a screen as small as 800 x 600. Where the skin fits at the dpi's scale
// it keeps its look; where it does not it is drawn smaller. The same holds without a skin.
TEST_F(DesktopWindowTest, TheWindowOpensWholeOnItsScreen)
{
    const struct {
        const char* what;
        QSize device;
        int dpi;
        bool qtScales; // Qt scales the screen (1.5 device pixels a pixel at 144 dpi)
        bool skin;
        bool xvfb; // a real X server of that size and dpi
        double scale; // pixels per skin pixel; 0: smaller than the dpi's scale
    } screens[] = {
        { "X, 800 x 600 at 144 dpi", { 800, 600 }, 144, true, true, true, 0 },
        { "800 x 600 at 144 dpi", { 800, 600 }, 144, true, true, false, 0 },
        { "800 x 600 at 144 dpi, the window scaling", { 800, 600 }, 144, false, true, false, 0 },
        { "800 x 600 at 96 dpi", { 800, 600 }, 96, true, true, false, 1 },
        { "1024 x 768 at 144 dpi", { 1024, 768 }, 144, true, true, false, 1 },
        { "1920 x 1080 at 144 dpi, the window scaling", { 1920, 1080 }, 144, false, true, false,
            1.5 },
        { "640 x 400 at 96 dpi", { 640, 400 }, 96, true, true, false, 0 },
        { "800 x 600 at 144 dpi without a skin", { 800, 600 }, 144, true, false, false, 0 },
        { "1024 x 768 at 96 dpi without a skin", { 1024, 768 }, 96, true, false, false, 1 },
    };
    const QString empty = RootPath(u"no-skin"_qs);
    ASSERT_TRUE(QDir().mkpath(empty));
    for (const auto& s : screens) {
        SCOPED_TRACE(s.what);
        using Kind = qvil::test::ChildScreen::Kind;
        const qvil::test::ChildScreen screen(
            s.xvfb ? Kind::X : Kind::Offscreen, s.device, s.dpi, RootPath(u"screen.json"_qs));
        if (!screen.Ready())
            QVIL_SKIP_OR_FAIL(screen.Why().toStdString());
        QProcessEnvironment environment = screen.Environment();
        if (!s.qtScales)
            environment.insert(u"QT_ENABLE_HIGHDPI_SCALING"_qs, u"0"_qs);
        // An install folder without the skin gives the window without it.
        if (!s.skin)
            environment.insert(u"QVIL_INSTALL_DIR"_qs, empty);
        const qvil::test::ChildRun run
            = qvil::test::RunChildIn(u"DesktopWindowOnScreen"_qs, environment, 60000);
        EXPECT_EQ(run.exitCode, 0) << run.output.toStdString() << run.errors.toStdString();
        const QStringList lines = run.output.split(u'\n', Qt::SkipEmptyParts);
        ASSERT_FALSE(lines.isEmpty()) << run.errors.toStdString();
        const QString last = lines.last();
        ASSERT_TRUE(last.startsWith(u"scale="_qs)) << run.output.toStdString();
        EXPECT_TRUE(last.endsWith(s.skin ? u" skin=1"_qs : u" skin=0"_qs))
            << run.output.toStdString();
        const double scale = last.section(u' ', 0, 0).mid(6).toDouble();
        const double dpiScale = s.qtScales ? 1.0 : s.dpi / 96.0;
        if (s.scale > 0)
            EXPECT_DOUBLE_EQ(scale, s.scale) << "drawn at the dpi's scale, as the skin is drawn";
        else
            EXPECT_LT(scale, dpiScale) << "drawn smaller than the skin at this dpi";
    }
}

// Without its skin the window draws its buttons as the platform's: automatic reception and the
// cover page are switches, drawn pressed in when on and raised when off, never greyed as a
// button that does not work.
TEST_F(DesktopWindowTest, WithoutASkinTheSwitchesShowOnAndOffNotDisabled)
{
    desktop::CQvilDesktopDlg dialog;
    ASSERT_TRUE(dialog.CreateCoreObject());
    dialog.OnInitDialog();
    dialog.SetSkinFile(RootPath(u"NoSkin/Skin.ini"_qs));
    dialog.Setup();
    ASSERT_FALSE(dialog.HasSkin());
    desktop::CSkinDialogButton* cover = dialog.FindSkinButton(u"BUTTON_SETCOVER"_qs);
    desktop::CSkinDialogButton* profiles = dialog.FindSkinButton(u"BUTTON_PROFILES"_qs);
    ASSERT_TRUE(cover && profiles);
    // No cover page in use: the window's refresh turns the switch off.
    ASSERT_TRUE(PumpUntil([&] { return cover->State() == 1; }, kBoundMs));
    // The darkest pixel of the caption: inside the button's frame.
    const auto darkest = [](QWidget* button) {
        const QImage image = button->grab().toImage();
        int dark = 255;
        for (int y = image.height() / 4; y < image.height() * 3 / 4; ++y)
            for (int x = image.width() / 8; x < image.width() * 7 / 8; ++x)
                dark = std::min(dark, qGray(image.pixel(x, y)));
        return dark;
    };
    EXPECT_TRUE(cover->isEnabled());
    EXPECT_LE(darkest(cover), darkest(profiles) + 24) << "its caption as dark as a usable one's";
    const QImage off = cover->grab().toImage();
    cover->SetState(0);
    EXPECT_NE(cover->grab().toImage(), off) << "on looks other than off";
    EXPECT_LE(darkest(cover), darkest(profiles) + 24);
    dialog.close();
}

} // namespace
