#pragma once

#include "wizard/FaxWizardPage.h"

class QTreeWidget;

/// "New Fax Wizard - Enter Recipients": the recipients of a fax sent without a stored
/// profile, checked for the chosen transport before the wizard moves on.
class frmFaxWizardPage3 final : public FaxWizardPage {
public:
    explicit frmFaxWizardPage3(QObject* parent = nullptr);

    /// Takes a recipient still typed in the boxes, then checks the list: not empty, and for
    /// e-mail to fax and the internet fax numbers in international notation, for e-mail to
    /// fax also covered by the service. Writes the list into the record.
    bool Apply(bool silent, bool dontStop) override;
    /// Adds the recipient typed in the boxes, trimmed; true when there was nothing to add or
    /// it was added (or was listed already).
    bool Add(bool silent, bool dontStop);
    void UpdateButtons();

protected:
    void BuildPage(QWidget* window) override;
    void OnLoad() override;

private:
    void btnEdit_Click();
    void btnRemove_Click();
    void btnAB_Click();
    QTreeWidget* List();
};
