// The C exports of the support library. Nothing may throw across them.
#include "outside/libkorvane/Korvane.h"
#include "platform/forms/DialogScript.h"

#include <optional>

#define KORVANE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The library has its own copy of the forms layer, so an unattended run's scripted dialogs
// must be installed here too.
void UseDialogScript()
{
    static std::optional<platform::forms::DialogScript> script;
    if (script || !qEnvironmentVariableIsSet("QVIL_DIALOG_SCRIPT"))
        return;
    script.emplace(qEnvironmentVariable("QVIL_DIALOG_SCRIPT"));
    platform::forms::SetDialogService(&*script);
}

} // namespace

KORVANE_EXPORT std::int32_t LibKorvaneInitEx(
    std::uint32_t module, const LibKorvaneInitRecord* record)
{
    UseDialogScript();
    return korvane::InitEx(module, record);
}

KORVANE_EXPORT std::int32_t LibKorvaneShowAbout(std::uint32_t module)
{
    return korvane::ShowAbout(module);
}

KORVANE_EXPORT std::int32_t LibKorvaneShowContextHelp(std::uint32_t module, const char* topic)
{
    return korvane::ShowContextHelp(module, topic);
}

KORVANE_EXPORT std::int32_t LibKorvaneReportProblem(std::uint32_t module)
{
    return korvane::ReportProblem(module);
}
