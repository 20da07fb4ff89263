#pragma once

#include "platform/forms/Form.h"

#include <QString>

class QPushButton;

/// Edits one internet fax account: user name, password, remember password and https. Driven
/// through its fp_ properties, set before showing and read after; OK proves a typed password
/// by signing in at the service.
class frmInterfaxAccount final : public platform::forms::Form {
public:
    explicit frmInterfaxAccount(QObject* parent = nullptr);

    QString fp_sUsername;
    QString fp_sPassword;
    bool fp_bSavePassword = true;
    bool fp_bHttps = true;
    /// Names in use, each preceded and the whole ended by character 1.
    QString fp_sOccupiedNames;
    bool fp_bUsernameEnabled = true;
    bool fp_bPassDisabledIfNotRember = false;
    bool fp_bPassRequired = false;
    bool fp_bOK = false;

    /// The controls both account dialogs share; userBox is the user name's control.
    static void BuildAccountControls(QWidget* window, QWidget* userBox);
    /// Signs in with the credentials (OK disabled meanwhile) and tells the user when that
    /// fails; true for accepted credentials. source names the caller in the log.
    static bool CheckPassword(const QString& username, const QString& password, bool https,
        QPushButton* ok, const QString& source);
    /// Opens the registration page, or the forgotten-password page, in a normal window.
    static void OpenServicePage(const QString& textKey);
    static void ShowHelp(const QString& topic);
    /// A click on the label opens the registration page.
    static void HookRegistrationLink(QWidget* link);

protected:
    void Build(QWidget* window) override;
    void OnLoad() override;

private:
    void Activate();
    void UpdateControls();
    void Ok();
    bool IsUsernameOccupied(const QString& username) const;

    bool m_activated = false;
};
