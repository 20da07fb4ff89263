#pragma once

#include "wizard/FaxWizardPage.h"

/// "New Fax Wizard - Cover Page".
class frmFaxWizardPage4 final : public FaxWizardPage {
public:
    explicit frmFaxWizardPage4(QObject* parent = nullptr);

    bool Apply(bool silent, bool dontStop) override;

protected:
    void BuildPage(QWidget* window) override;
    void OnLoad() override;
};
