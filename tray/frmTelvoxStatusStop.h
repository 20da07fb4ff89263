#pragma once

#include "platform/forms/Form.h"

/// Asks whether to stop only the fax on the line or every fax of its broadcast.
class frmTelvoxStatusStop final : public platform::forms::Form {
public:
    explicit frmTelvoxStatusStop(QObject* parent = nullptr);

    /// The answer: 3 Terminate All, 6 Terminate This One, 2 Cancel. Closing the dialog any
    /// other way (its close box, Esc) is Cancel.
    int m_result = 2;

    static constexpr int kTerminateAll = 3;
    static constexpr int kTerminateThisOne = 6;
    static constexpr int kCancel = 2;

protected:
    void Build(QWidget* window) override;
    void OnLoad() override;
    bool OnQueryUnload(UnloadMode mode) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Answer(int result);
};
