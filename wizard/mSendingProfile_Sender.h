#pragma once

#include "main_services/mFaxCommon.h"
#include "platform/core/Types.h"

#include <QString>

/// The sending profile store's sender information dialog launchers.
namespace mSendingProfile {

/// The hand-over between a launcher and the sender information dialog, one per process.
struct SenderDialogState {
    bool OK = false; ///< the dialog closed with OK
    bool ExitOnClose = false; ///< OK and Cancel end the run
    bool SaveToRegistry = false; ///< the dialog loads and saves Sender itself
    UserInfo Sender;
    QString RegistryPath; ///< with SaveToRegistry: the sender subkey; "" the default sender
};
SenderDialogState& SenderDialog();

/// Edits the record in memory, modally; True (and the record changed) on OK, else False with
/// the record untouched.
bool EditSenderInformation(UserInfo& sender, platform::Hwnd owner = 0);
/// Edits the sender subkey of a profile ("" the default sender information) in the store.
/// Modeless with exitOnClose: owned by the caller's window, the run ends when it closes.
void ShowSenderInformation(const QString& profileKey, bool exitOnClose, bool modal);

} // namespace mSendingProfile
