// The sources of the import run, each catching its own failures.
#include "import/frmImport.h"
#include "import/mImportInterfax.h"
#include "import/mImportManual.h"
#include "import/mImportMsfax.h"
#include "import/mImportTelvox.h"
#include "interfax_client/CInterfaxSession.h"
#include "transports/CManualReceivedFaxes.h"

void frmImport::UpdateBase_Telvox(CBase& base)
{
    mImportTelvox::UpdateBase_Telvox(base);
}

void frmImport::ImportBase_Telvox(CBase& base)
{
    mImportTelvox::ImportBase_Telvox(base, m_sOwnName, m_sOwnFaxNumber, m_bFwdEnabled,
        [this](double percent) { return ReportProgress(percent); });
}

void frmImport::UpdateBase_TelvoxJr(CBase& base)
{
    mImportManual::UpdateBase_TelvoxJr(base, *m_oManualReceivedFaxes);
}

void frmImport::ImportBase_TelvoxJr(CBase& base)
{
    mImportManual::ImportBase_TelvoxJr(base, *m_oManualReceivedFaxes,
        { m_sOwnName, m_sOwnFaxNumber, m_bFwdEnabled },
        [this](double percent) { return ReportProgress(percent); });
}

void frmImport::UpdateBase_MsFaxXP(CBase& base)
{
    mImportMsfax::UpdateBase_MsFaxXP(base);
}

void frmImport::UpdateBase_MsFax2K(CBase& base)
{
    mImportMsfax::UpdateBase_MsFax2K(base);
}

void frmImport::ImportBase_MsFaxXP(CBase& base, std::int32_t kind)
{
    mImportMsfax::ImportBase_MsFaxXP(base, kind, { m_sOwnName, m_sOwnFaxNumber, m_bFwdEnabled },
        [this](double percent) { return ReportProgress(percent); });
}

void frmImport::UpdateBase_Interfax(CBase& base, const QString& username)
{
    mImportInterfax::UpdateBase_Interfax(
        base, username, m_oInterfaxSession->Inbound_Faxes(), m_oInterfaxSession->Outbound_Faxes());
}

void frmImport::ImportBase_Interfax(CBase& base)
{
    mImportInterfax::ImportBase_Interfax(base, *m_oInterfaxSession,
        { m_sOwnName, m_sOwnFaxNumber, m_bFwdEnabled },
        [this](double percent) { return ReportProgress(percent); });
}
