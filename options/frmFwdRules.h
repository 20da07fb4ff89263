#pragma once

#include "import/mFwdRule.h"
#include "platform/forms/Form.h"

#include <QList>
#include <QString>
#include <utility>

/// "Fax forwarding rules": the stand-alone editor of the forwarding rules and their switch. It
/// edits a copy of every rule; OK stores the set and the switch ("ticked and rules exist")
/// and closes, or, when the store cannot be written, says so and stays open. Cancel and the
/// close box drop the edits. There is no Apply, and Esc does nothing.
class frmFwdRules final : public platform::forms::Form {
public:
    explicit frmFwdRules(QObject* parent = nullptr);

    /// Set by the opener before the window shows: "new" (any case) runs New once the window
    /// is first shown.
    QString fp_sCmd;

    /// The description's link ranges (1-based, CR LF counted as two characters) as 0-based
    /// start and length in a text whose CR LF pairs became one line break each.
    static QList<std::pair<int, int>> DocumentRanges(
        const QString& description, const QList<RuleDescLink>& links);

    void UpdateControls();

protected:
    void Build(QWidget* window) override;
    void OnLoad() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetRuleItem(const FwdRule& rule, bool selected);
    void chkEnabled_Click();
    void btnNewRule_Click();
    void btnModifyRule_Click();
    void btnDeleteRule_Click();
    void btnOK_Click();
    void FirstActivate();

    QList<FwdRule> m_Rules;
    bool m_bFirstActivate = true;
    bool m_filling = false;
};
