#include "cover_editor/LytLine.h"

#include "cover_editor/LytHandles.h"

#include <cmath>

using namespace platform::gdi;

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

void LytLine::SetProperties(const LytProperties& properties)
{
    if (const auto* attributes = std::get_if<LineAttributes>(&properties))
        SetProperties(*attributes);
}

bool LytLine::EqualProperties(const LytProperties& properties) const
{
    const auto* attributes = std::get_if<LineAttributes>(&properties);
    return attributes && EqualProperties(*attributes);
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

template <typename Test> bool LytLine::Walk(Test test) const
{
    // The points the Windows line walk visits: from point 1 up to, not including, point 2.
    const int dx = x2 - x1, dy = y2 - y1;
    const int steps = std::max(std::abs(dx), std::abs(dy));
    for (int i = 0; i < steps; ++i) {
        const int x = x1 + int(std::lround(double(dx) * i / steps));
        const int y = y1 + int(std::lround(double(dy) * i / steps));
        if (test(x, y))
            return true;
    }
    return false;
}

void LytLine::RubberBand(DeviceContext& dc)
{
    PrepareDC(dc, 0, kR2Not);
    dc.MoveTo(x1, y1);
    dc.LineTo(x2, y2);
    RestoreDC(dc, 0);
    lytdraw::InvertHandles(dc, m_view, { { x1, y1 }, { x2, y2 } });
}

void LytLine::BeginCreate(DeviceContext& dc, int x, int y)
{
    x1 = x2 = x;
    y1 = y2 = y;
    m_selected = true;
    RubberBand(dc);
}

void LytLine::TrackCreate(DeviceContext& dc, int x, int y)
{
    RubberBand(dc);
    x2 = x;
    y2 = y;
    RubberBand(dc);
}

void LytLine::EndCreate(DeviceContext& dc, int x, int y)
{
    RubberBand(dc);
    x2 = x;
    y2 = y;
    if (m_view && m_view->backBuffer)
        Draw(*m_view->backBuffer, 1);
    Draw(dc, 0);
}

void LytLine::BeginDrag(int x, int y)
{
    m_dragX = std::int16_t(x);
    m_dragY = std::int16_t(y);
    MarkDirty();
}

void LytLine::DragTo(int x, int y)
{
    const int dx = x - m_dragX, dy = y - m_dragY;
    x1 += dx;
    x2 += dx;
    y1 += dy;
    y2 += dy;
}

void LytLine::BeginResize(DeviceContext&, int handle)
{
    MarkDirty();
    if (handle == kHitTopLeft) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
}

void LytLine::EndResize(DeviceContext& dc, int x, int y)
{
    x2 = x;
    y2 = y;
    if (x2 < x1) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    RubberBand(dc);
}

bool LytLine::IsKept()
{
    const bool kept = std::abs(x2 - x1) > 3 || std::abs(y2 - y1) > 3;
    if (!kept)
        MarkDirty();
    return kept;
}

std::int16_t LytLine::HitTest(int x, int y, bool* selected)
{
    std::int16_t code = kHitNothing;
    if (lytdraw::Contains(lytdraw::HandleSquare({ x2, y2 }), x, y))
        code = kHitBottomRight; // wins when both squares hold the point
    else if (lytdraw::Contains(lytdraw::HandleSquare({ x1, y1 }), x, y))
        code = kHitTopLeft;
    else if (Walk([&](int wx, int wy) { return std::abs(wx - x) <= 1 && std::abs(wy - y) <= 1; }))
        code = kHitBody;
    if (code && m_selected)
        SetCursorKind(code == kHitBody ? 1 : 2);
    if (selected)
        *selected = m_selected;
    return code;
}

bool LytLine::IsInRect(const Rect& r, int mode) const
{
    if (mode == 0)
        return lytdraw::Contains(r, x1, y1) && lytdraw::Contains(r, x2, y2);
    if (mode == 1)
        return Walk([&](int x, int y) { return lytdraw::Contains(r, x, y); });
    return false;
}

void LytLine::MarkDirty()
{
    Rect bounds { std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2) };
    // A horizontal or vertical line still has a bounds rectangle that is not empty.
    if (x1 == x2)
        --bounds.left;
    if (y1 == y2)
        --bounds.top;
    GrowDirty(bounds);
}

void LytLine::SetSelected(DeviceContext& dc, bool on)
{
    if (m_selected == on)
        return;
    m_selected = on;
    lytdraw::InvertHandles(dc, m_view, { { x1, y1 }, { x2, y2 } });
    if (m_view && m_view->backBuffer)
        lytdraw::InvertHandles(*m_view->backBuffer, m_view, { { x1, y1 }, { x2, y2 } });
}

std::int16_t LytLine::AlignEdge(std::int16_t value, int edge)
{
    const bool vertical = edge <= 1;
    int& a = vertical ? y1 : x1;
    int& b = vertical ? y2 : x2;
    const bool low = edge == 0 || edge == 2; // top or left: the smaller coordinate
    if (value == -1)
        return std::int16_t(low ? std::min(a, b) : std::max(a, b));
    MarkDirty();
    const int extent = std::abs(a - b);
    int& moving = a == b ? a : ((a < b) == low ? a : b);
    int& other = &moving == &a ? b : a;
    moving = value;
    other = low ? value + extent : value - extent;
    return value;
}
