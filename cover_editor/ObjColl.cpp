#include "cover_editor/ObjColl.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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
    for (auto& object : m_objects) {
        if (which == 0) {
            if (mode == 0)
                object->Draw(dc, 0);
            else if (mode == 1)
                object->Draw(m_view && m_view->backBuffer ? *m_view->backBuffer : dc, 1);
        } else if (which == 1 && object->IsSelected(1)) {
            if (mode == 3) {
                object->Draw(m_view && m_view->backBuffer ? *m_view->backBuffer : dc, 1);
                object->Draw(dc, 0);
            } else {
                object->Draw(dc, mode);
            }
        }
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

std::expected<pgfile::WalkEnd, QString> ObjColl::LoadFile(const QString& path, PageMetrics metrics)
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
    return Load(bytes, QFileInfo(path).absolutePath(), metrics);
}

std::expected<void, QString> ObjColl::SaveFile(const QString& path, PageMetrics metrics)
{
    auto bytes = Save(QFileInfo(path).absolutePath(), metrics);
    if (!bytes)
        return std::unexpected(bytes.error());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(*bytes) != bytes->size() || !file.commit())
        return std::unexpected(file.errorString());
    return {};
}
