#pragma once

#include "platform/forms/Form.h"

/// "Recipient": one recipient of a forwarding rule, through mFwdRule::m_EditRecipient. OK
/// checks the name and the address and stores both as typed, setting m_bEditRecipientOK;
/// Cancel and Esc clear the flag, the close box leaves it cleared.
class frmFwdRecipient final : public platform::forms::Form {
public:
    explicit frmFwdRecipient(QObject* parent = nullptr);

    /// Whether the mail store takes the text as one address: one "@" with text on both sides,
    /// and nothing it would split a recipient line at ("," ";") or cannot carry (controls).
    static bool IsOneAddress(const QString& trimmedAddress);

protected:
    void Build(QWidget* window) override;
    void OnLoad() override;

private:
    void btnOK_Click();
    void btnAddressBook_Click();
    void btnCancel_Click();
};
