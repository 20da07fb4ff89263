#pragma once

#include <QString>
#include <functional>
#include <memory>

/// Plays a wave file without blocking and tells the UI thread when it has ended. The suite
/// carries no audio output of its own: the player checks the file, records what it plays in
/// SoundRecordPath() ("play <file name>", "stop"), and reports the end after the file's playing
/// time, so everything built on it behaves as with a sound card.
namespace platform::tray {

/// "<root>/run/Sounds.txt".
QString SoundRecordPath();

class SoundPlayer {
public:
    /// onEnd runs on the UI thread when a play ends by itself (not after Stop or Close).
    explicit SoundPlayer(std::function<void()> onEnd);
    ~SoundPlayer();
    SoundPlayer(const SoundPlayer&) = delete;
    SoundPlayer& operator=(const SoundPlayer&) = delete;

    /// Opens a wave file; false with a reason in *why when it is missing or not a PCM wave file
    /// (nothing is played then).
    bool Open(const QString& file, QString* why = nullptr);
    /// Plays the open file from its start; false when none is open.
    bool Play();
    /// Stops playing; the file stays open.
    void Stop();
    /// Stops and forgets the file.
    void Close();
    bool IsPlaying() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

/// The playing time of a PCM wave file in milliseconds; -1 when the file is not one.
int WaveDurationMs(const QString& file);

} // namespace platform::tray
