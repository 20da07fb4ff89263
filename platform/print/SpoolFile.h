#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <expected>
#include <vector>

/// The spool-file format: what a printer device context writes into a job and what the spool
/// copier reads back. The framing is the EMF spool format's: a header (format version
/// 0x00010000, the header's size, which is the first record's offset, and the document name),
/// then records of a type and a data size (both little-endian dwords) followed by that many
/// data bytes, end to end. Each page is one metafile-data record (type 12) whose data is a
/// one-page PDF. Readers skip records of other types.
namespace platform::print::spoolfile {

constexpr std::uint32_t kFormatVersion = 0x00010000;
constexpr std::uint32_t kRecordMetafileData = 12;
/// The largest record accepted: a page larger than this is not a page a fax can carry.
constexpr std::uint32_t kMaxRecordSize = 64 * 1024 * 1024;
/// The largest header accepted.
constexpr std::uint32_t kMaxHeaderSize = 64 * 1024;

/// The header that starts a spool file.
QByteArray Header(const QString& documentName);
/// One page record around a page's bytes.
QByteArray PageRecord(const QByteArray& page);

enum class ReadError {
    CannotOpen, ///< the file is missing or unreadable
    NotSpoolFile, ///< shorter than a header, or a header size that cannot be
    WrongVersion, ///< the first dword is not kFormatVersion
    ZeroRecord, ///< a record whose data size is 0
    OversizedRecord, ///< a record larger than kMaxRecordSize
    Truncated, ///< a record that runs past the end of the file
};

/// A short English text for a read error, for log lines.
QString ReadErrorText(ReadError error);

/// Where one page's bytes lie in the file.
struct PageSpan {
    qint64 offset = 0;
    std::uint32_t size = 0;
};

/// Walks every record of the file and gives its pages in order. A file that breaks any rule
/// of the format anywhere gives an error and no pages, so a damaged job is never half taken.
[[nodiscard]] std::expected<std::vector<PageSpan>, ReadError> ReadPages(const QString& path);

} // namespace platform::print::spoolfile
