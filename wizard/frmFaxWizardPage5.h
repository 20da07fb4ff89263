#pragma once

#include "wizard/FaxWizardPage.h"

/// "New Fax Wizard - Priority, Printing Settings".
class frmFaxWizardPage5 final : public FaxWizardPage {
public:
    explicit frmFaxWizardPage5(QObject* parent = nullptr);

    bool Apply(bool silent, bool dontStop) override;

protected:
    void BuildPage(QWidget* window) override;
    void OnLoad() override;
};
