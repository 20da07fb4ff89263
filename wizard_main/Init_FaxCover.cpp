#include "foundation/mCommon.h"
#include "main_services/mMisc.h"
#include "main_services/mPrevInstance.h"
#include "wizard/frmCoverpages.h"
#include "wizard_main/Init.h"

#include <QCoreApplication>

void Init::FaxCover(const QString& coverFile)
{
    if (OtherCopyRunning()) {
        ShowOtherCopyInstead(
            QStringLiteral("Manage Cover Pages"), { QStringLiteral("Manage Cover Pages") });
        return;
    }
    // The window lives until the run ends; it ends the run when it closes.
    auto* manager = new frmCoverpages(qApp);
    manager->Load();
    // Whichever way it closes, the run ends through its clean-up once the window is gone.
    QObject::connect(manager, &platform::forms::Form::Unloaded, [] { mMisc::exitApp(false); });
    manager->SelectCoverpage(coverFile);
    manager->Show(platform::forms::Form::Modality::Modeless, CallerWindow);
}
