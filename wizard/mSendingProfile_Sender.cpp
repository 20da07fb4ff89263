#include "wizard/mSendingProfile_Sender.h"

#include "foundation/mCommon.h"
#include "main_services/mMisc.h"
#include "wizard/frmSenderInformation.h"

#include <QCoreApplication>

namespace mSendingProfile {

SenderDialogState& SenderDialog()
{
    static SenderDialogState state;
    return state;
}

bool EditSenderInformation(UserInfo& sender, platform::Hwnd owner)
{
    SenderDialogState& state = SenderDialog();
    state.OK = false;
    state.ExitOnClose = false;
    state.SaveToRegistry = false;
    mFaxCommon::CopyUserInfo(state.Sender, sender);
    frmSenderInformation dialog;
    dialog.Show(platform::forms::Form::Modality::Modal, owner);
    if (!state.OK)
        return false;
    mFaxCommon::CopyUserInfo(sender, state.Sender);
    return true;
}

void ShowSenderInformation(const QString& profileKey, bool exitOnClose, bool modal)
{
    SenderDialogState& state = SenderDialog();
    state.ExitOnClose = exitOnClose;
    state.SaveToRegistry = true;
    state.RegistryPath = profileKey.isEmpty()
        ? QString()
        : QStringLiteral("Software\\Korvane\\QvilOffice\\SendingProfiles\\") + profileKey
            + QStringLiteral("\\SenderInformation");
    if (modal) {
        frmSenderInformation dialog;
        dialog.Show(platform::forms::Form::Modality::Modal);
        return;
    }
    // Modeless: the window lives until it unloads itself (or the run ends).
    auto* dialog = new frmSenderInformation(qApp);
    // The run of the "sender" verb ends with this window (its close box too), through the
    // run's clean-up once the window is gone.
    if (exitOnClose)
        QObject::connect(dialog, &platform::forms::Form::Unloaded, [] { mMisc::exitApp(false); });
    dialog->Show(platform::forms::Form::Modality::Modeless, exitOnClose ? CallerWindow : 0);
}

} // namespace mSendingProfile
