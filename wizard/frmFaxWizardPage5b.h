#pragma once

#include "rendering/FaxJob.h"
#include "sending_profiles/mSendingProfile.h"
#include "wizard/FaxWizardPage.h"

#include <QList>

class QTreeWidget;

/// Wizard page 5b, the last page when a stored sending profile is in use: the profile to send
/// with (or a new one made on the spot), the recipients, a preview and "Send a Fax".
class frmFaxWizardPage5b final : public FaxWizardPage {
    Q_OBJECT

public:
    explicit frmFaxWizardPage5b(QObject* parent = nullptr);

    /// Reloads the stored profiles into the combo and selects the one of key (empty: the
    /// record's ProfileKey, else the default), else the first.
    void ReloadProfiles(const QString& key);
    /// Takes a typed recipient, checks the list and the chosen profile, and writes the profile
    /// in use and the recipients into the record, and Profile, Cover and Job (a job equal to
    /// the kept one keeps its rendered images).
    bool Apply(bool silent, bool dontStop) override;
    /// Moves the recipient typed into the two boxes into the list.
    bool Add(bool silent, bool dontStop);

    QList<SendingProfile> Profiles;
    SendingProfile Profile;
    CoverChoice Cover;
    FaxJob Job;

protected:
    void BuildPage(QWidget* window) override;
    void OnLoad() override;
    /// Lists only those recipients, and the job names them: its rendered images stay, the fax
    /// the others have.
    void ShowRecipientsLeft(const QStringList& names, const QStringList& numbers) override;

private:
    /// True when the combo's last entry, the road through pages 5 to 7, is chosen.
    bool StepByStepChosen();
    void UpdateButtons();
    void btnFinish_Click();
    void btnPreview_Click();
    void btnNewProfile_Click();
    QTreeWidget* List();
};
