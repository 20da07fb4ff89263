#include "wizard_main/Init.h"

#include "wizard_main/common/WmCopyDataCommand.h"
#include "wizard_main/common/mFaxCommon.h"

void Init::FaxConsole()
{
    mFaxCommon::RunAndNotifyFaxConsole(WmCopyDataCommand::kShowConsole);
}
