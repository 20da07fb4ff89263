#include "cover_editor/LytRect.h"

#include "cover_editor/LytHandles.h"

using namespace platform::gdi;

LytRect::LytRect()
    : LytShape(QStringLiteral("LytRect"))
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
        WriteRecord(archive, r);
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

void LytRect::Trace(DeviceContext& dc, int dx, int dy)
{
    dc.Rectangle(left - dx, top - dy, right - dx, bottom - dy);
}

void LytRect::InvertHandlesAt(DeviceContext& dc, int dx, int dy)
{
    lytdraw::InvertHandles(dc, m_view,
        { { left - dx, top - dy }, { right - dx, bottom - dy }, { right - dx, top - dy },
            { left - dx, bottom - dy } });
}

void LytRect::SetFirst(int x, int y)
{
    left = x;
    top = y;
}

void LytRect::SetSecond(int x, int y)
{
    right = x;
    bottom = y;
}

void LytRect::Normalise()
{
    Rect box = Box();
    lytdraw::NormaliseBox(box);
    SetBox(box);
}

void LytRect::SetBox(const Rect& box)
{
    left = box.left;
    top = box.top;
    right = box.right;
    bottom = box.bottom;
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
    SetSecond(x, y);
    Normalise();
    RubberBand(dc);
}

bool LytRect::IsKept()
{
    return Kept(right - left > 3 && bottom - top > 3);
}

std::int16_t LytRect::HitTest(int x, int y, bool* selected)
{
    const std::int16_t code = lytdraw::HitBox(Box(), x, y);
    return AnswerHit(code, lytdraw::CursorKindOf(code), selected);
}

bool LytRect::IsInRect(const Rect& r, int mode) const
{
    return lytdraw::BoxInRect(Box(), r, mode);
}

void LytRect::MarkDirty()
{
    GrowDirty(Box());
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
