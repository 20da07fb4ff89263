// The browser fax command in the browser's process: the state it reports, the error box when
// it cannot start the main program, and runs that each keep their own watch and wait box.
#include "entry/SendFaxCommand.h"

#include "foundation/CWinReg.h"
#include "platform/com/NamedObject.h"
#include "platform/forms/DialogScript.h"
#include "platform/forms/Form.h"
#include "platform/process/Process.h"
#include "platform/windows/WindowTable.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/WorldRootTest.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

using platform::com::DispatchPtr;
using platform::com::InvokeKind;
using platform::com::InvokeResult;
using platform::com::Variant;

constexpr int kCommandTimeoutMs = 60000;

// A main program that converts until the file "show" appears in the folder given, then shows
// its wizard's window until the file "release" appears.
QVIL_TEST_CHILD(shown_wizard)
{
    const QString folder = args.value(0);
    const auto waitFor = [&folder](const char* name) {
        for (int i = 0; i < 1200 && !QFile::exists(folder + u'/' + QLatin1StringView(name)); ++i)
            QThread::msleep(50);
    };
    waitFor("show");
    platform::windows::Window wizard(
        QStringLiteral("ThunderRT6FormDC"), QStringLiteral("New Fax Wizard - Cover Page"), true);
    waitFor("release");
    return 0;
}

class FakeBrowser : public platform::com::NamedObject {
public:
    explicit FakeBrowser(const QString& address)
    {
        AddProperty(QStringLiteral("LocationURL"),
            [address](std::vector<Variant>&) { return InvokeResult(Variant(address)); });
        AddProperty(QStringLiteral("HWND"),
            [](std::vector<Variant>&) { return InvokeResult(Variant(std::int32_t(0))); });
    }
};

class FakeSite : public platform::com::NamedObject {
public:
    explicit FakeSite(const QString& address)
    {
        DispatchPtr browser = std::make_shared<FakeBrowser>(address);
        AddMethod(QStringLiteral("QueryService"),
            [browser](std::vector<Variant>&) { return InvokeResult(Variant(browser)); });
    }
};

// A site that offers no service provider.
class BareSite : public platform::com::NamedObject { };

template <typename Done> bool PumpCommandUntil(Done done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired()) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

int WaitBoxesShown()
{
    int shown = 0;
    for (platform::forms::Form* form : platform::forms::Form::LoadedForms())
        shown += form->Name() == u"frmIEWait" && form->IsVisible() ? 1 : 0;
    return shown;
}

std::int32_t Call(const DispatchPtr& command, const QString& member, std::vector<Variant> args)
{
    auto result = command->InvokeByName(member, InvokeKind::Method, args);
    return result ? result->ToInt32().value_or(-1) : result.error().code;
}

class SendFaxCommandTest : public qvil::test::WorldRootTest {
protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        m_install = RootPath(QStringLiteral("install"));
        // The main program's stand-in for "pageN": records the folder it works in and its
        // line, then runs until the test makes "releaseN" (bounded, so a failed test leaves
        // nothing running).
        const QByteArray root = QFile::encodeName(Root());
        qvil::test::WriteFile(m_install + u"/QvilWzrd",
            "#!/bin/sh\nn=$(printf '%s' \"$*\" | sed 's/.*page\\([0-9]\\).*/\\1/')\n"
            "pwd -P > '"
                + root + "/folder'$n\nprintf '%s' \"$*\" > '" + root
                + "/args'$n\ni=0\nwhile [ ! -e '" + root
                + "/release'$n ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n");
        QFile::setPermissions(
            m_install + u"/QvilWzrd", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        CWinReg machine;
        ASSERT_TRUE(machine.InitForWrite(
            CWinReg::HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Korvane\\QvilOffice"), true));
        ASSERT_TRUE(machine.SetString(QStringLiteral("DestDir"), m_install + u'/'));
        m_script.emplace(RootPath(QStringLiteral("dialogs.txt")));
        platform::forms::SetDialogService(&*m_script);
    }
    void TearDown() override
    {
        platform::forms::SetDialogService(nullptr);
        WorldRootTest::TearDown();
    }

    QString Shown() const
    {
        return QString::fromUtf8(
            qvil::test::ReadFile(RootPath(QStringLiteral("dialogs.txt.shown"))));
    }

    QString m_install;
    std::optional<platform::forms::DialogScript> m_script;
};

TEST_F(SendFaxCommandTest, TheFirstTwoCommandsAreEnabledAndAMissingArrayIsRefused)
{
    const DispatchPtr command = iecommand::MakeSendFaxCommand();
    const struct {
        std::int32_t count;
        std::size_t commands;
        std::vector<std::int32_t> flags;
    } rows[] = {
        { 1, 1, { 2 } },
        { 2, 2, { 2, 2 } },
        { 1, 2, { 2, 0 } },
        { 3, 3, { 2, 2, 0 } },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.count);
        std::vector<Variant> args { Variant(), Variant(row.count),
            Variant(platform::com::VariantArray(row.commands, Variant(std::int32_t(0)))),
            Variant() };
        auto result
            = command->InvokeByName(QStringLiteral("QueryStatus"), InvokeKind::Method, args);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->ToInt32().value_or(-1), platform::com::kOk);
        ASSERT_NE(args[2].Array(), nullptr);
        std::vector<std::int32_t> flags;
        for (const Variant& flag : *args[2].Array())
            flags.push_back(flag.ToInt32().value_or(-1));
        EXPECT_EQ(flags, row.flags);
    }
    EXPECT_EQ(Call(command, QStringLiteral("QueryStatus"), { Variant(), Variant(std::int32_t(1)) }),
        platform::com::kEPointer);
}

TEST_F(SendFaxCommandTest, WithoutABrowserOrAMainProgramTheErrorBoxShowsAndExecFails)
{
    const DispatchPtr command = iecommand::MakeSendFaxCommand();
    // A site without a service provider keeps no browser.
    EXPECT_EQ(Call(command, QStringLiteral("SetSite"),
                  { Variant(DispatchPtr(std::make_shared<BareSite>())) }),
        platform::com::kEPointer);
    EXPECT_EQ(Call(command, QStringLiteral("Exec"), {}), platform::com::kEFail);
    EXPECT_EQ(Shown().count(u'\n'), 1) << Shown().toStdString();

    // The main program is not there: the error path, not S_OK.
    QFile::remove(m_install + u"/QvilWzrd");
    EXPECT_EQ(
        Call(command, QStringLiteral("SetSite"),
            { Variant(DispatchPtr(std::make_shared<FakeSite>(QStringLiteral("http://a/page1")))) }),
        platform::com::kOk);
    EXPECT_EQ(Call(command, QStringLiteral("Exec"), {}), platform::com::kEFail);
    EXPECT_EQ(Shown().count(u'\n'), 2) << Shown().toStdString();
    EXPECT_EQ(WaitBoxesShown(), 0);
}

TEST_F(SendFaxCommandTest, EachRunKeepsItsOwnWaitBoxUntilItsOwnProgramEnds)
{
    std::vector<DispatchPtr> commands;
    for (const char* address : { "http://a/page1", "https://b/page2" }) {
        commands.push_back(iecommand::MakeSendFaxCommand());
        ASSERT_EQ(
            Call(commands.back(), QStringLiteral("SetSite"),
                { Variant(DispatchPtr(std::make_shared<FakeSite>(QString::fromLatin1(address)))) }),
            platform::com::kOk);
        ASSERT_EQ(Call(commands.back(), QStringLiteral("Exec"), {}), platform::com::kOk);
    }
    EXPECT_EQ(WaitBoxesShown(), 2);
    ASSERT_TRUE(PumpCommandUntil(
        [&] {
            return QFile::exists(RootPath(QStringLiteral("args1")))
                && QFile::exists(RootPath(QStringLiteral("args2")));
        },
        kCommandTimeoutMs));

    // The second program ends first: only its box goes, the first stays with its program.
    qvil::test::WriteFile(RootPath(QStringLiteral("release2")), {});
    ASSERT_TRUE(PumpCommandUntil([] { return WaitBoxesShown() == 1; }, kCommandTimeoutMs));
    // The ended run goes when the event loop next runs; the other's stays.
    EXPECT_TRUE(
        PumpCommandUntil([] { return iecommand::LiveSendFaxObjects() == 3; }, kCommandTimeoutMs));
    EXPECT_EQ(WaitBoxesShown(), 1);
    qvil::test::WriteFile(RootPath(QStringLiteral("release1")), {});
    ASSERT_TRUE(PumpCommandUntil([] { return WaitBoxesShown() == 0; }, kCommandTimeoutMs));
    PumpCommandUntil([] { return iecommand::LiveSendFaxObjects() == 2; }, kCommandTimeoutMs);
    for (const DispatchPtr& command : commands)
        EXPECT_EQ(Call(command, QStringLiteral("SetSite"), { Variant(DispatchPtr()) }),
            platform::com::kOk);
    commands.clear();
    EXPECT_EQ(iecommand::LiveSendFaxObjects(), 0);
    EXPECT_TRUE(Shown().isEmpty()) << Shown().toStdString();
}

// The wizard runs on after the click, for as long as the user takes: it works in the session's
// folder (the world root here), never in the install folder.
TEST_F(SendFaxCommandTest, TheWizardWorksInTheSessionsFolder)
{
    const DispatchPtr command = iecommand::MakeSendFaxCommand();
    ASSERT_EQ(Call(command, QStringLiteral("SetSite"),
                  { Variant(DispatchPtr(std::make_shared<FakeSite>(u"http://a/page1"_qs))) }),
        platform::com::kOk);
    ASSERT_EQ(Call(command, QStringLiteral("Exec"), {}), platform::com::kOk);
    ASSERT_TRUE(PumpCommandUntil(
        [&] { return QFile::exists(RootPath(QStringLiteral("args1"))); }, kCommandTimeoutMs));
    EXPECT_EQ(qvil::test::ReadFile(RootPath(QStringLiteral("folder1"))).trimmed().toStdString(),
        QFile::encodeName(QFileInfo(Root()).canonicalFilePath()).toStdString());
    qvil::test::WriteFile(RootPath(QStringLiteral("release1")), {});
    ASSERT_TRUE(PumpCommandUntil([] { return WaitBoxesShown() == 0; }, kCommandTimeoutMs));
    EXPECT_EQ(
        Call(command, QStringLiteral("SetSite"), { Variant(DispatchPtr()) }), platform::com::kOk);
}

// The wizard works in another folder than the browser: a page's file named from the browser's
// folder reaches it whole; an address stays as it is.
TEST_F(SendFaxCommandTest, APageFileNamedFromTheBrowsersFolderReachesTheWizardWhole)
{
    const QString folder = RootPath(QStringLiteral("browser"));
    qvil::test::WriteFile(folder + u"/pages/page2.html", "<p>hello</p>");
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder));
    const auto back = qScopeGuard([&] { QDir::setCurrent(before); });
    const QString whole = QFileInfo(folder).canonicalFilePath();
    const struct {
        QString address;
        QString handed;
    } cases[] = {
        { u"http://a/page1"_qs, u"http://a/page1"_qs },
        { u"pages/page2.html"_qs, whole + u"/pages/page2.html" },
        { u"./pages/../page3.html"_qs, whole + u"/page3.html" },
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].address.toStdString());
        const DispatchPtr command = iecommand::MakeSendFaxCommand();
        ASSERT_EQ(Call(command, QStringLiteral("SetSite"),
                      { Variant(DispatchPtr(std::make_shared<FakeSite>(cases[i].address))) }),
            platform::com::kOk);
        ASSERT_EQ(Call(command, QStringLiteral("Exec"), {}), platform::com::kOk);
        const QString args = RootPath(QStringLiteral("args%1").arg(i + 1));
        ASSERT_TRUE(PumpCommandUntil([&] { return QFile::exists(args); }, kCommandTimeoutMs));
        EXPECT_EQ(QString::fromUtf8(qvil::test::ReadFile(args)).toStdString(),
            QString(u"new;2;;;"_qs + cases[i].handed + u"#;"_qs).toStdString());
        qvil::test::WriteFile(RootPath(QStringLiteral("release%1").arg(i + 1)), {});
        ASSERT_TRUE(PumpCommandUntil([] { return WaitBoxesShown() == 0; }, kCommandTimeoutMs));
        EXPECT_EQ(Call(command, QStringLiteral("SetSite"), { Variant(DispatchPtr()) }),
            platform::com::kOk);
    }
}

// The box says the page is being converted only while it is: once the main program shows its
// window, the box goes; the run still watches the program, to its end.
TEST_F(SendFaxCommandTest, TheWaitBoxGoesWhenTheMainProgramShowsItsWindow)
{
    QString command;
    for (const QString& part : qvil::test::ChildCommand(u"shown_wizard"_qs, { Root() }))
        command += platform::process::QuoteArgument(part) + u' ';
    qvil::test::WriteFile(m_install + u"/QvilWzrd", "#!/bin/sh\nexec " + command.toUtf8() + "\n");
    const DispatchPtr run = iecommand::MakeSendFaxCommand();
    ASSERT_EQ(Call(run, QStringLiteral("SetSite"),
                  { Variant(DispatchPtr(std::make_shared<FakeSite>(u"http://a/page1"_qs))) }),
        platform::com::kOk);
    ASSERT_EQ(Call(run, QStringLiteral("Exec"), {}), platform::com::kOk);
    const auto wizardShown = [] {
        return platform::windows::FindWindow(
                   QString(), QStringLiteral("New Fax Wizard - Cover Page"))
            != 0;
    };
    // Converting: the box stays.
    EXPECT_FALSE(PumpCommandUntil(wizardShown, 300));
    EXPECT_EQ(WaitBoxesShown(), 1);

    qvil::test::WriteFile(RootPath(QStringLiteral("show")), {});
    ASSERT_TRUE(PumpCommandUntil(wizardShown, kCommandTimeoutMs));
    EXPECT_TRUE(PumpCommandUntil([] { return WaitBoxesShown() == 0; }, kCommandTimeoutMs));
    EXPECT_EQ(iecommand::LiveSendFaxObjects(), 2);

    qvil::test::WriteFile(RootPath(QStringLiteral("release")), {});
    EXPECT_TRUE(
        PumpCommandUntil([] { return iecommand::LiveSendFaxObjects() == 1; }, kCommandTimeoutMs));
    EXPECT_EQ(Call(run, QStringLiteral("SetSite"), { Variant(DispatchPtr()) }), platform::com::kOk);
    EXPECT_TRUE(Shown().isEmpty()) << Shown().toStdString();
}

// The browser's window closes while the wizard runs: the browser takes the site back, and the
// wait box and its watch go at once; the wizard runs on.
TEST_F(SendFaxCommandTest, TheWaitBoxGoesWithTheBrowser)
{
    const DispatchPtr command = iecommand::MakeSendFaxCommand();
    ASSERT_EQ(Call(command, QStringLiteral("SetSite"),
                  { Variant(DispatchPtr(std::make_shared<FakeSite>(u"http://a/page1"_qs))) }),
        platform::com::kOk);
    ASSERT_EQ(Call(command, QStringLiteral("Exec"), {}), platform::com::kOk);
    ASSERT_EQ(WaitBoxesShown(), 1);
    ASSERT_TRUE(PumpCommandUntil(
        [&] { return QFile::exists(RootPath(QStringLiteral("args1"))); }, kCommandTimeoutMs));

    EXPECT_EQ(
        Call(command, QStringLiteral("SetSite"), { Variant(DispatchPtr()) }), platform::com::kOk);
    EXPECT_EQ(WaitBoxesShown(), 0);
    // The run's watch is gone once the event loop has run; the command object stays.
    EXPECT_TRUE(
        PumpCommandUntil([] { return iecommand::LiveSendFaxObjects() == 1; }, kCommandTimeoutMs));
    EXPECT_TRUE(Shown().isEmpty()) << Shown().toStdString();
    qvil::test::WriteFile(RootPath(QStringLiteral("release1")), {});
}

TEST_F(SendFaxCommandTest, TheWindowOfOursInFrontAtTheClickComesBackWhenTheWizardEnds)
{
    // The browser's window, and another of ours the user turns to while the wizard runs.
    QWidget browserWindow;
    browserWindow.setWindowTitle(QStringLiteral("browser"));
    QWidget other;
    other.setWindowTitle(QStringLiteral("other"));
    browserWindow.show();
    other.show();
    struct Case {
        const char* name;
        bool browserInFront;
        QWidget* frontAfter;
    };
    // Without a window of ours in front at the click, none is taken to the front at the end.
    int run = 0;
    for (const Case& c : { Case { "ours in front", true, &browserWindow },
             Case { "another program's in front", false, &other } }) {
        SCOPED_TRACE(c.name);
        ++run;
        if (c.browserInFront) {
            browserWindow.activateWindow();
            ASSERT_TRUE(PumpCommandUntil(
                [&] { return QApplication::activeWindow() == &browserWindow; }, kCommandTimeoutMs));
        } else {
            QApplication::setActiveWindow(nullptr);
            ASSERT_TRUE(PumpCommandUntil(
                [] { return QApplication::activeWindow() == nullptr; }, kCommandTimeoutMs));
        }
        const DispatchPtr command = iecommand::MakeSendFaxCommand();
        const QString address = QStringLiteral("http://a/page%1").arg(run);
        ASSERT_EQ(Call(command, QStringLiteral("SetSite"),
                      { Variant(DispatchPtr(std::make_shared<FakeSite>(address))) }),
            platform::com::kOk);
        ASSERT_EQ(Call(command, QStringLiteral("Exec"), {}), platform::com::kOk);
        ASSERT_TRUE(PumpCommandUntil(
            [&] { return QFile::exists(RootPath(QStringLiteral("args%1").arg(run))); },
            kCommandTimeoutMs));
        other.activateWindow();
        ASSERT_TRUE(PumpCommandUntil(
            [&] { return QApplication::activeWindow() == &other; }, kCommandTimeoutMs));
        qvil::test::WriteFile(RootPath(QStringLiteral("release%1").arg(run)), {});
        ASSERT_TRUE(PumpCommandUntil([] { return WaitBoxesShown() == 0; }, kCommandTimeoutMs));
        EXPECT_TRUE(PumpCommandUntil(
            [&] { return QApplication::activeWindow() == c.frontAfter; }, kCommandTimeoutMs));
        // Still so once the ended run has gone.
        ASSERT_TRUE(PumpCommandUntil(
            [] { return iecommand::LiveSendFaxObjects() == 1; }, kCommandTimeoutMs));
        EXPECT_EQ(QApplication::activeWindow(), c.frontAfter);
        EXPECT_EQ(Call(command, QStringLiteral("SetSite"), { Variant(DispatchPtr()) }),
            platform::com::kOk);
    }
}

} // namespace
