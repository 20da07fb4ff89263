#include "platform/tray/SoundPlayer.h"

#include "platform/core/WorldRoot.h"
#include "platform/log/Log.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>

namespace platform::tray {

namespace {

void Record(const QString& line)
{
    QFile file(SoundRecordPath());
    if (file.open(QIODevice::Append))
        file.write(line.toUtf8() + '\n');
}

} // namespace

QString SoundRecordPath()
{
    return RootFolderPath(RootFolder::Run) + u"/Sounds.txt";
}

int WaveDurationMs(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray head = file.read(12);
    if (head.size() != 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE")
        return -1;
    quint32 byteRate = 0;
    // Walk the chunks: "fmt " gives the rate, "data" the length.
    for (int chunks = 0; chunks < 64; ++chunks) {
        const QByteArray header = file.read(8);
        if (header.size() != 8)
            return -1;
        const quint32 size = qFromLittleEndian<quint32>(header.constData() + 4);
        if (header.startsWith("fmt ")) {
            const QByteArray format = file.read(size);
            if (format.size() < 16 || qFromLittleEndian<quint16>(format.constData()) != 1)
                return -1; // PCM only
            byteRate = qFromLittleEndian<quint32>(format.constData() + 8);
            if (size % 2 != 0)
                file.read(1);
        } else if (header.startsWith("data")) {
            if (byteRate == 0)
                return -1;
            return static_cast<int>(qint64(size) * 1000 / byteRate);
        } else if (!file.seek(file.pos() + size + size % 2)) {
            return -1;
        }
    }
    return -1;
}

SoundSystem ProbeSoundSystem()
{
    SoundSystem system;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString pipeWire = qEnvironmentVariable("PIPEWIRE_REMOTE", QStringLiteral("pipewire-0"));
    system.pipeWire
        = QFileInfo(pipeWire.startsWith(u'/') ? pipeWire : runtime + u'/' + pipeWire).exists()
        && !runtime.isEmpty();
    // A server named by its socket is there when the socket is; one on the network is taken as
    // it is, and the player says so when it cannot reach it.
    const QString server = qEnvironmentVariable("PULSE_SERVER");
    if (server.startsWith(u"unix:"))
        system.pulse = QFileInfo::exists(server.mid(5));
    else if (!server.isEmpty())
        system.pulse = true;
    else
        system.pulse = !runtime.isEmpty() && QFileInfo::exists(runtime + u"/pulse/native");
    system.pwPlay = QStandardPaths::findExecutable(QStringLiteral("pw-play"));
    system.paplay = QStandardPaths::findExecutable(QStringLiteral("paplay"));
    system.canberra = QStandardPaths::findExecutable(QStringLiteral("canberra-gtk-play"));
    return system;
}

SoundPlayerChoice ChooseSoundPlayer(const SoundSystem& system)
{
    if (system.pipeWire && !system.pwPlay.isEmpty())
        return { system.pwPlay, {}, {} };
    if (system.pulse && !system.paplay.isEmpty())
        return { system.paplay, {}, {} };
    if (system.pulse && !system.canberra.isEmpty())
        return { system.canberra, { QStringLiteral("--file") }, {} };
    if (!system.pipeWire && !system.pulse)
        return { {}, {}, QStringLiteral("the session has no sound server") };
    return { {}, {},
        QStringLiteral("no sound player is installed (pw-play, paplay or canberra-gtk-play)") };
}

struct SoundPlayer::Impl {
    std::function<void()> onEnd;
    SoundPlayerChoice choice;
    QString file;
    int durationMs = -1;
    QTimer end; // the record file's stand-in for the end of playing
    std::unique_ptr<QProcess> player;
    bool reasonLogged = false;

    void Ended()
    {
        if (onEnd)
            onEnd();
    }

    // A stopped player's end is no end of the sound: its signals go first.
    void EndPlayer()
    {
        if (!player)
            return;
        QObject::disconnect(player.get(), nullptr, nullptr, nullptr);
        player->kill();
        player->waitForFinished(1000);
        player.reset();
    }

    void StartPlayer()
    {
        EndPlayer();
        player = std::make_unique<QProcess>();
        player->setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(
            player.get(), &QProcess::finished, [this](int exitCode, QProcess::ExitStatus status) {
                if (status != QProcess::NormalExit || exitCode != 0) {
                    log::Write(log::Kind::Warning, exitCode, QStringLiteral("SoundPlayer.Play"),
                        u"the sound player failed: "_qs + choice.program + u' ' + file + u": "
                            + QString::fromLocal8Bit(player->readAll().left(300)).trimmed());
                    // A file the player refused is not offered again (a repeating sound would
                    // fail, and be logged, every half second).
                    file.clear();
                }
                // The object goes once its signal has returned.
                player.release()->deleteLater();
                Ended();
            });
        QObject::connect(player.get(), &QProcess::errorOccurred, [this](QProcess::ProcessError e) {
            if (e != QProcess::FailedToStart)
                return;
            log::Write(log::Kind::Warning, 0, QStringLiteral("SoundPlayer.Play"),
                u"the sound player cannot be started: "_qs + choice.program);
            file.clear();
            player.release()->deleteLater();
            // Reported from the loop, as an end always is.
            QTimer::singleShot(0, [this] { Ended(); });
        });
        player->start(choice.program, choice.arguments + QStringList { file });
    }
};

SoundPlayer::SoundPlayer(std::function<void()> onEnd)
    : SoundPlayer(std::move(onEnd), ChooseSoundPlayer(ProbeSoundSystem()))
{
}

SoundPlayer::SoundPlayer(std::function<void()> onEnd, const SoundPlayerChoice& choice)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->onEnd = std::move(onEnd);
    m_impl->choice = choice;
    m_impl->end.setSingleShot(true);
    QObject::connect(&m_impl->end, &QTimer::timeout, [impl = m_impl.get()] { impl->Ended(); });
}

SoundPlayer::~SoundPlayer()
{
    m_impl->EndPlayer();
}

const SoundPlayerChoice& SoundPlayer::Choice() const
{
    return m_impl->choice;
}

bool SoundPlayer::Open(const QString& file, QString* why)
{
    Close();
    const QFileInfo info(file);
    if (info.exists() && info.size() > kMaxWaveBytes) {
        if (why != nullptr)
            *why = QStringLiteral("the file is too large for a sound (%1 bytes): ").arg(info.size())
                + file;
        return false;
    }
    const int duration = WaveDurationMs(file);
    if (duration < 0) {
        if (why != nullptr)
            *why = info.exists() ? QStringLiteral("not a PCM wave file: ") + file
                                 : QStringLiteral("no such file: ") + file;
        return false;
    }
    m_impl->file = file;
    m_impl->durationMs = duration;
    return true;
}

bool SoundPlayer::Play()
{
    if (m_impl->file.isEmpty())
        return false;
    if (!m_impl->choice.program.isEmpty()) {
        m_impl->StartPlayer();
        return true;
    }
    if (!m_impl->reasonLogged) {
        m_impl->reasonLogged = true;
        log::Write(log::Kind::Warning, 0, QStringLiteral("SoundPlayer.Play"),
            m_impl->choice.reason + u"; the sounds are written to " + SoundRecordPath());
    }
    Record(u"play " + QFileInfo(m_impl->file).fileName());
    m_impl->end.start(m_impl->durationMs);
    return true;
}

void SoundPlayer::Stop()
{
    if (m_impl->player) {
        m_impl->EndPlayer();
        return;
    }
    if (m_impl->end.isActive()) {
        m_impl->end.stop();
        Record(QStringLiteral("stop"));
    }
}

void SoundPlayer::Close()
{
    // Closing ends a sound silently: only a stop asked for is recorded.
    m_impl->EndPlayer();
    m_impl->end.stop();
    m_impl->file.clear();
    m_impl->durationMs = -1;
}

bool SoundPlayer::IsPlaying() const
{
    return m_impl->end.isActive() || m_impl->player != nullptr;
}

} // namespace platform::tray
