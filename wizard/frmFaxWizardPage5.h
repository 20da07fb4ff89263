#pragma once

#include "wizard/FaxWizardPage.h"

#include <memory>

class CPrinters;

/// Wizard page 5: the sending priority, and whether, on which printer and up to how many pages
/// the sent fax is printed. The suite's own fax printers are never offered.
class frmFaxWizardPage5 final : public FaxWizardPage {
    Q_OBJECT

public:
    explicit frmFaxWizardPage5(QObject* parent = nullptr);
    ~frmFaxWizardPage5() override;

    /// Writes Priority, PrintOutcomes, LimitPages, MaxPages and PrinterName (the printer's real
    /// name). A page count below 1 (or no number) is refused with LID_BAD_PRINT_PAGES; with
    /// dontStop the stored MaxPages is kept instead.
    bool Apply(bool silent, bool dontStop) override;

protected:
    void BuildPage(QWidget* window) override;
    void OnLoad() override;
    void OnUnload() override;

private:
    void cboPrinter_Click();
    void UpdatePrintControls();
    // The printer of the selected entry; nullptr when none is selected or it is gone.
    QString SelectedPrinterName() const;

    std::unique_ptr<CPrinters> m_Printers;
};
