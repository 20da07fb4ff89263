#pragma once

#include "platform/forms/Form.h"

namespace platform::forms {
class ReportListView;
}

/// How a step of the forwarding rule wizard ended; mFwdRule::EditFwdRule decides from it which
/// step shows next, so the steps never open each other.
enum class FwdStepEnd { Cancel, Back, Next, Finish };

/// What the wizard's steps share: the logo, the panel and the buttons along the bottom, and
/// the way each ends (Cancel until a button says otherwise: Esc and the close box cancel).
class frmFwdRuleStep : public platform::forms::Form {
public:
    FwdStepEnd End() const { return m_end; }

protected:
    frmFwdRuleStep(
        const QString& name, const QString& caption, const QString& next, QObject* parent);

    void Build(QWidget* window) final;
    /// The step's own controls, on the panel.
    virtual void BuildStep(QWidget* panel) = 0;
    virtual void Next() = 0;
    virtual void Back() { }
    void OnLoad() override;

    void EndWith(FwdStepEnd end);
    platform::forms::ReportListView* List(const QString& name);

private:
    QString m_caption;
    QString m_next;
    FwdStepEnd m_end = FwdStepEnd::Cancel;
};

/// Step 1: the rule's name and the senders whose faxes it forwards.
class frmFwdRule1 final : public frmFwdRuleStep {
public:
    explicit frmFwdRule1(QObject* parent = nullptr);
    void UpdateControls();

protected:
    void BuildStep(QWidget* panel) override;
    void OnLoad() override;
    void Next() override;
};

/// Step 2: the senders a rule for any sender makes an exception for.
class frmFwdRule2 final : public frmFwdRuleStep {
public:
    explicit frmFwdRule2(QObject* parent = nullptr);
    void UpdateControls();
    /// Stores the list into the buffer's exceptions; an empty list is told (unless quiet) and
    /// stored only when forced. False when nothing was stored.
    bool Apply(bool quiet, bool force);

protected:
    void BuildStep(QWidget* panel) override;
    void OnLoad() override;
    void Next() override;
    void Back() override;
};

/// The last step: the recipients of the forwarded fax.
class frmFwdRule3 final : public frmFwdRuleStep {
public:
    explicit frmFwdRule3(QObject* parent = nullptr);
    void UpdateControls();
    /// Stores the list into the buffer's recipients, as frmFwdRule2::Apply does.
    bool Apply(bool quiet, bool force);

protected:
    void BuildStep(QWidget* panel) override;
    void OnLoad() override;
    void Next() override;
    void Back() override;
};
