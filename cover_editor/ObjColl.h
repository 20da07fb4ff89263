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
    /// The view context the objects draw through; nullptr when none.
    LytViewContext* ViewContext() const { return m_view; }
    /// which 0: every object (mode 0 onto dc, mode 1 onto the view's back buffer); which 1:
    /// the objects selected for editing, mode 3 onto the back buffer and then onto dc; which
    /// 2: the dirty rectangle is painted white on both and every object that is selected or
    /// touches it is drawn as for which 1.
    void Draw(platform::gdi::DeviceContext& dc, int mode, int which);
    /// Draws the page afresh inside the area of the view's back buffer: the area is cleared
    /// and the objects draw themselves again in page order; outside the area the back buffer
    /// keeps every pixel. Nothing without a view.
    void RedrawArea(const platform::gdi::Rect& area);

    /// Deletes every object that is no longer kept, from the last index down. While a walk
    /// over the objects runs (WalkGuard), the deletion waits until the outermost walk ends, so
    /// an object that discards itself during the walk never makes it skip or touch a deleted
    /// object.
    void DeleteDiscarded();
    /// Counts deletions of discarded objects: positions recorded before a change of it may
    /// name other objects.
    std::uint32_t DiscardGeneration() const { return m_discardGeneration; }

    /// Marks a walk over the objects; DeleteDiscarded waits for the outermost one to end.
    class WalkGuard {
    public:
        explicit WalkGuard(ObjColl* collection);
        ~WalkGuard();
        WalkGuard(const WalkGuard&) = delete;
        WalkGuard& operator=(const WalkGuard&) = delete;

    private:
        ObjColl* m_collection;
    };

    /// The hit code of the chosen object, its index and its selected flag: from the top
    /// down, the first selected object hit wins, else the topmost hit. Code 0 and index 0
    /// when nothing is hit.
    std::int16_t HitTest(int x, int y, bool* selected, std::int16_t* index);
    /// Objects selected for editing operations.
    std::int16_t CountSelected() const;
    void SetAllSelected(platform::gdi::DeviceContext& dc, bool on);

    /// Dragging the selection: a ghost image of it (the view has called BeginDrag on every
    /// selected object, which built the dirty rectangle) moved with XOR and held on the page.
    void BeginDrag(platform::gdi::DeviceContext& dc, int x, int y);
    void TrackDrag(platform::gdi::DeviceContext& dc, int x, int y);
    void EndDrag(platform::gdi::DeviceContext& dc, int x, int y);
    /// Moves the selection one pixel for an arrow key (0x25 to 0x28) unless that leaves the
    /// page.
    void Nudge(platform::gdi::DeviceContext& dc, int key);
    /// edge 0 top, 1 bottom, 2 left, 3 right: the selected objects to the outermost edge.
    void Align(int edge);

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

    /// Loads a file; an unreadable file gives an error and leaves the page as it was. Its images
    /// are looked for in pgFolder, by default the file's own folder.
    [[nodiscard]] std::expected<pgfile::WalkEnd, QString> LoadFile(
        const QString& path, PageMetrics metrics, const QString& pgFolder = {});
    /// Saves to a file atomically: on any failure the file on disk is left as it was.
    [[nodiscard]] std::expected<void, QString> SaveFile(const QString& path, PageMetrics metrics);

private:
    void ClampDrag(int x, int y);
    PageMetrics Metrics() const { return m_view ? m_view->metrics : PageMetrics {}; }

    std::vector<std::unique_ptr<LytObj>> m_objects;
    std::unique_ptr<platform::gdi::DeviceContext> m_dragDC;
    platform::gdi::HBITMAP m_dragBitmap;
    LytViewContext* m_view = nullptr;
    platform::gdi::Rect m_dragRect;
    int m_grabX = 0, m_grabY = 0;
    int m_lastX = 0, m_lastY = 0;
    int m_walks = 0;
    bool m_discardPending = false;
    std::uint32_t m_discardGeneration = 0;
};
