#pragma once

#include "platform/core/Types.h"
#include "platform/tray/NotificationArea.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform::tray {
class SoundPlayer;
}
namespace platform::windows {
class Window;
}

/// The tray's hidden main window "Korvane.QvilOffice.TrayInvisibleForm": it owns the icon in
/// the notification area, its animation and the fax sounds, and carries out the commands the
/// suite's programs send it.
class frmInvisible : public QObject {
    Q_OBJECT

public:
    frmInvisible();
    ~frmInvisible() override;

    /// Registers the window and adds the icon; false (logged) when the window cannot be
    /// registered.
    bool Load();
    /// The ordered shut-down: timers, the receive side, the icon. Runs once; safe to call again.
    void Unload();
    bool IsLoaded() const;
    /// The hidden window's handle; 0 while it is not loaded.
    platform::Hwnd WindowHandle() const;

    /// The menu's Exit: asks the exit warning (unless the user chose not to see it for this
    /// version), then shuts down and ends the program's loop; nothing when cancelled.
    void ExitFromMenu();

    /// One received command (WM_COPYDATA); always answered TRUE (-1).
    std::intptr_t OnCopyData(std::uint32_t dwData, const QByteArray& data);
    /// A mouse action on the icon or a balloon click, by its mouse code.
    void OnTrayEvent(int code);

    void AddTrayIcon();
    void ShowTrayIcon();
    /// A balloon of info goes beside the one on show (and waits its turn where balloons show
    /// one at a time): none is closed before its time by the next. stay: whether hiding the
    /// balloons (the console has shown what they told) closes it; news that something did not
    /// happen stays its time all the same.
    /// onShown runs once the balloon of info is on show (NotificationArea::ShowBalloon).
    void UpdateTrayIcon(const QString& imageKey, const QString& tip, const QString& info,
        const QString& infoTitle, int infoFlags, bool hideBalloon,
        platform::tray::NotificationArea::Stay stay
        = platform::tray::NotificationArea::Stay::UntilHidden,
        std::function<void()> onShown = {});
    void RemoveTrayIcon();
    bool TrayIconPresent() const;

    /// Kinds: 0 receiving, 1 sending, 2 received.
    void StartTrayAnimation(int kind);
    void StopTrayAnimation();
    /// The running animation's kind, -1 when none runs.
    int TrayAnimation() const;

    /// Sounds 1 to 6 (mConfig::GetFaxSoundName); only when enabled in the settings.
    void PlayFaxSound(int faxSound, bool repeat);
    void StopFaxSound();
    int CurFaxSound() const { return m_curFaxSound; }

    /// Whether the program starts with the desktop session.
    bool RunWithWindows() const;
    void SetRunWithWindows(bool on);
    bool RunWatchpost() const;
    void SetRunWatchpost(bool on);

    /// The last fax notice: kind (1 received, 2 receive failed, 3 sent, 4 send failed; 0 none),
    /// its fax id and whether it was received by hand.
    int LastFax() const { return m_lastFax; }
    QString LastFaxId() const { return m_lastFaxId; }
    bool ManualReceived() const { return m_manualReceived; }

    /// A mail the mail server refused for good (an e-mail fax, a forward): a warning balloon
    /// with its subject, the recipients it was refused for and the server's words.
    void MailRefusedBalloon(const QString& subject, const QString& to, const QString& reason);

    /// The start command that the session's autostart runs: the program and its arguments.
    static QStringList StartCommand();

private:
    void RunCommand(const QStringList& fields);
    void Balloon(const char* textKey, const char* titleKey,
        platform::tray::NotificationArea::Stay stay
        = platform::tray::NotificationArea::Stay::UntilHidden);
    /// After a received fax's balloon: a second one when forwarding is on but no mail store
    /// is set up, so the fax was not forwarded.
    void NotForwardedBalloon();
    void FaxEvent(const QStringList& fields, int kind, bool manual);
    /// Faxes received that no tray told one by one: one balloon with their count, and its
    /// sound.
    void ManyFaxesReceivedBalloon(const QString& count);
    /// Faxes that failed for good, by their ids (count of them when a notice gave no ids): a
    /// "Fax not sent" balloon and its sound, each failure once. Failures that come while the
    /// balloon of those before still waits its turn are folded into it, with their count; the
    /// failures of a balloon are recorded as told when it is on show.
    void TellSendFailures(const QStringList& ids, int count);
    /// A print job held back or not taken (from the print watcher or the spool copier): a
    /// warning balloon with the document's title and the reason.
    void PrintJobBalloon(const QStringList& fields);
    /// The balloon's text of a fax the phone road did not send (its id as text): it names the
    /// fax's documents (its subject when the sender gave none) and recipient, as the engine or
    /// the fax service keeps them; without them (a fax the road does not know), it says only that
    /// a fax was not sent.
    QString SentFailedText(const QString& faxId) const;
    void ShowLastFaxNotice();
    // The first frame of an animation is its change of state; the frames that follow only blink.
    void AnimationStep(bool first);
    void SoundEnded();
    void RepeatSound();
    static QString IconFile(const QString& key);

    std::unique_ptr<platform::windows::Window> m_window;
    std::unique_ptr<platform::tray::NotificationArea> m_tray;
    std::unique_ptr<platform::tray::SoundPlayer> m_player;
    QTimer m_tmrTrayAni;
    QTimer m_tmrRepeat;
    int m_trayAnimation = 0;
    int m_trayAniFrame = 1;
    int m_curFaxSound = 0;
    bool m_repeatSound = false;
    bool m_soundStopped = false;
    bool m_leftButtonDown = false;
    int m_lastFax = 0;
    QString m_lastFaxId;
    bool m_manualReceived = false;
    // The notice of each fax balloon on show, by its number, so that a click on an older balloon
    // shows its own fax.
    struct Notice {
        int kind = 0;
        QString faxId;
        bool manual = false;
    };
    QHash<std::uint32_t, Notice> m_balloonNotices;
    std::uint32_t m_lastBalloon = 0;
    // The last "Fax not sent" balloon, the failures it tells and whether they were recorded as
    // told (shared with its shown step), and their count (a notice may give a count without ids).
    struct FailureBatch {
        QStringList ids;
        bool told = false;
    };
    std::uint32_t m_failureBalloon = 0;
    std::shared_ptr<FailureBatch> m_failureBatch;
    int m_failureCount = 0;
    bool m_unloaded = false;
};
