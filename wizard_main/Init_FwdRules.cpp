#include "foundation/CLang.h"
#include "foundation/mCommon.h"
#include "foundation/mLogger.h"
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
        const QString text = Lang().Item(QStringLiteral("LID_NO_OFFICE_OUTLOOK"));
        mSetWindowStyle::MsgBoxEx(text, platform::forms::kMbOk, QString(), CallerWindow);
        // The rules were asked for and cannot be had: the run fails with what the box said.
        mLogger::LogError(0, text, QStringLiteral("Init.FwdRules"));
        mMisc::FailureShown(text);
        return false;
    }
    if (OtherCopyRunning()) {
        // The rules' own windows: the list, and the wizard of a new rule it opens.
        ShowOtherCopyInstead(
            QStringLiteral("Fax forwarding rules"), { QStringLiteral("Fax forwarding") });
        return false;
    }
    if (RefuseWindowNobodyCanAnswer(u"window 'Fax forwarding rules'"_qs))
        return false;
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
