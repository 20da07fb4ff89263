#pragma once

#include "platform/forms/Form.h"

#include <QString>

class CFolderEvents;
class QListWidget;
class QListWidgetItem;
class QTimer;

/// The cover page manager: the personal and common pages in the user's order, kept current
/// while open; reorder (stored by OK), default page, preview, new, edit, delete, explore.
class frmCoverpages final : public platform::forms::Form {
public:
    explicit frmCoverpages(QObject* parent = nullptr);

    /// Selects the entry of the page (any letter case); False, changing nothing, when no entry
    /// is that page.
    bool SelectCoverpage(const QString& fileName);

    /// Moves the selected entry: -2 top, -1 up, 1 down, 2 bottom.
    void MoveSelected(int code);
    /// One poll of both folders, as the timer does it.
    void Poll();

protected:
    void Build(QWidget* window) override;
    void OnLoad() override;
    void OnUnload() override;

private:
    QListWidget* List();
    void AddEntry(const QString& path, bool personal);
    void RemoveEntry(const QString& path);
    void MarkDefault();
    void UpdateButtons();
    void SetDefault();
    void Preview();
    void Edit();
    void Delete();
    void Explore();
    void Ok();
    void Close();

    CFolderEvents* m_fldCommonPages = nullptr;
    CFolderEvents* m_fldPersonalPages = nullptr;
    QTimer* m_tmrDetectChanges = nullptr;
};
