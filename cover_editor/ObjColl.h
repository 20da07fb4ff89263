#pragma once

#include "cover_editor/LytObj.h"

#include <QByteArray>
#include <expected>

/// The objects of one cover page in one ordered array: drawing order, the reverse of the
/// hit-test order, and the order of the records in the file. Index 0 holds the background.
class ObjColl {
public:
    ObjColl();
    ~ObjColl();
    ObjColl(const ObjColl&) = delete;
    ObjColl& operator=(const ObjColl&) = delete;

    std::int16_t GetCount() const { return std::int16_t(m_objects.size()); }
    /// The object at the index, or nullptr outside the array.
    LytObj* GetAt(std::int16_t index) const;
    void Add(std::unique_ptr<LytObj> object);
    /// Inserts at the index (clamped to the array).
    void InsertAt(std::int16_t index, std::unique_ptr<LytObj> object);
    void DeleteAt(std::int16_t index);
    std::unique_ptr<LytObj> DetachAt(std::int16_t index);
    void AttachView(LytViewContext* context);
    /// which 0: every object (mode 0 onto dc, mode 1 onto the view's back buffer); which 1:
    /// the objects selected for editing, mode 3 onto the back buffer and then onto dc.
    void Draw(platform::gdi::DeviceContext& dc, int mode, int which);

    /// Replaces the page with the one in the bytes. A type other than 1 to 5 ends the load
    /// silently, as does a damaged record; what was read before stays. Returns how the walk
    /// ended. A page without a background record gets an empty one.
    pgfile::WalkEnd Load(const QByteArray& bytes, const QString& pgFolder, PageMetrics metrics,
        const LytTypeRegistry& registry = LytTypeRegistry::Standard());
    /// The page as file bytes; the background image is copied next to the page first when it
    /// lies elsewhere. Fails, naming the record, when a text or image name is too long for
    /// the format.
    [[nodiscard]] std::expected<QByteArray, QString> Save(
        const QString& pgFolder, PageMetrics metrics);

    /// Loads a file; an unreadable file gives an error and leaves the page as it was.
    [[nodiscard]] std::expected<pgfile::WalkEnd, QString> LoadFile(
        const QString& path, PageMetrics metrics);
    /// Saves to a file atomically: on any failure the file on disk is left as it was.
    [[nodiscard]] std::expected<void, QString> SaveFile(const QString& path, PageMetrics metrics);

private:
    std::vector<std::unique_ptr<LytObj>> m_objects;
    LytViewContext* m_view = nullptr;
};
