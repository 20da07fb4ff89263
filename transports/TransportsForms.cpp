#include "transports/TransportsForms.h"

#include "platform/forms/FormCatalog.h"
#include "transports/frmManualReceiveOK.h"
#include "transports/frmTPCBadNumber.h"
#include "transports/frmTelvox.h"

void RegisterTransportsForms(platform::forms::FormCatalog& catalog)
{
    // The program keeps one frmTelvox (Instance); the catalogue makes one of its own.
    catalog.Add(
        QStringLiteral("frmTelvox"), [] { return std::unique_ptr<frmTelvox>(new frmTelvox); });
    catalog.Add(QStringLiteral("frmManualReceiveOK"),
        [] { return std::make_unique<frmManualReceiveOK>(); });
    catalog.Add(
        QStringLiteral("frmTPCBadNumber"), [] { return std::make_unique<frmTPCBadNumber>(); });
}
