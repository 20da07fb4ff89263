#pragma once

#include "import/CBase.h"
#include "platform/forms/Form.h"

#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>

class CInterfaxAccounts;
class CManualReceivedFaxes;
class CInterfaxSession;
class CWebrelay;
namespace platform::forms {
class FormCatalog;
}

/// The main program's import run: records the received and sent faxes of every transport in
/// the fax record base and imports the new ones to disk and into the mail store, stage by
/// stage (0: the phone transport; k: the k-th internet fax account), then ends the program.
/// The window stays hidden under the title "QvilOffice.ImportWindow" unless another copy of
/// the program brings it forward or an account needs a password.
class frmImport : public platform::forms::Form {
    Q_OBJECT
public:
    /// Whether loading the window starts the run; the form check only lays it out.
    enum class Start { Run, LayoutOnly };

    explicit frmImport(Start start = Start::Run, QObject* parent = nullptr);
    ~frmImport() override;

    /// Opens the run's objects; false stops the run before any stage.
    bool InitImport();
    /// Releases them.
    void DoneImport();
    /// Lets the window go, unloads it and ends the run.
    void CloseImport();
    /// Records the cancel request.
    void CancelImport();
    /// Shows the overall progress for the percent of the current stage, letting pending events
    /// run; true when the run is to stop.
    bool ReportProgress(double percent);

    void btnCancel_Click();
    void tmrRun_Timer();
    void tmrDisplayTimeout_Timer();
    void m_oInterfaxSession_OnReloadInboundFaxes(bool ok, std::int32_t reloaded, bool lastEvent);
    void m_oInterfaxSession_OnReloadOutboundFaxes(bool ok, std::int32_t reloaded, bool lastEvent);
    void m_oInterfaxSession_NeedPassword();

    /// What ends the run once the window is unloaded: the program's end (mMisc::exitApp)
    /// unless a test looks instead.
    std::function<void()> EndRun;

    std::int32_t Stage() const { return m_nStage; }
    std::int32_t SubStage() const { return m_nSubStage; }
    bool Cancelled() const { return m_bCancel; }

protected:
    void Build(QWidget* window) override;
    void OnLoad() override;
    bool OnQueryUnload(UnloadMode mode) override;
    void OnUnload() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The sources of the run, each catching its own failures.
    void UpdateBase_Telvox(CBase& base);
    void UpdateBase_TelvoxJr(CBase& base);
    void UpdateBase_MsFaxXP(CBase& base);
    void UpdateBase_MsFax2K(CBase& base);
    void ImportBase_Telvox(CBase& base);
    void ImportBase_TelvoxJr(CBase& base);
    void ImportBase_MsFaxXP(CBase& base, std::int32_t kind);
    void UpdateBase_Interfax(CBase& base, const QString& username);
    void ImportBase_Interfax(CBase& base);

    void Form_Paint();
    void RunTick();
    void PhoneStage();
    void InterfaxStage();
    // Lets pending events run; true (after closing the run) when a cancel came in.
    bool CancelledWhileWaiting();
    // The label's text with "%s" replaced.
    QString StepText(const QString& label, const QString& username = {});
    void SetInfo(const QString& text);
    // A reload event of either list: the next sub-stage, the account skipped, or more waiting.
    void ReloadEvent(bool ok, bool lastEvent, void (CInterfaxSession::*cancelReload)());
    // Stops listening to the current session; it stays with the library object.
    void DropSession();

    Start m_start;
    std::unique_ptr<CBase> m_oBase;
    std::unique_ptr<CManualReceivedFaxes> m_oManualReceivedFaxes;
    std::unique_ptr<CWebrelay> m_oWebrelay;
    std::unique_ptr<CInterfaxAccounts> m_oInterfaxAccounts;
    std::shared_ptr<CInterfaxSession> m_oInterfaxSession;
    QString m_sOwnName;
    QString m_sOwnFaxNumber;
    bool m_bFwdEnabled = false;
    bool m_bCancel = false;
    bool m_bMayUnload = false;
    bool m_bClosing = false;
    std::int32_t m_nStage = 0;
    std::int32_t m_nSubStage = 0;
    QString m_sCaption;
    QString m_sTimeoutFormat;
    QTimer m_tmrRun;
    QTimer m_tmrDisplayTimeout;
};

/// Adds the import subsystem's forms to the catalogue.
void RegisterImportForms(platform::forms::FormCatalog& catalog);
