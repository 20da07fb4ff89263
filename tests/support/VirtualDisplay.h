#pragma once

#include <QList>
#include <QPoint>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QString>
#include <memory>

namespace qvil::test {

/// An X display of the test's own (Xvfb) and, when asked for, a notification area on it (the
/// panel "trayer"), for tests of windows and tray icons under a real desktop protocol. Both end
/// with the object.
class VirtualDisplay {
public:
    enum class Tray { None, Panel };
    static constexpr int kDefaultDpi = 96;
    /// Starts the display (one screen of that many pixels) and waits until it answers, then the
    /// panel until it owns the notification area; Display() is empty when either failed, and
    /// Why() says why. A dpi other than 96 is set as a desktop session at that dpi sets it: the
    /// server's screen measures that many pixels an inch, and the resource "Xft.dpi" that the
    /// session's settings put on the display, from which programs take their scale, says it.
    explicit VirtualDisplay(
        Tray tray = Tray::None, QSize screen = QSize(1280, 1024), int dpi = kDefaultDpi);
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    /// ":<n>"; empty when the display could not be started.
    QString Display() const;
    QString Why() const;
    /// The environment of a program shown on this display: the test's own, with DISPLAY set and
    /// Qt's X11 platform instead of the offscreen one.
    QProcessEnvironment Environment() const;
    /// The places of the pop-ups on show (windows the window manager does not frame: tool tips,
    /// menus, a tray's balloon), in the screen's coordinates; empty when there is no display.
    QList<QRect> ShownPopups() const;
    /// Moves the pointer to that point of the screen, as a person's mouse does.
    void MovePointer(const QPoint& to) const;
    /// Ends the display's server at once (SIGKILL) and waits for its end, as a logout that ends
    /// the display first, or a crash of the server, ends it under the programs shown on it.
    /// Display() keeps the name it had.
    void Kill();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace qvil::test
