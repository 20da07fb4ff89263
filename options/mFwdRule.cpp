/*
 * Runs the modal windows that edit a forwarding rule, a sender or a recipient, each on a copy held
 * in a namespace-wide buffer. A launcher clears its flag, copies the caller's record in, shows the
 * window and copies the buffer back only if the flag was set, so a cancelled edit leaves the
 * caller's record as it was. For a rule, a loop shows one step window after another and sets the
 * flag itself when a step ends with Finish.
 */
#include "options/mFwdRule.h"

#include "options/frmFwdParts.h"
#include "options/frmFwdRecipient.h"
#include "options/frmFwdRuleSteps.h"
#include "options/frmFwdSender.h"

#include <memory>

namespace mFwdRule {

FwdRule m_EditRule;
bool m_bEditRuleOK = false;
FwdSender m_EditSender;
bool m_bEditSenderOK = false;
FwdRecipient m_EditRecipient;
bool m_bEditRecipientOK = false;

namespace {

enum class WizardStep { None, Senders, Exceptions, Recipients };

std::unique_ptr<frmFwdRuleStep> MakeWizardStep(WizardStep step)
{
    switch (step) {
    case WizardStep::Senders:
        return std::make_unique<frmFwdRule1>();
    case WizardStep::Exceptions:
        return std::make_unique<frmFwdRule2>();
    case WizardStep::Recipients:
        return std::make_unique<frmFwdRule3>();
    case WizardStep::None:
        break;
    }
    return nullptr;
}

// Where the wizard goes after a step ended so; None ends it.
WizardStep FollowingStep(WizardStep step, FwdStepEnd end)
{
    // With UseExceptFrom set the path is Senders, Exceptions, Recipients; without it Senders,
    // Recipients, and Back from Recipients lands on Senders. The setting is read anew after each
    // step, since a step may change it.
    const WizardStep beforeRecipients
        = m_EditRule.UseExceptFrom ? WizardStep::Exceptions : WizardStep::Senders;
    switch (end) {
    case FwdStepEnd::Cancel:
    case FwdStepEnd::Finish:
        return WizardStep::None;
    case FwdStepEnd::Next:
        if (step == WizardStep::Senders)
            return m_EditRule.UseExceptFrom ? WizardStep::Exceptions : WizardStep::Recipients;
        return WizardStep::Recipients;
    case FwdStepEnd::Back:
        return step == WizardStep::Recipients ? beforeRecipients : WizardStep::Senders;
    }
    return WizardStep::None;
}

} // namespace

bool EditFwdRule(FwdRule& rule)
{
    m_bEditRuleOK = false;
    m_EditRule = rule;
    const platform::Hwnd owner = fwdparts::Owner();
    // One step at a time from this loop: each step ends before the next one shows, so going
    // back and forth never stacks modal windows (or their event loops) on one another.
    WizardStep step = WizardStep::Senders;
    while (step != WizardStep::None) {
        const std::unique_ptr<frmFwdRuleStep> form = MakeWizardStep(step);
        form->Show(platform::forms::Form::Modality::Modal, owner);
        // Takes down a window that is still loaded after Show returned; the form object itself
        // lives until the end of the loop body, so End() can still be asked.
        if (form->IsLoaded())
            form->Unload();
        if (form->End() == FwdStepEnd::Finish)
            m_bEditRuleOK = true;
        step = FollowingStep(step, form->End());
    }
    if (!m_bEditRuleOK)
        return false;
    rule = m_EditRule;
    return true;
}

bool EditFwdSender(FwdSender& sender)
{
    m_bEditSenderOK = false;
    m_EditSender = sender;
    frmFwdSender dialog;
    dialog.Show(platform::forms::Form::Modality::Modal, fwdparts::Owner());
    if (dialog.IsLoaded())
        dialog.Unload();
    if (!m_bEditSenderOK)
        return false;
    sender = m_EditSender;
    return true;
}

bool EditFwdRecipient(FwdRecipient& recipient)
{
    m_bEditRecipientOK = false;
    m_EditRecipient = recipient;
    frmFwdRecipient dialog;
    dialog.Show(platform::forms::Form::Modality::Modal, fwdparts::Owner());
    if (dialog.IsLoaded())
        dialog.Unload();
    if (!m_bEditRecipientOK)
        return false;
    recipient = m_EditRecipient;
    return true;
}

} // namespace mFwdRule
