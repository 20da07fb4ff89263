#pragma once

#include "wizard/FaxWizardPage.h"

/// "New Fax Wizard - Schedule, Select Fax Quality".
class frmFaxWizardPage6 final : public FaxWizardPage {
public:
    explicit frmFaxWizardPage6(QObject* parent = nullptr);

    bool Apply(bool silent, bool dontStop) override;

protected:
    void BuildPage(QWidget* window) override;
    void OnLoad() override;

private:
    void btnFinish_Click();
};
