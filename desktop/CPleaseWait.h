#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QWidget;

namespace desktop {

/// The "please wait" box the desktop window shows over itself while it waits for a program it
/// started, once the wait outlasts a delay. The box lives on the GUI thread: a single-shot timer
/// of the delay, then a window-modal box centred over its owner. Nothing here blocks, so Stop
/// returns at once and the owner's timers and companion commands go on meanwhile.
class CPleaseWait final : public QObject {
public:
    CPleaseWait() = default;
    ~CPleaseWait() override;

    /// Stops what runs, then shows the box over owner once delayMs have passed (at once for
    /// 0). False for no owner.
    bool Start(QWidget* owner, int delayMs);
    /// Ends the box or the delay; nothing with nothing running.
    void Stop();

    /// The box while it is shown; nullptr during the delay and when idle.
    QDialog* Box() const { return m_box.data(); }

private:
    void ShowBox();

    QPointer<QWidget> m_owner;
    QTimer m_delay;
    QPointer<QDialog> m_box;
};

} // namespace desktop
