/*
 * Gives top-level widgets numeric handles, leads handles back to widgets, and builds ownership,
 * posted messages and centring on that. A call on a control goes to its top-level window and,
 * where a handle is needed, on to the installed provider, or to the window table's when none is
 * installed. The table's provider makes an entry at first need, which reports caption and
 * visibility outwards and brings show commands, control requests and posted messages in. Class and
 * owner are properties of the window and message handlers sit in a static map, so they can be set
 * before the entry exists. The maps have no lock: calls belong on the UI thread.
 */
#include "platform/forms/WindowHandles.h"

#include "platform/forms/ControlAnswers.h"
#include "platform/forms/ScreenFit.h"
#include "platform/windows/WindowTable.h"

#include <QApplication>
#include <QEvent>
#include <QHash>
#include <QPointer>
#include <QScreen>
#include <QVariant>
#include <QWidget>

namespace platform::forms {

namespace {

constexpr char kOwnerProperty[] = "qvilOwnerHwnd";
constexpr char kClassProperty[] = "qvilWindowClass";

// Read once, while the TableEntry is built, so the property must be set before anything asks for
// the window's handle.
QString WindowClassOf(const QWidget* window)
{
    const QVariant stored = window->property(kClassProperty);
    return stored.isValid() ? stored.toString() : QString::fromLatin1(kFormWindowClass);
}

// Keyed by address, so an entry must go when its window is destroyed: a later widget at the same
// address would otherwise inherit the handler.
QHash<const QWidget*, windows::MessageHandler>& MessageHandlers()
{
    static QHash<const QWidget*, windows::MessageHandler> handlers;
    return handlers;
}

// Handles of this process's windows: even numbers from 0x10000, never reused while the
// process runs, so a stale handle never names a new window.
class LocalProvider final : public WindowHandleProvider {
public:
    Hwnd HandleOf(QWidget* window) override
    {
        // The number is kept on the window itself, so asking again gives the same one. The first
        // window gets 0x10000, the second 0x10004.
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

    // An unknown handle gives an empty QPointer, and so nullptr, as does a window that is gone.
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

// The suite's windows as the per-user window table knows them, so that other processes find
// them by class and caption, bring them to the front and see their owners. The entry follows
// the window's caption and visibility and goes with the window.
class TableEntry final : public QObject {
public:
    explicit TableEntry(QWidget* window)
        : QObject(window)
        , m_window(window)
        , m_entry(WindowClassOf(window), window->windowTitle(), window->isVisible())
    {
        // The entry starts with the caption and visibility of this moment; from here on the filter
        // carries each change over.
        window->installEventFilter(this);
        m_entry.SetShowHandler([this](int command, bool foreground) { Show(command, foreground); });
        m_entry.SetControlHandler([this](const windows::ControlRequest& request) {
            return AnswerControlMessage(m_window, request);
        });
        m_entry.SetMessageHandler([this](std::uint32_t message, std::uintptr_t wParam,
                                      std::intptr_t lParam, const QByteArray& data) {
            // Looked up at each message, so a handler set, replaced or removed later counts at
            // once. It is called through a copy, so a handler may replace or remove itself while
            // it runs.
            if (const windows::MessageHandler handler = MessageHandlers().value(m_window))
                handler(message, wParam, lParam, data);
        });
    }

    Hwnd Handle() const { return m_entry.Handle(); }
    bool IsEntered() const { return m_entry.IsEntered(); }
    void SetOwner(Hwnd owner) { m_entry.SetOwner(owner); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window) {
            switch (event->type()) {
            case QEvent::WindowTitleChange:
                m_entry.SetCaption(m_window->windowTitle());
                break;
            case QEvent::Show:
                m_entry.SetVisible(true);
                break;
            case QEvent::Hide:
                m_entry.SetVisible(false);
                break;
            default:
                break;
            }
        }
        // The filter only watches: the window must still receive the event.
        return false;
    }

private:
    // Hiding, minimizing and maximizing disregard the foreground flag. Any other command shows the
    // window: showNormal() only brings it back from minimized, while show() leaves a maximized
    // window maximized.
    void Show(int command, bool foreground)
    {
        switch (command) {
        case windows::kSwHide:
            m_window->hide();
            return;
        case windows::kSwShowMinimized:
        case windows::kSwMinimize:
            m_window->showMinimized();
            return;
        case windows::kSwShowMaximized:
            m_window->showMaximized();
            return;
        default:
            if (m_window->isMinimized())
                m_window->showNormal();
            else
                m_window->show();
            if (foreground) {
                m_window->raise();
                m_window->activateWindow();
            }
        }
    }

    // A plain pointer is enough, since the entry is the window's child and dies with it. It stands
    // before m_entry because members are initialized in order of declaration.
    QWidget* m_window;
    windows::Window m_entry;
};

class TableProvider final : public WindowHandleProvider {
public:
    Hwnd HandleOf(QWidget* window) override
    {
        if (TableEntry* entry = Entry(window))
            return entry->Handle();
        // The run folder cannot be written: the window is known to this process only.
        return Local().HandleOf(window);
    }

    QWidget* WindowOf(Hwnd handle) override
    {
        // A window without a table handle got its number from the local provider, so a miss here
        // is looked up there as well.
        if (QWidget* window = m_windows.value(handle).data())
            return window;
        return Local().WindowOf(handle);
    }

    void SetForeignOwner(QWidget* window, Hwnd owner) override
    {
        if (TableEntry* entry = Entry(window))
            entry->SetOwner(owner);
    }

    // Asking is not passive: the first question makes the window's entry and so lists it.
    bool IsReachable(QWidget* window) override { return Entry(window) != nullptr; }

    bool IsEntered(QWidget* window) override
    {
        const TableEntry* entry = Entry(window);
        return entry && entry->IsEntered();
    }

private:
    // Finds or makes the window's entry; nullptr means it has no handle. An entry without one
    // still stays in m_entries, so later calls find it and do not build a second one on the same
    // window.
    TableEntry* Entry(QWidget* window)
    {
        if (const auto it = m_entries.constFind(window); it != m_entries.cend())
            return it.value()->Handle() ? it.value() : nullptr;
        auto* entry = new TableEntry(window);
        m_entries.insert(window, entry);
        const Hwnd handle = entry->Handle();
        if (handle != 0)
            m_windows.insert(handle, window);
        // The window pointer serves only as a key here, as the widget is already being destroyed.
        // Both maps must forget it before its address can be used again.
        QObject::connect(window, &QObject::destroyed, [this, window, handle] {
            m_entries.remove(window);
            m_windows.remove(handle);
        });
        return handle ? entry : nullptr;
    }

    QHash<Hwnd, QPointer<QWidget>> m_windows;
    QHash<const QWidget*, TableEntry*> m_entries; // the entry is a child of its window
};

TableProvider& Table()
{
    static TableProvider provider;
    return provider;
}

WindowHandleProvider* g_provider = nullptr;

// Chosen at each call, so a provider installed later takes over at once, but handles given out
// earlier are not carried over to it.
WindowHandleProvider& Provider()
{
    return g_provider ? *g_provider : Table();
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
    // Every window of the program that has a handle, and every one shown after it, opens whole
    // on its screen.
    KeepWindowsOnScreen();
    return Provider().HandleOf(window->window());
}

bool IsReachable(QWidget* window)
{
    return window && Provider().IsReachable(window->window());
}

bool IsEntered(QWidget* window)
{
    return window && Provider().IsEntered(window->window());
}

void SetWindowClass(QWidget* window, const char* className)
{
    if (window)
        window->window()->setProperty(kClassProperty, QString::fromLatin1(className));
}

// The handler is stored before the handle is asked for, so a window that becomes reachable here
// already has its handler.
void SetMessageHandler(QWidget* window, windows::MessageHandler handler)
{
    if (!window)
        return;
    window = window->window();
    if (!handler) {
        MessageHandlers().remove(window);
        return;
    }
    if (!MessageHandlers().contains(window))
        QObject::connect(
            window, &QObject::destroyed, [window] { MessageHandlers().remove(window); });
    MessageHandlers().insert(window, std::move(handler));
    HandleOf(window);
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

// Three things record an owner: the Qt parent when it is a window of this process, the property
// that OwnerOf reads, and the provider. A handle that leads to no window here leaves the window
// without a Qt parent.
Hwnd SetOwner(QWidget* window, Hwnd owner)
{
    if (!window)
        return 0;
    window = window->window();
    // Must be read before the property is overwritten below; it is also the return value.
    const Hwnd previous = OwnerOf(window);
    QWidget* local = WindowOf(owner);
    if (local == window || (local && window->isAncestorOf(local)))
        local = nullptr; // a window cannot own itself; treated as a foreign owner below
    // Both are taken before setParent, which hides the window and replaces its flags. Qt::Window
    // keeps it a top-level window although it gets a parent.
    const bool visible = window->isVisible();
    const Qt::WindowFlags flags = window->windowFlags() | Qt::Window;
    // setParent hides a window; it is shown again so that a change of owner is invisible.
    if (window->parentWidget() != local)
        window->setParent(local, flags);
    window->setProperty(kOwnerProperty, QVariant::fromValue(owner));
    // The provider records every owner (the window table shows it to other processes); only a
    // foreign one has no Qt parent to stand for it.
    if (owner != 0 || previous != 0)
        Provider().SetForeignOwner(window, owner);
    if (visible && !window->isVisible())
        window->show();
    return previous;
}

// The stored property wins over the Qt parent, even when it holds 0. Without one, the parent's
// top-level window answers, and is given a handle if it had none.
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

// An owner that is hidden or belongs to another process gives no area, so the screen's available
// part is used.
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
    // The frame includes the title bar and borders, and move() places the frame's corner, so the
    // whole window is centred. A 200 by 100 frame over an 800 by 600 area at 0,0 has its centre
    // moved to 399,299 and its corner to 300,250.
    QRect frame = window->frameGeometry();
    frame.moveCenter(area.center());
    window->move(frame.topLeft());
}

} // namespace platform::forms
