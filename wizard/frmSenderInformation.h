#pragma once

#include "main_services/mFaxCommon.h"
#include "platform/forms/Form.h"

/// Edits one sender information record: in memory for the caller, or in the store it was
/// loaded from (a profile's sender subkey, or the default sender information).
class frmSenderInformation final : public platform::forms::Form {
public:
    explicit frmSenderInformation(QObject* parent = nullptr);

protected:
    void Build(QWidget* window) override;
    void OnLoad() override;

private:
    UserInfo FromBoxes();
    void Ok();
    void SetAsDefault();
    void Cancel();
};
