#pragma once

#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QString>
#include <memory>

namespace qvil::test {

class VirtualDisplay;

/// One screen of a chosen size and dpi for a child of the test binary, which shows its windows
/// there: the offscreen platform's screen, or a real X server's (Xvfb, the dpi set on it as a
/// desktop session sets it) that lasts as long as this object. Qt scales either by dpi / 96.
class ChildScreen {
public:
    enum class Kind { Offscreen, X };
    /// The offscreen screen's description is written to the file given.
    ChildScreen(Kind kind, QSize devicePixels, int dpi, const QString& descriptionFile);
    ~ChildScreen();
    ChildScreen(const ChildScreen&) = delete;
    ChildScreen& operator=(const ChildScreen&) = delete;

    /// False when the X server could not be started; Why() says why.
    bool Ready() const { return m_why.isEmpty(); }
    QString Why() const { return m_why; }
    /// The test's environment with the child's platform set to this screen.
    QProcessEnvironment Environment() const { return m_environment; }

private:
    std::unique_ptr<VirtualDisplay> m_display;
    QProcessEnvironment m_environment;
    QString m_why;
};

/// What a child of the test binary did: its exit code (-1 when it crashed, could not start or
/// ran past the time-out) and what it wrote.
struct ChildRun {
    int exitCode = -1;
    QString output;
    QString errors;
};
/// Runs the named child in the environment given and waits for it, at most timeoutMs.
ChildRun RunChildIn(const QString& name, const QProcessEnvironment& environment, int timeoutMs);

/// The device pixels a place of pixels may cover at a scale, at the worst of the window system's
/// rounding of each edge.
QRect DevicePixelsCovered(const QRect& place, qreal scale);

} // namespace qvil::test
