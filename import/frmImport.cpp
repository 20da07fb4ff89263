#include "import/frmImport.h"

#include "foundation/CLang.h"
#include "foundation/mCommon.h"
#include "foundation/mConfig.h"
#include "foundation/mLogger.h"
#include "foundation/mMailFuncs.h"
#include "import/mFwdRule.h"
#include "interfax_client/CInterfaxAccounts.h"
#include "interfax_client/CInterfaxSession.h"
#include "interfax_client/CWebrelay.h"
#include "main_services/mFaxCommon.h"
#include "main_services/mMisc.h"
#include "main_services/mPrevInstance.h"
#include "platform/forms/FormCatalog.h"
#include "platform/forms/Ui.h"
#include "transports/CManualReceivedFaxes.h"
#include "transports/mForms.h"

#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>
#include <cmath>
#include <exception>

using platform::forms::TwipsRect;

namespace {

constexpr int kProgressMax = 10000;

const QString kTickSource = QStringLiteral("frmImport.tmrRun_Timer");

QLabel* NewLabel(
    QWidget* window, const char* name, const QString& text, const QRect& place, bool visible = true)
{
    auto* label = new QLabel(window);
    label->setObjectName(QLatin1String(name));
    label->setText(text);
    label->setGeometry(place);
    label->setVisible(visible);
    return label;
}

} // namespace

frmImport::frmImport(Start start, QObject* parent)
    : Form(QStringLiteral("frmImport"), parent)
    , EndRun([] { mMisc::exitApp(false); })
    , m_start(start)
{
    SetStartUpPosition(StartUpPosition::CentreScreen);
    m_tmrRun.setInterval(1);
    m_tmrDisplayTimeout.setInterval(250);
    connect(&m_tmrRun, &QTimer::timeout, this, &frmImport::tmrRun_Timer);
    connect(&m_tmrDisplayTimeout, &QTimer::timeout, this, &frmImport::tmrDisplayTimeout_Timer);
}

frmImport::~frmImport()
{
    DropSession();
}

void frmImport::Build(QWidget* window)
{
    window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    window->setWindowTitle(QStringLiteral("Importing faxes..."));
    window->setFixedSize(TwipsRect(0, 0, 5850, 1770).size());

    const QRect line = TwipsRect(360, 240, 5175, 255);
    NewLabel(window, "lblInfo", QStringLiteral("<Info>"), line);
    auto* progress = new QProgressBar(window);
    progress->setObjectName(QStringLiteral("ctlProgress"));
    progress->setGeometry(TwipsRect(360, 540, 5175, 375));
    progress->setTextVisible(false);
    NewLabel(
        window, "lblTimeout", QStringLiteral("timeout %d seconds"), TwipsRect(360, 960, 5175, 255));
    NewLabel(window, "lblDetectingPhonefaxes", QStringLiteral("Detecting new phone faxes..."), line,
        false);
    NewLabel(window, "lblImportingPhonefaxes", QStringLiteral("Importing new phone faxes..."), line,
        false);
    NewLabel(window, "lblDetectingInterfaxes",
        QStringLiteral("Detecting new interfax faxes for %s..."), line, false);
    NewLabel(window, "lblImportingInterfaxes",
        QStringLiteral("Importing new interfax faxes for %s..."), line, false);

    auto* cancel = new QPushButton(window);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    cancel->setText(QStringLiteral("Cancel"));
    cancel->setGeometry(TwipsRect(2280, 1260, 1335, 375));
    connect(cancel, &QPushButton::clicked, this, &frmImport::btnCancel_Click);
}

void frmImport::OnLoad()
{
    Lang().LocalizeForm(Window());
    m_sCaption = Window()->windowTitle();
    // The title other copies of the program look for, until the window is first painted.
    Window()->setWindowTitle(QLatin1String(mPrevInstance::kImportWindowCaption));
    m_bMayUnload = false;
    if (m_start == Start::LayoutOnly)
        return;
    bool ready = false;
    try {
        ready = InitImport();
    } catch (const std::exception& e) {
        mLogger::LogError(0, QString::fromUtf8(e.what()), QStringLiteral("frmImport.Form_Load"));
    }
    if (!ready) {
        CloseImport();
        return;
    }
    auto* timeout = Control<QLabel>(QStringLiteral("lblTimeout"));
    m_sTimeoutFormat = timeout->text();
    timeout->clear();
    auto* progress = Control<QProgressBar>(QStringLiteral("ctlProgress"));
    progress->setRange(0, kProgressMax);
    progress->setValue(progress->minimum());
    m_nStage = 0;
    m_nSubStage = 0;
    m_tmrRun.start();
}

bool frmImport::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint && IsLoaded() && watched == Window())
        Form_Paint();
    return Form::eventFilter(watched, event);
}

void frmImport::Form_Paint()
{
    if (m_sCaption.isEmpty())
        return;
    Window()->setWindowTitle(m_sCaption);
    m_sCaption.clear();
}

bool frmImport::InitImport()
{
    m_oBase = std::make_unique<CBase>();
    if (!m_oBase->Init())
        return false;
    std::int32_t all = 0;
    std::int32_t surplus = 0;
    m_oBase->GetBaseStats(all, surplus);
    if (surplus > all / 2 && all > 100)
        m_oBase->CompactBase();
    m_oManualReceivedFaxes = std::make_unique<CManualReceivedFaxes>();
    m_oManualReceivedFaxes->Load();
    m_oWebrelay = std::make_unique<CWebrelay>();
    m_oWebrelay->SetLogFilename(mLogger::GetLogFolder() + u"/QvilWzrdWebrelay.log");
    m_oInterfaxAccounts = std::make_unique<CInterfaxAccounts>();
    if (mConfig::GetImport2OutlookEnabled())
        mMailFuncs::GetRDOSession();
    m_bCancel = false;
    UserInfo sender;
    mFaxCommon::LoadDefaultUserInfo(sender);
    m_sOwnName = sender.FullName;
    m_sOwnFaxNumber = sender.FaxNumber;
    m_bFwdEnabled = mFwdRule::ForwardsFiledFaxes();
    return true;
}

void frmImport::DropSession()
{
    if (!m_oInterfaxSession)
        return;
    m_oInterfaxSession->OnReloadInboundFaxes = nullptr;
    m_oInterfaxSession->OnReloadOutboundFaxes = nullptr;
    m_oInterfaxSession->NeedPassword = nullptr;
    m_oInterfaxSession.reset();
}

void frmImport::DoneImport()
{
    m_oBase.reset();
    m_oManualReceivedFaxes.reset();
    m_oInterfaxAccounts.reset();
    // The library object stays with the window object: the run may end inside one of its
    // session's calls (a cancel during the password prompt), which must not lose it.
    DropSession();
}

void frmImport::CloseImport()
{
    m_bMayUnload = true;
    m_bClosing = true;
    Unload();
    m_bClosing = false;
    if (EndRun)
        EndRun();
}

void frmImport::CancelImport()
{
    m_bCancel = true;
    if (auto* cancel = Control<QPushButton>(QStringLiteral("btnCancel")))
        cancel->setEnabled(false);
    // Waiting for a reload no step runs, so the window may go at once.
    if (m_tmrDisplayTimeout.isActive() && !m_tmrRun.isActive())
        m_bMayUnload = true;
}

void frmImport::btnCancel_Click()
{
    if (auto* cancel = Control<QPushButton>(QStringLiteral("btnCancel")))
        cancel->setEnabled(false);
    CancelImport();
    if (m_bMayUnload)
        CloseImport();
}

bool frmImport::OnQueryUnload(UnloadMode)
{
    if (!m_bMayUnload)
        CancelImport();
    return m_bMayUnload;
}

void frmImport::OnUnload()
{
    m_tmrRun.stop();
    m_tmrDisplayTimeout.stop();
    if (m_start == Start::Run) {
        DoneImport();
        // Closed from outside while a reload waited: the program ends with the window, even
        // where other hidden windows of the run are still loaded.
        if (!m_bClosing && EndRun)
            QTimer::singleShot(0, this, [this] { EndRun(); });
    }
}

bool frmImport::ReportProgress(double percent)
{
    platform::forms::DoEvents();
    if (!IsLoaded())
        return true;
    const double stages = (m_oInterfaxAccounts ? m_oInterfaxAccounts->Count() : 0) + 1;
    double value = std::nearbyint((percent + 100.0 * m_nStage) / stages * 100.0);
    if (!std::isfinite(value))
        value = 0;
    auto* progress = Control<QProgressBar>(QStringLiteral("ctlProgress"));
    progress->setValue(int(std::clamp(value, 0.0, double(kProgressMax))));
    return m_bCancel;
}

QString frmImport::StepText(const QString& label, const QString& username)
{
    QString text = Control<QLabel>(label)->text();
    return text.replace(QStringLiteral("%s"), username);
}

void frmImport::SetInfo(const QString& text)
{
    Control<QLabel>(QStringLiteral("lblInfo"))->setText(text);
}

bool frmImport::CancelledWhileWaiting()
{
    platform::forms::DoEvents();
    if (!m_bCancel)
        return false;
    if (IsLoaded())
        CloseImport();
    return true;
}

void frmImport::tmrRun_Timer()
{
    m_tmrRun.stop();
    if (m_bCancel) {
        CloseImport();
        return;
    }
    try {
        RunTick();
    } catch (const std::exception& e) {
        mLogger::LogError(0, QString::fromUtf8(e.what()), kTickSource);
        if (IsLoaded()) {
            m_nStage += 1;
            m_nSubStage = 0;
            m_tmrRun.start();
        }
    }
}

void frmImport::RunTick()
{
    if (m_nStage == 0)
        PhoneStage();
    else
        InterfaxStage();
}

void frmImport::PhoneStage()
{
    CBase& base = *m_oBase;
    SetInfo(StepText(QStringLiteral("lblDetectingPhonefaxes")));
    if (CancelledWhileWaiting())
        return;
    const bool engine = mFaxCommon::GetDefaultPhoneFax() == 4;
    if (engine) {
        UpdateBase_Telvox(base);
        UpdateBase_TelvoxJr(base);
    } else if (mCommon::IsWinXPOrLater()) {
        UpdateBase_MsFaxXP(base);
    } else {
        UpdateBase_MsFax2K(base);
    }
    SetInfo(StepText(QStringLiteral("lblImportingPhonefaxes")));
    if (CancelledWhileWaiting())
        return;
    if (engine) {
        ImportBase_Telvox(base);
        ImportBase_TelvoxJr(base);
    } else {
        ImportBase_MsFaxXP(base, mCommon::IsWinXPOrLater() ? 0 : 1);
    }
    if (!IsLoaded())
        return;
    m_nStage = 1;
    m_tmrRun.start();
}

void frmImport::InterfaxStage()
{
    if (m_nStage > m_oInterfaxAccounts->Count()) {
        CloseImport();
        return;
    }
    const CInterfaxAccounts::AccountPtr account = m_oInterfaxAccounts->Item(m_nStage);
    switch (m_nSubStage) {
    case 0: {
        SetInfo(StepText(QStringLiteral("lblDetectingInterfaxes"), account->Username()));
        if (CancelledWhileWaiting())
            return;
        DropSession();
        m_oInterfaxSession
            = m_oWebrelay->NewSession(account->Username(), account->Password(), account->Https());
        if (!m_oInterfaxSession) {
            const QString cause = CWebrelay::LastFault();
            mLogger::LogWarning(kTickSource,
                QStringLiteral("cant connect to interfax")
                    + (cause.isEmpty() ? QString() : u": " + cause));
            m_nSubStage = -1;
            m_tmrRun.start();
            return;
        }
        m_oInterfaxSession->OnReloadInboundFaxes = [this](bool ok, std::int32_t n, bool last) {
            m_oInterfaxSession_OnReloadInboundFaxes(ok, n, last);
        };
        m_oInterfaxSession->OnReloadOutboundFaxes = [this](bool ok, std::int32_t n, bool last) {
            m_oInterfaxSession_OnReloadOutboundFaxes(ok, n, last);
        };
        m_oInterfaxSession->NeedPassword = [this] { m_oInterfaxSession_NeedPassword(); };
        m_tmrDisplayTimeout.start();
        // Keeps the session while its events run, whatever they do to the window.
        const std::shared_ptr<CInterfaxSession> session = m_oInterfaxSession;
        session->Inbound_ReloadFaxes();
        return;
    }
    case 1: {
        if (CancelledWhileWaiting())
            return;
        m_tmrDisplayTimeout.start();
        const std::shared_ptr<CInterfaxSession> session = m_oInterfaxSession;
        session->Outbound_ReloadFaxes();
        return;
    }
    case 2: {
        if (CancelledWhileWaiting())
            return;
        UpdateBase_Interfax(*m_oBase, m_oInterfaxSession->Username());
        SetInfo(StepText(QStringLiteral("lblImportingInterfaxes"), account->Username()));
        if (CancelledWhileWaiting())
            return;
        ImportBase_Interfax(*m_oBase);
        if (!IsLoaded())
            return;
        break;
    }
    default:
        mLogger::LogAssert(m_nSubStage == -1, kTickSource, QStringLiteral("invalid m_nSubStage"));
        break;
    }
    m_nStage += 1;
    m_nSubStage = 0;
    m_tmrRun.start();
}

void frmImport::m_oInterfaxSession_OnReloadInboundFaxes(bool ok, std::int32_t, bool lastEvent)
{
    ReloadEvent(ok, lastEvent, &CInterfaxSession::Inbound_CancelReloadFaxes);
}

void frmImport::m_oInterfaxSession_OnReloadOutboundFaxes(bool ok, std::int32_t, bool lastEvent)
{
    ReloadEvent(ok, lastEvent, &CInterfaxSession::Outbound_CancelReloadFaxes);
}

void frmImport::ReloadEvent(bool ok, bool lastEvent, void (CInterfaxSession::*cancelReload)())
{
    if (!ok) {
        // A cancelled password prompt is no fault; a failed call says why.
        if (const QString cause = CWebrelay::LastFault(); !cause.isEmpty())
            mLogger::LogWarning(kTickSource,
                QStringLiteral("the faxes of ")
                    + (m_oInterfaxSession ? m_oInterfaxSession->Username() : QString())
                    + u" cannot be reloaded: " + cause);
        if (m_oInterfaxSession)
            (m_oInterfaxSession.get()->*cancelReload)();
        m_nSubStage = -1;
    } else if (lastEvent) {
        m_nSubStage += 1;
    } else {
        return; // the request throttle queued the rest; the window keeps waiting
    }
    // The next step runs from the timer, never inside the session's call.
    m_tmrDisplayTimeout.stop();
    if (IsLoaded())
        m_tmrRun.start();
}

void frmImport::tmrDisplayTimeout_Timer()
{
    const std::int32_t seconds = m_oInterfaxSession ? m_oInterfaxSession->ReloadTimeout() : 0;
    auto* label = Control<QLabel>(QStringLiteral("lblTimeout"));
    if (seconds > 0) {
        QString text = m_sTimeoutFormat;
        label->setText(text.replace(QStringLiteral("%d"), QString::number(seconds)));
    } else {
        label->clear();
    }
}

void frmImport::m_oInterfaxSession_NeedPassword()
{
    // The session at hand, kept alive across the modal prompt whatever the window does.
    const std::shared_ptr<CInterfaxSession> session = m_oInterfaxSession;
    if (!session || !m_oInterfaxAccounts)
        return;
    const CInterfaxAccounts::AccountPtr account = m_oInterfaxAccounts->Item(m_nStage);
    if (!account) {
        mLogger::LogError(9, QStringLiteral("no account ") + QString::number(m_nStage),
            QStringLiteral("frmImport.m_oInterfaxSession_NeedPassword"));
        return;
    }
    if (!IsVisible())
        Show();
    account->SetPassword(QString());
    const bool entered = mForms::EditInterfaxAccount(
        *account, m_oInterfaxAccounts->GetOccupiedNames(account->Username()), false, false, true);
    if (!entered || !m_oInterfaxAccounts)
        return;
    m_oInterfaxAccounts->Save();
    mFaxCommon::NotifyFaxConsole(QStringLiteral("InterfaxAccountsChanged"));
    session->SetPassword(account->Password());
}

void RegisterImportForms(platform::forms::FormCatalog& catalog)
{
    catalog.Add(QStringLiteral("frmImport"),
        [] { return std::make_unique<frmImport>(frmImport::Start::LayoutOnly); });
}
