#include "cover_editor/LytLine.h"

#include "cover_editor/LytHandles.h"

#include <cmath>

using namespace platform::gdi;

LytLine::LytLine()
    : LytShape(QStringLiteral("LytLine"))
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
        WriteRecord(archive, r);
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

void LytLine::Trace(DeviceContext& dc, int dx, int dy)
{
    dc.MoveTo(x1 - dx, y1 - dy);
    dc.LineTo(x2 - dx, y2 - dy);
}

void LytLine::InvertHandlesAt(DeviceContext& dc, int dx, int dy)
{
    lytdraw::InvertHandles(dc, m_view, { { x1 - dx, y1 - dy }, { x2 - dx, y2 - dy } });
}

void LytLine::SetFirst(int x, int y)
{
    x1 = x;
    y1 = y;
}

void LytLine::SetSecond(int x, int y)
{
    x2 = x;
    y2 = y;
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
    SetSecond(x, y);
    if (x2 < x1) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    RubberBand(dc);
}

bool LytLine::IsKept()
{
    return Kept(std::abs(x2 - x1) > 3 || std::abs(y2 - y1) > 3);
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
    return AnswerHit(code, code == kHitBody ? 1 : 2, selected);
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
