#pragma once

#include "platform/forms/Form.h"

#include <QList>
#include <QString>
#include <array>
#include <functional>
#include <memory>

class CPrinters;
class CInterfaxAccounts;
class QTimer;
struct FwdRule;
struct SendingProfile;

namespace mTelvoxUtils {
class EngineRetry;
}
namespace platform::forms {
class FormCatalog;
}

/// The options dialog "QvilOffice Options": every setting of the suite on seven pages behind
/// one tab strip. It keeps no store of its own; each page reads its store when the dialog
/// loads and writes it back in Apply.
class frmConfigure final : public platform::forms::Form {
    Q_OBJECT

public:
    /// The pages' changed flags, numbered as the tabs.
    enum Page {
        kPageProfiles = 1,
        kPageRouting = 2,
        kPageAccounts = 3,
        kPageFwdRules = 4,
        kPageTelvoxOptions = 5,
        kPageTelvoxDevices = 6,
        kPageSounds = 7,
    };

    frmConfigure();
    ~frmConfigure() override;

    /// Selects the tab of that key (any case) and shows its page; false, nothing changed, when
    /// there is no such tab.
    bool ShowTab(const QString& key);
    /// Validates the sounds, then stores the pages. False when the sound check failed or a
    /// store refused: the pages not stored keep their flags and Apply stays enabled.
    bool Apply();
    /// True when every ticked sound names an existing file, after offering the browse dialog.
    bool ValidateSounds();
    /// The number of rows of the tab strip; 0 on failure.
    int ctlTabGetRows();
    /// Fits the dialog's height to the number of tab rows.
    void ctlTabAdjustHeight();

    bool PageChanged(int page) const { return m_bPageChanged.at(page); }
    /// False for a page whose load failed: it is disabled and never stored.
    bool PageLoaded(int page) const { return m_pageLoaded.at(page); }

    /// How long device detection may go without the engine's end event (tests shorten it).
    void SetAutodetectLimitMs(qint64 ms) { m_autodetectLimitMs = ms; }

    /// Whether unloading the dialog ends the run (set when it loads).
    bool m_bExitAppOnUnload = false;

protected:
    void Build(QWidget* window) override;
    void OnLoad() override;
    void OnUnload() override;

private:
    void SetChanged(int page);
    void EnableApply();
    int ExtraTabHeight();
    void ctlTab_Click();
    void btnOK_Click();
    void btnCancel_Click();
    void btnHelp_Click();
    // Runs one page's load step on its own: a failure is logged, disables the page and keeps
    // Apply from storing it.
    void LoadPage(int page, const char* what, const std::function<void()>& load);
    QWidget* PageWidget(int page);
    // True when the user could set the control: enabled and shown on its page. The page itself
    // is hidden and disabled while another tab shows, which takes nothing from its controls.
    // A control the user could not set stores nothing: what is stored stays.
    bool UserCanSet(const QWidget* control);
    void ApplyFailed(const QString& what);
    // What a page's controls show, control by control (texts, switches, choices).
    QStringList ShownValues(int page);
    // Whether the page holds anything its store does not: its changed flag, or, for a page
    // stored at every Apply, a control that shows other than when it was filled or last stored.
    bool HoldsEdits(int page);

    // Send/receive options.
    void BuildRoutingPage(QWidget* page);
    void LoadRoutingPage();
    // The pages' stores give false when the store refused a value; the others are still
    // written.
    bool SaveRoutingPage();
    // False, with the page shown and a message, when automatic printing is asked with no
    // printer chosen or for a page limit that is no whole number from 1 up: storing would turn
    // the printing off unseen.
    bool ValidateRoutingPage();
    void cboLocation_Fill();
    void cboLocation_Click();
    QString GetLocationKey(int index);
    QString GetSelectedPrinter();
    void cboPrinters_Click();
    void chkAutoprint_Click();
    void chkPrintMaxPages_Click();
    void btnConfigureFolders_Click();

    // Sounds.
    void BuildSoundsPage(QWidget* page);
    void LoadSoundsPage();
    bool SaveSoundsPage();
    void EnableDisable_Sounds();
    void btnBrowseSound_Click(int index);

    // Sending profiles.
    void BuildProfilesPage(QWidget* page);
    void LoadProfilesPage();
    void FillProfilesList(const QString& selectKey);
    bool SaveProfilesPage();
    void ProfilesAction(const QString& action);
    QString SelectedProfileKey();

    // InterFax accounts.
    void BuildAccountsPage(QWidget* page);
    void LoadAccountsPage();
    void FillAccountsList(const QString& selectKey);
    bool SaveAccountsPage();
    void AccountsAction(const QString& action);
    QString SelectedAccountKey();

    // Forwarding rules.
    void BuildFwdRulesPage(QWidget* page);
    void LoadFwdRulesPage();
    /// Shows where received faxes are not filed in the mail program, so none is forwarded.
    void ShowFwdFilingNote();
    void FillFwdRulesList(const QString& selectKey);
    bool SaveFwdRulesPage();
    void FwdRulesAction(const QString& action);
    void ShowRuleDescription();
    QString SelectedRuleKey();

    // Modem engine options and devices.
    void BuildTelvoxOptionsPage(QWidget* page);
    void LoadTelvoxOptionsPage();
    // Shows the engine's automatic reception and CSID; when the engine cannot be asked, shows
    // them as not known and greyed, says why on the page, and asks again later (1 s, doubling
    // up to 30 s) while the dialog is open. True when it showed them.
    bool ReadEngineOptions();
    bool SaveTelvoxOptionsPage();
    // False, with the page shown and a message, when retrying is on and a retry box holds no
    // whole number from 0 to 99: storing would keep the old value unseen.
    bool ValidateTelvoxOptionsPage();
    void BuildTelvoxDevicesPage(QWidget* page);
    void ReadTelvoxModems();
    void lvDevices_Click();
    void chkDeviceReceive_Click();
    void chkDeviceSend_Click();
    void btnAutodetect_Click();
    void tmrAutodetect_Timer();

    std::array<bool, 8> m_bPageChanged {};
    std::array<bool, 8> m_pageLoaded {};
    std::unique_ptr<CPrinters> m_printers;
    std::unique_ptr<CInterfaxAccounts> m_accounts;
    std::unique_ptr<QList<SendingProfile>> m_profiles;
    std::unique_ptr<QList<FwdRule>> m_rules;
    // Which engine values were read at load: one that could not be read is written back only
    // when the user edited it.
    bool m_autoReceiveRead = false;
    bool m_autoReceiveEdited = false;
    bool m_receiveIdRead = false;
    bool m_receiveIdEdited = false;
    mTelvoxUtils::EngineRetry* m_tmrEngineOptions = nullptr;
    // Why the engine did not store what the page set, for the message of a failed Apply.
    QString m_engineStoreFailure;
    bool m_filling = false;
    // ShownValues of each page when it was filled or last stored.
    std::array<QStringList, 8> m_storedValues {};
    // The printer stored for automatic printing while that is on, when no printer of the list
    // is it (removed, or one that prints on no paper); empty otherwise.
    QString m_autoprintPrinterLost;
    QTimer* m_tmrAutodetect = nullptr;
    qint64 m_autodetectStartedMs = 0;
    qint64 m_autodetectLimitMs = 120000;
};

/// Adds the options dialog and its folders dialog to the form check.
void RegisterConfigureForms(platform::forms::FormCatalog& catalog);
