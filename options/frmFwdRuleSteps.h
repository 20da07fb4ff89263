#pragma once

#include "platform/forms/Form.h"

#include <QList>
#include <QString>
#include <utility>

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

/// The texts of a list step: its prompt, list and column titles, its buttons' tool tips and
/// the message that an empty list is not done.
struct FwdListStepTexts {
    const char* prompt;
    const char* list;
    const char* columnLabels; ///< the hidden labels "<columnLabels>(1)" and "(2)"
    const char* firstColumn;
    const char* secondColumn;
    const char* addTip;
    const char* editTip;
    const char* removeTip;
    const char* emptyKey; ///< the language text Next shows for an empty list
};

/// What the two list steps share: the list with Add, Edit and Remove beside it, Edit and
/// Remove enabled by a selection, Next storing the list only with an entry in it and Back
/// storing it even empty.
class frmFwdRuleListStep : public frmFwdRuleStep {
public:
    void UpdateControls();
    /// Stores the list into the buffer; an empty list is told (unless quiet) and stored only
    /// when forced. False when nothing was stored.
    bool Apply(bool quiet, bool force);

protected:
    frmFwdRuleListStep(const QString& name, const QString& caption, const QString& next,
        const FwdListStepTexts& texts, FwdStepEnd nextEnd, QObject* parent);

    void BuildStep(QWidget* panel) final;
    void OnLoad() final;
    void Next() final;
    void Back() final;

    /// The buffer's entries, as the list shows them.
    virtual QList<std::pair<QString, QString>> Entries() const = 0;
    /// Puts the list's entries into the buffer.
    virtual void Store(const platform::forms::ReportListView* list) = 0;
    virtual void AddEntry(platform::forms::ReportListView* list) = 0;
    virtual void EditEntry(platform::forms::ReportListView* list) = 0;
    /// What the step does at load besides filling the list.
    virtual void LoadStep() { }

private:
    FwdListStepTexts m_texts;
    FwdStepEnd m_nextEnd;
};

/// Step 2: the senders a rule for any sender makes an exception for.
class frmFwdRule2 final : public frmFwdRuleListStep {
public:
    explicit frmFwdRule2(QObject* parent = nullptr);

protected:
    QList<std::pair<QString, QString>> Entries() const override;
    void Store(const platform::forms::ReportListView* list) override;
    void AddEntry(platform::forms::ReportListView* list) override;
    void EditEntry(platform::forms::ReportListView* list) override;
};

/// The last step: the recipients of the forwarded fax.
class frmFwdRule3 final : public frmFwdRuleListStep {
public:
    explicit frmFwdRule3(QObject* parent = nullptr);

protected:
    QList<std::pair<QString, QString>> Entries() const override;
    void Store(const platform::forms::ReportListView* list) override;
    void AddEntry(platform::forms::ReportListView* list) override;
    void EditEntry(platform::forms::ReportListView* list) override;
    void LoadStep() override;
};
