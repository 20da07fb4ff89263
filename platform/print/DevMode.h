#pragma once

#include <QByteArray>
#include <cstdint>

class QPageLayout;

/// The device mode as the spooler stores it: the first 124 bytes of the system's ANSI device
/// mode record, little-endian, from the device name through the display frequency. Printers
/// keep one as their default; each job gets a copy of it when its document starts.
namespace platform::print {

constexpr int kDevModeSize = 124;

// Fields mask bits.
constexpr std::uint32_t kDmOrientation = 0x1;
constexpr std::uint32_t kDmPaperSize = 0x2;
constexpr std::uint32_t kDmCopies = 0x100;
constexpr std::uint32_t kDmPrintQuality = 0x400;
constexpr std::uint32_t kDmYResolution = 0x2000;

// Values of the orientation and paper size fields.
constexpr std::int16_t kDmOrientPortrait = 1;
constexpr std::int16_t kDmOrientLandscape = 2;
constexpr std::int16_t kDmPaperLetter = 1;
constexpr std::int16_t kDmPaperLegal = 5;
constexpr std::int16_t kDmPaperA4 = 9;

struct DevMode {
    QByteArray deviceName; ///< ANSI, at most 32 bytes; no NUL needed when it fills them
    std::uint16_t specVersion = 0x0401;
    std::uint16_t driverVersion = 0;
    std::uint16_t size = kDevModeSize;
    std::uint16_t driverExtra = 0;
    std::uint32_t fields = 0;
    std::int16_t orientation = 0;
    std::int16_t paperSize = 0;
    std::int16_t paperLength = 0;
    std::int16_t paperWidth = 0;
    std::int16_t scale = 0;
    std::int16_t copies = 0;
    std::int16_t defaultSource = 0;
    std::int16_t printQuality = 0;
    std::int16_t color = 0;
    std::int16_t duplex = 0;
    std::int16_t yResolution = 0;
    std::int16_t ttOption = 0;
    std::int16_t collate = 0;
    QByteArray formName; ///< ANSI, at most 32 bytes
    std::uint16_t logPixels = 0;
    std::uint32_t bitsPerPel = 0;
    std::uint32_t pelsWidth = 0;
    std::uint32_t pelsHeight = 0;
    std::uint32_t nup = 0;
    std::uint32_t displayFrequency = 0;

    /// The 124 stored bytes; texts longer than 32 bytes are cut.
    QByteArray ToBytes() const;
    /// Reads stored bytes. Fewer than 124 bytes, or a size field below 124, leave the fields
    /// past the end (or past the stated size) at zero.
    static DevMode FromBytes(const QByteArray& bytes);

    /// The page a document printed with this device mode gets: paper size and orientation
    /// where set, Letter portrait otherwise. In the platform's GUI library.
    QPageLayout PageLayout() const;
};

/// A printer's default device mode for a fax printer of the suite: A4, portrait, one copy,
/// 204 x 196 dpi.
DevMode FaxDevMode(const QByteArray& deviceName);

} // namespace platform::print
