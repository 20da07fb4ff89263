#pragma once

#include <QApplication>

namespace platform::forms {

/// The application object of a program with windows, made in place of a QApplication. Where no
/// display can be opened (none is set, as from ssh, cron or a script, or the one set cannot be
/// reached) the program writes one line on standard error ("<program>: no display could be
/// opened (...); set DISPLAY, or QT_QPA_PLATFORM=offscreen to run without one"), the same line
/// to "Errors.log", and ends with exit code 1, where Qt would abort. Qt's own messages while the
/// display is looked for are held back, and passed on as they were once it has opened.
class WindowedApplication : public QApplication {
public:
    WindowedApplication(int& argc, char** argv);
};

} // namespace platform::forms
