#include "wizard_main/WaitingLine.h"

#include "platform/kernel/NamedObjects.h"

#include <QString>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <unistd.h>

namespace WaitingLine {

namespace {

// A place is a named block of the run folder that lives as long as its run and holds the moment
// the place was taken (the system's monotonic clock, the same in every process).
QString PlaceName(platform::ProcessId pid)
{
    return QStringLiteral("Korvane.QvilWzrd.WaitingLine.%1").arg(pid);
}

std::unique_ptr<platform::kernel::FileMapping>& OwnPlace()
{
    static std::unique_ptr<platform::kernel::FileMapping> place;
    return place;
}

std::int64_t TakenAt(const platform::kernel::FileMapping& place)
{
    // Read whole while its run may be writing it.
    return std::atomic_ref<std::int64_t>(*static_cast<std::int64_t*>(place.Data()))
        .load(std::memory_order_acquire);
}

} // namespace

void TakePlace()
{
    if (OwnPlace())
        return;
    auto place = platform::kernel::FileMapping::Create(
        PlaceName(platform::ProcessId(::getpid())), sizeof(std::int64_t));
    if (!place)
        return;
    const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
    std::atomic_ref<std::int64_t>(*static_cast<std::int64_t*>(place->Data()))
        .store(std::max<std::int64_t>(now, 1), std::memory_order_release);
    OwnPlace() = std::move(place);
}

Standing StandingOf(platform::ProcessId pid)
{
    if (!OwnPlace() || pid == platform::ProcessId(::getpid()))
        return Standing::None;
    const auto place = platform::kernel::FileMapping::Open(PlaceName(pid));
    if (!place || place->Size() < sizeof(std::int64_t))
        return Standing::None;
    const std::int64_t theirs = TakenAt(*place);
    const std::int64_t mine = TakenAt(*OwnPlace());
    // A place still being taken (no moment written yet) is taken after this one.
    if (theirs == 0 || theirs > mine || (theirs == mine && pid > platform::ProcessId(::getpid())))
        return Standing::Behind;
    return Standing::Ahead;
}

} // namespace WaitingLine
