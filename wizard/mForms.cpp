#include "wizard/mForms.h"

#include "foundation/mCommon.h"
#include "foundation/mLogger.h"
#include "platform/forms/Dialogs.h"
#include "platform/process/StandardStreams.h"
#include "wizard/frmSendnowFirstTime.h"

#include <QCheckBox>
#include <QPushButton>

namespace mForms {

namespace {

// A run nobody can answer (from cron: no display, no driver) takes the choice the window has
// selected rather than wait for good, and says so where a script and the user look: once,
// at the first such run of this version. Cron mails what a job says, each day it runs.
void TakeWithoutAsking(frmSendnowFirstTime& form, const QString& why)
{
    const QString source = QStringLiteral("mForms::ShowSendnowFirstTime");
    const QString choice
        = form.Control<QPushButton>(QStringLiteral("btnSendNow"))->text().remove(u'&');
    const QString line
        = QStringLiteral("\"%1\" is taken for the first-use choice of \"sendnow\": nobody can "
                         "answer its window (%2)")
              .arg(choice, why);
    if (frmSendnowFirstTime::ReadChoiceTakenSaid()) {
        mLogger::LogInfo(source, line);
        return;
    }
    mLogger::LogWarning(source, line);
    platform::process::SayOnStandardError(line);
    frmSendnowFirstTime::WriteChoiceTakenSaid();
}

} // namespace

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
        if (const QString why = platform::forms::WhyNobodyCanAnswer(form.Window());
            !why.isEmpty()) {
            TakeWithoutAsking(form, why);
        } else {
            form.Show(platform::forms::Form::Modality::Modal);
            result = form.m_result;
        }
    }
    form.Unload();
    return result;
}

} // namespace mForms
