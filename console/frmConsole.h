#pragma once

#include "console/CConsoleColumn.h"
#include "platform/com/Com.h"
#include "platform/forms/Form.h"

#include <QDeadlineTimer>
#include <QRect>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class CInterfaxAccount;
class CTempFiles;
class CInterfaxAccounts;
class CInterfaxSession;
class CWebrelay;
class QAction;
class QLabel;
class QTimer;
class QToolBar;

namespace platform {
class FileOpenWatch;
}
namespace platform::forms {
class KeyedTreeView;
class ReportListView;
} // namespace platform::forms
namespace platform::process {
class ProcessWatch;
}
namespace mTelvoxUtils {
class EngineRetry;
}

/// The fax console: one window of the tray program over the faxes of every phone transport,
/// in three folders ("INBOX", "OUTBOX", "SENTITEMS"), one report list each. A row's key is its
/// source's prefix and the source's id ("TV" the engine, "TJ" manual reception, "MS" the fax
/// service); its tag is a property bag ("name=value" lines). The window lives from its first
/// use until the tray exits: closing it only hides it.
/// Its members are defined by concern: the window in frmConsole.cpp, then frmConsole_Folders,
/// _Commands, _Interfax, _Items and _Resend; what they share is in frmConsoleParts.h.
class frmConsole final : public platform::forms::Form {
    Q_OBJECT

public:
    /// The program's one console; not loaded until first used.
    static frmConsole& Instance();
    /// Another console (the form check and tests; the program uses Instance).
    frmConsole();
    ~frmConsole() override;

    /// Private messages the tray posts to the console's window.
    static constexpr std::uint32_t kWmConsoleAccountsChanged = 1280;
    static constexpr std::uint32_t kWmConsoleReloadInterfax = 1281;
    static constexpr std::uint32_t kWmConsoleReloadPhone = 1282;
    static constexpr std::uint32_t kWmConsoleLoginInterfax = 1283;

    /// Set only by the tray's exit, right before it unloads the window.
    bool m_bCanUnload = false;
    /// The folder whose list is shown; "" until the first is chosen.
    QString m_sFolder;

    /// Shows the window (loading it first), restored when it was minimised.
    void ShowConsole();
    /// Stores the user's layout (place, folder, columns, account) in one transaction, as the
    /// unload does; also for an end that unloads no window (the display gone).
    void SaveSettings();
    /// The tray's refresh entry points: each refills its folder only while it is the one shown.
    void RefreshInbox();
    void RefreshOutbox();
    void RefreshSentitems();
    void RefreshFolder(const QString& folder);
    /// Refills the shown folder.
    void ReloadPhoneFaxes();
    /// The user name of the InterFax account the console is logged in to; "" when none.
    QString ActiveInterfaxUsername() const;
    /// The account list changed elsewhere: re-read it, follow a rename, removal or new password
    /// of the active account.
    void OnInterfaxAccountsChanged();
    /// Asks the service for the active account's lists again (outbound first).
    void ReloadInterfaxFaxes(bool reloadInbound, bool reloadOutbound);
    /// Logs in to the account of that key unless it is the active one or no account has it.
    void LoginInterfax2(const QString& accountKey);
    /// The key the tray left for the next login message; the handler empties it.
    QString m_sPendingAccountKey;
    /// The active account's session (tests drive its clock); nullptr when logged out.
    CInterfaxSession* InterfaxSession() const { return m_oInterfaxSession.get(); }

    /// Selects the fax of the last notice: 1, 2 received (INBOX), 3 sent (SENTITEMS), 4 failed
    /// (OUTBOX); any other kind is logged.
    void ShowLastFaxes(int kind, const QString& faxId, bool manualReceived);

    /// Empties the folder's list and adds the rows of every source, then sorts it, restores the
    /// selection by key (rows gone are passed over) and recomputes the commands.
    void FillFolder(const QString& folder, bool interfaxOnly);
    platform::forms::ReportListView* GetListView(const QString& folder);
    QStringList GetListViewSelection(const QString& folder);
    void SetListViewSelection(const QString& folder, const QStringList& keys);
    void ClearListViewSelection(const QString& folder);
    /// The list's selected item: the row with the focus when it is selected, else the last
    /// selected row; "" when no row is selected.
    static QString SelectedItemKey(const platform::forms::ReportListView& list);

    /// Enables the item commands (menu and toolbar) for the selection of the shown folder.
    void EnableDisableMenu();
    void ShowToolbar(bool show);

    /// The commands.
    void mnuSendFax_Click();
    void mnuDeleteFax_Click();
    void mnuProperties_Click();
    void mnuConfigColumns_Click();

    /// The deletes of one row each; each removes its row when its fax is gone.
    enum class DeleteOutcome { Deleted, OnTheLine, Failed };
    /// Finish: the end of a delete a kill cut short, for which a fax gone already is done.
    enum class DeleteRun { Command, Finish };
    /// OnTheLine: the engine keeps the fax it is sending. Failed: *why gets the engine's words
    /// when it gave any (it does not answer, say).
    DeleteOutcome DeleteFax_Telvox(const QString& folder, const QString& key, bool fromDisk,
        DeleteRun run = DeleteRun::Command, QString* why = nullptr);
    void DeleteFax_TelvoxJr(const QString& folder, const QString& key, bool fromDisk,
        DeleteRun run = DeleteRun::Command);
    void DeleteFax_MsfaxXP(const QString& folder, const QString& key);
    void DeleteFax_Msfax2K(const QString& folder, const QString& key);
    /// The folder and rows of the delete being asked about; the question's Yes marks them.
    QString m_sDeleteFolder;
    QStringList m_deleteKeys;

    /// View: a temporary copy of the row's fax handed to the shell's "open".
    void ItemOpen(const QString& key, const QString& folder);
    /// A copy of the row's fax in a new temporary folder, both listed for the clean-up; "" when
    /// nothing was saved (the user was told why).
    QString ItemSaveInTemp(const QString& key, const QString& folder);
    /// Saves the row's fax as a TIFF: to the path the save picker gives (showDialog), else
    /// into targetFolder under the proposed name; the path, or "" when nothing was saved.
    /// beforeWrite is told the path before anything is written to it.
    QString ItemSaveAs(const QString& key, const QString& folder, bool showDialog,
        const QString& targetFolder,
        const std::function<void(const QString& path)>& beforeWrite = {});
    /// Re-Send: a new fax from the selected sent one through its own transport (InterFax rows
    /// also from OUTBOX); on another OUTBOX row the fax is restarted.
    void mnuResendRestartFax_Click();
    /// Mail To: a temporary copy of the selected fax handed to the mail program as "/a" file.
    void mnuMailTo_Click();
    /// Shows the folder and selects the row of that key (scrolled into view).
    void SelectItem(const QString& folder, const QString& key);
    /// The console's temporary copies (nullptr before the load).
    CTempFiles* TempFiles() const { return m_oTempFiles.get(); }

    /// The row fillers, one a source (each appends; the caller emptied the list).
    /// The engine's rows; why the engine gave none ("" when it listed its faxes).
    QString FillListView_Telvox_(const QString& folder);
    /// Says in the status bar why the engine's faxes are not listed, and lists them again
    /// later (1 s, doubling up to 30 s) until they are; "" once they are listed.
    void ShowEngineFailure(const QString& failure);
    void FillListView_TelvoxJr_(const QString& folder);
    void FillListView_MsFaxesXp_(const QString& folder);
    /// The older fax service model's rows: its queue's jobs, its archive folders' files (key
    /// "MS" and the lower-case file name; the real name is kept with the row).
    void FillListView_MsFaxes2k_(const QString& folder);
    /// The active InterFax session's rows of the folder, updated in place by key; rows of faxes
    /// that no longer belong to the folder go.
    void FillListView_Interfaxes_(const QString& folder);

    /// The size text of a byte count through the hidden label's pattern.
    QString FormatSizeKB_(std::int64_t bytes);

protected:
    QWidget* CreateWindow() override;
    void Build(QWidget* window) override;
    void OnLoad() override;
    bool OnQueryUnload(UnloadMode mode) override;
    void OnUnload() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The window (frmConsole.cpp).
    void OnPrivateMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
    // The first window's place: every default column shown, centred on the screen.
    QRect FirstPlace();
    void PlaceFromSettings();

    // The folders and their fills (frmConsole_Folders.cpp).
    void treFolders_NodeClick();
    QString SelectedNodeKey() const;
    platform::com::DispatchPtr EngineControl();
    /// The engine's fax of that id; nullptr when the engine or the fax is not there.
    platform::com::DispatchPtr EngineFax(std::int32_t id);

    // The commands (frmConsole_Commands.cpp).
    void ctlToolbar_Localize();
    void ctlToolbar_ButtonClick(QAction* button);
    void ctlToolbar_EnableButton(const QString& key, bool enabled);
    QStringList EngineFilesInUse(const platform::com::DispatchPtr& ctl, std::int32_t exceptId);
    /// Ends the deletes that a killed program left marked; their rows are not listed.
    void FinishMarkedDeletes();

    // InterFax (frmConsole_Interfax.cpp).
    void RefreshAccountMenu();
    void LoginInterfax(const std::shared_ptr<CInterfaxAccount>& account);
    void LogoutInterfax();
    /// Lets the active session go: it stays with the relay, its events no longer reach the
    /// console, and no account is active.
    void DropInterfaxSession();
    /// The active session once it has a password (asked for when it has none); nullptr when
    /// there is no session or the user gave none.
    std::shared_ptr<CInterfaxSession> InterfaxSessionWithPassword();
    void ShowInterfaxTimeout(bool enabled);
    void btnInterfaxAccounts_Click();
    void btnInterfaxAccount_Click(int index);
    void tmrInterfaxTimeout_Timer();
    void m_oInterfaxSession_NeedPassword();
    void m_oInterfaxSession_OnReloadInboundFaxes(bool ok, std::int32_t reloaded, bool lastEvent);
    void m_oInterfaxSession_OnReloadOutboundFaxes(bool ok, std::int32_t reloaded, bool lastEvent);

    // View, Save As and Mail To (frmConsole_Items.cpp).
    void ShowMessage(const QString& text, const QString& title = {});
    /// The file name a copy of the row's fax is proposed under.
    QString ProposedName(const QString& key, const QString& folder);
    bool ItemSaveAs_MsFaxXp(
        const QString& path, const QString& key, const QString& folder, QString& message);
    bool ItemSaveAs_Interfax(
        const QString& path, const QString& key, const QString& folder, QString& message);
    bool ItemSaveAs_TelvoxJr(
        const QString& path, const QString& key, const QString& folder, QString& message);
    bool ItemSaveAs_Telvox(
        const QString& path, const QString& key, const QString& folder, QString& message);
    bool ItemSaveAs_MsFax2k(const QString& path, const QString& key, const QString& folder);
    platform::com::DispatchPtr Msfax2KJob(const QString& id);
    QString Msfax2KFile(const QString& folder, const QString& key);

    // Re-Send and Restart (frmConsole_Resend.cpp).
    void ResendFax();
    void RestartFax();
    bool ResendFax_Interfax(std::int32_t transactionId, const QString& number, QString& error);
    bool ResendFax_Telvox(std::int32_t id, std::int32_t& newId);
    /// A new engine fax made of the old one's values and these document files. A re-send is
    /// a new submission; a restart keeps the first one's time in the user data.
    enum class SubmissionTime { Now, Kept };
    /// False, with the engine's words in *why when it gave any, when the engine took no copy.
    bool SubmitTelvoxCopy(const platform::com::DispatchPtr& fax, const QString& files,
        SubmissionTime submission, const QString& source, std::int32_t& newId,
        QString* why = nullptr);
    /// Tells the user that a Re-Send or a Restart was not done, with why when it is known.
    void ShowResendFailure(QString why);
    /// The failed engine fax queued again when it is still failed and all its files are there
    /// (the user is told which are not); true when the copy was queued.
    bool RestartFax_Telvox(std::int32_t id);
    bool RestartFax_MsfaxXP(const QString& id);
    bool RestartFax_Msfax2K(const QString& id);
    /// copy: the sent fax's copy the new fax is made of.
    bool ResendFax_MsfaxXP(const QString& id, const QString& copy, QString& newJobId);
    bool ResendFax_Msfax2K(const QString& id, const QString& copy, QString& newJobId);

    platform::forms::KeyedTreeView* m_tree = nullptr;
    QList<platform::forms::ReportListView*> m_lists;
    QToolBar* m_toolbar = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_engineStatus = nullptr;
    mTelvoxUtils::EngineRetry* m_engineRetry = nullptr;
    platform::com::DispatchPtr m_oFaxServer;
    std::unique_ptr<CWebrelay> m_oWebrelay;
    std::unique_ptr<CInterfaxAccounts> m_oInterfaxAccounts;
    std::shared_ptr<CInterfaxSession> m_oInterfaxSession;
    QString m_sAccountKey;
    QTimer* m_tmrInterfaxTimeout = nullptr;
    std::unique_ptr<CTempFiles> m_oTempFiles;
    /// A View's copy handed to the viewer, until the viewer has opened it (whether it still
    /// holds it or not), the viewer started for it has ended, or the bound passes.
    struct ViewerStart {
        QString key;
        QString folder;
        QString path;
        QDeadlineTimer bound;
        std::shared_ptr<platform::FileOpenWatch> opened;
        /// The viewer's process when the shell started it itself (not the desktop's opener).
        std::shared_ptr<platform::process::ProcessWatch> viewer;
    };
    std::vector<ViewerStart> m_viewerStarts;
    /// The copies of Views whose viewer has not opened them yet: a View of the same row waits
    /// for its viewer, and the clean-up leaves them.
    QStringList StartingViewerCopies();
    QList<QAction*> m_accountItems;
    QAction* m_accountSeparator = nullptr;
    bool m_bFirstActivate = true;
    bool m_toolbarShown = false;
    /// Set while a delete runs: the deletes it marked are its own to end.
    bool m_bDeleting = false;
};
