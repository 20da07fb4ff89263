#include "foundation/CLang.h"
#include "foundation/mCommon.h"
#include "foundation/mMailFuncs.h"
#include "foundation/mSetWindowStyle.h"
#include "main_services/mFaxCommon.h"
#include "main_services/mMisc.h"
#include "main_services/mPrevInstance.h"
#include "options/frmFwdRules.h"
#include "platform/forms/Dialogs.h"
#include "wizard_main/Init.h"

#include <QCoreApplication>

bool Init::FwdRules(const QString& command)
{
    // Told even when another copy runs: that copy may be anything but the rules window.
    if (!mMailFuncs::IsOutlookInstalled()) {
        if (FromZedOvizeza)
            mFaxCommon::NotifyZedOvizeza(QStringLiteral("ClosePleaseWait"));
        mSetWindowStyle::MsgBoxEx(Lang().Item(QStringLiteral("LID_NO_OFFICE_OUTLOOK")),
            platform::forms::kMbOk, QString(), CallerWindow);
        return false;
    }
    if (OtherCopyRunning()) {
        mPrevInstance::ActivatePrevInstaceWindow();
        return false;
    }
    // The window lives for the rest of the run and ends it when it goes, however it closes.
    auto* form = new frmFwdRules(QCoreApplication::instance());
    form->Load();
    QObject::connect(form, &platform::forms::Form::Unloaded, [] { mMisc::exitApp(false); });
    form->fp_sCmd = command;
    if (FromZedOvizeza)
        mFaxCommon::NotifyZedOvizeza(QStringLiteral("ClosePleaseWait"));
    form->Show(platform::forms::Form::Modality::Modeless, CallerWindow);
    return true;
}
