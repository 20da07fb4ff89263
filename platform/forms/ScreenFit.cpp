#include "platform/forms/ScreenFit.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>

namespace platform::forms {

namespace {

QMargins Measured(const QWidget* window)
{
    const QRect inner = window->geometry();
    const QRect outer = window->frameGeometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
        outer.right() - inner.right(), outer.bottom() - inner.bottom());
}

// Fits each top-level window as it is shown. The show event comes before the window is mapped,
// so the window appears in its fitted place; a show the window system sends (a minimised
// window restored) is its own.
class ScreenKeeper final : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show || event->spontaneous() || !watched->isWidgetType())
            return false;
        auto* window = static_cast<QWidget*>(watched);
        if (!window->isWindow())
            return false;
        const Qt::WindowType type = window->windowType();
        if (type != Qt::Window && type != Qt::Dialog && type != Qt::Tool)
            return false;
        // A dialog nobody placed is put over its owner (or the screen's middle) by its own show,
        // which keeps it on the screen: a move here would take that place from it.
        const auto* dialog = qobject_cast<QDialog*>(window);
        FitToScreen(window,
            dialog && !dialog->testAttribute(Qt::WA_Moved) ? Placing::SizeOnly
                                                           : Placing::SizeAndPlace);
        return false;
    }
};

// At a scale of device pixels that is not whole (1.5 at 144 dpi) the window system rounds
// every size and place to device pixels: a screen of 1024 device pixels is 683 wide here, and a
// window 683 wide is 1025 device pixels, one past the edge. The device sizes are not known
// here, only that they round to the sizes given, so the fit below assumes the worst of them.
struct DeviceFit {
    qreal scale = 1;
    // The fewest device pixels that show as n pixels here.
    int Least(int n) const { return n <= 0 ? 0 : int(std::ceil((n - 0.5) * scale)); }
    // The most device pixels that show as n pixels here.
    int Most(int n) const { return std::max(0, int(std::ceil((n + 0.5) * scale)) - 1); }
    int Device(int n) const { return qRound(n * scale); }
    // The largest size here whose device pixels surely fit in the device pixels given.
    int Within(int device) const
    {
        int n = int(std::floor(device / scale));
        while (n > 0 && Device(n) > device)
            --n;
        return std::max(0, n);
    }
};

// Fits one side of a window at a fractional scale: its inside's size and place (here, the place
// from the start of the free area) such that its frame's device pixels lie in the free area's.
void FitSide(const DeviceFit& fit, int areaSize, int before, int after, bool resizable, int* size,
    int* offset)
{
    const int room = fit.Least(areaSize); // the free area's device pixels, at the fewest
    const int frameBefore = fit.Most(before), frameAfter = fit.Most(after);
    if (resizable)
        *size = std::min(*size, fit.Within(room - frameBefore - frameAfter));
    // Nearer the start while the frame's far edge is past the area's, then not before it.
    while (*offset > 0 && fit.Device(*offset) + fit.Device(*size) + frameAfter > room)
        --*offset;
    while (fit.Device(*offset) < frameBefore)
        ++*offset;
}

} // namespace

QScreen* ScreenOfPlace(QWidget* window)
{
    const QRect place = window->frameGeometry();
    if (QScreen* under = QGuiApplication::screenAt(place.center()))
        return under;
    QScreen* best = nullptr;
    qint64 most = 0;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect shared = screen->geometry() & place;
        const qint64 area = qint64(shared.width()) * shared.height();
        if (!shared.isEmpty() && area > most) {
            most = area;
            best = screen;
        }
    }
    return best ? best : window->screen();
}

QMargins FrameMarginsOf(QWidget* window)
{
    if (window->windowFlags() & Qt::FramelessWindowHint)
        return {};
    if (window->isVisible() && window->frameGeometry() != window->geometry())
        return Measured(window);
    if (const QWindow* handle = window->windowHandle(); handle && !handle->frameMargins().isNull())
        return handle->frameMargins();
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        if (other != window && other->isVisible() && other->frameGeometry() != other->geometry())
            return Measured(other);
    }
    // What the platform says of a window it made but has not shown, where it knows.
    window->winId();
    if (const QWindow* handle = window->windowHandle(); handle && !handle->frameMargins().isNull())
        return handle->frameMargins();
    return QMargins(0, window->style()->pixelMetric(QStyle::PM_TitleBarHeight), 0, 0);
}

QSize RoomOnScreen(QWidget* window)
{
    const QScreen* screen = ScreenOfPlace(window);
    if (!screen)
        return {};
    const QRect area = screen->availableGeometry();
    const QMargins frame = FrameMarginsOf(window);
    return QSize(
        area.width() - frame.left() - frame.right(), area.height() - frame.top() - frame.bottom());
}

void FitToScreen(QWidget* window, Placing placing)
{
    if (!window || !window->isWindow()
        || (window->windowState()
            & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)))
        return;
    const QScreen* screen = ScreenOfPlace(window);
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QMargins frame = FrameMarginsOf(window);
    const QSize room(
        area.width() - frame.left() - frame.right(), area.height() - frame.top() - frame.bottom());
    if (room.isEmpty())
        return;
    const QSize size = window->size();
    const bool resizable = window->minimumSize() != window->maximumSize();
    if (resizable && (size.width() > room.width() || size.height() > room.height())) {
        const QSize fitted = size.boundedTo(room);
        window->setMinimumSize(window->minimumSize().boundedTo(fitted));
        window->resize(fitted);
    }
    if (placing == Placing::SizeOnly)
        return;
    // The frame inside the free area; a window still larger keeps its top-left corner on it.
    QRect outer = window->geometry().marginsAdded(frame);
    const QRect before = outer;
    outer.moveRight(std::min(outer.right(), area.right()));
    outer.moveBottom(std::min(outer.bottom(), area.bottom()));
    outer.moveLeft(std::max(outer.left(), area.left()));
    outer.moveTop(std::max(outer.top(), area.top()));
    if (outer != before)
        window->move(outer.topLeft());

    const DeviceFit fit { screen->devicePixelRatio() };
    if (fit.scale == std::floor(fit.scale))
        return; // whole device pixels a pixel: the sizes here are exact
    QSize fitted = window->size();
    QPoint offset = window->geometry().topLeft() - area.topLeft();
    FitSide(
        fit, area.width(), frame.left(), frame.right(), resizable, &fitted.rwidth(), &offset.rx());
    FitSide(fit, area.height(), frame.top(), frame.bottom(), resizable, &fitted.rheight(),
        &offset.ry());
    const QRect inside(area.topLeft() + offset, fitted);
    if (inside != window->geometry()) {
        window->setMinimumSize(window->minimumSize().boundedTo(fitted));
        window->setGeometry(inside); // the inside's place: the frame's is rounded on its own
    }
}

void KeepWindowsOnScreen()
{
    // Goes with the application object; a later one gets a keeper of its own.
    static QPointer<ScreenKeeper> keeper;
    if (keeper || !qApp)
        return;
    keeper = new ScreenKeeper;
    keeper->setParent(qApp);
    qApp->installEventFilter(keeper);
}

} // namespace platform::forms
