#pragma once

#include "platform/forms/Form.h"

/// "Sender": one sender entry of a forwarding rule, through mFwdRule::m_EditSender. OK stores
/// the name, fax number and hidden TSID as typed and sets m_bEditSenderOK; Cancel, Esc and the
/// close box leave the buffer's flag cleared.
class frmFwdSender final : public platform::forms::Form {
public:
    explicit frmFwdSender(QObject* parent = nullptr);

protected:
    void Build(QWidget* window) override;
    void OnLoad() override;

private:
    void btnAdd_Click();
    void btnAddressBook_Click();
    void btnCancel_Click();
};
