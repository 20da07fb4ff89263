#include "cover_editor/LytFont.h"

void LytFont::Serialize(PgArchive& archive)
{
    if (archive.IsStoring() || !archive.record)
        return;
    const auto* record = std::get_if<pgfile::FontRecord>(archive.record);
    if (!record)
        return;
    platform::gdi::LogFont font;
    font.height = TwipsToPixels(record->height, archive.metrics.TwipsPerPixelY());
    font.weight = record->bold != 0 ? 700 : 400;
    font.italic = std::uint8_t(record->italic);
    font.underline = std::uint8_t(record->underline);
    font.pitchAndFamily = 0x30;
    font.SetFace(QString::fromUtf8(record->face));
    archive.fontState.font = font;
    archive.fontState.colour = record->colour; // the format stays as it was
}
