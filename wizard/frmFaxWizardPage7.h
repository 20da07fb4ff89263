#pragma once

#include "wizard/FaxWizardPage.h"

/// "New Fax Wizard - Finish".
class frmFaxWizardPage7 final : public FaxWizardPage {
public:
    explicit frmFaxWizardPage7(QObject* parent = nullptr);

    bool Apply(bool silent, bool dontStop) override;

protected:
    void BuildPage(QWidget* window) override;
    void OnLoad() override;
};
