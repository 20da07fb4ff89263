/*
 * Lays out captions in rows, paints them with the frame of the page area, and turns clicks and
 * keys into a selection and a signal. Whatever changes a caption, the set of tabs, the selection,
 * the font or the width ends in Relayout, which stores each tab's row and rectangle in the shared
 * Impl. Painting and hit testing only read those stored rectangles, while the geometry getters
 * first lay out again if the width has changed. User input goes through ClickTab, which selects
 * before it emits, so a handler already sees the new selection.
 */
#include "platform/forms/TabStrip.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <cmath>
#include <vector>

namespace platform::forms {

namespace {

// row counts in filling order, before the rows are rotated; only rect tells where the tab is on
// the screen.
struct StripTab {
    QString key;
    QString caption;
    int row = 0;
    QRect rect;
};

// The platform's tab metrics at 96 dpi: padding around a caption, the margin that a selected
// tab grows into, and the page frame's width.
constexpr int kTabPadX = 6;
constexpr int kTabPadY = 3;
constexpr int kTabMargin = 2;
constexpr int kTabFrame = 2;

QString OneLineCaption(const QString& caption)
{
    QString text = caption;
    // The pair goes first, so that "a\r\nb" gets one blank and not two.
    text.replace(u"\r\n"_qs, u" "_qs);
    text.replace(u'\n', u' ');
    text.replace(u'\r', u' ');
    return text;
}

} // namespace

struct TabStrip::Impl {
    std::vector<StripTab> tabs;
    int selected = -1;
    int rows = 1;
    int tabHeight = 0;
    int clientTop = 0;
    // -1 matches no real width, so geometry asked for before any layout would force one.
    int laidOutWidth = -1; ///< the width the layout was made for
};

TabStrip::TabStrip(QWidget* parent)
    : QWidget(parent)
    , m_impl(std::make_unique<Impl>())
{
    // Focus comes by the Tab key and not by a click, so a mouse click on a tab leaves the focus
    // where it was.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_NoMousePropagation);
    // An empty strip needs a layout too: it gives the row height and page top that the size hints
    // read.
    Relayout();
}

TabStrip::~TabStrip() = default;

bool TabStrip::AddTab(const QString& key, const QString& caption)
{
    // IndexOf ignores case, so "Main" and "main" are the same key and the second is refused.
    if (key.isEmpty() || IndexOf(key) >= 0)
        return false;
    m_impl->tabs.push_back({ key, OneLineCaption(caption), 0, {} });
    // The first tab becomes the selected one without a TabClicked.
    if (m_impl->selected < 0)
        m_impl->selected = 0;
    Relayout();
    return true;
}

bool TabStrip::RemoveTab(const QString& key)
{
    const int index = IndexOf(key);
    if (index < 0)
        return false;
    m_impl->tabs.erase(m_impl->tabs.begin() + index);
    const int count = Count();
    // With tabs A, B, C and C selected, removing A moves the selection from 2 to 1, still on C.
    // Removing C itself leaves 2 beyond the end, so it drops to 1. Removing the only tab gives -1.
    if (m_impl->selected > index || m_impl->selected >= count)
        --m_impl->selected;
    Relayout();
    return true;
}

int TabStrip::Count() const
{
    return int(m_impl->tabs.size());
}

QString TabStrip::Key(int index) const
{
    return index >= 0 && index < Count() ? m_impl->tabs[size_t(index)].key : QString();
}

int TabStrip::IndexOf(const QString& key) const
{
    for (int index = 0; index < Count(); ++index) {
        if (m_impl->tabs[size_t(index)].key.compare(key, Qt::CaseInsensitive) == 0)
            return index;
    }
    return -1;
}

QString TabStrip::TabCaption(int index) const
{
    return index >= 0 && index < Count() ? m_impl->tabs[size_t(index)].caption : QString();
}

bool TabStrip::SetTabCaption(int index, const QString& caption)
{
    if (index < 0 || index >= Count())
        return false;
    m_impl->tabs[size_t(index)].caption = OneLineCaption(caption);
    Relayout();
    return true;
}

int TabStrip::SelectedIndex() const
{
    return m_impl->selected;
}

QString TabStrip::SelectedKey() const
{
    return Key(m_impl->selected);
}

bool TabStrip::SelectTab(const QString& key)
{
    const int index = IndexOf(key);
    if (index < 0)
        return false;
    if (index != m_impl->selected) {
        m_impl->selected = index;
        // A new selection can change which row lies next to the page, so every rectangle may move,
        // not just the colours.
        Relayout();
    }
    return true;
}

bool TabStrip::ClickTab(int index)
{
    if (index < 0 || index >= Count())
        return false;
    SelectTab(Key(index));
    // Emitted even when SelectTab changed nothing, so a handler must cope with a click on the tab
    // already shown.
    Q_EMIT TabClicked(Key(index));
    return true;
}

QRect TabStrip::TabRect(int index) const
{
    EnsureLayout();
    return index >= 0 && index < Count() ? m_impl->tabs[size_t(index)].rect : QRect();
}

int TabStrip::TabHeight() const
{
    EnsureLayout();
    return m_impl->tabHeight;
}

int TabStrip::RowCount() const
{
    EnsureLayout();
    return m_impl->rows;
}

QRect TabStrip::ClientRect() const
{
    EnsureLayout();
    const int frame = int(std::lround(kTabFrame * logicalDpiY() / 96.0));
    // The page area starts where the last row ends and loses the frame on all four sides: at 96
    // dpi, 2 pixels each.
    return QRect(0, m_impl->clientTop, width(), height() - m_impl->clientTop)
        .adjusted(frame, frame, -frame, -frame);
}

QSize TabStrip::sizeHint() const
{
    return QSize(std::max(width(), 100), m_impl->clientTop + m_impl->tabHeight * 4);
}

QSize TabStrip::minimumSizeHint() const
{
    return QSize(0, m_impl->clientTop);
}

void TabStrip::EnsureLayout() const
{
    // A hidden widget gets its resize event only when shown; its owner lays out pages before.
    if (m_impl->laidOutWidth != width())
        const_cast<TabStrip*>(this)->Relayout();
}

void TabStrip::Relayout()
{
    m_impl->laidOutWidth = width();
    const double scale = logicalDpiY() / 96.0;
    const int padX = int(std::lround(kTabPadX * scale));
    const int padY = int(std::lround(kTabPadY * scale));
    const int margin = int(std::lround(kTabMargin * scale));
    const QFontMetrics metrics(font());
    const int height = metrics.height() + 2 * padY;
    // At least 1, so a strip not yet given a width still lays out, one tab to a row.
    const int available = std::max(1, width() - 2 * margin);

    // Fill rows left to right; a tab wider than a whole row still takes a row of its own.
    std::vector<int> widths;
    // Starts with one empty row, so a strip without tabs keeps the height of a row and the modulo
    // below never divides by 0.
    std::vector<std::vector<int>> rows(1);
    int x = 0;
    for (int index = 0; index < Count(); ++index) {
        const int w = metrics.horizontalAdvance(m_impl->tabs[size_t(index)].caption) + 2 * padX;
        widths.push_back(w);
        // x > 0 keeps a too wide first tab from leaving an empty row before it.
        if (x > 0 && x + w > available) {
            rows.emplace_back();
            x = 0;
        }
        rows.back().push_back(index);
        m_impl->tabs[size_t(index)].row = int(rows.size()) - 1;
        x += w;
    }
    const int rowCount = int(rows.size());
    const int selectedRow = m_impl->selected >= 0 ? m_impl->tabs[size_t(m_impl->selected)].row : 0;
    for (int row = 0; row < rowCount; ++row) {
        // The selected tab's row lies on the page; the others keep their cyclic order above.
        const int place = (row - selectedRow - 1 + 2 * rowCount) % rowCount;
        const int top = margin + place * height;
        int used = 0;
        for (const int index : rows[size_t(row)])
            used += widths[size_t(index)];
        const int count = int(rows[size_t(row)].size());
        // A single row keeps its natural widths; only several rows are stretched.
        const int spare = rowCount > 1 ? std::max(0, available - used) : 0;
        int left = margin;
        for (int n = 0; n < count; ++n) {
            const int index = rows[size_t(row)][size_t(n)];
            // Spread the spare pixels over the row's tabs, the remainder to the first ones.
            const int w = widths[size_t(index)] + spare / count + (n < spare % count ? 1 : 0);
            m_impl->tabs[size_t(index)].rect = QRect(left, top, w, height);
            left += w;
        }
    }
    m_impl->rows = rowCount;
    m_impl->tabHeight = height;
    m_impl->clientTop = margin + rowCount * height;
    // The size hints depend on the row count, so the parent layout has to ask for them again.
    updateGeometry();
    update();
}

// Drawn by hand: the styles' tab bar pieces assume one row and their own tab bar, and draw
// selected tabs beyond the rectangle they are given.
void TabStrip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPalette& colours = palette();
    const QColor line = colours.color(QPalette::Mid);
    const QRect pane(0, m_impl->clientTop, width(), height() - m_impl->clientTop);
    painter.fillRect(pane, colours.color(QPalette::Window));
    painter.setPen(line);
    painter.drawRect(pane.adjusted(0, 0, -1, -1));

    const int margin = int(std::lround(kTabMargin * logicalDpiY() / 96.0));
    auto drawTab = [&](int index) {
        const StripTab& tab = m_impl->tabs[size_t(index)];
        const bool selected = index == m_impl->selected;
        // The selected tab is larger and open to the page: it covers the pane's top line.
        const QRect box = selected ? tab.rect.adjusted(-margin, -margin, margin, 1) : tab.rect;
        painter.fillRect(box,
            selected ? colours.color(QPalette::Window)
                     : colours.color(QPalette::Window).darker(108));
        painter.setPen(line);
        painter.drawLine(box.bottomLeft(), box.topLeft());
        painter.drawLine(box.topLeft(), box.topRight());
        painter.drawLine(box.topRight(), box.bottomRight());
        painter.setPen(colours.color(
            isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
        const QRect textBox = box.adjusted(1, selected ? margin : 0, -1, selected ? -1 : 0);
        painter.drawText(textBox, Qt::AlignCenter | Qt::TextSingleLine, tab.caption);
        if (selected && hasFocus()) {
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            focus.rect = textBox.adjusted(2, 2, -2, -2);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
        }
    };
    // The selected tab is drawn last because its enlarged box overlaps its neighbours.
    for (int index = 0; index < Count(); ++index) {
        if (index != m_impl->selected)
            drawTab(index);
    }
    if (m_impl->selected >= 0)
        drawTab(m_impl->selected);
}

void TabStrip::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->position().toPoint();
    // Tests the laid-out rectangles, not the enlarged box of the selected tab; a press outside
    // them all does nothing.
    for (int index = 0; index < Count(); ++index) {
        if (m_impl->tabs[size_t(index)].rect.contains(at)) {
            ClickTab(index);
            return;
        }
    }
}

void TabStrip::keyPressEvent(QKeyEvent* event)
{
    const int selected = m_impl->selected;
    int next = -1;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        next = selected - 1;
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        next = selected + 1;
        break;
    case Qt::Key_Home:
        next = 0;
        break;
    case Qt::Key_End:
        next = Count() - 1;
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    // The ends do not wrap around, and Up and Down follow tab order like Left and Right rather
    // than jumping between rows. The test also covers a strip without tabs, where selected is -1.
    if (next >= 0 && next < Count() && next != selected)
        ClickTab(next);
}

void TabStrip::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Relayout();
}

void TabStrip::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Caption widths and row height come from the font, which a new style can change as well.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        Relayout();
}

} // namespace platform::forms
