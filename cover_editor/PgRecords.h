#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <variant>

/// The records of a `.pg` cover page file, as bytes. Both the editor's loader and the
/// renderer walk files with RecordReader, so a damaged or hostile file is bounded in one
/// place; RecordWriter is the only code that writes records.
///
/// A file is a sequence of records without header: an int16 type, an int16 length that
/// counts the whole record, then the fields, little-endian, coordinates in twips.
namespace pgfile {

enum RecordType : std::int16_t {
    kImage = 1,
    kFont = 2,
    kRectangle = 3,
    kLine = 4,
    kText = 5,
};

constexpr int kPageWidthTwips = 12240;
constexpr int kPageHeightTwips = 15840;

// Readers take these lengths for fonts, rectangles and lines whatever the stored value.
constexpr int kFontLength = 36;
constexpr int kRectangleLength = 26;
constexpr int kLineLength = 20;
// The parts of image and text records before their NUL-terminated string.
constexpr int kImageFixedPart = 12;
constexpr int kTextFixedPart = 18;
// The length field is an int16.
constexpr int kMaxRecordLength = 32767;
// A face name field holds at most 19 bytes and a NUL.
constexpr int kFaceFieldSize = 20;

struct ImageRecord {
    std::array<std::uint8_t, 8> reserved {}; ///< written back as read
    QByteArray name; ///< bare file name, relative to the page's folder
};

struct FontRecord {
    QByteArray face; ///< at most 19 bytes
    std::int16_t height = 0; ///< twips; negative: character height
    std::int16_t bold = 0;
    std::int16_t italic = 0;
    std::int16_t underline = 0;
    std::uint32_t colour = 0;
};

struct RectangleRecord {
    std::int16_t left = 0, top = 0, right = 0, bottom = 0;
    std::uint32_t lineColour = 0;
    std::int16_t filled = 0;
    std::uint32_t fillColour = 0;
    std::int16_t lineWidth = 0;
    std::int16_t lineStyle = 0;
};

struct LineRecord {
    std::int16_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    std::int16_t width = 0;
    std::int16_t style = 0;
    std::uint32_t colour = 0;
};

struct TextRecord {
    std::int16_t left = 0, top = 0, right = 0, bottom = 0;
    std::uint32_t colour = 0;
    std::int16_t format = 0;
    QByteArray text; ///< CR LF line breaks, merge-field codes as typed
};

using Record = std::variant<ImageRecord, FontRecord, RectangleRecord, LineRecord, TextRecord>;

/// Why a walk over a file ended.
enum class WalkEnd {
    None, ///< not yet ended
    EndOfFile, ///< every byte was read (a lone trailing byte counts as the end)
    UnknownType, ///< a record type other than 1 to 5; the rest of the file is not read
    Damaged, ///< a record cut short, or a length shorter than the record's fixed part
};

/// Walks the records of a file held in memory. Never reads outside the bytes: a record that
/// runs past the end, or whose length is shorter than its fixed part (0 included), ends the
/// walk as Damaged and everything before it stands.
class RecordReader {
public:
    /// The bytes must outlive the reader.
    explicit RecordReader(QByteArrayView bytes);

    /// The next record, or nullopt when the walk has ended (see End()).
    std::optional<Record> Next();
    WalkEnd End() const { return m_end; }
    /// Offset of the record that ended the walk, or of the next record.
    qsizetype Offset() const { return m_offset; }
    /// The type read last (the unknown one when End() is UnknownType).
    std::int16_t LastType() const { return m_lastType; }

private:
    QByteArrayView m_bytes;
    qsizetype m_offset = 0;
    WalkEnd m_end = WalkEnd::None;
    std::int16_t m_lastType = 0;
};

/// Appends records to a file image. Refuses a record whose length would not fit the int16
/// length field (an over-long text or image name) and writes nothing of it; a face name
/// longer than 19 bytes is cut at a character boundary.
class RecordWriter {
public:
    [[nodiscard]] std::expected<void, QString> Write(const Record& record);
    const QByteArray& Bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

/// The face name cut to what a font record holds: 19 bytes, never inside a character.
QByteArray ClampFace(const QByteArray& face);

/// A coordinate in twips as an int16 field holds it: values beyond the range are pulled to
/// its ends instead of wrapping around.
std::int16_t ToInt16(long long value);

} // namespace pgfile
