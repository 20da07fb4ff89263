#include "cover_editor/ObjColl.h"

#include "platform/core/WholeFile.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

using platform::gdi::Rect;

ObjColl::ObjColl() = default;

ObjColl::~ObjColl()
{
    while (!m_objects.empty())
        m_objects.pop_back(); // from the last index down to 0
}

LytObj* ObjColl::GetAt(std::int16_t index) const
{
    return index >= 0 && size_t(index) < m_objects.size() ? m_objects[size_t(index)].get()
                                                          : nullptr;
}

void ObjColl::Add(std::unique_ptr<LytObj> object)
{
    if (object)
        m_objects.push_back(std::move(object));
}

void ObjColl::InsertAt(std::int16_t index, std::unique_ptr<LytObj> object)
{
    if (!object)
        return;
    const auto at = std::clamp<std::ptrdiff_t>(index, 0, std::ptrdiff_t(m_objects.size()));
    m_objects.insert(m_objects.begin() + at, std::move(object));
}

void ObjColl::DeleteAt(std::int16_t index)
{
    DetachAt(index);
}

std::unique_ptr<LytObj> ObjColl::DetachAt(std::int16_t index)
{
    if (!GetAt(index))
        return nullptr;
    auto object = std::move(m_objects[size_t(index)]);
    m_objects.erase(m_objects.begin() + index);
    return object;
}

void ObjColl::AttachView(LytViewContext* context)
{
    m_view = context;
    for (auto& object : m_objects)
        object->AttachView(context);
}

void ObjColl::Draw(platform::gdi::DeviceContext& dc, int mode, int which)
{
    using namespace platform::gdi;
    DeviceContext& back = m_view && m_view->backBuffer ? *m_view->backBuffer : dc;
    if (which == 2) {
        const Rect dirty = m_view && m_view->dirty ? *m_view->dirty : Rect {};
        const int width = dirty.right - dirty.left, height = dirty.bottom - dirty.top;
        if (width > 0 && height > 0) {
            back.PatBlt(dirty.left, dirty.top, width, height, kWhiteness);
            if (&back != &dc)
                dc.PatBlt(dirty.left, dirty.top, width, height, kWhiteness);
        }
    }
    WalkGuard walk(this);
    for (size_t i = 0; i < m_objects.size(); ++i) {
        LytObj* object = m_objects[i].get();
        bool draw = false;
        if (which == 0) {
            if (mode == 0)
                object->Draw(dc, 0);
            else if (mode == 1)
                object->Draw(back, 1);
            continue;
        }
        if (which == 1)
            draw = object->IsSelected(1);
        else if (which == 2)
            draw = object->IsSelected(1)
                || (m_view && m_view->dirty && object->IsInRect(*m_view->dirty, 1));
        if (!draw)
            continue;
        if (mode == 3) {
            object->Draw(back, 1);
            object->Draw(dc, 0);
        } else {
            object->Draw(dc, mode);
        }
    }
}

void ObjColl::RedrawArea(const platform::gdi::Rect& area)
{
    using namespace platform::gdi;
    if (!m_view || !m_view->backBuffer || !m_view->backBuffer->CurrentBitmap())
        return;
    DeviceContext& back = *m_view->backBuffer;
    const int width = back.CurrentBitmap()->Width(), height = back.CurrentBitmap()->Height();
    const Rect r { std::max(area.left, 0), std::max(area.top, 0), std::min(area.right, width),
        std::min(area.bottom, height) };
    if (r.left >= r.right || r.top >= r.bottom)
        return;
    // Objects draw whole (and selection marks invert what is under them), so the page is kept
    // aside and only the area's new pixels are taken from the drawing.
    auto kept = DeviceContext::CreateMemoryDC();
    kept->SelectObject(CreateBitmap(width, height, 1));
    kept->BitBlt(0, 0, width, height, back, 0, 0, kSrcCopy);
    back.PatBlt(r.left, r.top, r.right - r.left, r.bottom - r.top, kWhiteness);
    // The background copies the dirty rectangle of its image: the area is that rectangle now.
    const Rect dirty = m_view->dirty ? *m_view->dirty : Rect {};
    if (m_view->dirty)
        *m_view->dirty = r;
    {
        WalkGuard walk(this);
        for (size_t i = 0; i < m_objects.size(); ++i)
            m_objects[i]->Draw(back, 1);
    }
    if (m_view->dirty)
        *m_view->dirty = dirty;
    kept->BitBlt(r.left, r.top, r.right - r.left, r.bottom - r.top, back, r.left, r.top, kSrcCopy);
    back.BitBlt(0, 0, width, height, *kept, 0, 0, kSrcCopy);
}

void ObjColl::DeleteDiscarded()
{
    if (m_walks > 0) {
        m_discardPending = true;
        return;
    }
    m_discardPending = false;
    for (auto i = std::ptrdiff_t(m_objects.size()) - 1; i >= 0; --i) {
        if (!m_objects[size_t(i)]->IsKept()) {
            // Out of the array first: the object's destructor must not find itself there.
            auto gone = std::move(m_objects[size_t(i)]);
            m_objects.erase(m_objects.begin() + i);
            ++m_discardGeneration;
        }
    }
}

ObjColl::WalkGuard::WalkGuard(ObjColl* collection)
    : m_collection(collection)
{
    if (m_collection)
        ++m_collection->m_walks;
}

ObjColl::WalkGuard::~WalkGuard()
{
    if (m_collection && --m_collection->m_walks == 0 && m_collection->m_discardPending)
        m_collection->DeleteDiscarded();
}

std::int16_t ObjColl::HitTest(int x, int y, bool* selected, std::int16_t* index)
{
    m_lastX = x;
    m_lastY = y;
    std::int16_t code = 0, found = 0;
    bool foundSelected = false;
    for (auto i = std::ptrdiff_t(m_objects.size()) - 1; i >= 0; --i) {
        bool isSelected = false;
        const std::int16_t hit = m_objects[size_t(i)]->HitTest(x, y, &isSelected);
        if (!hit)
            continue;
        if (!code) {
            code = hit;
            found = std::int16_t(i);
            foundSelected = isSelected;
        }
        if (isSelected) {
            code = hit;
            found = std::int16_t(i);
            foundSelected = true;
            break;
        }
    }
    if (selected)
        *selected = foundSelected;
    if (index)
        *index = found;
    return code;
}

std::int16_t ObjColl::CountSelected() const
{
    return std::int16_t(std::count_if(m_objects.begin(), m_objects.end(),
        [](const auto& object) { return object->IsSelected(1); }));
}

void ObjColl::SetAllSelected(platform::gdi::DeviceContext& dc, bool on)
{
    WalkGuard walk(this);
    for (size_t i = 0; i < m_objects.size(); ++i)
        m_objects[i]->SetSelected(dc, on);
}

void ObjColl::BeginDrag(platform::gdi::DeviceContext& dc, int x, int y)
{
    using namespace platform::gdi;
    m_dragDC.reset();
    m_dragBitmap.reset();
    const Rect dirty = m_view && m_view->dirty ? *m_view->dirty : Rect {};
    m_dragDC = DeviceContext::CreateMemoryDC();
    m_dragBitmap = CreateBitmap(
        std::max(dirty.right - dirty.left, 1), std::max(dirty.bottom - dirty.top, 1), 1);
    m_dragDC->SelectObject(m_dragBitmap);
    m_dragRect = dirty;
    m_grabX = x - dirty.left;
    m_grabY = y - dirty.top;
    m_lastX = x;
    m_lastY = y;
    m_dragDC->PatBlt(0, 0, m_dragBitmap->Width(), m_dragBitmap->Height(), kBlackness);
    Draw(*m_dragDC, 2, 1);
    (void)dc;
}

void ObjColl::ClampDrag(int x, int y)
{
    const PageMetrics metrics = Metrics();
    const double pageWidth = metrics.Width(), pageHeight = metrics.Height();
    Rect& r = m_dragRect;
    r = { r.left + x - m_lastX, r.top + y - m_lastY, r.right + x - m_lastX,
        r.bottom + y - m_lastY };
    if (x < m_grabX) {
        r.right -= r.left;
        r.left = 0;
        m_lastX = m_grabX;
    } else if ((r.right - r.left) - m_grabX + x > pageWidth) {
        const int width = r.right - r.left;
        r.left = int(pageWidth - width);
        r.right = int(pageWidth);
        m_lastX = r.left + m_grabX;
    } else {
        m_lastX = x;
    }
    if (y < m_grabY) {
        r.bottom -= r.top;
        r.top = 0;
        m_lastY = m_grabY;
    } else if ((r.bottom - r.top) - m_grabY + y > pageHeight) {
        const int height = r.bottom - r.top;
        r.top = int(pageHeight - height);
        r.bottom = int(pageHeight);
        m_lastY = r.top + m_grabY;
    } else {
        m_lastY = y;
    }
}

void ObjColl::TrackDrag(platform::gdi::DeviceContext& dc, int x, int y)
{
    using namespace platform::gdi;
    if (!m_dragDC)
        return;
    const auto ghost = [&] {
        dc.BitBlt(m_dragRect.left, m_dragRect.top, m_dragRect.right - m_dragRect.left,
            m_dragRect.bottom - m_dragRect.top, *m_dragDC, 0, 0, kSrcInvert);
    };
    ghost();
    ClampDrag(x, y);
    ghost();
}

void ObjColl::EndDrag(platform::gdi::DeviceContext& dc, int x, int y)
{
    using namespace platform::gdi;
    if (!m_dragDC)
        return;
    // The ghost on the screen is the one drawn at the last tracked place.
    dc.BitBlt(m_dragRect.left, m_dragRect.top, m_dragRect.right - m_dragRect.left,
        m_dragRect.bottom - m_dragRect.top, *m_dragDC, 0, 0, kSrcInvert);
    ClampDrag(x, y);
    for (auto& object : m_objects) {
        if (object->IsSelected(1))
            object->DragTo(m_lastX, m_lastY);
    }
    m_dragDC.reset();
    m_dragBitmap.reset();
}

void ObjColl::Nudge(platform::gdi::DeviceContext&, int key)
{
    for (auto& object : m_objects) {
        if (object->IsSelected(1))
            object->BeginDrag(0, 0);
    }
    const Rect dirty = m_view && m_view->dirty ? *m_view->dirty : Rect {};
    const PageMetrics metrics = Metrics();
    int dx = 0, dy = 0;
    switch (key) {
    case 0x25:
        dx = dirty.left - 1 >= 0 ? -1 : 0;
        break;
    case 0x26:
        dy = dirty.top - 1 >= 0 ? -1 : 0;
        break;
    case 0x27:
        dx = dirty.right + 1 <= metrics.Width() ? 1 : 0;
        break;
    case 0x28:
        dy = dirty.bottom + 1 <= metrics.Height() ? 1 : 0;
        break;
    default:
        break;
    }
    for (auto& object : m_objects) {
        if (object->IsSelected(1))
            object->DragTo(dx, dy);
    }
}

void ObjColl::Align(int edge)
{
    const PageMetrics metrics = Metrics();
    const bool largest = edge == 1 || edge == 3;
    std::int16_t value = edge == 0 ? pgfile::ToInt16(static_cast<long long>(metrics.Height()))
        : edge == 2                ? pgfile::ToInt16(static_cast<long long>(metrics.Width()))
                                   : std::int16_t(0);
    for (auto& object : m_objects) {
        if (!object->IsSelected(1))
            continue;
        const std::int16_t at = object->AlignEdge(-1, edge);
        value = largest ? std::max(value, at) : std::min(value, at);
    }
    for (auto& object : m_objects) {
        if (object->IsSelected(1))
            object->AlignEdge(value, edge);
    }
}

pgfile::WalkEnd ObjColl::Load(const QByteArray& bytes, const QString& pgFolder, PageMetrics metrics,
    const LytTypeRegistry& registry)
{
    m_objects.clear();
    PgArchive archive(PgArchive::Mode::Loading, metrics, pgFolder);
    pgfile::RecordReader reader(bytes);
    bool haveBackground = false;
    while (const auto record = reader.Next()) {
        auto object = registry.CreateObject(reader.LastType());
        if (!object)
            break;
        archive.record = &*record;
        object->Serialize(archive);
        if (!object->IsPersistent())
            continue;
        if (reader.LastType() == pgfile::kImage) {
            haveBackground = true;
            InsertAt(0, std::move(object)); // the last background read ends up first
        } else {
            Add(std::move(object));
        }
    }
    if (!haveBackground) {
        if (auto background = registry.CreateObject(pgfile::kImage))
            InsertAt(0, std::move(background));
    }
    if (m_view)
        AttachView(m_view);
    return reader.End();
}

std::expected<QByteArray, QString> ObjColl::Save(const QString& pgFolder, PageMetrics metrics)
{
    PgArchive archive(PgArchive::Mode::Storing, metrics, pgFolder);
    for (auto& object : m_objects)
        object->Serialize(archive);
    if (!archive.error.isEmpty())
        return std::unexpected(archive.error);
    return archive.writer.Bytes();
}

std::expected<pgfile::WalkEnd, QString> ObjColl::LoadFile(
    const QString& path, PageMetrics metrics, const QString& pgFolder)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(file.errorString());
    constexpr qint64 kMaxPageBytes = 64 * 1024 * 1024; // far beyond any page; guards memory
    if (file.size() > kMaxPageBytes)
        return std::unexpected(QStringLiteral("not a cover page: the file is too large"));
    const QByteArray bytes = file.readAll();
    if (bytes.size() != file.size())
        return std::unexpected(file.errorString());
    return Load(bytes, pgFolder.isEmpty() ? QFileInfo(path).absolutePath() : pgFolder, metrics);
}

std::expected<void, QString> ObjColl::SaveFile(const QString& path, PageMetrics metrics)
{
    auto bytes = Save(QFileInfo(path).absolutePath(), metrics);
    if (!bytes)
        return std::unexpected(bytes.error());
    return platform::WriteWholeFile(path, *bytes);
}
