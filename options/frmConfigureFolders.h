#pragma once

#include "platform/com/Com.h"
#include "platform/forms/Form.h"

#include <QString>

/// "Configure Fax folders": the disk and Outlook folders into which sent and received faxes
/// are imported. It stores the four folders itself on its own OK; the options dialog's Apply
/// and Cancel do not touch them.
class frmConfigureFolders final : public platform::forms::Form {
    Q_OBJECT

public:
    frmConfigureFolders();

    /// text with a leading prefix (compared with regard to case) replaced.
    static QString ReplacePrefix(
        const QString& text, const QString& prefix, const QString& replacement);
    /// A path under the documents folder written with the "My Documents" caption, and back.
    QString ToDisplayPath(const QString& path);
    QString FromDisplayPath(const QString& text);
    /// False (and a message, the focus on the box) when a typed disk folder does not exist.
    bool ValidateFolders();
    /// The running Outlook, else a new one; nullptr when neither can be had.
    static platform::com::DispatchPtr GetOutlookApp();
    /// "Top folder\Inbox\Faxes" for a folder of the mail store; "" for none.
    static QString GetOutlookFolderPath(const platform::com::DispatchPtr& folder);
    /// Outlook's folder picker; true and the chosen folder's path when one was chosen.
    bool PickOutlookFolder(QString& path);
    void FillDefaultOutlookFolders(bool incoming, bool outgoing);

protected:
    void Build(QWidget* window) override;
    void OnLoad() override;

private:
    void BrowseDisk(const char* box);
    void BrowseOutlook(const char* box);
    void btnResetFolders_Click();
    void btnOK_Click();

    bool m_outlookInstalled = false;
};
