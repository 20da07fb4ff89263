#pragma once

#include "import/mFwdRule.h"

// The edit launchers of the forwarding rules: each runs its window modally on a copy of the
// record and writes the copy back only when the window ended with Finish or OK.
namespace mFwdRule {

/// Runs the forwarding rule wizard on a copy of `rule`; true and `rule` replaced on Finish.
bool EditFwdRule(FwdRule& rule);

/// Runs the sender dialog on a copy of `sender`; true and `sender` replaced on OK.
bool EditFwdSender(FwdSender& sender);

/// Runs the recipient dialog on a copy of `recipient`; true and `recipient` replaced on OK.
bool EditFwdRecipient(FwdRecipient& recipient);

// The edit buffers the windows read at load and write on Finish or OK, with the flags that
// say they did. One of each: the modal windows never edit two records of a kind at a time.
extern FwdRule m_EditRule;
extern bool m_bEditRuleOK;
extern FwdSender m_EditSender;
extern bool m_bEditSenderOK;
extern FwdRecipient m_EditRecipient;
extern bool m_bEditRecipientOK;

} // namespace mFwdRule
