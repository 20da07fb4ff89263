#include "platform/forms/WindowHandles.h"

#include <QApplication>
#include <QHash>
#include <QPointer>
#include <QScreen>
#include <QVariant>
#include <QWidget>

namespace platform::forms {

namespace {

constexpr char kOwnerProperty[] = "qvilOwnerHwnd";

// Handles of this process's windows: even numbers from 0x10000, never reused while the
// process runs, so a stale handle never names a new window.
class LocalProvider final : public WindowHandleProvider {
public:
    Hwnd HandleOf(QWidget* window) override
    {
        const QVariant stored = window->property(kHandleProperty);
        if (stored.isValid())
            return stored.value<Hwnd>();
        const Hwnd handle = m_next;
        m_next += 4;
        window->setProperty(kHandleProperty, QVariant::fromValue(handle));
        m_windows.insert(handle, window);
        QObject::connect(window, &QObject::destroyed, [this, handle] { m_windows.remove(handle); });
        return handle;
    }

    QWidget* WindowOf(Hwnd handle) override { return m_windows.value(handle).data(); }

    void SetForeignOwner(QWidget*, Hwnd) override { }

private:
    static constexpr char kHandleProperty[] = "qvilHwnd";
    QHash<Hwnd, QPointer<QWidget>> m_windows;
    Hwnd m_next = 0x10000;
};

LocalProvider& Local()
{
    static LocalProvider provider;
    return provider;
}

WindowHandleProvider* g_provider = nullptr;

WindowHandleProvider& Provider()
{
    return g_provider ? *g_provider : Local();
}

} // namespace

void SetWindowHandleProvider(WindowHandleProvider* provider)
{
    g_provider = provider;
}

Hwnd HandleOf(QWidget* window)
{
    if (!window)
        return 0;
    return Provider().HandleOf(window->window());
}

QWidget* WindowOf(Hwnd handle)
{
    if (handle == 0)
        return nullptr;
    return Provider().WindowOf(handle);
}

Hwnd ForegroundWindow()
{
    return HandleOf(QApplication::activeWindow());
}

Hwnd SetOwner(QWidget* window, Hwnd owner)
{
    if (!window)
        return 0;
    window = window->window();
    const Hwnd previous = OwnerOf(window);
    QWidget* local = WindowOf(owner);
    if (local == window || (local && window->isAncestorOf(local)))
        local = nullptr; // a window cannot own itself; treated as a foreign owner below
    const bool visible = window->isVisible();
    const Qt::WindowFlags flags = window->windowFlags() | Qt::Window;
    // setParent hides a window; it is shown again so that a change of owner is invisible.
    if (window->parentWidget() != local)
        window->setParent(local, flags);
    window->setProperty(kOwnerProperty, QVariant::fromValue(owner));
    if (owner != 0 && !local)
        Provider().SetForeignOwner(window, owner);
    if (visible && !window->isVisible())
        window->show();
    return previous;
}

Hwnd OwnerOf(QWidget* window)
{
    if (!window)
        return 0;
    window = window->window();
    const QVariant stored = window->property(kOwnerProperty);
    if (stored.isValid())
        return stored.value<Hwnd>();
    return window->parentWidget() ? HandleOf(window->parentWidget()) : 0;
}

void CentreOnOwner(QWidget* window)
{
    if (!window)
        return;
    window = window->window();
    QRect area;
    if (QWidget* owner = WindowOf(OwnerOf(window)); owner && owner->isVisible())
        area = owner->frameGeometry();
    else if (QScreen* screen = window->screen())
        area = screen->availableGeometry();
    if (area.isEmpty())
        return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(area.center());
    window->move(frame.topLeft());
}

} // namespace platform::forms
