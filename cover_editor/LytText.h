#pragma once

#include "cover_editor/LytObj.h"

#include <QByteArray>
#include <QPlainTextEdit>
#include <QPointer>
#include <array>

/// A merge-field code, the label the editor shows for it and its Insert menu item.
struct MergeField {
    const char* code;
    const char* label;
    const char* menuItem;
};

/// A text box: a rectangle (pixels) holding a word-wrapped text in one font, or one
/// merge-field code that the editor shows by its label.
class LytText final : public LytObj {
public:
    /// The fourteen codes in the order of the Insert menu.
    static const std::array<MergeField, 14> kMergeFields;

    LytText();
    LytText(
        const TextAttributes& attributes, const QByteArray& text, const platform::gdi::Rect& box);

    /// The label of a text that is exactly one merge-field code (any letter case), else the
    /// text itself.
    static QString Label(const QByteArray& text);

    ~LytText() override;

    void Serialize(PgArchive& archive) override;
    std::unique_ptr<LytObj> Clone() const override;
    /// Keeps the context; the frame is drawn with a 1-pixel dashed pen and no fill.
    void AttachView(LytViewContext* context) override;
    void Draw(platform::gdi::DeviceContext& dc, int mode) override;

    void BeginCreate(platform::gdi::DeviceContext& dc, int x, int y) override;
    void TrackCreate(platform::gdi::DeviceContext& dc, int x, int y) override;
    /// Starts editing the new box at once.
    void EndCreate(platform::gdi::DeviceContext& dc, int x, int y) override;
    void BeginDrag(int x, int y) override;
    void DragTo(int x, int y) override;
    void BeginResize(platform::gdi::DeviceContext& dc, int handle) override;
    void EndResize(platform::gdi::DeviceContext& dc, int x, int y) override;
    /// False once drawing or resizing left the box under 7 pixels wide or high, or editing
    /// left its text empty.
    bool IsKept() override;
    /// 0 while editing.
    std::int16_t HitTest(int x, int y, bool* selected) override;
    bool IsInRect(const platform::gdi::Rect& r, int mode) const override;
    void MarkDirty() override;
    /// While editing, ends the edit (a box left empty is removed from the page, see EndEdit).
    void SetSelected(platform::gdi::DeviceContext& dc, bool on) override;
    void BeginEdit(platform::gdi::DeviceContext& dc, int flags, int x, int y) override;
    std::int16_t AlignEdge(std::int16_t value, int edge) override;

    bool Cut() override;
    bool Copy() override;
    bool Paste() override;
    int CanCut() const override;
    int CanCopy() const override { return CanCut(); }
    bool CanPaste() const override;
    bool SelectAll() override;
    bool IsEditing() const override { return m_editing; }
    bool IsStillEditing() const override { return m_editing; }
    bool Undo() override;
    QString GetUndoName() const override;
    bool EmptyUndo() override;

    LytProperties GetProperties() const override { return m_attributes; }
    /// While editing, editing ends first; a box left empty then is discarded by its page once
    /// the page's walk over its objects is over, never while it runs.
    void SetProperties(const LytProperties& properties) override;
    bool EqualProperties(const LytProperties& properties) const override;
    const TextAttributes& Attributes() const { return m_attributes; }
    void SetProperties(const TextAttributes& attributes);
    /// Colour, format, every LOGFONT member and the face name (letter case counts).
    bool EqualProperties(const TextAttributes& attributes) const;

    const QByteArray& Text() const { return m_text; }
    void SetText(const QByteArray& text) { m_text = text; }
    const platform::gdi::Rect& Box() const { return m_box; }
    /// The in-place edit control while editing, else nullptr.
    QPlainTextEdit* EditBox() const { return m_edit; }

    void StartEdit(platform::gdi::DeviceContext& dc);
    /// Ends editing: the text is taken from the edit control. A box whose text is then empty
    /// is no longer kept and the page deletes it (at once, or after the walk that is running).
    void EndEdit(platform::gdi::DeviceContext& dc);

private:
    // The dashed frame and the handles in ROP2 mode rop on the rectangle.
    void FrameAndHandles(platform::gdi::DeviceContext& dc, int rop, const platform::gdi::Rect& r);
    platform::gdi::Rect EditFrame() const;
    void CopyFromBackBuffer(platform::gdi::DeviceContext& dc, const platform::gdi::Rect& r) const;

    platform::gdi::Rect m_box;
    QPointer<QPlainTextEdit> m_edit;
    bool m_editing = false;
    QByteArray m_text;
    platform::gdi::HFONT m_font;
    bool m_kept = true;
    TextAttributes m_attributes;
    QString m_undoName;
    QByteArray m_textAtEditStart;
};
