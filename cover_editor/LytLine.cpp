#include "cover_editor/LytLine.h"

#include "cover_editor/LytHandles.h"

using namespace platform::gdi;

namespace lytdraw {

void InvertHandles(
    DeviceContext& dc, const LytViewContext* view, std::initializer_list<Point> points)
{
    if (!view || !view->handles)
        return;
    for (const Point& p : points)
        dc.BitBlt(p.x - 3, p.y - 3, 6, 6, *view->handles, 0, 0, kSrcInvert);
}

} // namespace lytdraw

LytLine::LytLine()
    : LytObj(QStringLiteral("LytLine"))
{
}

LytLine::LytLine(const LineAttributes& attributes, int ax1, int ay1, int ax2, int ay2)
    : LytLine()
{
    SetProperties(attributes);
    x1 = ax1;
    y1 = ay1;
    x2 = ax2;
    y2 = ay2;
}

void LytLine::SetProperties(const LineAttributes& attributes)
{
    m_attributes = attributes;
    m_brush = CreateSolidBrush(kBlack);
    m_pen = CreatePen(attributes.style, attributes.width, attributes.colour);
}

bool LytLine::EqualProperties(const LineAttributes& a) const
{
    return a.width == m_attributes.width && a.style == m_attributes.style
        && a.colour == m_attributes.colour;
}

std::unique_ptr<LytObj> LytLine::Clone() const
{
    auto copy = std::make_unique<LytLine>(m_attributes, x1, y1, x2, y2);
    copy->AttachView(m_view);
    return copy;
}

void LytLine::Serialize(PgArchive& archive)
{
    const int fx = archive.metrics.TwipsPerPixelX();
    const int fy = archive.metrics.TwipsPerPixelY();
    if (archive.IsStoring()) {
        pgfile::LineRecord r { PixelsToTwips(x1, fx), PixelsToTwips(y1, fy), PixelsToTwips(x2, fx),
            PixelsToTwips(y2, fy), PixelsToTwips(m_attributes.width, fx), m_attributes.style,
            m_attributes.colour };
        if (auto written = archive.writer.Write(r); !written && archive.error.isEmpty())
            archive.error = written.error();
        return;
    }
    const auto* r = archive.record ? std::get_if<pgfile::LineRecord>(archive.record) : nullptr;
    if (!r)
        return;
    x1 = TwipsToPixels(r->x1, fx);
    y1 = TwipsToPixels(r->y1, fy);
    x2 = TwipsToPixels(r->x2, fx);
    y2 = TwipsToPixels(r->y2, fy);
    SetProperties({ std::int16_t(TwipsToPixels(r->width, fx)), r->style, r->colour });
}

void LytLine::Draw(DeviceContext& dc, int mode)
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
    dc.MoveTo(x1 - dx, y1 - dy);
    dc.LineTo(x2 - dx, y2 - dy);
    dc.SelectObject(oldBrush);
    dc.SelectObject(oldPen);
    if (m_selected)
        lytdraw::InvertHandles(dc, m_view, { { x1 - dx, y1 - dy }, { x2 - dx, y2 - dy } });
}
