#include "transports/mForms.h"

#include "foundation/mCommon.h"
#include "interfax_client/CInterfaxAccounts.h"
#include "transports/frmInterfaxAccount.h"
#include "transports/frmInterfaxAccounts.h"

namespace mForms {

bool ShowInterfaxAccountDialog(QString& username, QString& password, bool& savePassword,
    bool& https, const QString& occupiedNames, bool usernameEnabled, bool passDisabledIfNotRemember,
    bool passRequired)
{
    frmInterfaxAccount form;
    form.fp_bOK = false;
    form.fp_sUsername = username;
    form.fp_sPassword = password;
    form.fp_bSavePassword = savePassword;
    form.fp_bHttps = https;
    form.fp_sOccupiedNames = occupiedNames;
    form.fp_bUsernameEnabled = usernameEnabled;
    form.fp_bPassRequired = passRequired;
    form.fp_bPassDisabledIfNotRember = passRequired ? false : passDisabledIfNotRemember;
    form.Show(platform::forms::Form::Modality::Modal);
    const bool ok = form.fp_bOK;
    if (ok) {
        username = form.fp_sUsername;
        password = form.fp_sPassword;
        https = form.fp_bHttps;
        savePassword = form.fp_bSavePassword;
    }
    form.Unload();
    return ok;
}

bool EditInterfaxAccount(CInterfaxAccount& account, const QString& occupiedNames,
    bool usernameEnabled, bool passDisabledIfNotRemember, bool passRequired)
{
    QString username = account.Username();
    QString password = account.Password();
    bool save = account.SavePassword();
    bool https = account.Https();
    if (!ShowInterfaxAccountDialog(username, password, save, https, occupiedNames, usernameEnabled,
            passDisabledIfNotRemember, passRequired))
        return false;
    account.SetUsername(username);
    account.SetPassword(password);
    account.SetSavePassword(save);
    account.SetHttps(https);
    return true;
}

bool ChooseInterfaxAccount(QString& key, platform::Hwnd owner)
{
    frmInterfaxAccounts form;
    form.Init(key);
    if (owner != 0)
        mCommon::SetFormOwnerWindow(form.HWnd(), owner);
    form.Show(platform::forms::Form::Modality::Modal);
    key = form.SelectedKey();
    form.Unload();
    return !key.isEmpty();
}

} // namespace mForms
