#include "foundation/mCommon.h"
#include "main_services/WmCopyDataCommand.h"
#include "main_services/mFaxCommon.h"
#include "main_services/mMisc.h"
#include "main_services/mPrevInstance.h"
#include "options/frmConfigure.h"
#include "wizard_main/Init.h"

#include <QCoreApplication>

bool Init::Config()
{
    if (OtherCopyRunning()) {
        ShowOtherCopyInstead(
            QStringLiteral("QvilOffice Options"), { QStringLiteral("QvilOffice Options") });
        return false;
    }
    // The dialog lives until the run ends; its unload ends the run.
    auto* dialog = new frmConfigure();
    dialog->setParent(qApp);
    dialog->Load();
    // An unknown key, or none, leaves the first tab selected.
    (void)dialog->ShowTab(m_command.Argument().trimmed());
    // The whole notice: the desktop window is usable again while the options are open.
    if (FromZedOvizeza)
        mFaxCommon::NotifyZedOvizeza(WmCopyDataCommand::kClosePleaseWait);
    dialog->Show(platform::forms::Form::Modality::Modeless, CallerWindow);
    return true;
}
