#include "platform/print/DevMode.h"

#include <QtEndian>
#include <cstring>

namespace platform::print {

namespace {

// Byte offsets of the stored record.
constexpr int kOffDeviceName = 0;
constexpr int kOffSpecVersion = 32;
constexpr int kOffDriverVersion = 34;
constexpr int kOffSize = 36;
constexpr int kOffDriverExtra = 38;
constexpr int kOffFields = 40;
constexpr int kOffOrientation = 44; // then 12 more 16-bit fields up to collate
constexpr int kOffFormName = 70;
constexpr int kOffLogPixels = 102;
constexpr int kOffBitsPerPel = 104; // then pels width, pels height, N-up, display frequency

void Put16(QByteArray& b, int offset, std::uint16_t v)
{
    qToLittleEndian<quint16>(v, b.data() + offset);
}

void Put32(QByteArray& b, int offset, std::uint32_t v)
{
    qToLittleEndian<quint32>(v, b.data() + offset);
}

void PutText(QByteArray& b, int offset, const QByteArray& text)
{
    std::memcpy(b.data() + offset, text.constData(), size_t(qMin<qsizetype>(text.size(), 32)));
}

std::uint16_t Get16(const QByteArray& b, int offset)
{
    return qFromLittleEndian<quint16>(b.constData() + offset);
}

std::uint32_t Get32(const QByteArray& b, int offset)
{
    return qFromLittleEndian<quint32>(b.constData() + offset);
}

} // namespace

QByteArray DevMode::ToBytes() const
{
    QByteArray b(kDevModeSize, '\0');
    PutText(b, kOffDeviceName, deviceName);
    Put16(b, kOffSpecVersion, specVersion);
    Put16(b, kOffDriverVersion, driverVersion);
    Put16(b, kOffSize, size);
    Put16(b, kOffDriverExtra, driverExtra);
    Put32(b, kOffFields, fields);
    const std::int16_t shorts[] = { orientation, paperSize, paperLength, paperWidth, scale, copies,
        defaultSource, printQuality, color, duplex, yResolution, ttOption, collate };
    for (int i = 0; i < 13; ++i)
        Put16(b, kOffOrientation + 2 * i, std::uint16_t(shorts[i]));
    PutText(b, kOffFormName, formName);
    Put16(b, kOffLogPixels, logPixels);
    const std::uint32_t longs[] = { bitsPerPel, pelsWidth, pelsHeight, nup, displayFrequency };
    for (int i = 0; i < 5; ++i)
        Put32(b, kOffBitsPerPel + 4 * i, longs[i]);
    return b;
}

DevMode DevMode::FromBytes(const QByteArray& bytes)
{
    // A record shorter than it should be is read as far as it goes; the rest stays zero.
    QByteArray b(kDevModeSize, '\0');
    qsizetype have = qMin<qsizetype>(bytes.size(), kDevModeSize);
    std::memcpy(b.data(), bytes.constData(), size_t(have));
    if (have >= kOffSize + 2) {
        const std::uint16_t stated = Get16(b, kOffSize);
        if (stated >= kOffSize + 2 && stated < have) {
            have = stated;
            std::memset(b.data() + have, 0, size_t(kDevModeSize - have));
        }
    }
    DevMode d;
    d.deviceName = b.mid(kOffDeviceName, 32);
    d.specVersion = Get16(b, kOffSpecVersion);
    d.driverVersion = Get16(b, kOffDriverVersion);
    d.size = Get16(b, kOffSize);
    d.driverExtra = Get16(b, kOffDriverExtra);
    d.fields = Get32(b, kOffFields);
    std::int16_t* shorts[] = { &d.orientation, &d.paperSize, &d.paperLength, &d.paperWidth,
        &d.scale, &d.copies, &d.defaultSource, &d.printQuality, &d.color, &d.duplex, &d.yResolution,
        &d.ttOption, &d.collate };
    for (int i = 0; i < 13; ++i)
        *shorts[i] = std::int16_t(Get16(b, kOffOrientation + 2 * i));
    d.formName = b.mid(kOffFormName, 32);
    d.logPixels = Get16(b, kOffLogPixels);
    std::uint32_t* longs[]
        = { &d.bitsPerPel, &d.pelsWidth, &d.pelsHeight, &d.nup, &d.displayFrequency };
    for (int i = 0; i < 5; ++i)
        *longs[i] = Get32(b, kOffBitsPerPel + 4 * i);
    return d;
}

DevMode FaxDevMode(const QByteArray& deviceName)
{
    DevMode d;
    d.deviceName = deviceName.left(31);
    d.fields = kDmOrientation | kDmPaperSize | kDmCopies | kDmPrintQuality | kDmYResolution;
    d.orientation = kDmOrientPortrait;
    d.paperSize = kDmPaperA4;
    d.copies = 1;
    d.printQuality = 204;
    d.yResolution = 196;
    d.formName = "A4";
    return d;
}

} // namespace platform::print
