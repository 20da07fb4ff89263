#include "wizard_main/Init.h"

#include "wizard_main/WmCopyDataCommand.h"
#include "wizard_main/mFaxCommon.h"

void Init::FaxConsole()
{
    mFaxCommon::RunAndNotifyFaxConsole(WmCopyDataCommand::kShowConsole);
}
