// The "config" verb in an installed root: the options dialog of a real QvilWzrd, opened on the
// tab its argument names and driven through its controls from this process.
#include "foundation/CWinReg.h"
#include "platform/com/Com.h"
#include "platform/core/WorldRoot.h"
#include "platform/print/Spooler.h"
#include "platform/process/Process.h"
#include "platform/windows/ControlMessages.h"
#include "platform/windows/WindowTable.h"
#include "tests/e2e/InstalledRootTest.h"
#include "tests/support/PrinterSettings.h"
#include "tests/support/WindowDriver.h"

#include <QProcess>

namespace {

namespace win = platform::windows;

// Bounds each single wait, not a whole test: the first test can spend it twice per case, once
// until the form shows and once until the run ends.
constexpr int kTimeoutMs = 60000;
const QString kCaption = QStringLiteral("QvilOffice Options");

class ConfigVerbTest : public qvil::test::InstalledRootTest {
    // The test answers the windows of the runs it starts, from outside.
    qvil::test::DrivingWindows m_driving;

protected:
    // Writes the engine name where a process started afterwards finds it, so call it before
    // starting the wizard. It returns void because ASSERT_TRUE can only leave a void function; the
    // caller has to check for that failure itself.
    static void SetPhoneFax(const QString& api)
    {
        CWinReg machine;
        ASSERT_TRUE(machine.InitForWrite(
            CWinReg::HKEY_LOCAL_MACHINE, u"Software\\Korvane\\QvilOffice"_qs, true));
        machine.SetString(u"!PhoneFaxAPI"_qs, api);
    }
    // Counts by exact caption across the windows of all processes, so a dialog opened by a second
    // run would be counted too.
    static int OptionsWindows()
    {
        int count = 0;
        for (const win::WindowInfo& window : win::EnumWindows())
            count += window.caption == kCaption ? 1 : 0;
        return count;
    }
};

TEST_F(ConfigVerbTest, TheArgumentNamesTheTabAndCancelEndsTheRun)
{
    struct Case {
        const char* engine;
        QString commandLine;
        std::size_t tabs;
        QString selected;
    };
    // The same argument gives different results by engine: Telvox.Devices falls back to Profiles
    // among five tabs with MSFAX, but is selected among seven with TELVOX. An unknown name, an
    // empty name and no name at all also end on Profiles, and the closing semicolon makes no
    // difference.
    const Case cases[] = {
        { "MSFAX", u"config;Telvox.Devices;"_qs, 5, u"Profiles"_qs },
        { "MSFAX", u"config;InterfaxAccounts"_qs, 5, u"InterfaxAccounts"_qs },
        { "MSFAX", u"config;InterfaxAccounts;"_qs, 5, u"InterfaxAccounts"_qs },
        { "MSFAX", u"config;Profiles;"_qs, 5, u"Profiles"_qs },
        { "MSFAX", u"config;"_qs, 5, u"Profiles"_qs },
        { "MSFAX", u"config"_qs, 5, u"Profiles"_qs },
        { "MSFAX", u"config;NoSuchTab;"_qs, 5, u"Profiles"_qs },
        { "TELVOX", u"config;Telvox.Devices;"_qs, 7, u"Telvox.Devices"_qs },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine.toStdString() + " " + c.engine);
        // A fatal failure inside the helper only returns from the helper; the wrapper stops the
        // test as well, before a run starts with the previous case's engine.
        ASSERT_NO_FATAL_FAILURE(SetPhoneFax(QLatin1StringView(c.engine)));
        QProcess wizard;
        wizard.start(platform::InstallDir() + u"/QvilWzrd", { c.commandLine });
        const platform::Hwnd form = qvil::test::WaitForShownForm(kCaption, wizard, kTimeoutMs);
        ASSERT_NE(form, 0u);
        const auto tabs = win::GetTabs(form, u"ctlTab"_qs);
        ASSERT_TRUE(tabs.has_value());
        EXPECT_EQ(tabs->size(), c.tabs);
        // Both sides are booleans, so a tab that is selected without being the expected one fails
        // just like an expected tab that is not selected.
        for (const win::TabInfo& tab : *tabs)
            EXPECT_EQ(tab.selected, tab.key == c.selected) << tab.key.toStdString();
        // The dialog keeps the run alive, so the click has to come before the wait for the end.
        ASSERT_TRUE(win::ClickControl(form, u"btnCancel"_qs).has_value());
        ASSERT_TRUE(wizard.waitForFinished(kTimeoutMs));
        EXPECT_EQ(wizard.exitCode(), 0);
    }
}

TEST_F(ConfigVerbTest, ASecondRunBringsTheFirstForward)
{
    QProcess first;
    first.start(platform::InstallDir() + u"/QvilWzrd", { u"config;Sounds;"_qs });
    const platform::Hwnd form = qvil::test::WaitForShownForm(kCaption, first, kTimeoutMs);
    ASSERT_NE(form, 0u);
    QProcess second;
    second.start(platform::InstallDir() + u"/QvilWzrd", { u"config;Routing;"_qs });
    // Nothing here clicks anything for the second run: it has to end by itself. Windows are
    // counted only after that, when it can no longer open one.
    ASSERT_TRUE(second.waitForFinished(kTimeoutMs));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(OptionsWindows(), 1);
    // The first copy keeps its own tab.
    const auto tabs = win::GetTabs(form, u"ctlTab"_qs);
    ASSERT_TRUE(tabs.has_value());
    for (const win::TabInfo& tab : *tabs)
        EXPECT_EQ(tab.selected, tab.key == u"Sounds") << tab.key.toStdString();
    ASSERT_TRUE(win::ClickControl(form, u"btnCancel"_qs).has_value());
    ASSERT_TRUE(first.waitForFinished(kTimeoutMs));
}

TEST_F(ConfigVerbTest, OkWithoutEditsPutsTheFaxPrinterBackAndEndsTheRun)
{
    using namespace platform::print;
    PrinterHandle handle = 0;
    ASSERT_EQ(OpenPrinter(u"QvilOutlook"_qs, kPrinterAllAccess, &handle), 0);
    PrinterInfo2 changed = qvil::test::ChangedFaxPrinter(u"QvilOutlook"_qs);
    // Keeps the stored device mode, so the change written below differs from the stored printer
    // only in the other fields.
    changed.devMode = qvil::test::StoredPrinter(u"QvilOutlook"_qs).devMode;
    // Level 2 is the level that goes with a PrinterInfo2 structure; as with OpenPrinter, 0 means
    // success here.
    ASSERT_EQ(SetPrinter(handle, 2, &changed, 0), 0);
    ClosePrinter(handle);

    QProcess wizard;
    wizard.start(platform::InstallDir() + u"/QvilWzrd", { u"config;"_qs });
    const platform::Hwnd form = qvil::test::WaitForShownForm(kCaption, wizard, kTimeoutMs);
    ASSERT_NE(form, 0u);
    ASSERT_TRUE(win::ClickControl(form, u"btnOK"_qs).has_value());
    ASSERT_TRUE(wizard.waitForFinished(kTimeoutMs));
    EXPECT_EQ(wizard.exitCode(), 0);
    // The printer-settings command is not waited for by the dialog; the test waits for it.
    for (const platform::ProcessId pid :
        platform::process::FindProcessesByName(QStringLiteral("rundll32"))) {
        // The command is not a child of this process, so it is watched by process id instead of
        // through a QProcess. The settings are compared only after each one found has ended.
        platform::process::ProcessWatch watch(pid);
        EXPECT_EQ(watch.Wait(30000), platform::process::kWaitObject0);
    }
    qvil::test::ExpectFaxPrinterSettings(qvil::test::StoredPrinter(u"QvilOutlook"_qs));
}

TEST_F(ConfigVerbTest, FaxConfigureByProgIdOpensTheNamedTab)
{
    auto init = platform::com::CreateObject(u"QvilOffice.Init"_qs);
    ASSERT_TRUE(init.has_value());
    std::vector<platform::com::Variant> args { platform::com::Variant(u"InterfaxAccounts"_qs) };
    ASSERT_TRUE((*init)
                    ->InvokeByName(u"FaxConfigure"_qs, platform::com::InvokeKind::Method, args)
                    .has_value());
    // The dialog is opened by a method call, so there is no QProcess to hand to WaitForShownForm;
    // the window is found by its caption alone.
    const platform::Hwnd form
        = win::WaitForWindow(QString(), kCaption, kTimeoutMs, win::Visibility::Shown);
    ASSERT_NE(form, 0u);
    const auto tabs = win::GetTabs(form, u"ctlTab"_qs);
    ASSERT_TRUE(tabs.has_value());
    for (const win::TabInfo& tab : *tabs)
        EXPECT_EQ(tab.selected, tab.key == u"InterfaxAccounts") << tab.key.toStdString();
    ASSERT_TRUE(win::ClickControl(form, u"btnCancel"_qs).has_value());
    // For the same reason the end is seen by the window going away, and there is no exit code to
    // check.
    EXPECT_TRUE(win::WaitForWindowEnd(form, kTimeoutMs));
}

} // namespace
