#pragma once

#include "wizard/FaxWizardPage.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

class CCoverPageSelector;
class QTreeWidget;

/// Wizard page 4: the cover page (through the cover page selector), subject, note, the
/// fax's sender information and the documents, added by browsing, dropping files or scanning.
/// In profile-edit mode only the profile's default cover page.
class frmFaxWizardPage4 final : public FaxWizardPage {
    Q_OBJECT

public:
    explicit frmFaxWizardPage4(QObject* parent = nullptr);

    /// Checks the cover page, subject and note and (send mode) the documents, and writes the
    /// cover fields and Files (see the page's table of modes).
    bool Apply(bool silent, bool dontStop) override;

    /// Lists a path, or selects the entry already listed under it in any letter case. The page
    /// files of one printed document are one entry, shown by the document's title and page
    /// count.
    void AddAttachment(const QString& path);
    /// The 1-based position of the entry that holds that path (any case); 0 when none.
    int FindAttachment(const QString& path);
    /// False, with one message naming the refused extensions when showMessage, when a path of
    /// the 1-based list from first on cannot be printed to the fax printer.
    bool lvAttaches_CheckExt(const QStringList& paths, bool showMessage, int first);
    bool CheckAttachment(const QString& path, bool showMessage);
    bool CheckAllAttachments(bool showMessage);
    /// Drops files on the list, as the shell does.
    void DropFiles(const QStringList& paths);
    /// The listed paths, in order (a printed document's pages one after another).
    QStringList Attachments();

    CCoverPageSelector* Selector() const { return m_selector; }

protected:
    void BuildPage(QWidget* window) override;
    void OnLoad() override;
    void OnUnload() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UpdateControls();
    void btnAdd_Click();
    void btnRemove_Click();
    void btnScan_Click();
    void btnSI_Click();
    QTreeWidget* List();

    CCoverPageSelector* m_selector = nullptr;
    // The document list's viewport, where files are dropped.
    QPointer<QWidget> m_dropTarget;
};
