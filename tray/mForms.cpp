#include "tray/mForms.h"

#include "foundation/mLogger.h"
#include "platform/com/Com.h"
#include "platform/forms/Form.h"
#include "platform/process/Process.h"
#include "tray/mMain.h"
#include "tray/mTelvoxUtils.h"

#include <algorithm>

namespace mForms {

namespace {

// The one place that says a window of the suite is not built yet.
void NotAvailable(const char* step)
{
    mLogger::LogInfo(QStringLiteral("mForms::") + QLatin1StringView(step),
        QStringLiteral("the fax console is not available yet"));
}

std::expected<std::int32_t, platform::com::ComError> Number(
    const platform::com::InvokeResult& result)
{
    if (!result)
        return std::unexpected(result.error());
    return result->ToInt32();
}

void MonitorNotAvailable(const char* step)
{
    mLogger::LogInfo(QStringLiteral("mForms::") + QLatin1StringView(step),
        QStringLiteral("the fax monitor is not available yet"));
}

} // namespace

bool IsFormLoaded(const QString& name)
{
    const QList<platform::forms::Form*> forms = platform::forms::Form::LoadedForms();
    return std::any_of(forms.begin(), forms.end(),
        [&name](const platform::forms::Form* form) { return form->Name() == name; });
}

void ShowConsole()
{
    NotAvailable("ShowConsole");
}

void ShowLastFaxes(int, const QString&, bool)
{
    NotAvailable("ShowLastFaxes");
}

void RefreshInbox()
{
    // Refreshes only a folder on show; without a console there is none.
}

void RefreshOutbox()
{
}

void RefreshSentitems()
{
}

void PostToConsole(const QString& command, const QString&, const QString&)
{
    NotAvailable(command.toLatin1().constData());
}

void ShowFaxMonitor()
{
    MonitorNotAvailable("ShowFaxMonitor");
}

void StopTelvox()
{
    if (!mTelvoxUtils::IsTelvoxApi())
        return;
    // Without a fax monitor there is no call on show: the first fax of the engine's sending
    // list is the one on the line.
    const QString source = QStringLiteral("mForms::StopTelvox");
    auto control = platform::com::CreateObject(QStringLiteral("TelvoxCtrl.Telvox"));
    if (!control) {
        mLogger::LogError(control.error().code, control.error().description, source);
        return;
    }
    const platform::com::DispatchPtr& ctl = *control;
    (void)ctl->Put(31, platform::com::Variant(std::int16_t { 1 }));
    const auto count = Number(ctl->Get(32));
    if (!count) {
        mLogger::LogError(count.error().code, count.error().description, source);
        return;
    }
    if (*count < 1) {
        // Cancelling "fax 0" would stop nothing and report nothing.
        mLogger::LogError(0, QStringLiteral("StopTelvox - no fax to stop"), source);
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
    // Nothing to close until the console exists.
}

bool StartInstalled(const QString& name, const QStringList& arguments)
{
    const QString program = mMain::GetInstallDir() + u'/' + name;
    platform::process::StartOptions options;
    options.workingFolder = mMain::GetInstallDir();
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
