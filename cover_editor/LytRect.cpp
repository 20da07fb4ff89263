#include "cover_editor/LytRect.h"

#include "cover_editor/LytHandles.h"

using namespace platform::gdi;

LytRect::LytRect()
    : LytObj(QStringLiteral("LytRect"))
{
}

LytRect::LytRect(const RectAttributes& attributes, int l, int t, int r, int b)
    : LytRect()
{
    SetProperties(attributes);
    left = l;
    top = t;
    right = r;
    bottom = b;
}

void LytRect::SetProperties(const RectAttributes& attributes)
{
    m_attributes = attributes;
    m_brush = attributes.filled ? CreateSolidBrush(attributes.fillColour) : CreateHollowBrush();
    m_pen = CreatePen(attributes.lineStyle, attributes.lineWidth, attributes.lineColour);
}

bool LytRect::EqualProperties(const RectAttributes& a) const
{
    const RectAttributes& m = m_attributes;
    return a.lineColour == m.lineColour && a.filled == m.filled && a.fillColour == m.fillColour
        && a.lineWidth == m.lineWidth && a.lineStyle == m.lineStyle;
}

std::unique_ptr<LytObj> LytRect::Clone() const
{
    auto copy = std::make_unique<LytRect>(m_attributes, left, top, right, bottom);
    copy->AttachView(m_view);
    return copy;
}

void LytRect::Serialize(PgArchive& archive)
{
    const int fx = archive.metrics.TwipsPerPixelX();
    const int fy = archive.metrics.TwipsPerPixelY();
    if (archive.IsStoring()) {
        const RectAttributes& a = m_attributes;
        pgfile::RectangleRecord r { PixelsToTwips(left, fx), PixelsToTwips(top, fy),
            PixelsToTwips(right, fx), PixelsToTwips(bottom, fy), a.lineColour, a.filled,
            a.fillColour, PixelsToTwips(a.lineWidth, fx), a.lineStyle };
        if (auto written = archive.writer.Write(r); !written && archive.error.isEmpty())
            archive.error = written.error();
        return;
    }
    const auto* r = archive.record ? std::get_if<pgfile::RectangleRecord>(archive.record) : nullptr;
    if (!r)
        return;
    left = TwipsToPixels(r->left, fx);
    top = TwipsToPixels(r->top, fy);
    right = TwipsToPixels(r->right, fx);
    bottom = TwipsToPixels(r->bottom, fy);
    SetProperties({ r->lineColour, r->filled, r->fillColour,
        std::int16_t(TwipsToPixels(r->lineWidth, fx)), r->lineStyle });
}

void LytRect::Draw(DeviceContext& dc, int mode)
{
    if (mode < 0 || mode > 2)
        return;
    if (!m_pen)
        SetProperties(m_attributes);
    int dx = 0, dy = 0;
    if (mode == 2) {
        const Rect dirty = DirtyRect();
        dx = dirty.left;
        dy = dirty.top;
    }
    const HBRUSH oldBrush = dc.SelectObject(m_brush);
    const HPEN oldPen = dc.SelectObject(m_pen);
    dc.SetROP2(mode == 2 ? kR2NotCopyPen : kR2CopyPen);
    dc.Rectangle(left - dx, top - dy, right - dx, bottom - dy);
    dc.SelectObject(oldBrush);
    dc.SelectObject(oldPen);
    if (m_selected) {
        lytdraw::InvertHandles(dc, m_view,
            { { left - dx, top - dy }, { right - dx, bottom - dy }, { right - dx, top - dy },
                { left - dx, bottom - dy } });
    }
}
