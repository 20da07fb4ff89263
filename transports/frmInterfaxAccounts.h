#pragma once

#include "platform/forms/Form.h"

#include <QString>
#include <memory>

class CInterfaxAccounts;

/// Chooses a stored internet fax account, or takes a new one, before a fax is sent. What was
/// typed is proven by signing in, stored in the account list, and the tray is told.
class frmInterfaxAccounts final : public platform::forms::Form {
public:
    explicit frmInterfaxAccounts(QObject* parent = nullptr);
    ~frmInterfaxAccounts() override;

    /// Loads the stored accounts and preselects the account of that key (when it still exists).
    void Init(const QString& key);
    /// The chosen account's key; "" until OK succeeded.
    QString SelectedKey() const { return m_selectedKey; }

protected:
    void Build(QWidget* window) override;
    void OnLoad() override;
    void OnUnload() override;

private:
    void FillFrom(std::int32_t position);
    void UsernameEdited(const QString& text);
    bool Apply();

    std::unique_ptr<CInterfaxAccounts> m_accounts;
    QString m_selectedKey;
};
