#pragma once

#include <QApplication>
#include <functional>

namespace platform::forms {

/// The application object of a program with windows, made in place of a QApplication. Where no
/// display can be opened (none is set, as from ssh, cron or a script, or the one set cannot be
/// reached) the program writes one line on standard error ("<program>: no display could be
/// opened (...); set DISPLAY, or QT_QPA_PLATFORM=offscreen to run without one"), the same line
/// to "Errors.log", and ends with exit code 1, where Qt would abort. Qt's own messages while the
/// display is looked for are held back, and passed on as they were once it has opened.
///
/// A display lost while the program runs (the X server ended, as a logout that ends the display
/// first does), where the toolkit would call exit() and let the exit handlers tear down objects
/// whose windows can no longer be closed, ends the program cleanly instead: one line on
/// standard error and in the log ("<program>: the display <name> went away (<the toolkit's
/// words>); <program> ends"), then the steps added with AddDisplayLossStep, then exit code 1
/// without the exit handlers. The loss is known by the X connection's own state, whatever the
/// toolkit says of it and whether or not the logging rules let it say anything; where it says
/// nothing the line gives the connection's error instead of its words, and where the X library
/// cannot be asked its words are taken. The toolkit's plain warnings come to the program's
/// message handler whatever the logging rules say, so the end comes before the toolkit's own
/// exit(); they are shown only as the rules say.
class WindowedApplication : public QApplication {
public:
    WindowedApplication(int& argc, char** argv);
    ~WindowedApplication() override;
};

/// What the program does when its display goes away, before it ends: only what needs no window
/// (keeping unsaved work where the next start finds it, as the session's end keeps it). Steps
/// run once, in the order added, on the program's UI thread, inside the toolkit's handling of
/// the broken connection; a step must not run an event loop (a step that does ends the program
/// there). A step that throws is logged and the next one runs.
void AddDisplayLossStep(std::function<void()> step);

} // namespace platform::forms
