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
