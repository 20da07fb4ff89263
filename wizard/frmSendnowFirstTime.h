#pragma once

#include "platform/forms/Form.h"

#include <cstdint>

/// The first-use choice of the "sendnow" verb: send now with the default profile, or open the
/// wizard, with a box to stop asking for this version of the program.
class frmSendnowFirstTime final : public platform::forms::Form {
public:
    explicit frmSendnowFirstTime(QObject* parent = nullptr);

    /// 0 closed without a choice, 1 send now, 2 the wizard.
    std::int32_t m_result = 0;

    /// Stores the running version as the tick (or "" to ask again); nothing on failure.
    static void WriteDontShow(bool dontShow);
    /// True when the tick was stored by the running version.
    static bool ReadDontShow();
    /// The running version as major.minor.revision.
    static QString VersionText();
    /// Whether a run nobody could answer has said already, for the running version, which
    /// choice it took; the user's own choice is not stored by such a run.
    static bool ReadChoiceTakenSaid();
    /// Stores that it was said; nothing on failure (the next such run says it again).
    static void WriteChoiceTakenSaid();

protected:
    void Build(QWidget* window) override;
    void OnLoad() override;

private:
    void Choose(std::int32_t result);
};
