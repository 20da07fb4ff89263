#include "transports/TransportsForms.h"

#include "platform/forms/FormCatalog.h"
#include "transports/frmTelvox.h"

void RegisterTransportsForms(platform::forms::FormCatalog& catalog)
{
    // The program keeps one frmTelvox (Instance); the catalogue makes one of its own.
    catalog.Add(
        QStringLiteral("frmTelvox"), [] { return std::unique_ptr<frmTelvox>(new frmTelvox); });
}
