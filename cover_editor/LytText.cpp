#include "cover_editor/LytText.h"

#include "cover_editor/LytHandles.h"

#include <cstring>

using namespace platform::gdi;

const std::array<MergeField, 14> LytText::kMergeFields { {
    { "%d", "{Date}", "Date" },
    { "%t", "{Send Time}", "Send Time" },
    { "%p", "{Total # Pages}", "Total # Pages" },
    { "%c", "{Current Page}", "Current Page" },
    { "%r", "{Recipient Name}", "Recipient Name" },
    { "%y", "{Recipient Company}", "Recipient Company" },
    { "%s", "{Sender Name}", "Sender Name" },
    { "%m", "{Sender Company}", "Sender Company" },
    { "%i", "{Sender Fax ID}", "Sender Fax ID" },
    { "%u", "{Subject of Fax}", "Subject of Fax" },
    { "%f", "{Fax Number}", "Fax Number" },
    { "%o", "{Comments}", "Comments" },
    { "%x", "{Sender Fax Number}", "Sender Fax Number" },
    { "%h", "{Sender Voice Number}", "Sender Voice Number" },
} };

LytText::LytText()
    : LytObj(QStringLiteral("LytText"))
{
}

LytText::LytText(const TextAttributes& attributes, const QByteArray& text, const Rect& box)
    : LytText()
{
    m_text = text;
    m_box = box;
    SetProperties(attributes);
}

QString LytText::Label(const QByteArray& text)
{
    for (const MergeField& field : kMergeFields) {
        if (text.compare(field.code, Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(field.label);
    }
    return QString::fromUtf8(text);
}

void LytText::SetProperties(const TextAttributes& attributes)
{
    m_attributes = attributes;
    m_font = CreateFontIndirect(attributes.font);
}

bool LytText::EqualProperties(const TextAttributes& a) const
{
    const TextAttributes& m = m_attributes;
    const LogFont& f = a.font;
    const LogFont& g = m.font;
    return a.colour == m.colour && a.format == m.format && f.height == g.height
        && f.width == g.width && f.escapement == g.escapement && f.orientation == g.orientation
        && f.weight == g.weight && f.italic == g.italic && f.underline == g.underline
        && f.strikeOut == g.strikeOut && f.charSet == g.charSet && f.outPrecision == g.outPrecision
        && f.clipPrecision == g.clipPrecision && f.quality == g.quality
        && f.pitchAndFamily == g.pitchAndFamily && f.Face().toUtf8() == g.Face().toUtf8();
}

std::unique_ptr<LytObj> LytText::Clone() const
{
    auto copy = std::make_unique<LytText>(m_attributes, m_text, m_box);
    copy->AttachView(m_view);
    return copy;
}

void LytText::Serialize(PgArchive& archive)
{
    const int fx = archive.metrics.TwipsPerPixelX();
    const int fy = archive.metrics.TwipsPerPixelY();
    if (archive.IsStoring()) {
        if (!EqualProperties(archive.fontState)) {
            const LogFont& f = m_attributes.font;
            pgfile::FontRecord font { f.Face().toUtf8(), PixelsToTwips(f.height, fy),
                std::int16_t(f.weight == 700 ? 1 : 0), f.italic, f.underline, m_attributes.colour };
            if (auto written = archive.writer.Write(font); !written && archive.error.isEmpty())
                archive.error = written.error();
            archive.fontState = m_attributes;
        }
        pgfile::TextRecord text { PixelsToTwips(m_box.left, fx), PixelsToTwips(m_box.top, fy),
            PixelsToTwips(m_box.right, fx), PixelsToTwips(m_box.bottom, fy), m_attributes.colour,
            m_attributes.format, m_text };
        if (auto written = archive.writer.Write(text); !written && archive.error.isEmpty())
            archive.error = written.error();
        return;
    }
    const auto* r = archive.record ? std::get_if<pgfile::TextRecord>(archive.record) : nullptr;
    if (!r)
        return;
    TextAttributes attributes = archive.fontState;
    attributes.format = std::int16_t(r->format | kDtWordBreak);
    if (attributes.format != 0x10 && attributes.format != 0x11 && attributes.format != 0x12)
        attributes.format = 0x10;
    SetProperties(attributes);
    m_text = r->text;
    m_box = { TwipsToPixels(r->left, fx), TwipsToPixels(r->top, fy), TwipsToPixels(r->right, fx),
        TwipsToPixels(r->bottom, fy) };
    // Boxes reaching beyond the page are pulled back 5 pixels inside it.
    m_box.bottom = std::min(m_box.bottom, int(archive.metrics.Height()) - 5);
    m_box.right = std::min(m_box.right, int(archive.metrics.Width()) - 5);
}

void LytText::Draw(DeviceContext& dc, int mode)
{
    if (mode == 0) { // the back buffer already holds the box
        if (m_view && m_view->backBuffer) {
            dc.BitBlt(m_box.left - 3, m_box.top - 3, m_box.right - m_box.left + 6,
                m_box.bottom - m_box.top + 6, *m_view->backBuffer, m_box.left - 3, m_box.top - 3,
                kSrcCopy);
        }
        return;
    }
    if (mode != 1 && mode != 2)
        return;
    if (!m_font)
        SetProperties(m_attributes);
    Rect box = m_box;
    if (mode == 2) {
        const Rect dirty = DirtyRect();
        box = { box.left - dirty.left, box.top - dirty.top, box.right - dirty.left,
            box.bottom - dirty.top };
    }
    const bool white = m_attributes.colour == kWhite;
    const bool lightText = mode == 1 ? white : !white; // the drag image swaps the two
    const HFONT oldFont = dc.SelectObject(m_font);
    const int oldMode = dc.SetBkMode(kTransparent);
    const ColorRef oldText = dc.SetTextColor(lightText ? kWhite : kBlack);
    const ColorRef oldBk = dc.SetBkColor(lightText ? kBlack : kWhite);
    Rect layout = box;
    // "&" is shown as typed: names such as "Smith & Sons" are data, not menu mnemonics.
    dc.DrawText(
        Label(m_text), &layout, std::uint32_t(m_attributes.format) | kDtWordBreak | kDtNoPrefix);
    dc.SelectObject(oldFont);
    dc.SetBkMode(oldMode);
    dc.SetTextColor(oldText);
    dc.SetBkColor(oldBk);
    if (m_selected) {
        const HPEN oldPen = dc.SelectObject(CreatePen(kPsDash, 1, kBlack));
        const HBRUSH oldBrush = dc.SelectObject(CreateHollowBrush());
        const int oldRop = dc.SetROP2(mode == 1 ? kR2Not : kR2NotCopyPen);
        dc.Rectangle(box.left, box.top, box.right, box.bottom);
        dc.SetROP2(oldRop);
        dc.SelectObject(oldPen);
        dc.SelectObject(oldBrush);
        lytdraw::InvertHandles(dc, m_view,
            { { box.left, box.top }, { box.right, box.bottom }, { box.right, box.top },
                { box.left, box.bottom } });
    }
}
