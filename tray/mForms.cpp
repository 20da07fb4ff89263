#include "tray/mForms.h"

#include "foundation/mLogger.h"
#include "interfax_client/CInterfaxAccounts.h"
#include "platform/com/Com.h"
#include "platform/forms/Form.h"
#include "platform/process/Process.h"
#include "transports/frmInterfaxAccount.h"
#include "tray/frmInvisible.h"
#include "tray/frmTelvox.h"
#include "tray/frmTelvoxStatus.h"
#include "tray/mHtmlHelp.h"
#include "tray/mMain.h"
#include "tray/mTelvoxUtils.h"

#include <QPushButton>
#include <algorithm>

namespace mForms {

namespace {

// The one place that says a window of the suite is not built yet.
void NotAvailable(const char* step)
{
    mLogger::LogInfo(QStringLiteral("mForms::") + QLatin1StringView(step),
        QStringLiteral("the fax console is not available yet"));
}

ConsoleHooks& Hooks()
{
    static ConsoleHooks hooks;
    return hooks;
}

std::expected<std::int32_t, platform::com::ComError> Number(
    const platform::com::InvokeResult& result)
{
    if (!result)
        return std::unexpected(result.error());
    return result->ToInt32();
}

} // namespace

void SetConsoleHooks(ConsoleHooks hooks)
{
    Hooks() = std::move(hooks);
}

bool IsFormLoaded(const QString& name)
{
    const QList<platform::forms::Form*> forms = platform::forms::Form::LoadedForms();
    return std::any_of(forms.begin(), forms.end(), [&name](const platform::forms::Form* form) {
        return form->Name().compare(name, Qt::CaseInsensitive) == 0;
    });
}

bool IsFormVisible(const QString& name)
{
    const QList<platform::forms::Form*> forms = platform::forms::Form::LoadedForms();
    return std::any_of(forms.begin(), forms.end(), [&name](const platform::forms::Form* form) {
        return form->Name().compare(name, Qt::CaseInsensitive) == 0 && form->IsVisible();
    });
}

bool EditInterfaxAccount(CInterfaxAccount& account, const QString& occupiedNames)
{
    frmInterfaxAccount dialog;
    dialog.fp_bOK = false;
    dialog.fp_sUsername = account.Username();
    dialog.fp_sPassword = account.Password();
    dialog.fp_bSavePassword = account.SavePassword();
    dialog.fp_bHttps = account.Https();
    dialog.fp_bUsernameEnabled = false;
    dialog.fp_bPassDisabledIfNotRember = false;
    dialog.fp_sOccupiedNames = occupiedNames;
    dialog.Load();
    // In the tray the dialog's help is the page about sent and received faxes.
    if (auto* help = dialog.Control<QPushButton>(QStringLiteral("btnHelp"))) {
        QObject::disconnect(help, &QPushButton::clicked, nullptr, nullptr);
        QObject::connect(help, &QPushButton::clicked, help, [] {
            const frmInvisible* tray = mMain::InvisibleForm();
            mHtmlHelp::ShowContextHelp(QStringLiteral("Sent_and_Received_Fax_Messages.htm"),
                tray != nullptr ? tray->WindowHandle() : 0, QStringLiteral("Main"));
        });
    }
    dialog.Show(platform::forms::Form::Modality::Modal);
    const bool ok = dialog.fp_bOK;
    if (ok) {
        account.SetPassword(dialog.fp_sPassword);
        account.SetSavePassword(dialog.fp_bSavePassword);
        account.SetHttps(dialog.fp_bHttps);
    }
    dialog.Unload();
    return ok;
}

void AskDeleteItems(int count, bool& confirm, bool& deleteFiles)
{
    confirm = false;
    deleteFiles = false;
    if (Hooks().askDeleteItems) {
        Hooks().askDeleteItems(count, confirm, deleteFiles);
        return;
    }
    mLogger::LogInfo(QStringLiteral("mForms::AskDeleteItems"),
        u"the delete confirmation of the fax console is not available yet ("
            + QString::number(count) + u" items)");
}

void ShowConsole()
{
    if (Hooks().showConsole)
        Hooks().showConsole();
    else
        NotAvailable("ShowConsole");
}

void ShowLastFaxes(int kind, const QString& faxId, bool manualReceived)
{
    if (Hooks().showLastFaxes)
        Hooks().showLastFaxes(kind, faxId, manualReceived);
    else
        NotAvailable("ShowLastFaxes");
}

// Each refreshes only a folder on show; without a console there is none.
void RefreshInbox()
{
    if (Hooks().refreshInbox)
        Hooks().refreshInbox();
}

void RefreshOutbox()
{
    if (Hooks().refreshOutbox)
        Hooks().refreshOutbox();
}

void RefreshSentitems()
{
    if (Hooks().refreshSentitems)
        Hooks().refreshSentitems();
}

void PostToConsole(const QString& command, const QString& param1, const QString& param2)
{
    if (Hooks().postToConsole)
        Hooks().postToConsole(command, param1, param2);
    else
        NotAvailable(command.toLatin1().constData());
}

void ShowFaxMonitor()
{
    if (FaxMonitorShowsCall())
        frmTelvoxStatus::Instance().Show(platform::forms::Form::Modality::Modeless);
}

bool FaxMonitorShowsCall()
{
    return mTelvoxUtils::IsTelvoxApi() && mTelvoxUtils::g_bTelvoxStatusLoaded
        && frmTelvoxStatus::Instance().m_bValid;
}

void StopTelvox()
{
    if (!mTelvoxUtils::IsTelvoxApi())
        return;
    if (FaxMonitorShowsCall()) {
        frmTelvoxStatus& monitor = frmTelvoxStatus::Instance();
        if (!monitor.IsVisible())
            monitor.Show(platform::forms::Form::Modality::Modeless);
        // The stop asks the user; it runs once the sender of the command has its answer.
        monitor.PressStopLater();
        return;
    }
    // No call on show: the first fax of the engine's sending list is the one on the line.
    const QString source = QStringLiteral("mForms::StopTelvox");
    platform::com::DispatchPtr ctl = tray::frmTelvox::Instance().ctl();
    if (!ctl) {
        auto control = platform::com::CreateObject(QStringLiteral("TelvoxCtrl.Telvox"));
        if (!control) {
            mLogger::LogError(control.error().code, control.error().description, source);
            return;
        }
        ctl = *control;
    }
    (void)ctl->Put(31, platform::com::Variant(std::int16_t { 1 }));
    const auto count = Number(ctl->Get(32));
    if (!count) {
        mLogger::LogError(count.error().code, count.error().description, source);
        return;
    }
    if (*count < 1) {
        // Nothing is being sent: nothing to stop, which is no error (cancelling "fax 0" would
        // stop nothing either).
        mLogger::LogInfo(source, QStringLiteral("StopTelvox - no fax to stop"));
        return;
    }
    const auto id = Number(ctl->Get(63, { platform::com::Variant(std::int32_t { 0 }) }));
    if (!id) {
        mLogger::LogError(id.error().code, id.error().description, source);
        return;
    }
    if (auto cancelled = ctl->Call(43, { platform::com::Variant(*id) }); !cancelled)
        mLogger::LogError(
            cancelled.error().code, cancelled.error().description, source, QString::number(*id));
}

void UnloadConsole()
{
    if (Hooks().unloadConsole)
        Hooks().unloadConsole();
}

void KeepConsoleSettings()
{
    if (Hooks().keepConsoleSettings)
        Hooks().keepConsoleSettings();
}

void UnloadTelvoxForms()
{
    if (mTelvoxUtils::g_bTelvoxLoaded)
        tray::frmTelvox::Instance().Unload();
    if (mTelvoxUtils::g_bTelvoxStatusLoaded) {
        frmTelvoxStatus& monitor = frmTelvoxStatus::Instance();
        monitor.m_bCanUnload = true;
        monitor.Unload();
    }
}

void KeepTelvoxMonitorSettings()
{
    if (mTelvoxUtils::g_bTelvoxStatusLoaded)
        frmTelvoxStatus::Instance().KeepSettings();
}

bool StartInstalled(const QString& name, const QStringList& arguments)
{
    const QString program = mMain::GetInstallDir() + u'/' + name;
    platform::process::StartOptions options;
    platform::ProcessId pid = 0;
    const std::int32_t error = platform::process::StartProcess(program, arguments, options, &pid);
    if (error != 0)
        mLogger::LogError(error, QStringLiteral("the program cannot be started"),
            QStringLiteral("mForms::StartInstalled"), program);
    return error == 0;
}

void StartDesktop()
{
    StartInstalled(QStringLiteral("QvilDesktop"), {});
}

} // namespace mForms
