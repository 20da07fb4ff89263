#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

/// Plays a wave file through the desktop's sound server without blocking, and tells the UI
/// thread when it has ended. The sound goes to the session's PipeWire server through "pw-play",
/// or to its PulseAudio server (PipeWire's too) through "paplay" or "canberra-gtk-play",
/// whichever is there. Only where the session has no sound server or no such player is the
/// sound written instead to SoundRecordPath() ("play <file name>", "stop"), the reason logged
/// once, and the end reported after the file's playing time, so everything built on it behaves
/// as with a sound card.
namespace platform::tray {

/// "<root>/run/Sounds.txt".
QString SoundRecordPath();

/// What a session offers for playing sounds.
struct SoundSystem {
    bool pipeWire = false; ///< a PipeWire server's socket
    bool pulse = false; ///< a PulseAudio server's socket (or PULSE_SERVER)
    QString pwPlay; ///< the players' programs; empty when not installed
    QString paplay;
    QString canberra;
};

/// The player a session's sounds go through: a program and the arguments before the file, or
/// none (the record file) with the reason.
struct SoundPlayerChoice {
    QString program; ///< empty: the record file
    QStringList arguments;
    QString reason; ///< why there is no player; empty when there is one
};

/// The session's sound server sockets (under $XDG_RUNTIME_DIR, or $PULSE_SERVER and
/// $PIPEWIRE_REMOTE) and the players installed on $PATH.
SoundSystem ProbeSoundSystem();
/// pw-play on a PipeWire server, else paplay or canberra-gtk-play on a PulseAudio server, else
/// none with the reason.
SoundPlayerChoice ChooseSoundPlayer(const SoundSystem& system);

/// The largest wave file that is played: fax sounds are short, and a file beyond this is
/// refused rather than handed to a player.
constexpr qint64 kMaxWaveBytes = 16 * 1024 * 1024;

class SoundPlayer {
public:
    /// onEnd runs on the UI thread when a play ends by itself (not after Stop or Close). The
    /// player is chosen for the session at once (ProbeSoundSystem), or taken as given (tests).
    explicit SoundPlayer(std::function<void()> onEnd);
    SoundPlayer(std::function<void()> onEnd, const SoundPlayerChoice& choice);
    ~SoundPlayer();
    SoundPlayer(const SoundPlayer&) = delete;
    SoundPlayer& operator=(const SoundPlayer&) = delete;

    /// Opens a wave file; false with a reason in *why when it is missing, larger than
    /// kMaxWaveBytes or not a PCM wave file (nothing is played then).
    bool Open(const QString& file, QString* why = nullptr);
    /// Plays the open file from its start; false when none is open. A player that fails (it
    /// cannot start, or ends with an error) is one warning in the log, and the play counts as
    /// ended.
    bool Play();
    /// Stops playing; the file stays open.
    void Stop();
    /// Stops and forgets the file.
    void Close();
    bool IsPlaying() const;
    /// The player in use.
    const SoundPlayerChoice& Choice() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

/// The playing time of a PCM wave file in milliseconds; -1 when the file is not one.
int WaveDurationMs(const QString& file);

} // namespace platform::tray
