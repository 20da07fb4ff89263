#pragma once

#include "wizard/FaxWizardPage.h"

/// Wizard page 6: the fax quality and when the fax is sent; in profile-edit mode also the
/// profile's name, and Finish ends the edit.
class frmFaxWizardPage6 final : public FaxWizardPage {
    Q_OBJECT

public:
    explicit frmFaxWizardPage6(QObject* parent = nullptr);

    /// Writes Schedule and Quality, ScheduleTime in send mode and ProfileName in edit mode.
    /// The name of another stored profile is refused with its message even when silent.
    bool Apply(bool silent, bool dontStop) override;

    /// The automatic profile name offered at the last edit-mode load with an empty name.
    QString AutoProfileName;

protected:
    void BuildPage(QWidget* window) override;
    void OnLoad() override;
    void btnNext_Click() override;

private:
    void btnFinish_Click();
    void UpdateTimeControls();
};
