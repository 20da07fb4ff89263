#include "import/frmImport.h"
#include "wizard_main/Init.h"

#include <QCoreApplication>

void Init::FaxImport()
{
    // At most one run at a time: another copy may be importing already.
    if (OtherCopyRunning())
        return;
    // The window lives for the rest of the run; its load starts the import.
    auto* form = new frmImport(frmImport::Start::Run, QCoreApplication::instance());
    form->Load();
}
