#include "foundation/CLang.h"
#include "foundation/mSetWindowStyle.h"
#include "main_services/mPrevInstance.h"
#include "platform/forms/Dialogs.h"
#include "sending_profiles/mSendingProfile.h"
#include "wizard/mSendingProfile_Sender.h"
#include "wizard_main/Init.h"

bool Init::FaxSender()
{
    if (OtherCopyRunning()) {
        ShowOtherCopyInstead(
            QStringLiteral("Sender Information"), { QStringLiteral("Sender Information") });
        return false;
    }
    const QString key = mSendingProfile::GetDefaultProfileKey();
    if (key.isEmpty()) {
        mSetWindowStyle::MsgBoxEx(Lang().Item(QStringLiteral("LID_NO_DEFAULT_PROFILE")),
            platform::forms::kMbOk, QString(), 0);
        return false;
    }
    mSendingProfile::ShowSenderInformation(key, true, false);
    return true;
}
