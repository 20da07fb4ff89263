#pragma once

#include "platform/core/Types.h"

#include <QString>

class CInterfaxAccount;

/// Launchers of the transports' account dialogs. Each dialog is made for one use and unloaded
/// before the launcher returns.
namespace mForms {

/// The single-account dialog; true when closed with OK, the four values then hold the
/// dialog's. occupiedNames as CInterfaxAccounts::GetOccupiedNames gives them.
bool ShowInterfaxAccountDialog(QString& username, QString& password, bool& savePassword,
    bool& https, const QString& occupiedNames, bool usernameEnabled, bool passDisabledIfNotRemember,
    bool passRequired);
/// The same for a stored account, whose four values are set on OK.
bool EditInterfaxAccount(CInterfaxAccount& account, const QString& occupiedNames,
    bool usernameEnabled, bool passDisabledIfNotRemember, bool passRequired);
/// The account chooser with the key preselected, owned by owner when not 0; true and the
/// chosen key, or false and "" when cancelled.
bool ChooseInterfaxAccount(QString& key, platform::Hwnd owner = 0);

} // namespace mForms
