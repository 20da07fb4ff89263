#include "console/mfrmConsole.h"

#include "console/CTempFiles.h"
#include "console/frmConsole.h"
#include "console/frmConsoleColumns.h"
#include "console/frmDeleteWarning.h"
#include "foundation/mLogger.h"
#include "main_services/WmCopyDataCommand.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/FormCatalog.h"
#include "platform/windows/WindowTable.h"
#include "tray/mForms.h"

namespace mfrmConsole {

namespace {

bool ConsoleLoaded()
{
    return frmConsole::Instance().IsLoaded();
}

// The tray's commands for a loaded console become its private messages, handled after the
// command has been answered.
bool IsActiveUser(const QString& username)
{
    const QString active = frmConsole::Instance().ActiveInterfaxUsername();
    return !active.isEmpty() && active.compare(username, Qt::CaseInsensitive) == 0;
}

void PostToConsole(const QString& command, const QString& param1, const QString& param2)
{
    namespace cmd = WmCopyDataCommand;
    auto is = [&command](
                  const QString& name) { return command.compare(name, Qt::CaseInsensitive) == 0; };
    std::uint32_t message = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
    if (is(cmd::kNewPhoneFaxesDetected)) {
        message = frmConsole::kWmConsoleReloadPhone;
    } else if (is(cmd::kReloadOutbox)) {
        // "Phone" reloads the phone rows; "Interfax" the outbound InterFax rows of the active
        // account only.
        if (param1.compare(u"Interfax"_qs, Qt::CaseInsensitive) == 0) {
            if (!IsActiveUser(param2))
                return;
            message = frmConsole::kWmConsoleReloadInterfax;
            lParam = 1;
        } else {
            message = frmConsole::kWmConsoleReloadPhone;
        }
    } else if (is(cmd::kInterfaxAccountsChanged)) {
        message = frmConsole::kWmConsoleAccountsChanged;
    } else if (is(cmd::kNewInterfaxFaxesDetected)) {
        if (!IsActiveUser(param1))
            return;
        message = frmConsole::kWmConsoleReloadInterfax;
        wParam = 1;
        lParam = 1;
    } else if (is(cmd::kLoginInterfaxAccount)) {
        // Read when the message is handled: a later login command overwrites it.
        frmConsole::Instance().m_sPendingAccountKey = param1;
        message = frmConsole::kWmConsoleLoginInterfax;
    } else {
        return;
    }
    if (const std::int32_t error
        = platform::windows::PostMessage(frmConsole::Instance().HWnd(), message, wParam, lParam);
        error != 0)
        mLogger::LogError(error, QStringLiteral("the console did not take the message"),
            QStringLiteral("mForms::PostToConsole"), command);
}

void AskDeleteItems(int count, bool& confirm, bool& deleteFiles)
{
    frmDeleteWarning dialog;
    dialog.Load();
    dialog.Init(count);
    if (ConsoleLoaded())
        dialog.MarkOnYes(
            frmConsole::Instance().m_sDeleteFolder, frmConsole::Instance().m_deleteKeys);
    dialog.Show(platform::forms::Form::Modality::Modal,
        ConsoleLoaded() ? frmConsole::Instance().HWnd() : 0);
    dialog.GetResults(confirm, deleteFiles);
    dialog.Unload();
}

// The tray runs on without windows, its console does not: one nobody could answer is neither
// loaded nor shown, so nothing of its layout is stored for nobody.
bool ConsoleRefused()
{
    return !platform::forms::RefuseWindowNobodyCanAnswer(
        QStringLiteral("fax console"), QStringLiteral("mfrmConsole.ShowConsole"))
                .isEmpty();
}

} // namespace

void ShowConsole()
{
    if (ConsoleRefused())
        return;
    frmConsole::Instance().ShowConsole();
}

void CleanupTempFiles()
{
    // A loaded console cleaned up at its load and keeps its own list: a second writer of the
    // list would undo its entries.
    if (ConsoleLoaded())
        return;
    CTempFiles copies;
    copies.Init(CTempFiles::ConsoleKey());
}

void InstallConsoleHooks()
{
    mForms::ConsoleHooks hooks;
    hooks.showConsole = [] { ShowConsole(); };
    hooks.showLastFaxes = [](int kind, const QString& faxId, bool manual) {
        // Always asked for after the console, whose refusal has said why.
        if (!platform::forms::WhyNobodyCanAnswer().isEmpty())
            return;
        frmConsole::Instance().ShowLastFaxes(kind, faxId, manual);
    };
    // The refreshes reach only a loaded console: the first use loads it.
    hooks.refreshInbox = [] {
        if (ConsoleLoaded())
            frmConsole::Instance().RefreshInbox();
    };
    hooks.refreshOutbox = [] {
        if (ConsoleLoaded())
            frmConsole::Instance().RefreshOutbox();
    };
    hooks.refreshSentitems = [] {
        if (ConsoleLoaded())
            frmConsole::Instance().RefreshSentitems();
    };
    hooks.postToConsole = [](const QString& command, const QString& p1, const QString& p2) {
        if (ConsoleLoaded())
            PostToConsole(command, p1, p2);
    };
    hooks.unloadConsole = [] {
        if (!ConsoleLoaded())
            return;
        frmConsole& console = frmConsole::Instance();
        console.m_bCanUnload = true;
        console.Unload();
    };
    hooks.keepConsoleSettings = [] {
        if (ConsoleLoaded())
            frmConsole::Instance().SaveSettings();
    };
    hooks.askDeleteItems = &AskDeleteItems;
    mForms::SetConsoleHooks(std::move(hooks));
}

} // namespace mfrmConsole

void RegisterConsoleForms(platform::forms::FormCatalog& catalog)
{
    catalog.Add(QStringLiteral("frmConsole"), [] { return std::make_unique<frmConsole>(); });
    catalog.Add(
        QStringLiteral("frmDeleteWarning"), [] { return std::make_unique<frmDeleteWarning>(); });
    catalog.Add(
        QStringLiteral("frmConsoleColumns"), [] { return std::make_unique<frmConsoleColumns>(); });
}
