#include "cover_editor/LytObj.h"

#include "cover_editor/LytBitmap.h"
#include "cover_editor/LytFont.h"
#include "cover_editor/LytLine.h"
#include "cover_editor/LytRect.h"
#include "cover_editor/LytText.h"

int TwipsToPixels(std::int16_t twips, int factor)
{
    return factor ? twips / factor : twips;
}

std::int16_t PixelsToTwips(int pixels, int factor)
{
    return pgfile::ToInt16(static_cast<long long>(pixels) * factor);
}

LytObj::LytObj(QString className)
    : m_className(std::move(className))
{
}

LytObj::~LytObj() = default;

void LytObj::Draw(platform::gdi::DeviceContext&, int)
{
}

bool LytObj::IsSelected(int) const
{
    return m_selected;
}

int LytObj::PrepareDC(platform::gdi::DeviceContext& dc, int slot, int rop2)
{
    if (slot >= 0 && slot <= 2)
        m_savedDC[size_t(slot)] = dc.SaveDC();
    if (m_brush)
        dc.SelectObject(m_brush);
    if (m_pen)
        dc.SelectObject(m_pen);
    return dc.SetROP2(rop2);
}

void LytObj::RestoreDC(platform::gdi::DeviceContext& dc, int slot)
{
    if (slot >= 0 && slot <= 2)
        dc.RestoreDC(m_savedDC[size_t(slot)]);
}

std::int16_t LytObj::HitTest(int, int, bool* selected)
{
    if (selected)
        *selected = m_selected;
    return kHitNothing;
}

std::int16_t LytObj::AlignEdge(std::int16_t, int edge)
{
    const PageMetrics metrics = Metrics();
    if (edge == 0)
        return pgfile::ToInt16(static_cast<long long>(metrics.Height()));
    if (edge == 1)
        return pgfile::ToInt16(static_cast<long long>(metrics.Width()));
    return 0;
}

void LytObj::GrowDirty(const platform::gdi::Rect& bounds) const
{
    if (!m_view || !m_view->dirty)
        return;
    platform::gdi::Rect& dirty = *m_view->dirty;
    const auto empty
        = [](const platform::gdi::Rect& r) { return r.left >= r.right || r.top >= r.bottom; };
    if (empty(dirty)) {
        dirty = bounds;
    } else if (!empty(bounds)) {
        dirty = { std::min(dirty.left, bounds.left), std::min(dirty.top, bounds.top),
            std::max(dirty.right, bounds.right), std::max(dirty.bottom, bounds.bottom) };
    }
    if (!empty(dirty))
        dirty = { dirty.left - 5, dirty.top - 5, dirty.right + 5, dirty.bottom + 5 };
}

void LytObj::SetCursorKind(int kind) const
{
    if (m_view && m_view->setCursorKind)
        m_view->setCursorKind(kind);
}

platform::gdi::Rect LytObj::DirtyRect() const
{
    if (m_view && m_view->dirty)
        return *m_view->dirty;
    const PageMetrics metrics = Metrics();
    return { 0, 0, int(metrics.Width()), int(metrics.Height()) };
}

PageMetrics LytObj::Metrics() const
{
    return m_view ? m_view->metrics : PageMetrics {};
}

std::unique_ptr<LytObj> LytTypeRegistry::CreateObject(std::int16_t typeCode) const
{
    for (const LytObjProxyBase* proxy : m_proxies) {
        if (proxy->TypeCode() == typeCode)
            return proxy->Create();
    }
    return nullptr;
}

const LytTypeRegistry& LytTypeRegistry::Standard()
{
    static const LytObjProxy<LytBitmap, pgfile::kImage> bitmap;
    static const LytObjProxy<LytFont, pgfile::kFont> font;
    static const LytObjProxy<LytLine, pgfile::kLine> line;
    static const LytObjProxy<LytRect, pgfile::kRectangle> rect;
    static const LytObjProxy<LytText, pgfile::kText> text;
    static const LytTypeRegistry registry = [] {
        LytTypeRegistry r;
        for (const LytObjProxyBase* proxy : { static_cast<const LytObjProxyBase*>(&bitmap),
                 static_cast<const LytObjProxyBase*>(&font),
                 static_cast<const LytObjProxyBase*>(&line),
                 static_cast<const LytObjProxyBase*>(&rect),
                 static_cast<const LytObjProxyBase*>(&text) })
            r.Register(proxy);
        return r;
    }();
    return registry;
}
