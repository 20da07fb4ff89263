#pragma once

#include "cover_editor/LytObj.h"
#include "cover_editor/ObjClipboard.h"
#include "platform/core/Types.h"

#include <QIcon>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QPointer>
#include <expected>
#include <functional>
#include <optional>

class BMPProps;
class CLyt2Doc;
class CLyt2View;
class QMdiArea;

class QMenu;

/// The editor's icon, which its main window and its page windows carry.
QIcon EditorIcon();

/// The screen measures every page object uses, taken once from the main window's screen.
PageMetrics DisplayMetrics();

/// The child window of one page.
class CChildFrame : public QMdiSubWindow {
    Q_OBJECT

public:
    CChildFrame(CLyt2Doc* document, CLyt2View* view, QWidget* parent = nullptr);
    /// The page goes with its last window.
    ~CChildFrame() override;
    CLyt2View* View() const { return m_view; }
    CLyt2Doc* Document() const { return m_document; }

protected:
    /// A changed page asks "Save changes to <title>?" when its last window closes; Cancel and
    /// a failed save keep it open.
    void closeEvent(QCloseEvent* event) override;

private:
    CLyt2Doc* m_document;
    CLyt2View* m_view;
};

/// The engine's registration calls the main window makes. The program installs the engine's
/// client library before it makes the window; without them the editor runs unregistered and
/// hears of no conversion.
struct EngineApps {
    std::function<std::uint32_t(const QByteArray& appName, platform::Hwnd window)> registerApp;
    std::function<void(std::uint32_t handle, std::uint32_t flags)> subscribe;
    std::function<void(std::uint32_t handle)> unregisterApp;
};

/// The cover page editor's main window: one child window per open page, the menus, the
/// toolbar with the drawing tools, the status bar, the recent-file list of four and the
/// object clipboard all pages share.
class CMainFrame : public QMainWindow {
    Q_OBJECT

public:
    CMainFrame();
    ~CMainFrame() override;

    /// Routes a command to the active view, or handles it here (files, windows, bars).
    Q_INVOKABLE void OnCommand(int id);
    bool IsCommandEnabled(int id);

    /// What the program's command line led to: the window is to be shown, or the page was
    /// printed and the program ends, or it failed (the reason was shown).
    enum class CommandLineOutcome { Show, Printed, Failed };
    /// The program's command line: nothing makes a new page, a path opens it (and the pages kept
    /// when an editor was ended by the session open beside it); "/p" with a path
    /// prints the page on the default printer without a dialog, "/pt" with a path, a printer,
    /// its driver and port prints it on that printer ("-" may stand for "/", in any case; any
    /// other argument is a parameter, as an absolute path starts with "/").
    CommandLineOutcome ProcessCommandLine(const QStringList& arguments);
    /// Whether the command line opens the window ("/p" and "/pt" print without it).
    static bool OpensWindow(const QStringList& arguments);

    /// The end of the session (SIGTERM, SIGHUP) closes the editor as File > Exit does, asking
    /// about each changed page. Each changed page is kept first (KeptPages.h), until the user
    /// saves it or lets it go; a further signal while the editor asks ends it at once, and its
    /// next start opens the kept pages again. The log says what was kept where. A display that
    /// goes away keeps the changed pages the same way before the editor ends.
    void EndWithTheSession();

    /// A new page "Untitled<n>" in a new child window.
    CChildFrame* NewPage();
    /// Another window on the page of the child window ("Untitled1:2"); its objects are edited
    /// through whichever of the page's windows is active.
    CChildFrame* NewWindow(CChildFrame* child);
    /// Opens a page; a file that cannot be read shows the reason, hands it to alsoTell when
    /// one is given, and opens nothing.
    CChildFrame* OpenPage(
        const QString& path, const std::function<void(const QString&)>& alsoTell = {});
    /// Saves the page of the child window to path, asking for one (Save As) when it is empty.
    /// A failure is shown and the page stays open and changed.
    bool SavePage(CChildFrame* child, const QString& path = {});

    /// Prints the page of the child window as one job of one page on the printer (when empty,
    /// the one chosen in Print Setup, else the spooler's default). On failure nothing stays
    /// queued and the error is the message for the user.
    std::expected<void, QString> PrintPage(CChildFrame* child, const QString& printer = {});
    /// The printer chosen in Print Setup; "" while the spooler's default is used.
    const QString& Printer() const { return m_printer; }

    ObjClipboard& Clipboard() { return m_clipboard; }
    CChildFrame* ActiveChild() const;
    QList<CChildFrame*> Children() const;
    QMdiArea* MdiArea() const { return m_mdi; }
    /// The texts of the recent-file list, newest first.
    QStringList RecentFiles() const;
    /// Replaces item 0 of the Edit menu.
    void SetUndoItemText(const QString& text);

    /// Stores the window waiting for an imported background (nullptr: none).
    void SetImportTarget(BMPProps* dialog);
    BMPProps* ImportTarget() const { return m_importTarget; }
    /// A converted print job announced by the engine: to the waiting dialog, or else a new
    /// page with the converted file as its background. Returns the dialog's answer or 0.
    std::intptr_t OnEngineNotify(std::uintptr_t wParam, const QByteArray* record);
    static void SetEngineApps(EngineApps apps);
    /// The engine registration's handle; 0 when not registered.
    std::uint32_t Registration() const { return m_registration; }

    /// The lock keys' status bar panes ("CAP", "NUM", "SCRL") made current: each shows its
    /// name while its key is on. The window does it when a lock key is pressed in any window of
    /// the program and when it becomes the active window.
    void UpdateIndicators();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// Scrolls the page windows' area so that the active page window's corner and title bar
    /// are in sight.
    void ScrollToActiveChild();
    /// Window > Cascade: the page windows stepped down from the area's corner, each in sight.
    void Cascade();
    void OpenKeptPages();
    void OnSessionEnd(const QString& signal);
    /// Keeps each changed page (KeptPages.h), with a log line that names the cause and where it
    /// was kept; endNow: the editor ends without asking. True when a page was changed.
    bool KeepChangedPages(const QString& cause, bool endNow);
    void BuildMenus();
    void UpdateMenus();
    void AddRecent(const QString& path);
    void FillRecentMenu();
    QAction* Command(QMenu* menu, const QString& text, int id, const QKeySequence& keys = {});
    CChildFrame* AddChild(CLyt2Doc* document);
    /// The printer dialog of Print and Print Setup; std::nullopt when cancelled.
    std::optional<QString> ChoosePrinter(const QString& title);
    void Print(CChildFrame* child);
    void ShowPreview(CChildFrame* child);
    void Unregister();

    ObjClipboard m_clipboard;
    std::uint32_t m_registration = 0;
    BMPProps* m_importTarget = nullptr;
    QString m_printer;
    QMdiArea* m_mdi = nullptr;
    QMenu* m_fileMenu = nullptr;
    QMenu* m_editMenu = nullptr;
    QMenu* m_insertMenu = nullptr;
    QMenu* m_objectsMenu = nullptr;
    QMenu* m_windowMenu = nullptr;
    QMenu* m_recentMenu = nullptr;
    QList<QAction*> m_pageOnly;
    bool m_menusAppended = false;
    bool m_sessionClosePending = false; ///< the session's end asked for a close not yet done
    int m_previewPages = 0; ///< the pages the print preview showed last; 0 never shown
};
