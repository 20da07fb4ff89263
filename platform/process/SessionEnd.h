#pragma once

#include <QString>
#include <expected>
#include <functional>

class QObject;

/// The end of the user's session as the system tells a program: SIGTERM (what the session's end
/// or a service manager sends) and SIGHUP. A program with windows that hold unsaved work takes
/// them as a close instead of dying on the spot.
namespace platform::process {

struct SessionEndSignal {
    int number = 0; ///< SIGTERM or SIGHUP
    QString name; ///< "SIGTERM" or "SIGHUP"
};

/// From now on SIGTERM and SIGHUP no longer end the process: each one that arrives is handed to
/// onEnd on context's thread, as an event of whatever event loop runs there (a modal box's
/// included, so a program that is asking the user hears a second signal too). The handler
/// decides how the program ends. One handler a process; a later call replaces it, and it goes
/// with context (the signals then end the process again). When the wake-up channel cannot be
/// made the signals keep ending the process, and the system's reason is returned.
[[nodiscard]] std::expected<void, QString> HandleSessionEnd(
    QObject* context, std::function<void(const SessionEndSignal&)> onEnd);

} // namespace platform::process
