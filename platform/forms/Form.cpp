#include "platform/forms/Form.h"

#include "platform/forms/Controls.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/FormLook.h"
#include "platform/forms/ScreenFit.h"
#include "platform/forms/WindowHandles.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QWindow>

namespace platform::forms {

namespace {

void CentreOnScreen(QWidget* window)
{
    if (QScreen* screen = window->screen()) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
}

// A window of a fixed size larger than the screen's free area would lose its foot (and the
// buttons there) off the screen: it keeps its controls where they are and scrolls them. One
// that can be resized is resized as every window is (ScreenFit.h).
void ScrollToFit(QWidget* window)
{
    const QSize room = RoomOnScreen(window);
    const QSize size = window->size();
    if (room.isEmpty() || (size.width() <= room.width() && size.height() <= room.height())
        || window->minimumSize() != window->maximumSize())
        return;
    if (window->layout()) {
        const QSize fitted = size.boundedTo(room);
        window->setMinimumSize(window->minimumSize().boundedTo(fitted));
        window->resize(fitted);
        return;
    }
    const QSize fitted = size.boundedTo(room);
    // The controls move onto a page of the window's old size inside a scroll area; names,
    // order and positions on the page stay, so they are found and driven as before.
    auto* page = new QWidget;
    page->setFixedSize(size);
    const QList<QWidget*> children = window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        if (child->isWindow())
            continue;
        const QRect place = child->geometry();
        const bool hidden = child->isHidden();
        child->setParent(page);
        child->setGeometry(place);
        child->setHidden(hidden);
    }
    auto* scroller = new QScrollArea(window);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidget(page);
    window->setFixedSize(fitted);
    scroller->setGeometry(QRect(QPoint(0, 0), fitted));
}

// The loaded forms of the process in loading order; forms are used on the UI thread only.
QList<Form*>& LoadedList()
{
    static QList<Form*> forms;
    return forms;
}

std::function<void()>& LastFormUnloaded()
{
    static std::function<void()> handler;
    return handler;
}

} // namespace

QList<Form*> Form::LoadedForms()
{
    return LoadedList();
}

void Form::SetLastFormUnloadedHandler(std::function<void()> handler)
{
    LastFormUnloaded() = std::move(handler);
}

void Form::Forget()
{
    if (LoadedList().removeAll(this) > 0 && LoadedList().isEmpty() && LastFormUnloaded())
        LastFormUnloaded()();
}

Form::Form(const QString& name, QObject* parent)
    : QObject(parent)
    , m_name(name)
{
    setObjectName(name);
}

Form::~Form()
{
    Forget();
    if (m_modalLoop)
        m_modalLoop->quit();
    if (QWidget* window = m_window.data()) {
        window->removeEventFilter(this);
        window->disconnect(this);
        window->hide();
        // Deferred: the destructor may run from a handler of one of the window's controls.
        window->deleteLater();
    }
}

QWidget* Form::CreateWindow()
{
    return new QWidget(nullptr, Qt::Window);
}

QWidget* Form::Window()
{
    Load();
    return m_window;
}

void Form::Load()
{
    if (m_window || m_loading)
        return;
    m_loading = true;
    QWidget* window = CreateWindow();
    window->setObjectName(m_name);
    // Set before the controls are made, so they inherit it; a control may still choose its own.
    if (Drawn())
        window->setFont(DialogFont());
    window->setWindowIcon(ProgramIcon());
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->installEventFilter(this);
    connect(window, &QObject::destroyed, this, &Form::WindowGone);
    m_window = window;
    Build(window);
    KeepScrollFramesVisible(window);
    OnLoad();
    m_loading = false;
    if (m_window) {
        // Registered now, so that other processes find the program's windows.
        HandleOf(m_window);
        LoadedList().append(this);
        Q_EMIT Loaded();
    }
}

void Form::Show(Modality modality, Hwnd owner)
{
    Load();
    QWidget* window = m_window;
    if (!window)
        return; // OnLoad unloaded the form again
    if (owner != 0)
        SetOwner(window, owner);
    if (!m_placed) {
        ScrollToFit(window);
        if (m_startUp == StartUpPosition::CentreOwner)
            CentreOnOwner(window);
        else if (m_startUp == StartUpPosition::CentreScreen)
            CentreOnScreen(window);
        m_placed = true;
    }
    // Wherever its program put it, the window opens whole on its screen.
    FitToScreen(window);
    if (modality == Modality::Modeless) {
        window->show();
        window->raise();
        window->activateWindow();
        return;
    }
    // A modal window holds its caller until it goes: one nobody can answer is not shown, and
    // the caller goes on as after a close, with what the window held when it opened.
    const QString caption = window->windowTitle();
    if (!RefuseWindowNobodyCanAnswer(caption.isEmpty() ? QString(u"window "_qs + m_name)
                                                       : QString(u"window '"_qs + caption + u'\''),
            u"Form.Show "_qs + m_name, window)
             .isEmpty())
        return;
    // A modal window: Qt only applies modality to a hidden window.
    if (window->isVisible())
        window->hide();
    window->setWindowModality(Qt::ApplicationModal);
    window->show();
    window->raise();
    window->activateWindow();
    QEventLoop loop;
    m_modalLoop = &loop;
    if (m_window && m_window->isVisible())
        loop.exec();
    m_modalLoop = nullptr;
    if (m_window)
        m_window->setWindowModality(Qt::NonModal);
}

void Form::Hide()
{
    if (m_window)
        m_window->hide();
}

bool Form::Unload(UnloadMode mode)
{
    if (!m_window || m_unloading)
        return true;
    if (!OnQueryUnload(mode))
        return false;
    m_unloading = true;
    OnUnload();
    Forget();
    QWidget* window = m_window.data();
    m_window = nullptr;
    m_placed = false;
    if (window) {
        window->removeEventFilter(this);
        window->disconnect(this);
        window->hide();
        // Deferred: Unload is usually called from a handler of one of the window's controls,
        // which must not be destroyed under its own feet.
        window->deleteLater();
    }
    m_unloading = false;
    if (m_modalLoop)
        m_modalLoop->quit();
    Q_EMIT Unloaded();
    return true;
}

Hwnd Form::HWnd()
{
    return HandleOf(Window());
}

QObject* Form::FindNamedControl(const QString& name)
{
    return FindControl(Window(), name);
}

void Form::WindowGone()
{
    Forget();
    m_window = nullptr;
    m_placed = false;
    if (m_modalLoop)
        m_modalLoop->quit();
}

bool Form::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_window.data())
        return false;
    switch (event->type()) {
    case QEvent::Close:
        // The close button: the form decides, as for any unload.
        event->setAccepted(Unload(UnloadMode::UserClose));
        return true;
    case QEvent::Hide:
        if (m_modalLoop)
            m_modalLoop->quit();
        break;
    default:
        break;
    }
    return false;
}

} // namespace platform::forms
