#pragma once

#include "platform/forms/Form.h"

/// The console's delete confirmation: Yes or No, and whether the faxes' files go too (the
/// choice is remembered as "frmDeleteWarning.chkDelete").
class frmDeleteWarning final : public platform::forms::Form {
    Q_OBJECT

public:
    frmDeleteWarning();

    /// Prepares the question for that many items.
    void Init(int cItems);
    void GetResults(bool& bDelete, bool& bDeleteFromDisk);
    /// The rows whose faxes a Yes marks as being deleted, in the one write of the choice.
    void MarkOnYes(const QString& folder, const QStringList& keys);

protected:
    void Build(QWidget* window) override;
    void OnLoad() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Answer(bool yes);

    bool m_bDelete = false;
    QString m_markFolder;
    QStringList m_markKeys;
};
