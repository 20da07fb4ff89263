#include "cover_editor/LytText.h"

#include "cover_editor/LytHandles.h"
#include "cover_editor/ObjColl.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <cstring>

using namespace platform::gdi;

namespace {

// How far the in-place edit control reaches past the box on the left and on the right.
constexpr int kEditMargin = 4;

// The in-place edit control. It reaches past the box by the margins a native edit control
// keeps inside itself, so its text starts where the page draws the box's text.
class MyEditBox final : public QPlainTextEdit {
public:
    MyEditBox() { setViewportMargins(kEditMargin, 0, kEditMargin, 0); }
};

} // namespace

const std::array<MergeField, 14> LytText::kMergeFields { {
    { "%d", "{Date}", "Date" },
    { "%t", "{Send Time}", "Send Time" },
    { "%p", "{Total # Pages}", "Total # Pages" },
    { "%c", "{Current Page}", "Current Page" },
    { "%r", "{Recipient Name}", "Recipient Name" },
    { "%y", "{Recipient Company}", "Recipient Company" },
    { "%s", "{Sender Name}", "Sender Name" },
    { "%m", "{Sender Company}", "Sender Company" },
    { "%i", "{Sender Fax ID}", "Sender Fax ID" },
    { "%u", "{Subject of Fax}", "Subject of Fax" },
    { "%f", "{Fax Number}", "Fax Number" },
    { "%o", "{Comments}", "Comments" },
    { "%x", "{Sender Fax Number}", "Sender Fax Number" },
    { "%h", "{Sender Voice Number}", "Sender Voice Number" },
} };

LytText::LytText()
    : LytObj(QStringLiteral("LytText"))
{
}

LytText::LytText(const TextAttributes& attributes, const QByteArray& text, const Rect& box)
    : LytText()
{
    m_text = text;
    m_box = box;
    SetProperties(attributes);
}

QString LytText::Label(const QByteArray& text)
{
    for (const MergeField& field : kMergeFields) {
        if (text.compare(field.code, Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(field.label);
    }
    return QString::fromUtf8(text);
}

LytText::~LytText()
{
    delete m_edit.data();
}

void LytText::SetProperties(const LytProperties& properties)
{
    if (const auto* attributes = std::get_if<TextAttributes>(&properties))
        SetProperties(*attributes);
}

bool LytText::EqualProperties(const LytProperties& properties) const
{
    const auto* attributes = std::get_if<TextAttributes>(&properties);
    return attributes && EqualProperties(*attributes);
}

void LytText::SetProperties(const TextAttributes& attributes)
{
    // A box left empty by the end of its edit is only marked here; the page removes it when
    // the outermost walk over its objects ends (at the latest when this guard goes), so the
    // attributes below never land in a deleted box.
    ObjColl::WalkGuard guard(m_view ? m_view->collection : nullptr);
    if (m_editing && m_view && m_view->backBuffer)
        EndEdit(*m_view->backBuffer);
    m_attributes = attributes;
    m_font = CreateFontIndirect(attributes.font);
}

bool LytText::EqualProperties(const TextAttributes& a) const
{
    const TextAttributes& m = m_attributes;
    const LogFont& f = a.font;
    const LogFont& g = m.font;
    return a.colour == m.colour && a.format == m.format && f.height == g.height
        && f.width == g.width && f.escapement == g.escapement && f.orientation == g.orientation
        && f.weight == g.weight && f.italic == g.italic && f.underline == g.underline
        && f.strikeOut == g.strikeOut && f.charSet == g.charSet && f.outPrecision == g.outPrecision
        && f.clipPrecision == g.clipPrecision && f.quality == g.quality
        && f.pitchAndFamily == g.pitchAndFamily && f.Face().toUtf8() == g.Face().toUtf8();
}

std::unique_ptr<LytObj> LytText::Clone() const
{
    auto copy = std::make_unique<LytText>(m_attributes, m_text, m_box);
    copy->AttachView(m_view);
    return copy;
}

void LytText::Serialize(PgArchive& archive)
{
    const int fx = archive.metrics.TwipsPerPixelX();
    const int fy = archive.metrics.TwipsPerPixelY();
    if (archive.IsStoring()) {
        if (!EqualProperties(archive.fontState)) {
            const LogFont& f = m_attributes.font;
            pgfile::FontRecord font { f.Face().toUtf8(), PixelsToTwips(f.height, fy),
                std::int16_t(f.weight == 700 ? 1 : 0), f.italic, f.underline, m_attributes.colour };
            if (auto written = archive.writer.Write(font); !written && archive.error.isEmpty())
                archive.error = written.error();
            archive.fontState = m_attributes;
        }
        // A box being edited is saved with what its edit field holds, so a save in the middle
        // of typing keeps what was typed.
        const QByteArray stored = m_editing && m_edit
            ? m_edit->toPlainText().replace(u'\n', QStringLiteral("\r\n")).toUtf8()
            : m_text;
        pgfile::TextRecord text { PixelsToTwips(m_box.left, fx), PixelsToTwips(m_box.top, fy),
            PixelsToTwips(m_box.right, fx), PixelsToTwips(m_box.bottom, fy), m_attributes.colour,
            m_attributes.format, stored };
        if (auto written = archive.writer.Write(text); !written && archive.error.isEmpty())
            archive.error = written.error();
        return;
    }
    const auto* r = archive.record ? std::get_if<pgfile::TextRecord>(archive.record) : nullptr;
    if (!r)
        return;
    TextAttributes attributes = archive.fontState;
    attributes.format = std::int16_t(r->format | kDtWordBreak);
    if (attributes.format != 0x10 && attributes.format != 0x11 && attributes.format != 0x12)
        attributes.format = 0x10;
    SetProperties(attributes);
    m_text = r->text;
    m_box = { TwipsToPixels(r->left, fx), TwipsToPixels(r->top, fy), TwipsToPixels(r->right, fx),
        TwipsToPixels(r->bottom, fy) };
    // Boxes reaching beyond the page are pulled back 5 pixels inside it.
    m_box.bottom = std::min(m_box.bottom, int(archive.metrics.Height()) - 5);
    m_box.right = std::min(m_box.right, int(archive.metrics.Width()) - 5);
}

void LytText::Draw(DeviceContext& dc, int mode)
{
    if (mode == 0) { // the back buffer already holds the box
        if (m_view && m_view->backBuffer) {
            dc.BitBlt(m_box.left - 3, m_box.top - 3, m_box.right - m_box.left + 6,
                m_box.bottom - m_box.top + 6, *m_view->backBuffer, m_box.left - 3, m_box.top - 3,
                kSrcCopy);
        }
        return;
    }
    if (mode != 1 && mode != 2)
        return;
    if (!m_font)
        SetProperties(m_attributes);
    Rect box = m_box;
    if (mode == 2) {
        const Rect dirty = DirtyRect();
        box = { box.left - dirty.left, box.top - dirty.top, box.right - dirty.left,
            box.bottom - dirty.top };
    }
    const bool white = m_attributes.colour == kWhite;
    const bool lightText = mode == 1 ? white : !white; // the drag image swaps the two
    const HFONT oldFont = dc.SelectObject(m_font);
    const int oldMode = dc.SetBkMode(kTransparent);
    const ColorRef oldText = dc.SetTextColor(lightText ? kWhite : kBlack);
    const ColorRef oldBk = dc.SetBkColor(lightText ? kBlack : kWhite);
    Rect layout = box;
    // "&" is shown as typed: names such as "Smith & Sons" are data, not menu mnemonics.
    dc.DrawText(
        Label(m_text), &layout, std::uint32_t(m_attributes.format) | kDtWordBreak | kDtNoPrefix);
    dc.SelectObject(oldFont);
    dc.SetBkMode(oldMode);
    dc.SetTextColor(oldText);
    dc.SetBkColor(oldBk);
    if (m_selected) {
        const HPEN oldPen = dc.SelectObject(CreatePen(kPsDash, 1, kBlack));
        const HBRUSH oldBrush = dc.SelectObject(CreateHollowBrush());
        const int oldRop = dc.SetROP2(mode == 1 ? kR2Not : kR2NotCopyPen);
        dc.Rectangle(box.left, box.top, box.right, box.bottom);
        dc.SetROP2(oldRop);
        dc.SelectObject(oldPen);
        dc.SelectObject(oldBrush);
        lytdraw::InvertHandles(dc, m_view,
            { { box.left, box.top }, { box.right, box.bottom }, { box.right, box.top },
                { box.left, box.bottom } });
    }
}

void LytText::AttachView(LytViewContext* context)
{
    m_view = context;
    m_pen = CreatePen(kPsDash, 1, kBlack);
    m_brush = CreateHollowBrush();
}

void LytText::FrameAndHandles(DeviceContext& dc, int rop, const Rect& r)
{
    const HPEN oldPen = dc.SelectObject(m_pen ? m_pen : CreatePen(kPsDash, 1, kBlack));
    const HBRUSH oldBrush = dc.SelectObject(m_brush ? m_brush : CreateHollowBrush());
    const int oldRop = dc.SetROP2(rop);
    dc.Rectangle(r.left, r.top, r.right, r.bottom);
    dc.SetROP2(oldRop);
    dc.SelectObject(oldPen);
    dc.SelectObject(oldBrush);
    const auto c = lytdraw::Corners(m_box);
    lytdraw::InvertHandles(dc, m_view, { c[0], c[1], c[2], c[3] });
}

Rect LytText::EditFrame() const
{
    return { m_box.left - 5, m_box.top - 2, m_box.right + 5, m_box.bottom + 2 };
}

void LytText::CopyFromBackBuffer(DeviceContext& dc, const Rect& r) const
{
    if (!m_view || !m_view->backBuffer || &dc == m_view->backBuffer)
        return;
    dc.BitBlt(r.left - 3, r.top - 3, r.right - r.left + 6, r.bottom - r.top + 6,
        *m_view->backBuffer, r.left - 3, r.top - 3, kSrcCopy);
}

void LytText::BeginCreate(DeviceContext& dc, int x, int y)
{
    m_box = { x, y, x, y };
    m_selected = true;
    FrameAndHandles(dc, kR2Not, m_box);
}

void LytText::TrackCreate(DeviceContext& dc, int x, int y)
{
    FrameAndHandles(dc, kR2Not, m_box);
    m_box.right = x;
    m_box.bottom = y;
    FrameAndHandles(dc, kR2Not, m_box);
}

void LytText::EndCreate(DeviceContext& dc, int x, int y)
{
    m_box.right = x;
    m_box.bottom = y;
    lytdraw::NormaliseBox(m_box);
    m_editing = true;
    StartEdit(dc);
    m_kept = m_box.right - m_box.left >= 7 && m_box.bottom - m_box.top >= 7;
}

void LytText::BeginDrag(int x, int y)
{
    m_dragX = std::int16_t(x);
    m_dragY = std::int16_t(y);
    MarkDirty();
}

void LytText::DragTo(int x, int y)
{
    lytdraw::MoveBox(m_box, x - m_dragX, y - m_dragY);
}

void LytText::BeginResize(DeviceContext&, int handle)
{
    MarkDirty();
    lytdraw::ReanchorBox(m_box, handle);
}

void LytText::EndResize(DeviceContext& dc, int x, int y)
{
    m_box.right = x;
    m_box.bottom = y;
    lytdraw::NormaliseBox(m_box);
    FrameAndHandles(dc, kR2Not, m_box);
    m_kept = m_box.right - m_box.left >= 7 && m_box.bottom - m_box.top >= 7;
}

bool LytText::IsKept()
{
    if (!m_kept)
        MarkDirty();
    return m_kept;
}

std::int16_t LytText::HitTest(int x, int y, bool* selected)
{
    if (selected)
        *selected = m_selected;
    if (m_editing)
        return kHitNothing;
    const std::int16_t code = lytdraw::HitBox(m_box, x, y);
    if (code && m_selected)
        SetCursorKind(lytdraw::CursorKindOf(code));
    return code;
}

bool LytText::IsInRect(const Rect& r, int mode) const
{
    return lytdraw::BoxInRect(m_box, r, mode);
}

void LytText::MarkDirty()
{
    GrowDirty(m_box);
}

std::int16_t LytText::AlignEdge(std::int16_t value, int edge)
{
    if (value != -1)
        MarkDirty();
    return lytdraw::AlignBox(m_box, value, edge);
}

void LytText::SetSelected(DeviceContext& dc, bool on)
{
    if (m_editing) {
        if (!m_textAtEditStart.isEmpty())
            MarkDirty();
        EndEdit(dc);
        return; // the box may be gone now
    }
    if (m_selected == on)
        return;
    m_selected = on;
    if (m_view && m_view->backBuffer)
        FrameAndHandles(*m_view->backBuffer, kR2Not, m_box);
    CopyFromBackBuffer(dc, m_box);
}

void LytText::BeginEdit(DeviceContext& dc, int, int, int)
{
    m_selected = true;
    m_editing = true;
    StartEdit(dc);
}

void LytText::StartEdit(DeviceContext& dc)
{
    m_textAtEditStart = m_text;
    const Rect frame = EditFrame();
    FrameAndHandles(dc, kR2Not, frame);
    if (m_view && m_view->backBuffer) {
        FrameAndHandles(*m_view->backBuffer, kR2Not, frame);
        CopyFromBackBuffer(dc, frame);
    }
    m_undoName = QStringLiteral("Undo");
    if (!m_edit)
        m_edit = new MyEditBox;
    QPlainTextEdit* edit = m_edit;
    edit->setParent(m_view ? m_view->view : nullptr);
    edit->setObjectName(QStringLiteral("MyEditBox"));
    edit->setFrameStyle(QFrame::NoFrame);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    edit->document()->setDocumentMargin(0);
    // The font the page draws the box with: its weight, italic and size as on the page.
    edit->setFont(platform::gdi::FontOf(m_attributes.font));
    edit->setPlainText(
        QString::fromUtf8(m_text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    const Qt::Alignment alignment = m_attributes.format == 0x11 ? Qt::AlignHCenter
        : m_attributes.format == 0x12                           ? Qt::AlignRight
                                                                : Qt::AlignLeft;
    for (QTextBlock block = edit->document()->begin(); block.isValid(); block = block.next()) {
        QTextCursor cursor(block);
        QTextBlockFormat format = cursor.blockFormat();
        format.setAlignment(alignment);
        cursor.setBlockFormat(format);
    }
    edit->document()->clearUndoRedoStacks();
    // Typing goes on where the text ends, as a person returning to a box expects.
    edit->moveCursor(QTextCursor::End);
    // What is typed changes the page even before editing ends: closing must ask to save it.
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [view = m_view] {
        if (view && view->setModified)
            view->setModified();
    });
    edit->setGeometry(m_box.left - kEditMargin, m_box.top,
        m_box.right - m_box.left + 2 * kEditMargin, m_box.bottom - m_box.top);
    edit->show();
    edit->setFocus();
}

void LytText::EndEdit(DeviceContext& dc)
{
    m_editing = false;
    if (m_edit) {
        m_text = m_edit->toPlainText().replace(u'\n', QStringLiteral("\r\n")).toUtf8();
        // The control goes with its window; a new one is made for the next edit.
        m_edit->hide();
        m_edit->deleteLater();
        m_edit = nullptr;
    }
    const Rect frame = EditFrame();
    m_selected = false;
    if (m_view && m_view->backBuffer) {
        // The page is drawn afresh where the box was edited: drawn over the old text, the new
        // one left the old one showing through it until the next repaint.
        if (m_view->collection) {
            m_view->collection->RedrawArea(
                { frame.left - 3, frame.top - 3, frame.right + 3, frame.bottom + 3 });
        } else {
            FrameAndHandles(*m_view->backBuffer, kR2Not, frame);
            Draw(*m_view->backBuffer, 1);
        }
        CopyFromBackBuffer(dc, frame);
    }
    if (m_text.isEmpty()) {
        m_kept = false;
        if (m_view && m_view->collection)
            m_view->collection->DeleteDiscarded(); // this box is among them: touch nothing now
    }
}

bool LytText::Cut()
{
    if (!m_editing || !m_edit)
        return false;
    m_edit->cut();
    return true;
}

bool LytText::Copy()
{
    if (!m_editing || !m_edit)
        return false;
    m_edit->copy();
    return true;
}

bool LytText::Paste()
{
    if (!m_editing || !m_edit)
        return false;
    if (CanPaste())
        m_edit->paste();
    return true;
}

int LytText::CanCut() const
{
    if (!m_editing || !m_edit)
        return 1;
    const QTextCursor cursor = m_edit->textCursor();
    return cursor.selectionEnd() - cursor.selectionStart();
}

bool LytText::CanPaste() const
{
    if (!m_editing)
        return false;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasText();
}

bool LytText::SelectAll()
{
    if (!m_editing || !m_edit)
        return false;
    QTextCursor cursor = m_edit->textCursor();
    cursor.setPosition(std::min(4096, m_edit->document()->characterCount() - 1));
    cursor.setPosition(0, QTextCursor::KeepAnchor);
    m_edit->setTextCursor(cursor);
    m_edit->ensureCursorVisible();
    return true;
}

bool LytText::Undo()
{
    if (!m_editing || !m_edit)
        return false;
    m_edit->undo();
    if (m_view && m_view->dirty) {
        const PageMetrics metrics = Metrics();
        *m_view->dirty = { int(metrics.Width()), int(metrics.Height()), 0, 0 };
    }
    return true;
}

QString LytText::GetUndoName() const
{
    if (m_editing && m_edit && m_edit->document()->isUndoAvailable())
        return m_undoName;
    return {};
}

bool LytText::EmptyUndo()
{
    if (!m_editing || !m_edit)
        return false;
    m_edit->document()->clearUndoRedoStacks();
    return true;
}
