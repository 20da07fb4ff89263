#pragma once

#include "platform/forms/Form.h"
#include "wizard/mFaxWizard.h"

#include <functional>

class QLabel;
class QPushButton;

/// What every page of the new-fax wizard shares: the window's size and frame, the white
/// header `picClient`, the buttons `btnHelp`, `btnBack`, `btnNext` and `btnCancel` (Escape),
/// and their handlers. A page builds its own controls in BuildPage and fills them from the
/// wizard's record in OnLoad; its Apply checks them and writes them back.
///
/// Next calls Apply(false, false) and moves on only when it is true; Back calls
/// Apply(true, true), ignores the result and always moves, so that what the user typed
/// survives the way back. Where they lead is mFaxWizard::NextPage and PreviousPage. Cancel,
/// and the window's close box, unload the page and end the run when the record's ExitOnClose
/// is set.
class FaxWizardPage : public platform::forms::Form {
    Q_OBJECT

public:
    FaxWizardPage(const QString& name, WizardPage page, QObject* parent = nullptr);

    WizardPage Page() const { return m_page; }

    /// Checks the page's controls in their order and writes the page's fields into the
    /// record. silent: no message box and no focus move; dontStop: a failed check does not
    /// end the checks, and the values are written all the same.
    virtual bool Apply(bool silent, bool dontStop) = 0;

    /// The error line's source of a procedure of this page ("frmFaxWizardPage1::Apply").
    QString Source(const char* procedure) const;

protected:
    /// The page's own controls; the frame's exist already.
    virtual void BuildPage(QWidget* window) = 0;

    virtual void btnNext_Click();
    virtual void btnBack_Click();
    /// Unloads the page; ends the run (with the spool clean-up) when ExitOnClose is set.
    virtual void btnCancel_Click();
    void btnHelp_Click();

    /// Finish: send applies the page and hands the fax to the transport, setting sent as soon
    /// as the transport has it; then the page closes as Cancel closes it. A failure is logged
    /// under the procedure and keeps the page open, unless the transport already has the fax:
    /// a second Finish would send it again.
    /// A failed send that reached some recipients leaves the page listing only the others
    /// (ShowRecipientsLeft), so that the next Finish goes only to them.
    void SendAndClose(const char* procedure, const std::function<void(bool& sent)>& send);

    /// The recipients a send left without the fax (1-based lists) become the record's; a page
    /// that lists recipients shows them.
    virtual void ShowRecipientsLeft(const QStringList& names, const QStringList& numbers);

    /// Switches to the page, or logs error 13 under the procedure and stays when there is
    /// none.
    void GoTo(std::optional<WizardPage> page, const char* procedure);

    QPushButton* NextButton() const { return m_next; }
    QPushButton* BackButton() const { return m_back; }
    QPushButton* CancelButton() const { return m_cancel; }
    QPushButton* HelpButton() const { return m_help; }

    /// The header strip; the page puts its header labels on it.
    QLabel* Header() const { return m_header; }
    /// A bold label on the header, at the header's left.
    QLabel* AddHeaderTitle(const QString& name, const QString& text);
    /// A plain label on the header, below the title, wrapped over the header's width.
    QLabel* AddHeaderText(const QString& name, const QString& text);

    bool OnQueryUnload(UnloadMode mode) override;

private:
    void Build(QWidget* window) final;

    WizardPage m_page;
    QLabel* m_header = nullptr;
    QPushButton* m_help = nullptr;
    QPushButton* m_back = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_cancel = nullptr;
};
