/*
 * Adjusts windows and list views through Qt and hands message boxes to the platform's dialogs. The
 * handle overloads turn a handle into a widget and pass it on, so the widget overloads hold the
 * logic and the null checks. A caller that refills a list takes GetWindowStyle first, refills,
 * then passes that word to UpdateListViewColumns, which compares it with the new state. Both
 * column functions measure a pixel difference and let SpreadDelta share it out before the header
 * is resized.
 */
#include "foundation/mSetWindowStyle.h"

#include "platform/forms/Dialogs.h"
#include "platform/forms/Ui.h"
#include "platform/forms/WindowHandles.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTreeView>

namespace mSetWindowStyle {

namespace {

void SetStaysOnTop(platform::Hwnd handle, bool onTop)
{
    QWidget* window = platform::forms::WindowOf(handle);
    // A window already in the wanted band is left alone, which spares it the hide and show that a
    // flag change brings.
    if (!window || window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop)
        return;
    // Visibility and geometry must be read before the flag changes; afterwards isVisible() would
    // be false and the window would stay hidden.
    const bool visible = window->isVisible();
    const QRect geometry = window->geometry();
    // Changing a window flag hides a window; it comes back where it was.
    window->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    window->setGeometry(geometry);
    if (visible)
        window->show();
}

// The width the view gives its vertical scroll bar when it shows one.
int ScrollBarWidth(const QTreeView* view)
{
    // The size hint is used because the width is also needed when the bar has just vanished.
    return view->verticalScrollBar()->sizeHint().width();
}

QList<int> ColumnWidths(const QTreeView* view)
{
    QList<int> widths;
    const QHeaderView* header = view->header();
    for (int i = 0; i < header->count(); ++i)
        widths.append(header->sectionSize(i));
    return widths;
}

int Sum(const QList<int>& widths)
{
    int sum = 0;
    for (int width : widths)
        sum += width;
    return sum;
}

void SpreadOverColumns(QTreeView* view, int delta)
{
    // Sizes are read and written by the same logical index, so columns the user has dragged into
    // another order keep their own share.
    QList<int> widths = ColumnWidths(view);
    SpreadDelta(widths, delta);
    for (int i = 0; i < widths.size(); ++i)
        view->header()->resizeSection(i, widths[i]);
}

// Scroll bars follow the items and columns only once the view has laid them out, which Qt
// defers to the event loop.
void Refresh(QAbstractItemView* view)
{
    view->doItemsLayout();
    QCoreApplication::sendPostedEvents(view);
    QCoreApplication::sendPostedEvents(view->viewport());
    // The delivered events can change the viewport's size, so the items are laid out once more
    // against it.
    view->doItemsLayout();
}

int ClientPixels(const QWidget* widget)
{
    if (auto* area = qobject_cast<const QAbstractScrollArea*>(widget))
        return area->viewport()->width();
    return widget->width();
}

} // namespace

void SetTopMost(platform::Hwnd window)
{
    SetStaysOnTop(window, true);
}

void SetNotTopMost(platform::Hwnd window)
{
    SetStaysOnTop(window, false);
}

float GetClientWidth(const QWidget* widget)
{
    return widget ? float(ClientPixels(widget) * platform::forms::TwipsPerPixel()) : 0.0f;
}

float GetClientWidth(platform::Hwnd window)
{
    return GetClientWidth(platform::forms::WindowOf(window));
}

std::uint32_t GetWindowStyle(const QWidget* widget)
{
    if (!widget)
        return 0;
    std::uint32_t style = 0;
    if (widget->isVisible())
        style |= kWsVisible;
    if (!widget->isEnabled())
        style |= kWsDisabled;
    if (!widget->isWindow())
        style |= kWsChild;
    if (auto* view = qobject_cast<const QAbstractItemView*>(widget))
        Refresh(const_cast<QAbstractItemView*>(view)); // the style of what is shown now
    if (auto* area = qobject_cast<const QAbstractScrollArea*>(widget)) {
        // isVisibleTo tells whether the bar would show if the area did, so a list in a hidden
        // window still reports its bars.
        if (area->verticalScrollBar()->isVisibleTo(area))
            style |= kWsVScroll;
        if (area->horizontalScrollBar()->isVisibleTo(area))
            style |= kWsHScroll;
    }
    return style;
}

std::uint32_t GetWindowStyle(platform::Hwnd window)
{
    return GetWindowStyle(platform::forms::WindowOf(window));
}

// Each share is rounded and its error carried to the next column. Widths 100, 200, 100 with delta
// 10 get 3, 5 and 2, the carry going -200, -200, 0, so the result is true.
bool SpreadDelta(QList<int>& widths, int delta)
{
    const std::int64_t sum = Sum(widths);
    if (sum == 0)
        return false;
    // Division truncates toward zero, so half a sum with delta's sign turns it into rounding to
    // the nearest.
    const std::int64_t half = delta >= 0 ? sum / 2 : -(sum / 2);
    std::int64_t carry = 0;
    for (int& width : widths) {
        std::int64_t share = (carry + std::int64_t(delta) * width + half) / sum;
        // A column stops at 0; what it could not give up stays in carry for the columns after it,
        // and a rest left at the end makes the result false.
        if (width + share < 0)
            share = -width;
        carry += std::int64_t(delta) * width - sum * share;
        width = static_cast<int>(width + share);
    }
    return carry == 0;
}

void FitListViewColumns(QTreeView* listView)
{
    if (!listView)
        return;
    // The viewport is the visible width: it already leaves out a vertical scroll bar, so the
    // columns end exactly at the bar instead of a bar's width before it.
    const int target = ClientPixels(listView);
    const int used = Sum(ColumnWidths(listView));
    if (target != used)
        SpreadOverColumns(listView, target - used);
}

void UpdateListViewColumns(std::uint32_t oldStyle, QTreeView* listView)
{
    if (!listView)
        return;
    Refresh(listView);
    const std::uint32_t newStyle = GetWindowStyle(listView);
    const bool oldV = oldStyle & kWsVScroll;
    const bool oldH = oldStyle & kWsHScroll;
    const bool newV = newStyle & kWsVScroll;
    const bool newH = newStyle & kWsHScroll;
    const int used = Sum(ColumnWidths(listView));
    const int client = ClientPixels(listView);
    const int bar = ScrollBarWidth(listView);
    int delta = 0;
    // With a 17 pixel bar, columns of 400 that filled the list now face a viewport of 383: 383 +
    // 17 == 400, so they shrink by 17. In the reverse case 400 - 17 == 383 and they grow by 17.
    if (!oldV && newV && !oldH && newH && client + bar == used)
        delta = -bar;
    else if (oldV && !newV && client - bar == used)
        delta = bar;
    if (delta != 0)
        SpreadOverColumns(listView, delta);
}

int MsgBoxEx(const QString& prompt, std::uint32_t style, const QString& title, platform::Hwnd owner,
    std::function<bool()> closeWhen)
{
    if (owner == 0)
        owner = platform::forms::ForegroundWindow();
    const QString shownTitle = title.isEmpty() ? QGuiApplication::applicationDisplayName() : title;
    return platform::forms::Dialogs().MessageBox(
        { prompt, shownTitle, style, owner, std::move(closeWhen) });
}

} // namespace mSetWindowStyle
