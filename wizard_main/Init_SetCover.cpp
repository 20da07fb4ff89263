#include "foundation/mCommon.h"
#include "main_services/mFaxCommon.h"
#include "main_services/mMisc.h"
#include "main_services/mPrevInstance.h"
#include "wizard/frmSetCover.h"
#include "wizard_main/Init.h"

void Init::SetCoverPage()
{
    if (OtherCopyRunning()) {
        mPrevInstance::ActivatePrevInstaceWindow();
        return;
    }
    frmSetCover dialog;
    dialog.Load();
    if (FromZedOvizeza)
        mFaxCommon::NotifyZedOvizeza(QStringLiteral("ClosePleaseWait"));
    dialog.Show(platform::forms::Form::Modality::Modal, CallerWindow);
}
