#pragma once

#include "platform/forms/Form.h"

/// "Recipient's name and Fax number": edits one recipient. OK checks the texts and hides the
/// dialog; Cancel (and the close box) empty both boxes and hide it, which the caller reads as
/// no recipient (mFaxWizard::EditRecipient).
class frmFaxWizardRecip final : public platform::forms::Form {
public:
    explicit frmFaxWizardRecip(QObject* parent = nullptr);

protected:
    void Build(QWidget* window) override;
    void OnLoad() override;
    bool OnQueryUnload(UnloadMode mode) override;

private:
    void btnOK_Click();
    void btnCancel_Click();
    void btnAddressBook_Click();
};
