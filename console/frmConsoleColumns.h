#pragma once

#include "console/CConsoleColumn.h"
#include "platform/forms/Form.h"

class QListWidget;

/// The column chooser: the columns not shown and those shown in display order; the user moves
/// them between the two lists and up and down. Only OK writes positions and visibility into
/// the set it was given.
class frmConsoleColumns final : public platform::forms::Form {
    Q_OBJECT

public:
    frmConsoleColumns();

    /// True only when the dialog ended with OK.
    bool m_bOK = false;

    /// Fills both lists from the set (kept by reference until the dialog ends).
    void Init(ConsoleColumnSet& columns);

protected:
    void Build(QWidget* window) override;
    void OnLoad() override;

private:
    void UpdateButtons();
    void MoveItems(QListWidget* from, QListWidget* to);
    void MoveItem(int step);
    void btnOK_Click();

    ConsoleColumnSet* m_columns = nullptr;
};
