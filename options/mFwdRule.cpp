#include "options/mFwdRule.h"

#include "foundation/mLogger.h"

namespace mFwdRule {

bool EditFwdRule(FwdRule&)
{
    mLogger::LogError(
        0, u"the forwarding rule wizard is not available"_qs, u"mFwdRule::EditFwdRule"_qs);
    return false;
}

bool EditFwdSender(FwdSender&)
{
    mLogger::LogError(0, u"the sender dialog is not available"_qs, u"mFwdRule::EditFwdSender"_qs);
    return false;
}

bool EditFwdRecipient(FwdRecipient&)
{
    mLogger::LogError(
        0, u"the recipient dialog is not available"_qs, u"mFwdRule::EditFwdRecipient"_qs);
    return false;
}

} // namespace mFwdRule
