#pragma once

#include "wizard/FaxWizardPage.h"

/// "New Fax Wizard - Select Sending Method": the transport of the fax, among those that can
/// work on this computer.
class frmFaxWizardPage1 final : public FaxWizardPage {
public:
    explicit frmFaxWizardPage1(QObject* parent = nullptr);

    /// Writes SendBy (and EFaxProvider for e-mail) of the selected choice; false when none
    /// is selected. Both arguments are ignored.
    bool Apply(bool silent, bool dontStop) override;

protected:
    void BuildPage(QWidget* window) override;
    void OnLoad() override;
};
