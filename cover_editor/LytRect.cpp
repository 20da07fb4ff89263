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

void LytRect::SetProperties(const LytProperties& properties)
{
    if (const auto* attributes = std::get_if<RectAttributes>(&properties))
        SetProperties(*attributes);
}

bool LytRect::EqualProperties(const LytProperties& properties) const
{
    const auto* attributes = std::get_if<RectAttributes>(&properties);
    return attributes && EqualProperties(*attributes);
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

void LytRect::SetBox(const Rect& box)
{
    left = box.left;
    top = box.top;
    right = box.right;
    bottom = box.bottom;
}

void LytRect::RubberBand(DeviceContext& dc)
{
    PrepareDC(dc, 0, kR2Not);
    dc.Rectangle(left, top, right, bottom);
    RestoreDC(dc, 0);
    lytdraw::InvertHandles(
        dc, m_view, { { left, top }, { right, bottom }, { right, top }, { left, bottom } });
}

void LytRect::BeginCreate(DeviceContext& dc, int x, int y)
{
    left = right = x;
    top = bottom = y;
    m_selected = true;
    RubberBand(dc);
}

void LytRect::TrackCreate(DeviceContext& dc, int x, int y)
{
    RubberBand(dc);
    right = x;
    bottom = y;
    RubberBand(dc);
}

void LytRect::EndCreate(DeviceContext& dc, int x, int y)
{
    RubberBand(dc);
    right = x;
    bottom = y;
    Rect box = Box();
    lytdraw::NormaliseBox(box);
    SetBox(box);
    if (m_view && m_view->backBuffer)
        Draw(*m_view->backBuffer, 1);
    Draw(dc, 0);
}

void LytRect::BeginDrag(int x, int y)
{
    m_dragX = std::int16_t(x);
    m_dragY = std::int16_t(y);
    MarkDirty();
}

void LytRect::DragTo(int x, int y)
{
    Rect box = Box();
    lytdraw::MoveBox(box, x - m_dragX, y - m_dragY);
    SetBox(box);
}

void LytRect::BeginResize(DeviceContext&, int handle)
{
    MarkDirty();
    Rect box = Box();
    lytdraw::ReanchorBox(box, handle);
    SetBox(box);
}

void LytRect::EndResize(DeviceContext& dc, int x, int y)
{
    right = x;
    bottom = y;
    Rect box = Box();
    lytdraw::NormaliseBox(box);
    SetBox(box);
    RubberBand(dc);
}

bool LytRect::IsKept()
{
    const bool kept = right - left > 3 && bottom - top > 3;
    if (!kept)
        MarkDirty();
    return kept;
}

std::int16_t LytRect::HitTest(int x, int y, bool* selected)
{
    const std::int16_t code = lytdraw::HitBox(Box(), x, y);
    if (code && m_selected)
        SetCursorKind(lytdraw::CursorKindOf(code));
    if (selected)
        *selected = m_selected;
    return code;
}

bool LytRect::IsInRect(const Rect& r, int mode) const
{
    return lytdraw::BoxInRect(Box(), r, mode);
}

void LytRect::MarkDirty()
{
    GrowDirty(Box());
}

void LytRect::SetSelected(DeviceContext& dc, bool on)
{
    if (m_selected == on)
        return;
    m_selected = on;
    const std::initializer_list<Point> corners
        = { { left, top }, { right, bottom }, { right, top }, { left, bottom } };
    lytdraw::InvertHandles(dc, m_view, corners);
    if (m_view && m_view->backBuffer)
        lytdraw::InvertHandles(*m_view->backBuffer, m_view, corners);
}

std::int16_t LytRect::AlignEdge(std::int16_t value, int edge)
{
    if (value != -1)
        MarkDirty();
    Rect box = Box();
    const std::int16_t result = lytdraw::AlignBox(box, value, edge);
    SetBox(box);
    return result;
}
