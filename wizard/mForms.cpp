#include "wizard/mForms.h"

#include "foundation/mCommon.h"
#include "wizard/frmSendnowFirstTime.h"

#include <QCheckBox>

namespace mForms {

std::int32_t ShowSendnowFirstTime()
{
    // A choice kept for this version needs no window: building one costs a send its fonts.
    if (frmSendnowFirstTime::ReadDontShow())
        return 1;
    frmSendnowFirstTime form;
    form.Load();
    std::int32_t result = 1;
    if (!form.Control<QCheckBox>(QStringLiteral("chkDontShow"))->isChecked()) {
        mCommon::SetFormOwner(form.Window());
        form.Show(platform::forms::Form::Modality::Modal);
        result = form.m_result;
    }
    form.Unload();
    return result;
}

} // namespace mForms
