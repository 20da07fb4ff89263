#include "platform/tray/SoundPlayer.h"

#include "platform/core/WorldRoot.h"

#include <QFile>
#include <QFileInfo>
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

struct SoundPlayer::Impl {
    std::function<void()> onEnd;
    QString file;
    int durationMs = -1;
    QTimer end;
};

SoundPlayer::SoundPlayer(std::function<void()> onEnd)
    : m_impl(std::make_unique<Impl>())
{
    m_impl->onEnd = std::move(onEnd);
    m_impl->end.setSingleShot(true);
    QObject::connect(&m_impl->end, &QTimer::timeout, [impl = m_impl.get()] {
        if (impl->onEnd)
            impl->onEnd();
    });
}

SoundPlayer::~SoundPlayer() = default;

bool SoundPlayer::Open(const QString& file, QString* why)
{
    Close();
    const int duration = WaveDurationMs(file);
    if (duration < 0) {
        if (why != nullptr)
            *why = QFileInfo::exists(file) ? QStringLiteral("not a PCM wave file: ") + file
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
    Record(u"play " + QFileInfo(m_impl->file).fileName());
    m_impl->end.start(m_impl->durationMs);
    return true;
}

void SoundPlayer::Stop()
{
    if (m_impl->end.isActive()) {
        m_impl->end.stop();
        Record(QStringLiteral("stop"));
    }
}

void SoundPlayer::Close()
{
    // Closing ends a sound silently: only a stop asked for is recorded.
    m_impl->end.stop();
    m_impl->file.clear();
    m_impl->durationMs = -1;
}

bool SoundPlayer::IsPlaying() const
{
    return m_impl->end.isActive();
}

} // namespace platform::tray
