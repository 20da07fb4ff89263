#pragma once

#include "desktop/CHiddenWnd.h"
#include "desktop/CPhoneCodes.h"
#include "desktop/CPleaseWait.h"
#include "desktop/CSkinDialog.h"
#include "platform/com/Com.h"

#include <QIcon>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <optional>

namespace platform::process {
class ProcessWatch;
}

namespace desktop {

/// The desktop fax window: number pad and field, documents and the suite's commands, all
/// skin controls addressed by name. It holds the core object "QvilOffice.Init" for its life
/// and calls its members by name, resolved at each call.
class CQvilDesktopDlg final : public CSkinDialog, public CHiddenWndOwner {
    Q_OBJECT

public:
    explicit CQvilDesktopDlg(QWidget* parent = nullptr);
    ~CQvilDesktopDlg() override;

    /// Creates the core object in process by its ProgID; false when it cannot be made, with
    /// the reason in *why when given.
    bool CreateCoreObject(QString* why = nullptr);
    /// First run, skin, looks, tray and parent handle; before the window is first shown.
    void OnInitDialog();

    void OnSkinButton(const QString& name) override;
    void OnSkinButtonRepeat(const QString& name, int count) override;
    void OnSkinTextClick(const QString& name) override;
    void OnSkinTextDblClick(const QString& name) override;
    void OnSkinTextRightClick(const QString& name) override;
    void OnSkinButtonRightClick(const QString& name) override;

    void AddScan(const QString& path) override;
    void SetRecipientNumber(const QString& number) override;
    void SetRecipientName(const QString& name) override;
    void OnFaxReceived(const QString& id) override;
    void OnShowReceivedFax() override;
    void ClosePleaseWait(bool endWatch) override;
    QString Number() const { return m_number; }
    QString Name() const { return m_name; }
    QStringList Documents() const { return m_documents; }

    /// The display form of a number and where the country's name begins (-1: none).
    QString FormatNumber(const QString& number, int* splitPos);

    /// The number a clipboard text pastes: the text without blanks at its ends when that is a
    /// fax number as every road checks it; none otherwise (never a part of the text).
    static std::optional<QString> NumberFromClipboard(const QString& text);
    /// Pastes a clipboard text into the number field, or leaves the number as it was and tells
    /// the user, naming the text, why it was refused.
    void PasteNumber(const QString& text);
    /// Pastes the clipboard's text as PasteNumber does; tells the user when it holds none.
    void PasteClipboard();

Q_SIGNALS:
    /// The window has closed; the program ends.
    void Closed();

protected:
    CSkinDialogText* CreateTextControl(const QString& name, int index) override;
    /// The window without a skin: every control of the skin, drawn as the platform's.
    void OnSkinUnusable() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    platform::com::InvokeResult CallCore(
        const QString& method, std::vector<platform::com::Variant> args = {});
    QString CoreText(const QString& method);
    /// The clipboard's text; "" when it holds none.
    static QString ClipboardText();
    QString ProgramFolder() const;
    QString InstallFolder() const;
    /// Starts the main program with the command padded to its sixth field, this window's
    /// handle; 0 when it could not start.
    platform::ProcessId RunWizard(QString command);
    void RunWizardVerb(const QString& verb);
    /// False, after a message naming the first missing one, when a document is gone.
    bool DocumentsExist();
    void SendCall(const QString& method);
    void Watch(platform::ProcessId pid, bool pleaseWait, bool send);
    void OnWatchTick();
    void OnRefresh();
    void Redial();
    /// Adds a key's characters to the number, or tells the user why the number cannot take
    /// them; a key never changes the number unseen.
    void AppendToNumber(const QString& characters);
    /// Tells the user, naming the key and the number, that the key was not added.
    void RefuseKey(const QString& key);
    void GetLastRecipients(QStringList& numbers, QStringList& names) const;
    void ShowNumberMenu();
    void ShowContextMenu();
    void PickAddressBookRecipient();
    void BrowseDocuments();
    bool AddDocument(const QString& path, bool prompt);
    bool AddDocuments(const QStringList& paths, bool prompt);
    /// Asks whether every document is to go (default No); true for Yes.
    bool AskRemoveAllDocuments();
    void RemoveAllDocuments();
    void UpdateDocumentCaption();
    bool IsAutoReceiveOn() const;
    /// Whether the fax-modem engine is the phone transport ("!PhoneFaxAPI").
    bool IsModemEngine() const;
    std::uint32_t GetCoverpageType() const;
    bool IsResetRequested() const;
    void ClearResetRequest() const;

    QIcon m_hIcon;
    QStringList m_documents;
    QString m_number;
    QString m_name;
    platform::com::DispatchPtr m_pInit;
    bool m_ignoreNextLButtonUp = false;
    QSet<int> m_keysDown;
    std::unique_ptr<platform::process::ProcessWatch> m_wizardProcess;
    bool m_watching = false;
    bool m_sendWatch = false;
    CPhoneCodes m_phoneCodes;
    CHiddenWnd m_hiddenWnd;
    CPleaseWait m_pleaseWait;
    QTimer m_refreshTimer;
    QTimer m_watchTimer;
};

} // namespace desktop
