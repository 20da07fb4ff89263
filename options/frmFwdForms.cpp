/*
 * Registers the forwarding rule windows under string names, each with a lambda that builds a new
 * form object whenever it is run, so registering by itself creates no window.
 */
#include "options/frmFwdForms.h"

#include "options/frmFwdRecipient.h"
#include "options/frmFwdRuleSteps.h"
#include "options/frmFwdRules.h"
#include "options/frmFwdSender.h"
#include "platform/forms/FormCatalog.h"

void RegisterFwdRuleForms(platform::forms::FormCatalog& catalog)
{
    catalog.Add(QStringLiteral("frmFwdRules"), [] { return std::make_unique<frmFwdRules>(); });
    catalog.Add(QStringLiteral("frmFwdRule1"), [] { return std::make_unique<frmFwdRule1>(); });
    catalog.Add(QStringLiteral("frmFwdRule2"), [] { return std::make_unique<frmFwdRule2>(); });
    catalog.Add(QStringLiteral("frmFwdRule3"), [] { return std::make_unique<frmFwdRule3>(); });
    catalog.Add(QStringLiteral("frmFwdSender"), [] { return std::make_unique<frmFwdSender>(); });
    // The key is spelled like the name the frmFwdRecipient constructor passes to Form.
    catalog.Add(
        QStringLiteral("frmFwdRecipient"), [] { return std::make_unique<frmFwdRecipient>(); });
}
