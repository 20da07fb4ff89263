#include "cover_editor/CLyt2View.h"

#include "cover_editor/CLyt2Doc.h"
#include "cover_editor/CMainFrame.h"
#include "cover_editor/LytButton.h"
#include "cover_editor/LytMenu.h"
#include "cover_editor/LytProps.h"
#include "cover_editor/ObjClipboard.h"

#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

using namespace platform::gdi;

namespace {

constexpr char kCantUndo[] = "Can't Undo";

bool InRange(int id, int first, int last)
{
    return id >= first && id <= last;
}

} // namespace

CLyt2View::CLyt2View(CLyt2Doc* document, CMainFrame* frame, QWidget* parent)
    : QWidget(parent)
    , m_document(document)
    , m_frame(frame)
    , m_undoText(QString::fromLatin1(kCantUndo))
{
    setObjectName(QStringLiteral("CLyt2View"));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    document->AddView(this);
}

CLyt2View::~CLyt2View()
{
    // The page outlives this view when another window shows it: its objects must not keep
    // this view's context, whichever of its windows closes first.
    if (m_document) {
        m_document->RemoveView(this);
        ObjColl& page = m_document->Page();
        if (page.ViewContext() == &m_context || page.ViewContext() == nullptr) {
            if (m_document->Views().isEmpty())
                page.AttachView(nullptr);
            else
                m_document->Views().last()->Activate();
        }
    }
    while (!m_dialogs.empty())
        m_dialogs.pop_back();
}

void CLyt2View::OnInitialUpdate()
{
    const PageMetrics metrics = m_document->Metrics();
    const int width = int(metrics.Width()), height = int(metrics.Height());
    m_back = DeviceContext::CreateMemoryDC();
    m_handles = DeviceContext::CreateMemoryDC();
    m_handles->SelectObject(CreateBitmap(6, 6, 1)); // white
    m_screen = DeviceContext::CreateMemoryDC();
    m_screen->SelectObject(CreateBitmap(width, height, 1));
    m_context = { this, m_back.get(), m_handles.get(), &m_document->Page(), &m_dirty, metrics,
        [this](int kind) { SetCursorKind(kind); }, [this] { m_document->SetModifiedFlag(); } };
    for (int code : { 1, 2, 4, 3, 5 }) { // registry order: background, font, line, rect, text
        if (auto dialog = LytProps::CreateForType(std::int16_t(code))) {
            dialog->SetScreenMetrics(metrics);
            m_dialogs.push_back(std::move(dialog));
        }
    }
    m_dirty = { 0, 0, width, height };
    m_document->Page().AttachView(&m_context);
    SetZoom(m_zoom);
    m_undoText = QString::fromLatin1(kCantUndo);
}

void CLyt2View::SetZoom(int zoom)
{
    const PageMetrics metrics = m_document->Metrics();
    const double factor = zoom == kZoom100 ? 1.0
        : zoom == kZoom75                  ? 0.75
        : zoom == kZoom50                  ? 0.5
                                           : 0;
    if (factor > 0) {
        m_zoom = zoom;
        m_zoomedWidth = int(metrics.logPixelsX * 8.5 * factor);
        m_zoomedHeight = int(metrics.logPixelsY * 11 * factor);
    }
    setFixedSize(m_zoomedWidth, m_zoomedHeight);
    QWidget* holder = parentWidget();
    while (holder && !qobject_cast<QMdiSubWindow*>(holder))
        holder = holder->parentWidget();
    if (auto* child = qobject_cast<QMdiSubWindow*>(holder)) {
        // The page scrolls inside its window; at its zoom the window shows it whole.
        child->ensurePolished();
        const QMargins chrome = child->contentsMargins();
        child->move(10, 10);
        child->resize(std::max(m_zoomedWidth + 20, m_zoomedWidth + chrome.left() + chrome.right()),
            std::max(m_zoomedHeight + 40, m_zoomedHeight + chrome.top() + chrome.bottom()));
    }
    SetCursorKind(0);
    RebuildImage();
    for (LytButton& button : LytButton::Buttons())
        button.Enable(m_zoom == kZoom100);
}

void CLyt2View::RebuildImage()
{
    const PageMetrics metrics = m_document->Metrics();
    const int width = int(metrics.Width()), height = int(metrics.Height());
    m_back->SelectObject(CreateBitmap(width, height, 1)); // white
    m_dirty = { 0, 0, width, height };
    m_document->Page().Draw(*m_back, 1, 0);
    OnDraw();
}

void CLyt2View::Activate()
{
    if (!m_back || m_document->Page().ViewContext() == &m_context)
        return;
    m_document->Page().AttachView(&m_context);
    RebuildImage();
}

void CLyt2View::SetCursorKind(int kind)
{
    static const Qt::CursorShape shapes[] = { Qt::ArrowCursor, Qt::SizeAllCursor,
        Qt::SizeFDiagCursor, Qt::SizeBDiagCursor, Qt::IBeamCursor, Qt::CrossCursor };
    if (kind >= 0 && kind <= 5)
        setCursor(shapes[kind]);
}

QImage CLyt2View::ScreenImage() const
{
    return m_screen ? m_screen->CurrentBitmap()->Pixels() : QImage();
}

bool CLyt2View::PrintPage(DeviceContext& dc, int dpiX, int dpiY)
{
    SetZoom(kZoom100);
    const HBITMAP bitmap = m_back ? m_back->CurrentBitmap() : nullptr;
    const QImage page = bitmap ? bitmap->Pixels().convertToFormat(QImage::Format_Mono) : QImage();
    if (page.isNull() || page.colorCount() < 2)
        return false;
    const auto colour = [&page](int index) {
        const QRgb rgb = page.color(index);
        return Rgb(qRed(rgb), qGreen(rgb), qBlue(rgb));
    };
    // Top-down rows, as the image holds them.
    const MonoDib dib { page.width(), -page.height(), { colour(0), colour(1) }, page.constBits(),
        std::size_t(page.sizeInBytes()) };
    // The page image fills the paper's 8.5 x 11 inches whatever the screen's resolution.
    return dc.StretchDIBits(
        0, 0, int(dpiX * 8.5), dpiY * 11, 0, 0, page.width(), page.height(), dib, kSrcCopy);
}

void CLyt2View::OnDraw()
{
    if (!m_screen)
        return;
    const Size size { m_back->CurrentBitmap()->Width(), m_back->CurrentBitmap()->Height() };
    m_screen->BitBlt(0, 0, size.cx, size.cy, *m_back, 0, 0, kSrcCopy);
    update();
}

void CLyt2View::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_screen) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform, m_zoom != kZoom100);
        painter.drawImage(QRect(0, 0, m_zoomedWidth, m_zoomedHeight), ScreenImage());
    }
    m_painted = true;
}

void CLyt2View::ResetDirty()
{
    const PageMetrics metrics = m_document->Metrics();
    m_dirty = { int(metrics.Width()), int(metrics.Height()), 0, 0 };
}

bool CLyt2View::DirtyIsEmpty() const
{
    return m_dirty.left >= m_dirty.right || m_dirty.top >= m_dirty.bottom;
}

void CLyt2View::Repaint()
{
    m_document->Page().Draw(*m_screen, 3, 2);
    update();
}

void CLyt2View::SetUndoText(const QString& text)
{
    m_undoText = text;
    m_undo.Clear();
    if (m_frame)
        m_frame->SetUndoItemText(text);
}

void CLyt2View::DeselectAll()
{
    m_document->Page().SetAllSelected(*m_screen, false);
    update();
}

void CLyt2View::ReleaseTools()
{
    m_tool = 0;
    for (LytButton& button : LytButton::Buttons())
        button.Release();
}

LytProps* CLyt2View::DialogFor(const QString& className) const
{
    for (const auto& dialog : m_dialogs) {
        if (dialog->GetClassName() == className)
            return dialog.get();
    }
    return nullptr;
}

QPoint CLyt2View::PagePoint(QPointF position) const
{
    return position.toPoint();
}

void CLyt2View::mousePressEvent(QMouseEvent* event)
{
    const QPoint p = PagePoint(event->position());
    if (event->button() == Qt::LeftButton)
        LeftDown(p.x(), p.y(), event->modifiers());
    else if (event->button() == Qt::RightButton)
        RightDown(event->globalPosition().toPoint(), p.x(), p.y());
}

void CLyt2View::LeftDown(int x, int y, Qt::KeyboardModifiers modifiers)
{
    if (m_zoom != kZoom100 || !m_painted)
        return;
    m_moveCount = 0;
    ResetDirty();
    m_marquee.reset();
    ObjColl& page = m_document->Page();
    if (m_tool) {
        m_creating = LytTypeRegistry::Standard().CreateObject(m_tool);
        if (!m_creating)
            return;
        m_creating->AttachView(&m_context);
        if (LytProps* dialog = DialogFor(m_creating->GetClassName()))
            m_creating->SetProperties(dialog->GetDefaults());
        m_creating->BeginCreate(*m_screen, x, y);
        m_document->SetModifiedFlag();
        update();
        return;
    }
    bool selected = false;
    m_hitCode = page.HitTest(x, y, &selected, &m_hitIndex);
    if (m_hitCode == kHitNothing) {
        DeselectAll();
        m_marquee = std::make_unique<LytMarq>();
        m_marquee->Begin(*m_screen, x, y);
        grabMouse();
    } else if (m_hitCode <= kHitBottomLeft) {
        DeselectAll();
        if (LytObj* object = page.GetAt(m_hitIndex)) {
            object->SetSelected(*m_screen, true);
            object->BeginResize(*m_screen, m_hitCode);
        }
        m_document->SetModifiedFlag();
    } else {
        LytObj* object = page.GetAt(m_hitIndex);
        const bool shift = modifiers == Qt::ShiftModifier;
        const int count = page.CountSelected();
        if (count == 0) {
            object->SetSelected(*m_screen, true);
            SetCursorKind(1);
        } else if (count > 1 && selected) {
            if (shift)
                object->SetSelected(*m_screen, false);
        } else if (!selected) {
            if (!shift)
                DeselectAll();
            if (LytObj* still = page.GetAt(m_hitIndex)) // deselecting may end a text edit
                still->SetSelected(*m_screen, true);
            SetCursorKind(1);
        }
        for (std::int16_t i = 0; i < page.GetCount(); ++i) {
            if (page.GetAt(i)->IsSelected(1))
                page.GetAt(i)->BeginDrag(x, y);
        }
    }
    update();
}

void CLyt2View::mouseMoveEvent(QMouseEvent* event)
{
    if (m_zoom != kZoom100 || !m_painted)
        return;
    const QPoint p = PagePoint(event->position());
    const int x = p.x(), y = p.y();
    ObjColl& page = m_document->Page();
    const bool leftAlone
        = event->buttons() == Qt::LeftButton && event->modifiers() == Qt::NoModifier;
    if (!leftAlone) {
        if (event->buttons() == Qt::RightButton || m_tool || event->buttons() != Qt::NoButton)
            return;
        bool selected = false;
        std::int16_t index = 0;
        if (!page.HitTest(x, y, &selected, &index) || !selected)
            SetCursorKind(m_tool ? 5 : 0);
        return;
    }
    if (m_creating && m_tool) {
        m_creating->TrackCreate(*m_screen, x, y);
    } else if (m_hitCode == kHitNothing) {
        if (m_marquee)
            m_marquee->Track(*m_screen, x, y);
    } else if (m_hitCode <= kHitBottomLeft) {
        if (LytObj* object = page.GetAt(m_hitIndex))
            object->TrackCreate(*m_screen, x, y);
    } else if (m_hitCode == kHitBody) {
        if (++m_moveCount == 2) {
            page.BeginDrag(*m_screen, x, y);
            m_hitCode = 6;
            SetUndoText(QStringLiteral("&Undo Drag\tCtrl+Z"));
            m_undo.RecordCopies(page);
            m_document->SetModifiedFlag();
        }
    } else if (m_hitCode == 6) {
        page.TrackDrag(*m_screen, x, y);
    }
    update();
}

void CLyt2View::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || m_zoom != kZoom100 || !m_painted)
        return;
    const QPoint p = PagePoint(event->position());
    const int x = p.x(), y = p.y();
    ObjColl& page = m_document->Page();
    if (m_creating && m_tool) {
        SetCursorKind(0);
        m_creating->EndCreate(*m_screen, x, y);
        if (m_creating->IsKept()) {
            page.Add(std::move(m_creating));
        } else {
            m_creating.reset();
            if (!DirtyIsEmpty())
                Repaint();
        }
        m_creating.reset();
        ReleaseTools();
        update();
        return;
    }
    const std::uint32_t discarded = page.DiscardGeneration();
    switch (m_hitCode) {
    case kHitNothing:
        if (m_marquee) {
            m_marquee->End(*m_screen, x, y);
            const Rect r = m_marquee->GetRect();
            for (std::int16_t i = 0; i < page.GetCount(); ++i) {
                if (page.GetAt(i)->IsInRect(r, 0))
                    page.GetAt(i)->SetSelected(*m_screen, true);
            }
            m_marquee.reset();
        }
        releaseMouse();
        if (!DirtyIsEmpty())
            Repaint();
        break;
    case kHitTopLeft:
    case kHitBottomRight:
    case kHitTopRight:
    case kHitBottomLeft:
        if (LytObj* object = page.GetAt(m_hitIndex)) {
            object->EndResize(*m_screen, x, y);
            if (!object->IsKept())
                page.DeleteDiscarded();
        }
        Repaint();
        break;
    case 6:
        page.EndDrag(*m_screen, x, y);
        m_undo.RecordPositions(page);
        Repaint();
        m_hitCode = kHitBody;
        break;
    default:
        break;
    }
    if (page.DiscardGeneration() != discarded && m_undoText != QString::fromLatin1(kCantUndo))
        SetUndoText(QString::fromLatin1(kCantUndo));
    update();
}

void CLyt2View::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || m_zoom != kZoom100 || !m_painted)
        return;
    const QPoint p = PagePoint(event->position());
    m_moveCount = 0;
    ResetDirty();
    if (m_tool)
        return;
    ObjColl& page = m_document->Page();
    bool selected = false;
    m_hitCode = page.HitTest(p.x(), p.y(), &selected, &m_hitIndex);
    if (!m_hitCode)
        return;
    LytObj* target = page.GetAt(m_hitIndex);
    DeselectAll();
    // Deselecting may have removed an emptied text box below the one clicked.
    for (std::int16_t i = 0; i < page.GetCount(); ++i) {
        if (page.GetAt(i) == target) {
            target->SetSelected(*m_screen, false);
            SetUndoText(QString::fromLatin1(kCantUndo));
            target->BeginEdit(*m_screen, 0, p.x(), p.y());
            break;
        }
    }
    update();
}

void CLyt2View::RightDown(QPoint screen, int x, int y)
{
    if (m_zoom != kZoom100)
        return;
    ResetDirty();
    ReleaseTools();
    ObjColl& page = m_document->Page();
    bool selected = false;
    m_hitCode = page.HitTest(x, y, &selected, &m_hitIndex);
    if (!m_hitCode) {
        InsertTextMenu::Instance().TrackPopup(screen, x, y);
        return;
    }
    LytObj* object = page.GetAt(m_hitIndex);
    for (LytMenu* menu : LytMenu::Menus()) {
        if (menu->GetClassName() == object->GetClassName()) {
            object->SetSelected(*m_screen, true);
            update();
            menu->TrackPopup(screen);
            return;
        }
    }
}

void CLyt2View::keyPressEvent(QKeyEvent* event)
{
    ObjColl& page = m_document->Page();
    static const std::pair<int, int> arrows[] = { { Qt::Key_Left, 0x25 }, { Qt::Key_Up, 0x26 },
        { Qt::Key_Right, 0x27 }, { Qt::Key_Down, 0x28 } };
    for (const auto& [key, code] : arrows) {
        if (event->key() == key) {
            ResetDirty();
            page.Nudge(*m_screen, code);
            // A moved object is a change like any other: closing the page must ask to save it.
            if (!DirtyIsEmpty()) {
                Repaint();
                m_document->SetModifiedFlag();
            }
            return;
        }
    }
    if (event->key() == Qt::Key_Delete && event->modifiers() == Qt::NoModifier) {
        SetUndoText(QStringLiteral("&Undo Delete\tCtrl+Z"));
        m_undo.RecordCopies(page);
        ResetDirty();
        bool removed = false;
        for (auto i = std::int16_t(page.GetCount() - 1); i >= 0; --i) {
            LytObj* object = page.GetAt(i);
            if (object && object->IsSelected(1) && !object->IsEditing()) {
                object->MarkDirty();
                page.DeleteAt(i);
                removed = true;
            }
        }
        if (removed) {
            Repaint();
            m_document->SetModifiedFlag();
        }
        return;
    }
    QWidget::keyPressEvent(event);
}

bool CLyt2View::IsCommandEnabled(int id)
{
    ObjColl& page = m_document->Page();
    const bool full = m_zoom == kZoom100;
    ObjClipboard* clipboard = m_frame ? &m_frame->Clipboard() : nullptr;
    if (InRange(id, kZoom100, kZoom50) || id == 32799)
        return true;
    if (id == 32796)
        return m_zoom != kZoom100;
    if (id == 32797)
        return m_zoom != kZoom50;
    if (InRange(id, 32781, 32784))
        return full && page.CountSelected() > 1;
    if (id == 32785)
        return full && page.GetCount() > 0;
    if (InRange(id, 32800, 33900))
        return full;
    if (id == 57634)
        return full && clipboard && clipboard->CanCopy(page);
    if (id == 57635)
        return full && clipboard && clipboard->CanCut(page);
    if (id == 57637)
        return full && clipboard && clipboard->CanPaste(page);
    if (id == 57643) {
        if (!m_undo.GetEditUndoName(page).isEmpty())
            return true;
        return m_undoText != QString::fromLatin1(kCantUndo) && full;
    }
    return true;
}

void CLyt2View::OnCommand(int id)
{
    if (!IsCommandEnabled(id))
        return;
    ObjColl& page = m_document->Page();
    if (InRange(id, kZoom100, kZoom50)) {
        SetZoom(id);
    } else if (id == 32796) {
        SetZoom(m_zoom == kZoom50 ? kZoom75 : kZoom100);
    } else if (id == 32797) {
        SetZoom(m_zoom == kZoom100 ? kZoom75 : kZoom50);
    } else if (id == 32799) {
        OnCommand(32900);
    } else if (InRange(id, 32800, 32899)) {
        DeselectAll();
        for (LytButton& button : LytButton::Buttons()) {
            if (button.GetCommandId() == id)
                m_tool = button.Select();
            else
                button.Release();
        }
        SetCursorKind(5);
    } else if (InRange(id, 32900, 33000)) {
        for (LytMenu* menu : LytMenu::Menus()) {
            if (menu->GetCommandId() != id)
                continue;
            if (menu->ShowProperties(page, m_dialogs) && !DirtyIsEmpty()) {
                Repaint();
                m_document->SetModifiedFlag();
            }
            break;
        }
    } else if (InRange(id, 33100, 33900)) {
        ResetDirty();
        InsertTextMenu& menu = InsertTextMenu::Instance();
        if (!menu.OwnsCommand(id))
            return;
        LytProps* dialog = DialogFor(menu.GetClassName());
        const LytProperties defaults
            = dialog ? dialog->GetDefaults() : LytProperties(TextProps::InitialDefaults());
        DeselectAll();
        const auto* attributes = std::get_if<TextAttributes>(&defaults);
        if (menu.OnCommand(id, attributes ? *attributes : TextProps::InitialDefaults(), &m_context)
            && !DirtyIsEmpty()) {
            Repaint();
            m_document->SetModifiedFlag();
        }
    } else if (InRange(id, 32781, 32784)) {
        static const int edges[] = { 2, 3, 0, 1 };
        SetUndoText(QStringLiteral("&Undo Align\tCtrl+Z"));
        m_undo.RecordCopies(page);
        ResetDirty();
        page.Align(edges[id - 32781]);
        Repaint();
        m_document->SetModifiedFlag();
        m_undo.RecordPositions(page);
    } else if (id == 32785) {
        for (std::int16_t i = 0; i < page.GetCount(); ++i) {
            if (page.GetAt(i)->IsSelected(1) && page.GetAt(i)->SelectAll())
                return;
        }
        ResetDirty();
        page.SetAllSelected(*m_screen, true);
        Repaint();
    } else if (id == 57634) {
        m_frame->Clipboard().Copy(page);
    } else if (id == 57635) {
        SetUndoText(QStringLiteral("&Undo Cut\tCtrl+Z"));
        m_undo.RecordCopies(page);
        ResetDirty();
        if (m_frame->Clipboard().Cut(page))
            Repaint();
        m_document->SetModifiedFlag();
    } else if (id == 57637) {
        SetUndoText(QStringLiteral("&Undo Paste\tCtrl+Z"));
        ResetDirty();
        const int before = page.GetCount();
        if (m_frame->Clipboard().Paste(&m_context, *m_screen))
            Repaint();
        m_undo.RecordPositions(page, before, page.GetCount() - 1);
        m_document->SetModifiedFlag();
    } else if (id == 57643) {
        ResetDirty();
        const bool editUndo = !m_undo.GetEditUndoName(page).isEmpty();
        m_undo.Undo(page);
        if (!DirtyIsEmpty())
            Repaint();
        if (!editUndo)
            SetUndoText(QString::fromLatin1(kCantUndo));
    }
    update();
}
