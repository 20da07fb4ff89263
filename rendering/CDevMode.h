#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

/// A read-only copy of a printer's or a job's device mode, taken when its owner refreshes, so
/// later changes in the spooler do not reach it.
class CDevMode {
public:
    /// Copies the record; a null record leaves the object as it is (zeros and empty texts).
    /// A record shorter than it should be is read as far as it goes.
    void Init(const QByteArray* devMode);

    std::int32_t BitsPerPel() const { return m_bitsPerPel; }
    std::int16_t Collate() const { return m_collate; }
    std::int16_t Color() const { return m_color; }
    std::int16_t Copies() const { return m_copies; }
    std::int16_t DefaultSource() const { return m_defaultSource; }
    QString DeviceName() const { return TrimAtNull(m_deviceName); }
    std::int32_t DisplayFrequency() const { return m_displayFrequency; }
    std::int16_t DriverVersion() const { return m_driverVersion; }
    std::int16_t Duplex() const { return m_duplex; }
    std::int32_t Fields() const { return m_fields; }
    QString FormName() const { return TrimAtNull(m_formName); }
    std::int16_t LogPixels() const { return m_logPixels; }
    std::int32_t NUP() const { return m_nup; }
    std::int16_t Orientation() const { return m_orientation; }
    std::int16_t PaperLength() const { return m_paperLength; }
    std::int16_t PaperSize() const { return m_paperSize; }
    std::int16_t PaperWidth() const { return m_paperWidth; }
    std::int32_t PelsHeight() const { return m_pelsHeight; }
    std::int32_t PelsWidth() const { return m_pelsWidth; }
    std::int16_t PrintQuality() const { return m_printQuality; }
    std::int16_t ScaleFactor() const { return m_scale; }
    std::int16_t SpecVersion() const { return m_specVersion; }
    std::int16_t TTOption() const { return m_ttOption; }
    std::int16_t YResolution() const { return m_yResolution; }

private:
    static QString TrimAtNull(const QString& text);

    QString m_deviceName;
    std::int16_t m_specVersion = 0;
    std::int16_t m_driverVersion = 0;
    std::int16_t m_size = 0;
    std::int16_t m_driverExtra = 0;
    std::int32_t m_fields = 0;
    std::int16_t m_orientation = 0;
    std::int16_t m_paperSize = 0;
    std::int16_t m_paperLength = 0;
    std::int16_t m_paperWidth = 0;
    std::int16_t m_scale = 0;
    std::int16_t m_copies = 0;
    std::int16_t m_defaultSource = 0;
    std::int16_t m_printQuality = 0;
    std::int16_t m_color = 0;
    std::int16_t m_duplex = 0;
    std::int16_t m_yResolution = 0;
    std::int16_t m_ttOption = 0;
    std::int16_t m_collate = 0;
    QString m_formName;
    std::int16_t m_logPixels = 0;
    std::int32_t m_bitsPerPel = 0;
    std::int32_t m_pelsWidth = 0;
    std::int32_t m_pelsHeight = 0;
    std::int32_t m_nup = 0;
    std::int32_t m_displayFrequency = 0;
};
