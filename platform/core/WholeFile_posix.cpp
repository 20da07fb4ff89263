#include "platform/core/WholeFile.h"

#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace platform {

namespace {

QString SystemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

std::expected<void, QString> WriteWholeFile(
    const QString& path, QByteArrayView bytes, const PrepareWholeFile& prepare)
{
    // Unbuffered, so that a full disk fails the write itself: a buffered save file finds no room
    // only at its commit's flush, ignores that, and renames an empty file over the real one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return std::unexpected(file.errorString());
    for (qsizetype done = 0; done < bytes.size();) {
        // A write cut short by the disk is no failure to the save file; the next one says why.
        const qint64 written = file.write(bytes.data() + done, bytes.size() - done);
        if (written <= 0)
            return std::unexpected(file.errorString());
        done += written;
    }
    if (prepare && !prepare(file.handle())) {
        const int error = errno;
        return std::unexpected(SystemReason(error));
    }
    // The commit syncs as well but ignores a failed sync, after which the bytes may never reach
    // the disk. A file system that offers no sync (EINVAL) keeps what it was given.
    if (::fsync(file.handle()) != 0 && errno != EINVAL) {
        const int error = errno;
        return std::unexpected(SystemReason(error));
    }
    if (!file.commit())
        return std::unexpected(file.errorString());
    return {};
}

} // namespace platform
