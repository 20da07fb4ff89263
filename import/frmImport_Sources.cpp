// The sources of the import run. A transport that is not part of this build is skipped with
// one line in the program's log; its source takes its place here when it lands.
#include "foundation/mLogger.h"
#include "import/frmImport.h"
#include "import/mImportInterfax.h"
#include "import/mImportTelvox.h"
#include "interfax_client/CInterfaxSession.h"

namespace {

void NotInThisBuild(const QString& transport, const QString& source)
{
    mLogger::LogInfo(source,
        transport + QStringLiteral(" is not available in this build: its faxes are skipped"));
}

} // namespace

void frmImport::UpdateBase_Telvox(CBase& base)
{
    mImportTelvox::UpdateBase_Telvox(base);
}

void frmImport::ImportBase_Telvox(CBase& base)
{
    mImportTelvox::ImportBase_Telvox(base, m_sOwnName, m_sOwnFaxNumber, m_bFwdEnabled,
        [this](int percent) { return ReportProgress(percent); });
}

void frmImport::UpdateBase_TelvoxJr(CBase&)
{
    NotInThisBuild(
        QStringLiteral("Manual reception"), QStringLiteral("frmImport::UpdateBase_TelvoxJr"));
}

void frmImport::ImportBase_TelvoxJr(CBase&)
{
    ReportProgress(100);
}

void frmImport::UpdateBase_MsFaxXP(CBase&)
{
    NotInThisBuild(
        QStringLiteral("The fax service"), QStringLiteral("frmImport.UpdateBase_MsFaxXP"));
}

void frmImport::UpdateBase_MsFax2K(CBase&)
{
    NotInThisBuild(
        QStringLiteral("The fax service"), QStringLiteral("frmImport.UpdateBase_MsFax2K"));
}

void frmImport::ImportBase_MsFaxXP(CBase&, std::int32_t)
{
    ReportProgress(100);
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
