#pragma once

#include "wizard/FaxWizardPage.h"

#include <memory>

class CInterfaxAccounts;

/// "New Fax Wizard - Interfax Login": a stored internet fax account, or a new user name and
/// password, checked with the service and stored with the account list on Next.
class frmFaxWizardPage2 final : public FaxWizardPage {
public:
    explicit frmFaxWizardPage2(QObject* parent = nullptr);
    ~frmFaxWizardPage2() override;

    /// Checks the page (the password with the service when validating) and writes the login
    /// into the record; when validating, also adds or updates the account and tells the tray.
    /// True when the page may be left.
    bool Apply(bool validate);
    /// The page's one flag is whether to check: Next checks, Back does not.
    bool Apply(bool silent, bool dontStop) override;
    /// True when the service confirms the user name (trimmed) and the password.
    bool CheckPassword(bool showMessages);
    void UpdateControls();

protected:
    void BuildPage(QWidget* window) override;
    void OnLoad() override;
    void OnUnload() override;
    void btnNext_Click() override;
    void btnBack_Click() override;

private:
    void cboUsername_Click(int index);
    void cboUsername_Change();
    void ShowAccount(int position);

    std::unique_ptr<CInterfaxAccounts> m_accounts;
    bool m_filling = false;
};
