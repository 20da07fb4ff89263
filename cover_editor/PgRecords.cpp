#include "cover_editor/PgRecords.h"

#include <QtEndian>
#include <algorithm>
#include <limits>

namespace pgfile {

namespace {

std::int16_t I16(QByteArrayView bytes, qsizetype at)
{
    return qFromLittleEndian<std::int16_t>(bytes.data() + at);
}

std::uint32_t U32(QByteArrayView bytes, qsizetype at)
{
    return qFromLittleEndian<std::uint32_t>(bytes.data() + at);
}

// The text before the first NUL of a field, never beyond it.
QByteArray UpToNul(QByteArrayView field)
{
    const qsizetype nul = field.indexOf('\0');
    return (nul < 0 ? field : field.first(nul)).toByteArray();
}

void Put16(QByteArray& out, std::int16_t value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void Put32(QByteArray& out, std::uint32_t value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

} // namespace

RecordReader::RecordReader(QByteArrayView bytes)
    : m_bytes(bytes)
{
}

std::optional<Record> RecordReader::Next()
{
    if (m_end != WalkEnd::None)
        return std::nullopt;
    const qsizetype left = m_bytes.size() - m_offset;
    if (left < 2) {
        m_end = WalkEnd::EndOfFile;
        return std::nullopt;
    }
    m_lastType = I16(m_bytes, m_offset);
    // The type decides first: an unknown type ends the walk even when no length follows.
    qsizetype length = 0;
    switch (m_lastType) {
    case kFont:
        length = kFontLength;
        break;
    case kRectangle:
        length = kRectangleLength;
        break;
    case kLine:
        length = kLineLength;
        break;
    case kImage:
    case kText: {
        if (left < 4) {
            m_end = WalkEnd::Damaged;
            return std::nullopt;
        }
        length = I16(m_bytes, m_offset + 2);
        const int fixed = m_lastType == kImage ? kImageFixedPart : kTextFixedPart;
        if (length < fixed) {
            m_end = WalkEnd::Damaged;
            return std::nullopt;
        }
        break;
    }
    default:
        m_end = WalkEnd::UnknownType;
        return std::nullopt;
    }
    if (length > left) {
        m_end = WalkEnd::Damaged;
        return std::nullopt;
    }
    const QByteArrayView r = m_bytes.sliced(m_offset, length);
    m_offset += length;
    switch (m_lastType) {
    case kImage: {
        ImageRecord image;
        std::copy_n(reinterpret_cast<const std::uint8_t*>(r.data()) + 4, 8, image.reserved.begin());
        image.name = UpToNul(r.sliced(kImageFixedPart));
        return image;
    }
    case kFont:
        return FontRecord { UpToNul(r.sliced(4, kFaceFieldSize)), I16(r, 24), I16(r, 26),
            I16(r, 28), I16(r, 30), U32(r, 32) };
    case kRectangle:
        return RectangleRecord { I16(r, 4), I16(r, 6), I16(r, 8), I16(r, 10), U32(r, 12),
            I16(r, 16), U32(r, 18), I16(r, 22), I16(r, 24) };
    case kLine:
        return LineRecord { I16(r, 4), I16(r, 6), I16(r, 8), I16(r, 10), I16(r, 12), I16(r, 14),
            U32(r, 16) };
    default:
        return TextRecord { I16(r, 4), I16(r, 6), I16(r, 8), I16(r, 10), U32(r, 12), I16(r, 16),
            UpToNul(r.sliced(kTextFixedPart)) };
    }
}

QByteArray ClampFace(const QByteArray& face)
{
    QByteArray cut = UpToNul(face);
    if (cut.size() < kFaceFieldSize)
        return cut;
    qsizetype length = kFaceFieldSize - 1;
    while (length > 0 && (uchar(cut[length]) & 0xC0) == 0x80)
        --length; // a UTF-8 continuation byte: cut before its character
    return cut.left(length);
}

std::int16_t ToInt16(long long value)
{
    return std::int16_t(std::clamp<long long>(
        value, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()));
}

std::expected<void, QString> RecordWriter::Write(const Record& record)
{
    QByteArray out;
    if (const auto* image = std::get_if<ImageRecord>(&record)) {
        const QByteArray name = UpToNul(image->name);
        const qsizetype length = kImageFixedPart + name.size() + 1;
        if (length > kMaxRecordLength)
            return std::unexpected(QStringLiteral("image file name too long for a record"));
        Put16(out, kImage);
        Put16(out, std::int16_t(length));
        out.append(reinterpret_cast<const char*>(image->reserved.data()), 8);
        out.append(name).append('\0');
    } else if (const auto* font = std::get_if<FontRecord>(&record)) {
        Put16(out, kFont);
        Put16(out, kFontLength);
        QByteArray face = ClampFace(font->face);
        face.resize(kFaceFieldSize, '\0');
        out.append(face);
        Put16(out, font->height);
        Put16(out, font->bold);
        Put16(out, font->italic);
        Put16(out, font->underline);
        Put32(out, font->colour);
    } else if (const auto* rect = std::get_if<RectangleRecord>(&record)) {
        Put16(out, kRectangle);
        Put16(out, kRectangleLength);
        Put16(out, rect->left);
        Put16(out, rect->top);
        Put16(out, rect->right);
        Put16(out, rect->bottom);
        Put32(out, rect->lineColour);
        Put16(out, rect->filled);
        Put32(out, rect->fillColour);
        Put16(out, rect->lineWidth);
        Put16(out, rect->lineStyle);
    } else if (const auto* line = std::get_if<LineRecord>(&record)) {
        Put16(out, kLine);
        Put16(out, kLineLength);
        Put16(out, line->x1);
        Put16(out, line->y1);
        Put16(out, line->x2);
        Put16(out, line->y2);
        Put16(out, line->width);
        Put16(out, line->style);
        Put32(out, line->colour);
    } else if (const auto* text = std::get_if<TextRecord>(&record)) {
        const QByteArray body = UpToNul(text->text);
        const qsizetype length = kTextFixedPart + body.size() + 1;
        if (length > kMaxRecordLength)
            return std::unexpected(QStringLiteral("text too long for a record"));
        Put16(out, kText);
        Put16(out, std::int16_t(length));
        Put16(out, text->left);
        Put16(out, text->top);
        Put16(out, text->right);
        Put16(out, text->bottom);
        Put32(out, text->colour);
        Put16(out, text->format);
        out.append(body).append('\0');
    }
    m_bytes.append(out);
    return {};
}

} // namespace pgfile
