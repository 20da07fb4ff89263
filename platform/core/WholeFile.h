#pragma once

#include <QByteArrayView>
#include <QString>
#include <expected>
#include <functional>

namespace platform {

/// Readies the new file, given its descriptor once the bytes are in it and before it is synced
/// and renamed (its owner, its mode). False stops the replacement; errno then says why.
using PrepareWholeFile = std::function<bool(int fd)>;

/// Replaces the file at path by bytes, whole or not at all, and makes it where it is missing: a
/// temporary file in the same folder is written, synced to the disk and renamed over it. A file
/// that is replaced keeps its permissions; a link is followed to the file it names.
/// On failure the file is as it was, and the error is the system's reason for the step that
/// failed ("No space left on device" on a full disk, "Permission denied" ...).
[[nodiscard]] std::expected<void, QString> WriteWholeFile(
    const QString& path, QByteArrayView bytes, const PrepareWholeFile& prepare = {});

} // namespace platform
