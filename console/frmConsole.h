#pragma once

#include "console/CConsoleColumn.h"
#include "platform/com/Com.h"
#include "platform/forms/Form.h"

#include <QStringList>

class QAction;
class QLabel;
class QToolBar;

namespace platform::forms {
class KeyedTreeView;
class ReportListView;
} // namespace platform::forms

/// The fax console: one window of the tray program over the faxes of every phone transport,
/// in three folders ("INBOX", "OUTBOX", "SENTITEMS"), one report list each. A row's key is its
/// source's prefix and the source's id ("TV" the engine, "TJ" manual reception, "MS" the fax
/// service); its tag is a property bag ("name=value" lines). The window lives from its first
/// use until the tray exits: closing it only hides it.
class frmConsole final : public platform::forms::Form {
    Q_OBJECT

public:
    /// The program's one console; not loaded until first used.
    static frmConsole& Instance();
    /// Another console (the form check and tests; the program uses Instance).
    frmConsole();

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
    /// The tray's refresh entry points: each refills its folder only while it is the one shown.
    void RefreshInbox();
    void RefreshOutbox();
    void RefreshSentitems();
    void RefreshFolder(const QString& folder);
    /// Refills the shown folder.
    void ReloadPhoneFaxes();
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

    /// Enables the item commands (menu and toolbar) for the selection of the shown folder.
    void EnableDisableMenu();
    void ShowToolbar(bool show);

    /// The commands.
    void mnuSendFax_Click();
    void mnuDeleteFax_Click();
    void mnuProperties_Click();
    void mnuConfigColumns_Click();

    /// The deletes of one row each; each removes its row when its fax is gone.
    void DeleteFax_Telvox(const QString& folder, const QString& key, bool fromDisk);
    void DeleteFax_TelvoxJr(const QString& folder, const QString& key, bool fromDisk);
    void DeleteFax_MsfaxXP(const QString& folder, const QString& key);

    /// The row fillers, one a source (each appends; the caller emptied the list).
    void FillListView_Telvox_(const QString& folder);
    void FillListView_TelvoxJr_(const QString& folder);
    void FillListView_MsFaxesXp_(const QString& folder);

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
    void treFolders_NodeClick();
    void OnPrivateMessage(std::uint32_t message);
    void ctlToolbar_Localize();
    void ctlToolbar_ButtonClick(QAction* button);
    void ctlToolbar_EnableButton(const QString& key, bool enabled);
    void NotAvailable(const QString& command);
    void PlaceFromSettings();
    void SaveSettings();
    QString SelectedNodeKey() const;
    platform::com::DispatchPtr EngineControl();
    QStringList EngineFilesInUse(const platform::com::DispatchPtr& ctl, std::int32_t exceptId);

    platform::forms::KeyedTreeView* m_tree = nullptr;
    QList<platform::forms::ReportListView*> m_lists;
    QToolBar* m_toolbar = nullptr;
    QLabel* m_status = nullptr;
    platform::com::DispatchPtr m_oFaxServer;
    bool m_bFirstActivate = true;
    bool m_toolbarShown = false;
};
