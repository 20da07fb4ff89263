#include "tray/mForms.h"

#include "foundation/mLogger.h"
#include "platform/forms/Form.h"
#include "platform/process/Process.h"
#include "tray/mMain.h"

#include <algorithm>

namespace mForms {

namespace {

// The one place that says a window of the suite is not built yet.
void NotAvailable(const char* step)
{
    mLogger::LogInfo(QStringLiteral("mForms::") + QLatin1StringView(step),
        QStringLiteral("the fax console is not available yet"));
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
    MonitorNotAvailable("StopTelvox");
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
