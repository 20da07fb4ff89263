#pragma once

#include "rendering/FaxJob.h"
#include "sending_profiles/mSendingProfile.h"
#include "wizard/FaxWizardPage.h"

class QTreeWidget;

/// Wizard page 7, the last of the send road without a stored profile: the summary, a last
/// look at the recipients, saving the settings as a sending profile, the preview and Finish,
/// which hands the fax to the send dispatcher.
class frmFaxWizardPage7 final : public FaxWizardPage {
    Q_OBJECT

public:
    explicit frmFaxWizardPage7(QObject* parent = nullptr);

    /// Checks the recipients (international numbers and e-mail coverage where the transport
    /// needs them) and the profile name when saving, then writes the recipients, SaveAsProfile
    /// and ProfileName into the record and the recipients into Job.
    bool Apply(bool silent, bool dontStop) override;

    /// The summary lines made from the template and the record.
    QString SummaryText();

    /// Kept for the rest of the run; rebuilt at every load.
    SendingProfile Profile;
    FaxJob Job;
    QString AutoProfileName;

protected:
    void BuildPage(QWidget* window) override;
    void OnLoad() override;
    void btnNext_Click() override;
    /// Lists only those recipients, and the job names them: its rendered images stay, the fax
    /// the others have.
    void ShowRecipientsLeft(const QStringList& names, const QStringList& numbers) override;

private:
    void UpdateControls();
    void ClearRenderedFax();
    void btnPreview_Click();
    QTreeWidget* List();
};
