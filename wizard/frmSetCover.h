#pragma once

#include "platform/forms/Form.h"
#include "sending_profiles/mSendingProfile.h"

class CCoverPageSelector;

/// "Set Cover Page": the cover choice the next new fax starts with, and the sender
/// information of the default sending profile (or the default sender information).
class frmSetCover final : public platform::forms::Form {
public:
    explicit frmSetCover(QObject* parent = nullptr);

    SendingProfile Profile;
    CoverChoice Cover;

    void LoadSettings();
    void SaveSettings();
    /// Checks the controls and takes them into Cover; False (with a message) keeps the window.
    bool Apply();

    CCoverPageSelector* Selector() const { return m_selector; }

protected:
    void Build(QWidget* window) override;
    void OnLoad() override;
    void OnUnload() override;

private:
    void Ok();
    void EditSender();
    void UserTicked();

    CCoverPageSelector* m_selector = nullptr;
    // The sender information as loaded: only a change of it is stored.
    UserInfo m_loadedSender;
};
