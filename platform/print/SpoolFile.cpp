#include "platform/print/SpoolFile.h"

#include <QFile>
#include <QtEndian>

namespace platform::print::spoolfile {

namespace {

constexpr qint64 kFixedHeaderSize = 16; // version, size, document name offset, output offset
constexpr qint64 kRecordHeaderSize = 8;

void Append32(QByteArray& b, std::uint32_t v)
{
    char bytes[4];
    qToLittleEndian<quint32>(v, bytes);
    b.append(bytes, 4);
}

} // namespace

QByteArray Header(const QString& documentName)
{
    // The document name follows the fixed part as NUL-ended UTF-16LE; no output name.
    QByteArray name;
    for (const QChar c : documentName.left(255)) {
        char bytes[2];
        qToLittleEndian<quint16>(c.unicode(), bytes);
        name.append(bytes, 2);
    }
    name.append(2, '\0');
    while ((kFixedHeaderSize + name.size()) % 4 != 0)
        name.append('\0');
    QByteArray b;
    Append32(b, kFormatVersion);
    Append32(b, std::uint32_t(kFixedHeaderSize + name.size()));
    Append32(b, std::uint32_t(kFixedHeaderSize));
    Append32(b, 0);
    b.append(name);
    return b;
}

QByteArray PageRecord(const QByteArray& page)
{
    QByteArray b;
    b.reserve(page.size() + kRecordHeaderSize);
    Append32(b, kRecordMetafileData);
    Append32(b, std::uint32_t(page.size()));
    b.append(page);
    return b;
}

QString ReadErrorText(ReadError error)
{
    switch (error) {
    case ReadError::CannotOpen:
        return QStringLiteral("cannot be opened");
    case ReadError::NotSpoolFile:
        return QStringLiteral("is not a spool file");
    case ReadError::WrongVersion:
        return QStringLiteral("has an unknown format version");
    case ReadError::ZeroRecord:
        return QStringLiteral("has a record of length 0");
    case ReadError::OversizedRecord:
        return QStringLiteral("has an oversized record");
    case ReadError::Truncated:
        return QStringLiteral("is truncated");
    }
    return {};
}

std::expected<std::vector<PageSpan>, ReadError> ReadPages(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(ReadError::CannotOpen);
    const qint64 fileSize = file.size();
    const QByteArray head = file.read(8);
    if (head.size() < 8)
        return std::unexpected(ReadError::NotSpoolFile);
    if (qFromLittleEndian<quint32>(head.constData()) != kFormatVersion)
        return std::unexpected(ReadError::WrongVersion);
    const std::uint32_t headerSize = qFromLittleEndian<quint32>(head.constData() + 4);
    if (headerSize < 8 || headerSize > kMaxHeaderSize || headerSize > fileSize)
        return std::unexpected(ReadError::NotSpoolFile);

    // Every length is checked against the file before it is trusted: a size field is input.
    std::vector<PageSpan> pages;
    qint64 offset = headerSize;
    while (offset < fileSize) {
        if (fileSize - offset < kRecordHeaderSize || !file.seek(offset))
            return std::unexpected(ReadError::Truncated);
        const QByteArray record = file.read(kRecordHeaderSize);
        if (record.size() != kRecordHeaderSize)
            return std::unexpected(ReadError::Truncated);
        const std::uint32_t type = qFromLittleEndian<quint32>(record.constData());
        const std::uint32_t size = qFromLittleEndian<quint32>(record.constData() + 4);
        if (size == 0)
            return std::unexpected(ReadError::ZeroRecord);
        if (size > kMaxRecordSize)
            return std::unexpected(ReadError::OversizedRecord);
        const qint64 data = offset + kRecordHeaderSize;
        if (fileSize - data < qint64(size))
            return std::unexpected(ReadError::Truncated);
        if (type == kRecordMetafileData)
            pages.push_back({ data, size });
        offset = data + size;
    }
    return pages;
}

} // namespace platform::print::spoolfile
