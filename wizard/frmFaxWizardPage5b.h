#pragma once

#include "wizard/FaxWizardPage.h"

/// "Send a Fax...".
class frmFaxWizardPage5b final : public FaxWizardPage {
public:
    explicit frmFaxWizardPage5b(QObject* parent = nullptr);

    bool Apply(bool silent, bool dontStop) override;

protected:
    void BuildPage(QWidget* window) override;
    void OnLoad() override;
};
