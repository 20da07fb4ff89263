/*
 * Prepares a screen of known size and dpi for a child of the test binary and runs children on it.
 * The constructor turns the request into a process environment, or leaves a reason in m_why. That
 * environment goes to RunChildIn, which collects the exit code and both output streams.
 */
#include "tests/support/ChildScreen.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/VirtualDisplay.h"

#include <QFile>
#include <QProcess>
#include <cmath>

namespace qvil::test {

ChildScreen::ChildScreen(Kind kind, QSize devicePixels, int dpi, const QString& descriptionFile)
    : m_environment(QProcessEnvironment::systemEnvironment())
{
    if (kind == Kind::X) {
        m_display = std::make_unique<VirtualDisplay>(VirtualDisplay::Tray::None, devicePixels, dpi);
        if (m_display->Display().isEmpty()) {
            m_why = m_display->Why();
            return;
        }
        // This replaces the whole environment, so the changes below must come after it.
        m_environment = m_display->Environment();
        // The test main keeps a real display only when asked to.
        m_environment.insert(QStringLiteral("QVIL_TEST_DISPLAY"), QStringLiteral("1"));
        // Qt takes the dpi from the display, as in a desktop session.
        m_environment.remove(QStringLiteral("QT_FONT_DPI"));
        return;
    }
    QFile file(descriptionFile);
    // The file closes when the constructor returns, which flushes the description before a child
    // reads it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || file.write(QStringLiteral(R"({"screens": [{"name": "s", "x": 0, "y": 0, "width": %1,)"
                                     R"( "height": %2, "logicalDpi": %3, "logicalBaseDpi": 96,)"
                                     R"( "dpr": 1}]})")
                          .arg(devicePixels.width())
                          .arg(devicePixels.height())
                          .arg(dpi)
                          .toUtf8())
            < 0) {
        m_why = QStringLiteral("the screen's description cannot be written to ") + descriptionFile;
        return;
    }
    m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"),
        QStringLiteral("offscreen:configfile=") + descriptionFile);
}

ChildScreen::~ChildScreen() = default;

ChildRun RunChildIn(const QString& name, const QProcessEnvironment& environment, int timeoutMs)
{
    QStringList command = ChildCommand(name);
    QProcess process;
    process.setProcessEnvironment(environment);
    // In the test's root: the folder this process works in may be an earlier test's root, gone.
    if (const QString root = environment.value(QStringLiteral("QVIL_ROOT")); !root.isEmpty())
        process.setWorkingDirectory(root);
    // The list is passed by reference, so start sees it already without the program.
    process.start(command.takeFirst(), command);
    ChildRun run;
    // A failed start also gives false here; exitCode then stays -1, as after a crash.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
    } else if (process.exitStatus() == QProcess::NormalExit) {
        run.exitCode = process.exitCode();
    }
    run.output = QString::fromUtf8(process.readAllStandardOutput());
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QRect DevicePixelsCovered(const QRect& place, qreal scale)
{
    // QRect's right and bottom lie inside the rectangle, hence + 1 before scaling and - 1 after.
    // At scale 1.5, pixels 11 to 12 become floor(16.5) = 16 to ceil(19.5) - 1 = 19.
    return QRect(
        QPoint(int(std::floor(place.left() * scale)), int(std::floor(place.top() * scale))),
        QPoint(int(std::ceil((place.right() + 1) * scale)) - 1,
            int(std::ceil((place.bottom() + 1) * scale)) - 1));
}

} // namespace qvil::test
