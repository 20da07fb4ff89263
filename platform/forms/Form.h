#pragma once

#include "platform/core/Types.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class QEventLoop;

namespace platform::forms {

/// The base of every window of the suite ("frmStatus", "frmWizard" ...). The form object
/// lives as long as its owner keeps it; its window exists between Load and Unload and can be
/// loaded again afterwards, as the suite's code expects of a form:
/// - Load builds the window (Build: the controls with their names, see Controls.h) with the
///   dialog font and the program icon (FormLook.h), then runs OnLoad (where a form localises
///   itself and fills its controls).
/// - Show loads when needed and shows, modeless or modal; a modal Show returns when the
///   window is hidden or unloaded.
/// - Hide hides and keeps everything; Unload asks OnQueryUnload, runs OnUnload and destroys
///   the window. Closing the window with its close button is an Unload that may be refused.
/// - Touching Window() or a control loads the form, like reading a property of an unloaded
///   form does.
/// A window destroyed from outside (its owner window went away) leaves the form unloaded.
class Form : public QObject {
    Q_OBJECT

public:
    enum class Modality { Modeless, Modal };
    enum class StartUpPosition { Manual, CentreOwner, CentreScreen };
    enum class UnloadMode { Code, UserClose };

    /// name: the form's name, which becomes the window's objectName.
    explicit Form(const QString& name, QObject* parent = nullptr);
    ~Form() override;

    const QString& Name() const { return m_name; }
    bool IsLoaded() const { return !m_window.isNull(); }
    bool IsVisible() const { return m_window && m_window->isVisible(); }

    /// The window, loaded first when needed.
    QWidget* Window();
    void Load();
    /// Loads when needed and shows. owner: a window handle (0: keep the current owner).
    /// A modal show disables the program's other windows and returns when the window is hidden
    /// or unloaded.
    void Show(Modality modality = Modality::Modeless, Hwnd owner = 0);
    void Hide();
    /// False when OnQueryUnload refused; the window then stays as it was.
    bool Unload(UnloadMode mode = UnloadMode::Code);
    /// The window's handle (loads the form).
    Hwnd HWnd();
    void SetStartUpPosition(StartUpPosition position) { m_startUp = position; }

    /// The program's loaded forms, in the order they were loaded (the program's Forms list).
    static QList<Form*> LoadedForms();
    /// Called each time the last loaded form of the program is unloaded; a program whose run
    /// ends with its last window quits there.
    static void SetLastFormUnloadedHandler(std::function<void()> handler);

    /// The control of that name (case-insensitive; "name(i)" for an array element), loading
    /// the form first; nullptr when there is none or it is not a T.
    template <typename T = QObject> T* Control(const QString& name)
    {
        return qobject_cast<T*>(FindNamedControl(name));
    }

Q_SIGNALS:
    void Loaded();
    void Unloaded();

protected:
    /// Creates the top-level widget; the default is a plain window. The form names it.
    virtual QWidget* CreateWindow();
    /// Creates the controls inside the window: each with its objectName.
    virtual void Build(QWidget* window) = 0;
    /// False for a form that is never shown (a hidden host of a control): it gets no measured
    /// dialog font, which would load the machine's fonts for nothing.
    virtual bool Drawn() const { return true; }
    virtual void OnLoad() { }
    /// False keeps the window loaded.
    virtual bool OnQueryUnload(UnloadMode) { return true; }
    virtual void OnUnload() { }

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QObject* FindNamedControl(const QString& name);
    void WindowGone();
    void Forget();

    QString m_name;
    QPointer<QWidget> m_window;
    QPointer<QEventLoop> m_modalLoop;
    StartUpPosition m_startUp = StartUpPosition::Manual;
    bool m_loading = false;
    bool m_unloading = false;
    bool m_placed = false;
};

} // namespace platform::forms
