#include "foundation/mCommon.h"
#include "wizard/frmSetCover.h"
#include "wizard_main/Init.h"
#include "wizard_main/common/mFaxCommon.h"
#include "wizard_main/common/mMisc.h"
#include "wizard_main/common/mPrevInstance.h"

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
