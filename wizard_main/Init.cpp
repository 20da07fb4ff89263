#include "wizard_main/Init.h"

#include "main_services/WmCopyDataCommand.h"
#include "main_services/mFaxCommon.h"

void Init::FaxConsole()
{
    mFaxCommon::RunAndNotifyFaxConsole(WmCopyDataCommand::kShowConsole);
}
