#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

namespace qvil::test {

/// A PulseAudio server of the test's own whose one sink plays into nothing (a null sink),
/// with a listener of its events started before any sound, so a test sees every playback
/// stream that reaches it. The server ends with the object.
class SoundServer {
public:
    /// Starts the server in a folder below the world root and waits until it answers;
    /// Address() is empty when that failed, and Why() says why.
    SoundServer();
    ~SoundServer();
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    /// "unix:<socket>", for PULSE_SERVER; empty when the server is not running.
    QString Address() const;
    QString Why() const;
    /// Waits until the server has told of a playback stream that came and went (at most
    /// timeoutMs); everything it told since the start.
    QByteArray WaitForPlayedStream(int timeoutMs);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace qvil::test
