/*
 * Turns the raw bytes of a device mode into plain signed fields and cleans its two names when they
 * are read. Init stores the names as decoded; DeviceName and FormName pass them through TrimAtNull
 * on each call.
 */
#include "rendering/CDevMode.h"

#include "platform/core/Text.h"
#include "platform/print/DevMode.h"

void CDevMode::Init(const QByteArray* devMode)
{
    if (!devMode)
        return;
    const platform::print::DevMode d = platform::print::DevMode::FromBytes(*devMode);
    m_deviceName = platform::FromAnsi(d.deviceName);
    // The casts to signed types keep the bits, so a 16-bit value of 0x8000 reads as -32768 here.
    m_specVersion = std::int16_t(d.specVersion);
    m_driverVersion = std::int16_t(d.driverVersion);
    m_size = std::int16_t(d.size);
    m_driverExtra = std::int16_t(d.driverExtra);
    m_fields = std::int32_t(d.fields);
    m_orientation = d.orientation;
    m_paperSize = d.paperSize;
    m_paperLength = d.paperLength;
    m_paperWidth = d.paperWidth;
    m_scale = d.scale;
    m_copies = d.copies;
    m_defaultSource = d.defaultSource;
    m_printQuality = d.printQuality;
    m_color = d.color;
    m_duplex = d.duplex;
    m_yResolution = d.yResolution;
    m_ttOption = d.ttOption;
    m_collate = d.collate;
    m_formName = platform::FromAnsi(d.formName);
    m_logPixels = std::int16_t(d.logPixels);
    m_bitsPerPel = std::int32_t(d.bitsPerPel);
    m_pelsWidth = std::int32_t(d.pelsWidth);
    m_pelsHeight = std::int32_t(d.pelsHeight);
    m_nup = std::int32_t(d.nup);
    m_displayFrequency = std::int32_t(d.displayFrequency);
}

// Cuts at the first null, so "Fax", a null and leftover characters give "Fax". Blanks are trimmed
// only where there is no null.
QString CDevMode::TrimAtNull(const QString& text)
{
    const qsizetype nul = text.indexOf(QChar(0));
    return nul >= 0 ? text.left(nul) : text.trimmed();
}
