#pragma once

#include "cover_editor/PgRecords.h"
#include "platform/gdi/Gdi.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

class ObjColl;
class QWidget;

/// The screen measures the editor takes once from its main window: pixels per logical inch
/// and the twips-per-pixel factors (integer division, 15 at 96 dpi). The page is 8.5 x 11
/// inches.
struct PageMetrics {
    int logPixelsX = 96;
    int logPixelsY = 96;

    int TwipsPerPixelX() const { return 1440 / std::max(logPixelsX, 1); }
    int TwipsPerPixelY() const { return 1440 / std::max(logPixelsY, 1); }
    double Width() const { return logPixelsX * 8.5; }
    double Height() const { return logPixelsY * 11.0; }
};

/// How a text box looks: colour, DrawText format (16 left, 17 centre, 18 right) and font.
/// The file reader and writer keep their font state in the same block.
struct TextAttributes {
    platform::gdi::ColorRef colour = 0;
    std::int16_t format = 0;
    platform::gdi::LogFont font;
};

struct LineAttributes {
    std::int16_t width = 0; ///< pixels
    std::int16_t style = 0;
    platform::gdi::ColorRef colour = 0;
};

struct RectAttributes {
    platform::gdi::ColorRef lineColour = 0;
    std::int16_t filled = 0;
    platform::gdi::ColorRef fillColour = 0;
    std::int16_t lineWidth = 0; ///< pixels
    std::int16_t lineStyle = 0;
};

/// An object's attribute block, whole: the background's image path, or the attributes of a
/// line, a rectangle or a text box. Objects without attributes answer monostate.
using LytProperties
    = std::variant<std::monostate, QString, LineAttributes, RectAttributes, TextAttributes>;

/// What a view hands to the objects of its page.
struct LytViewContext {
    QWidget* view = nullptr;
    platform::gdi::DeviceContext* backBuffer = nullptr; ///< the page image at full size
    platform::gdi::DeviceContext* handles = nullptr; ///< a 6 x 6 white pattern
    ObjColl* collection = nullptr;
    platform::gdi::Rect* dirty = nullptr; ///< pixels; objects grow it
    PageMetrics metrics;
    /// The view's cursor: 0 arrow, 1 move, 2 north-west/south-east size, 3 north-east/
    /// south-west size, 4 text beam, 5 cross.
    std::function<void(int kind)> setCursorKind;
    /// Marks the page changed, for changes the view does not see (typing into a text box).
    std::function<void()> setModified;
};

/// Hit codes of HitTest: corner handles, then the body.
enum LytHit : std::int16_t {
    kHitNothing = 0,
    kHitTopLeft = 1, ///< also a line's first end point
    kHitBottomRight = 2, ///< also a line's second end point
    kHitTopRight = 3,
    kHitBottomLeft = 4,
    kHitBody = 5,
};

/// One load or save of a page: the direction, the screen measures, the font state (cleared
/// at the start of each), the page's folder, and the record read or the records written.
struct PgArchive {
    enum class Mode { Loading, Storing };

    PgArchive(Mode mode, PageMetrics metrics, QString pgFolder)
        : mode(mode)
        , metrics(metrics)
        , pgFolder(std::move(pgFolder))
    {
    }
    bool IsStoring() const { return mode == Mode::Storing; }

    Mode mode;
    PageMetrics metrics;
    QString pgFolder; ///< the folder of the `.pg` file, without a trailing "/"
    TextAttributes fontState;
    const pgfile::Record* record = nullptr; ///< loading: the record to read
    pgfile::RecordWriter writer; ///< storing
    QString error; ///< storing: the first record that could not be written
};

/// Twips of a file to pixels (the quotient cut towards zero) and back (held to int16).
int TwipsToPixels(std::int16_t twips, int factor);
std::int16_t PixelsToTwips(int pixels, int factor);

/// Base of everything on a cover page. Draw modes: 0 onto the given DC (the window), 1 onto
/// the given DC as the view's back buffer, 2 into a drag image (coordinates relative to the
/// dirty rectangle, inverted colours), 3 the background only: mode 0 then mode 1.
class LytObj {
public:
    explicit LytObj(QString className = {});
    virtual ~LytObj();
    LytObj(const LytObj&) = delete;
    LytObj& operator=(const LytObj&) = delete;

    /// Reads the archive's record, or writes the object's records.
    virtual void Serialize(PgArchive& archive) = 0;
    QString GetClassName() const { return m_className; }
    virtual std::unique_ptr<LytObj> Clone() const { return nullptr; }
    virtual void AttachView(LytViewContext* context) { m_view = context; }
    virtual bool IsPersistent() const { return true; }
    virtual void Draw(platform::gdi::DeviceContext& dc, int mode);
    /// Saves the DC's state under slot 0, 1 or 2 (other slots save nothing), selects the
    /// object's brush and pen and sets the ROP2 mode; returns the previous ROP2 mode.
    int PrepareDC(platform::gdi::DeviceContext& dc, int slot, int rop2);
    /// Restores the state saved under slot 0, 1 or 2.
    void RestoreDC(platform::gdi::DeviceContext& dc, int slot);

    // Creation with the mouse (also TrackCreate while resizing), moving and resizing.
    virtual void BeginCreate(platform::gdi::DeviceContext&, int, int) { }
    virtual void TrackCreate(platform::gdi::DeviceContext&, int, int) { }
    virtual void EndCreate(platform::gdi::DeviceContext&, int, int) { }
    virtual void BeginDrag(int, int) { }
    virtual void DragTo(int, int) { }
    virtual void BeginResize(platform::gdi::DeviceContext&, int) { }
    virtual void EndResize(platform::gdi::DeviceContext&, int, int) { }
    /// False when a just created or resized object is too small to keep (it marks itself
    /// dirty first).
    virtual bool IsKept() { return true; }
    /// A LytHit code; *selected receives the selected flag.
    virtual std::int16_t HitTest(int x, int y, bool* selected);
    /// mode 0: wholly inside; 1: touches.
    virtual bool IsInRect(const platform::gdi::Rect&, int) const { return false; }
    /// Grows the view's dirty rectangle by the object's bounds and 5 pixels.
    virtual void MarkDirty() { }
    /// Shows or hides the handles.
    virtual void SetSelected(platform::gdi::DeviceContext&, bool) { }
    virtual void BeginEdit(platform::gdi::DeviceContext&, int, int, int) { }

    // Edit commands an object may take over while it edits in place; true: handled.
    virtual bool Cut() { return false; }
    virtual bool Copy() { return false; }
    virtual bool Paste() { return false; }
    virtual int CanCut() const { return 1; }
    virtual int CanCopy() const { return 1; }
    virtual bool CanPaste() const { return false; }
    virtual bool CanSelectAll() const { return false; }
    virtual bool SelectAll() { return false; }
    virtual bool IsEditing() const { return false; }
    virtual bool IsStillEditing() const { return false; }
    virtual bool Undo() { return false; }
    virtual QString GetUndoName() const { return {}; }
    virtual bool EmptyUndo() { return false; }

    /// purpose 1: editing operations; 2: the property command.
    virtual bool IsSelected(int purpose) const;
    void SetSelectedFlag(bool on) { m_selected = on; }
    virtual LytProperties GetProperties() const { return {}; }
    /// Takes a block of the object's own kind; any other block is ignored.
    virtual void SetProperties(const LytProperties&) { }
    virtual bool EqualProperties(const LytProperties&) const { return false; }
    /// edge 0 top, 1 bottom, 2 left, 3 right. value -1 answers the edge; any other value
    /// moves the object so that the edge lies there, keeping its size.
    virtual std::int16_t AlignEdge(std::int16_t value, int edge);

    const LytViewContext* ViewContext() const { return m_view; }

protected:
    // Grows the view's dirty rectangle by the bounds (the Windows union) and 5 pixels.
    void GrowDirty(const platform::gdi::Rect& bounds) const;
    void SetCursorKind(int kind) const;

    // The view's dirty rectangle, or the whole page without a view.
    platform::gdi::Rect DirtyRect() const;
    PageMetrics Metrics() const;

    QString m_className;
    platform::gdi::HBRUSH m_brush;
    platform::gdi::HPEN m_pen;
    bool m_selected = false;
    LytViewContext* m_view = nullptr;
    std::int16_t m_dragX = 0;
    std::int16_t m_dragY = 0;

private:
    std::array<int, 3> m_savedDC {};
};

/// Makes a new default object of one record type.
class LytObjProxyBase {
public:
    virtual ~LytObjProxyBase() = default;
    virtual std::unique_ptr<LytObj> Create() const = 0;
    virtual std::int16_t TypeCode() const = 0;
};

template <typename T, std::int16_t Code> class LytObjProxy final : public LytObjProxyBase {
public:
    std::unique_ptr<LytObj> Create() const override { return std::make_unique<T>(); }
    std::int16_t TypeCode() const override { return Code; }
};

/// The object types by record type code, in registration order. Does not own the proxies.
class LytTypeRegistry {
public:
    void Register(const LytObjProxyBase* proxy) { m_proxies.push_back(proxy); }
    int GetCount() const { return int(m_proxies.size()); }
    /// A new object for the code, or nullptr when no proxy answers it.
    std::unique_ptr<LytObj> CreateObject(std::int16_t typeCode) const;

    /// The registry of the five page types (background, font, line, rectangle, text), filled
    /// on first use.
    static const LytTypeRegistry& Standard();

private:
    std::vector<const LytObjProxyBase*> m_proxies;
};
