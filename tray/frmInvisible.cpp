#include "tray/frmInvisible.h"

#include "foundation/CLang.h"
#include "foundation/CWinReg.h"
#include "foundation/mAppSettings.h"
#include "foundation/mConfig.h"
#include "foundation/mLogger.h"
#include "import/mFwdRule.h"
#include "main_services/WmCopyDataCommand.h"
#include "main_services/mToldFailures.h"
#include "platform/process/Process.h"
#include "platform/tray/Autostart.h"
#include "platform/tray/NotificationArea.h"
#include "platform/tray/SoundPlayer.h"
#include "platform/windows/WindowTable.h"
#include "transports/mMSFax.h"
#include "transports/mTelvox.h"
#include "tray/TrayMenu.h"
#include "tray/frmExitWarning.h"
#include "tray/frmTelvox.h"
#include "tray/frmTelvoxStatus.h"
#include "tray/mForms.h"
#include "tray/mMain.h"
#include "tray/mTelvoxUtils.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QSet>
#include <QTime>

namespace {

const QString kProductKey = QStringLiteral("Software\\Korvane\\QvilOffice");
const QString kAutostartName = QStringLiteral("QvilOffice");
const QString kRunKey = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Run");

// The frames of the three animations: receiving, sending, received.
struct Animation {
    const char* key;
    int frames;
};
constexpr Animation kAnimations[] = { { "receiving", 6 }, { "sending", 6 }, { "received", 2 } };

QString Source(const char* procedure)
{
    return QStringLiteral("InvisibleForm::") + QLatin1StringView(procedure);
}

// News that something did not happen is read before anything takes its place: a broadcast's
// next call starts within the second its first recipient failed.
constexpr auto kFailureStays = platform::tray::NotificationArea::Stay::ItsTime;

} // namespace

frmInvisible::frmInvisible()
    : m_tray(
        std::make_unique<platform::tray::NotificationArea>([this](int code) { OnTrayEvent(code); }))
    , m_player(std::make_unique<platform::tray::SoundPlayer>([this] { SoundEnded(); }))
{
    m_tmrTrayAni.setSingleShot(false);
    connect(&m_tmrTrayAni, &QTimer::timeout, this, [this] { AnimationStep(false); });
    m_tmrRepeat.setSingleShot(true);
    m_tmrRepeat.setInterval(500);
    connect(&m_tmrRepeat, &QTimer::timeout, this, [this] { RepeatSound(); });
}

frmInvisible::~frmInvisible()
{
    Unload();
}

bool frmInvisible::Load()
{
    m_window = std::make_unique<platform::windows::Window>(
        WmCopyDataCommand::kFormWindowClass, WmCopyDataCommand::kTrayCaption);
    if (m_window->Handle() == 0) {
        mLogger::LogError(5, QStringLiteral("the hidden window cannot be registered"),
            QStringLiteral("InvisibleForm::Form_Load"));
        m_window.reset();
        return false;
    }
    m_window->SetCopyDataHandler([this](platform::Hwnd, std::uint32_t dwData,
                                     const QByteArray& data) { return OnCopyData(dwData, data); });
    // The icon's mouse messages, as a driver posts them for a person's click on the panel.
    m_window->SetMessageHandler(
        [this](std::uint32_t message, std::uintptr_t, std::intptr_t lParam, const QByteArray&) {
            if (message == platform::tray::kWmTrayIcon)
                m_tray->DeliverClick(int(lParam));
        });
    AddTrayIcon();
    if (mTelvoxUtils::IsTelvoxApi()) {
        // The monitor's own engine host first; the receive side's host is loaded again after
        // it, as it always is.
        tray::frmTelvox::Instance().Load();
        // A window loaded on its own (tests) has no Init object to reload through.
        if (mMain::InitObject())
            mMain::CallInit(
                QStringLiteral("ReloadFrmTelvox"), {}, QStringLiteral("InvisibleForm::Form_Load"));
    }
    return true;
}

bool frmInvisible::IsLoaded() const
{
    return m_window != nullptr;
}

platform::Hwnd frmInvisible::WindowHandle() const
{
    return m_window ? m_window->Handle() : 0;
}

void frmInvisible::Unload()
{
    if (m_unloaded || !m_window)
        return;
    m_unloaded = true;
    mLogger::LogInfo(QStringLiteral("InvisibleForm::Form_Unload"), QStringLiteral("->"));
    m_tmrRepeat.stop();
    m_tmrTrayAni.stop();
    m_player->Close();
    // No more commands from here on.
    m_window.reset();
    mMain::RemoveReceiveSide();
    mForms::UnloadConsole();
    mForms::UnloadTelvoxForms();
    RemoveTrayIcon();
}

void frmInvisible::ExitFromMenu()
{
    frmExitWarning warning;
    warning.Load();
    bool cancel = false;
    if (!warning.Control<QCheckBox>(QStringLiteral("chkDontShow"))->isChecked()) {
        warning.Show(platform::forms::Form::Modality::Modal);
        cancel = warning.m_bCancel;
    }
    warning.Unload();
    if (cancel)
        return;
    Unload();
    QCoreApplication::quit();
}

std::intptr_t frmInvisible::OnCopyData(std::uint32_t dwData, const QByteArray& data)
{
    // cbData 0 or 1 carries no command and is not logged.
    if (data.size() <= 1)
        return -1;
    const auto fields
        = WmCopyDataCommand::ReceiveCommand(dwData, data, QStringLiteral("frmInvisible_WndProc"));
    if (!fields || fields->isEmpty() || fields->first().isEmpty())
        return -1;
    mLogger::LogInfo(QStringLiteral("WM_COPYDATA"), fields->first());
    RunCommand(*fields);
    return -1;
}

void frmInvisible::RunCommand(const QStringList& fields)
{
    namespace cmd = WmCopyDataCommand;
    const QString& name = fields.first();
    auto is = [&name](const QString& command) {
        return name.compare(command, Qt::CaseInsensitive) == 0;
    };
    auto param = [&fields](int i) { return i < fields.size() ? fields.at(i) : QString(); };
    const QString source = QStringLiteral("frmInvisible_WndProc");
    const bool consoleLoaded = mForms::IsFormLoaded(QStringLiteral("frmConsole"));

    if (is(cmd::kShowConsole)) {
        mForms::ShowConsole();
    } else if (is(cmd::kInterfaxAccountsChanged) || is(cmd::kNewPhoneFaxesDetected)) {
        if (consoleLoaded)
            mForms::PostToConsole(name);
    } else if (is(cmd::kNewInterfaxFaxesDetected)) {
        if (fields.size() < 2)
            mLogger::LogError(0, QStringLiteral("NewInterfaxFaxesDetected - no param"), source);
        else if (consoleLoaded && !param(1).isEmpty())
            mForms::PostToConsole(name, param(1));
    } else if (is(cmd::kReloadOutbox)) {
        if (fields.size() < 2)
            mLogger::LogError(0, QStringLiteral("ReloadOutbox - no param"), source);
        else if (consoleLoaded)
            mForms::PostToConsole(name, param(1), param(2));
    } else if (is(cmd::kShowNewFaxes)) {
        mForms::ShowConsole();
        mForms::ShowLastFaxes(1, QString(), false);
    } else if (is(cmd::kOnFaxReceived) || is(cmd::kOnDerOroualReceived)) {
        StopTrayAnimation();
        StartTrayAnimation(2);
        Balloon("LID_BALLON_RECEIVED", "LID_BALLON_RECEIVED_TITLE");
        PlayFaxSound(5, false);
        FaxEvent(fields, 1, is(cmd::kOnDerOroualReceived));
        NotForwardedBalloon();
        mForms::RefreshInbox();
    } else if (is(cmd::kOnFaxesReceived)) {
        // Faxes that came while no tray ran: one balloon for all of them.
        StopTrayAnimation();
        StartTrayAnimation(2);
        ManyFaxesReceivedBalloon(param(1));
        NotForwardedBalloon();
        mForms::RefreshInbox();
    } else if (is(cmd::kOnFaxReceivedFailed) || is(cmd::kOnDerOroualReceivedFailed)) {
        Balloon("LID_BALLON_RECEIVEDFAILED", "LID_BALLON_RECEIVEDFAILED_TITLE", kFailureStays);
        PlayFaxSound(6, false);
        FaxEvent(fields, 2, is(cmd::kOnDerOroualReceivedFailed));
        mForms::RefreshInbox();
    } else if (is(cmd::kOnFaxPending) || is(cmd::kOnFaxSending)) {
        mForms::RefreshOutbox();
    } else if (is(cmd::kOnFaxSent)) {
        StopTrayAnimation();
        Balloon("LID_BALLON_SENT", "LID_BALLON_SENT_TITLE");
        PlayFaxSound(2, false);
        FaxEvent(fields, 3, false);
        mForms::RefreshOutbox();
        mForms::RefreshSentitems();
    } else if (is(cmd::kOnFaxSentFailed)) {
        if (fields.size() < 2)
            mLogger::LogError(0, fields.first() + u" - no param", source);
        TellSendFailures({ param(1) }, 1);
    } else if (is(cmd::kOnFaxesSentFailed)) {
        // Failures no tray was told of: one balloon for all of them.
        TellSendFailures(fields.mid(2), param(1).toInt());
    } else if (is(cmd::kOnFaxNotPrinted)) {
        // Automatic printing printed nothing: the fax is there, the paper is not. A warning, as
        // something the user asked for did not happen.
        const QString printer = param(1).section(u'\n', 0, 0);
        const QString reason = param(1).section(u'\n', 1).simplified();
        UpdateTrayIcon(QString(), QString(),
            reason.isEmpty()
                ? Lang().Item(QStringLiteral("LID_BALLON_NOT_PRINTED"), printer)
                : Lang().Item(QStringLiteral("LID_BALLON_NOT_PRINTED_WHY"), printer, reason),
            Lang().Item(QStringLiteral("LID_BALLON_NOT_PRINTED_TITLE")), 2, false, kFailureStays);
        // A click on it shows the fax it speaks of, announced just before.
        m_balloonNotices.insert(m_lastBalloon, { m_lastFax, m_lastFaxId, m_manualReceived });
    } else if (is(cmd::kShowTrayIcon)) {
        ShowTrayIcon();
    } else if (is(cmd::kLoginInterfaxAccount)) {
        // An empty key would make the console log in to no account.
        if (param(1).isEmpty())
            mLogger::LogError(0, QStringLiteral("LoginInterfaxAccount - no param"), source);
        else if (consoleLoaded)
            mForms::PostToConsole(name, param(1));
        else
            mAppSettings::SaveSetting(QStringLiteral("QvilOffice"), QStringLiteral("Watchpost"),
                QStringLiteral("InterfaxAccount"), param(1));
    } else if (is(cmd::kStopTelvox)) {
        mForms::StopTelvox();
    } else if (is(cmd::kPrintJobHeld) || is(cmd::kPrintJobNotTaken)) {
        PrintJobBalloon(fields);
    }
}

void frmInvisible::ManyFaxesReceivedBalloon(const QString& count)
{
    UpdateTrayIcon(QString(), QString(),
        Lang().Item(QStringLiteral("LID_BALLON_RECEIVED_MANY"), count),
        Lang().Item(QStringLiteral("LID_BALLON_RECEIVED_TITLE")), 1, false);
    PlayFaxSound(5, false);
    // Its click shows their folder, no fax of it in particular.
    m_lastFax = 1;
    m_lastFaxId.clear();
    m_manualReceived = false;
    m_balloonNotices.insert(m_lastBalloon, { m_lastFax, m_lastFaxId, m_manualReceived });
}

void frmInvisible::TellSendFailures(const QStringList& ids, int count)
{
    // Each failure once: a notice heard twice (the handler's and the catch-up's, or each change
    // of a failed job), or of a failure told already or in the balloon that is still to be
    // shown, adds nothing. A failure told before that comes again (a job restarted under its id)
    // was taken off the told ones by then, and is news.
    const QSet<QString> told = mToldFailures::Told();
    const bool batchUntold = m_failureBatch && !m_failureBatch->told;
    QStringList fresh;
    for (const QString& listed : ids) {
        const QString id = listed.trimmed();
        if (!id.isEmpty() && !told.contains(id) && !fresh.contains(id)
            && !(batchUntold && m_failureBatch->ids.contains(id)))
            fresh << id;
    }
    if (!ids.isEmpty())
        count = int(fresh.size());
    if (count <= 0) {
        mLogger::LogInfo(Source("TellSendFailures"), u"told already: "_qs + ids.join(u','));
        return;
    }
    const QString title = Lang().Item(QStringLiteral("LID_BALLON_SENTFAILED_TITLE"));
    if (m_failureBatch && m_tray->IsBalloonWaiting(m_failureBalloon)) {
        // Nobody has seen the balloon of the failures before these yet: one balloon tells them
        // all, in place of a row of balloons that would each wait their time.
        m_failureBatch->ids.append(fresh);
        m_failureCount += count;
        m_tray->ChangeWaitingBalloon(m_failureBalloon, title,
            Lang().Item(
                QStringLiteral("LID_BALLON_SENTFAILED_MANY"), QString::number(m_failureCount)));
    } else {
        // Told once the user can see it: a balloon that still waits its turn when the tray ends
        // is left to the next tray.
        auto batch = std::make_shared<FailureBatch>(FailureBatch { fresh, false });
        const bool one = count == 1 && fresh.size() == 1;
        UpdateTrayIcon(QString(), QString(),
            one ? SentFailedText(fresh.front())
                : Lang().Item(QStringLiteral("LID_BALLON_SENTFAILED_MANY"), QString::number(count)),
            title, 1, false, kFailureStays, [batch] {
                mToldFailures::MarkTold(batch->ids);
                batch->told = true;
            });
        m_failureBatch = batch;
        m_failureCount = count;
        m_failureBalloon = m_lastBalloon;
    }
    PlayFaxSound(3, false);
    // The click on one failure's balloon shows that fax; on one of several, their folder.
    m_lastFax = 4;
    m_lastFaxId = m_failureCount == 1 && m_failureBatch->ids.size() == 1
        ? m_failureBatch->ids.front()
        : QString();
    m_manualReceived = false;
    m_balloonNotices.insert(m_failureBalloon, { m_lastFax, m_lastFaxId, m_manualReceived });
    mForms::RefreshOutbox();
}

void frmInvisible::PrintJobBalloon(const QStringList& fields)
{
    // The last field is "<title>\n<reason>" (WmCopyDataCommand.h).
    const bool held
        = fields.first().compare(WmCopyDataCommand::kPrintJobHeld, Qt::CaseInsensitive) == 0;
    const QString text = fields.value(held ? 2 : 1);
    QString title = text.section(u'\n', 0, 0).simplified();
    const QString reason = text.section(u'\n', 1).simplified();
    if (title.isEmpty())
        title = Lang().Item(QStringLiteral("LID_BALLON_PRINTJOB_UNTITLED"));
    QString info;
    if (!held) {
        info = Lang().Item(QStringLiteral("LID_BALLON_PRINTJOB_NOT_TAKEN"), title, reason);
    } else if (const int seconds = fields.value(1).toInt(); seconds > 0) {
        info = Lang().Item(QStringLiteral("LID_BALLON_PRINTJOB_HELD"), title, reason,
            QLocale().toString(QTime::currentTime().addSecs(seconds), QLocale::ShortFormat));
    } else if (seconds < 0) {
        info = Lang().Item(QStringLiteral("LID_BALLON_PRINTJOB_HELD_RUN"), title, reason);
    } else {
        info = Lang().Item(QStringLiteral("LID_BALLON_PRINTJOB_HELD_TRAY"), title, reason);
    }
    UpdateTrayIcon(QString(), QString(), info,
        Lang().Item(held ? QStringLiteral("LID_BALLON_PRINTJOB_HELD_TITLE")
                         : QStringLiteral("LID_BALLON_PRINTJOB_NOT_TAKEN_TITLE")),
        2, false, held ? platform::tray::NotificationArea::Stay::UntilHidden : kFailureStays);
    // A click on it opens the console only: it speaks of no fax.
    m_balloonNotices.insert(m_lastBalloon, {});
}

QString frmInvisible::SentFailedText(const QString& faxId) const
{
    QString name;
    QString dialled;
    QString subject;
    if (mTelvoxUtils::IsTelvoxApi()) {
        bool number = false;
        const std::int32_t id = faxId.toInt(&number);
        const platform::com::DispatchPtr ctl = tray::frmTelvox::Instance().ctl();
        const auto got = number && ctl ? ctl->Call(48, { platform::com::Variant(id) })
                                       : std::unexpected(platform::com::ComError {});
        if (const platform::com::DispatchPtr fax = got ? got->ToObject() : nullptr) {
            const auto text = [&fax](const char* property) {
                std::vector<platform::com::Variant> none;
                const auto value = fax->InvokeByName(
                    QLatin1StringView(property), platform::com::InvokeKind::PropertyGet, none);
                return value ? value->ToText().value_or(QString()).simplified() : QString();
            };
            name = text("ToName");
            dialled = text("Number");
            // The user knows the fax by its documents: every fax sent at once, without a cover
            // page's subject, has the same default subject.
            std::vector<platform::com::Variant> none;
            const auto bag = fax->InvokeByName(
                QStringLiteral("UserData"), platform::com::InvokeKind::PropertyGet, none);
            QString documents;
            if (bag
                && mTelvox::ExtactPropFromStr(bag->ToText().value_or(QString()),
                    QStringLiteral(".DocumentName"), QStringLiteral("\r\n"), documents))
                subject = documents.simplified();
            if (subject.isEmpty())
                subject = text("Subject");
        }
    } else if (const auto job = mMSFax::FindOutgoingJob(faxId)) {
        // The fax service keeps the documents' names as the job's.
        name = job->recipientName.simplified();
        dialled = job->recipientNumber.simplified();
        subject = job->documentName.simplified();
    }
    const QString recipient = name.isEmpty() || dialled.isEmpty()
        ? name + dialled
        : QStringLiteral("%1 (%2)").arg(name, dialled);
    // A fax of many documents is named by its first ones: the balloon has room for a line.
    constexpr qsizetype kShownName = 80;
    if (subject.size() > kShownName)
        subject = subject.left(kShownName - 3) + QStringLiteral("...");
    return recipient.isEmpty() ? Lang().Item(QStringLiteral("LID_BALLON_SENTFAILED"))
        : subject.isEmpty()
        ? Lang().Item(QStringLiteral("LID_BALLON_SENTFAILED_TO"), recipient)
        : Lang().Item(QStringLiteral("LID_BALLON_SENTFAILED_ABOUT"), subject, recipient);
}

void frmInvisible::MailRefusedBalloon(
    const QString& subject, const QString& to, const QString& reason)
{
    UpdateTrayIcon(QString(), QString(),
        Lang().Item(QStringLiteral("LID_BALLON_MAIL_REFUSED"), subject.simplified(),
            to.simplified(), reason.simplified()),
        Lang().Item(QStringLiteral("LID_BALLON_MAIL_REFUSED_TITLE")), 2, false, kFailureStays);
    // A click on it opens the console only: the mail is in the mail program's Outbox.
    m_balloonNotices.insert(m_lastBalloon, {});
}

void frmInvisible::FaxEvent(const QStringList& fields, int kind, bool manual)
{
    m_lastFax = kind;
    // A notice without its fax id must not point at the fax of the notice before.
    if (fields.size() < 2)
        mLogger::LogError(
            0, fields.first() + u" - no param", QStringLiteral("frmInvisible_WndProc"));
    m_lastFaxId = fields.value(1);
    m_manualReceived = manual;
    // The balloon just shown announces this fax.
    m_balloonNotices.insert(m_lastBalloon, { m_lastFax, m_lastFaxId, m_manualReceived });
}

void frmInvisible::Balloon(
    const char* textKey, const char* titleKey, platform::tray::NotificationArea::Stay stay)
{
    UpdateTrayIcon(QString(), QString(), Lang().Item(QLatin1StringView(textKey)),
        Lang().Item(QLatin1StringView(titleKey)), 1, false, stay);
}

void frmInvisible::NotForwardedBalloon()
{
    // The log alone would leave the user waiting for a forward that never leaves.
    if (!mFwdRule::ForwardingLacksMailStore())
        return;
    Balloon("LID_BALLON_NOT_FORWARDED", "LID_BALLON_NOT_FORWARDED_TITLE", kFailureStays);
    // A click on it shows the faxes it speaks of, as the received balloon's would.
    m_balloonNotices.insert(m_lastBalloon, { m_lastFax, m_lastFaxId, m_manualReceived });
}

void frmInvisible::OnTrayEvent(int code)
{
    switch (code) {
    case platform::tray::kLeftButtonDown:
        m_leftButtonDown = true;
        break;
    case platform::tray::kLeftButtonUp:
        if (!m_leftButtonDown)
            break;
        m_leftButtonDown = false;
        // A click means something only while a call is shown.
        if (TrayAnimation() != 0 && TrayAnimation() != 1)
            break;
        if (mForms::FaxMonitorShowsCall() && !frmTelvoxStatus::Instance().IsVisible())
            mForms::ShowFaxMonitor();
        else if (!mForms::IsFormVisible(QStringLiteral("frmConsole")))
            mForms::ShowConsole();
        else
            // The console is already in front of the user: the click asks for the other window.
            mForms::StartDesktop();
        break;
    case platform::tray::kLeftDoubleClick:
        m_leftButtonDown = false;
        if (TrayAnimation() == -1) {
            mForms::StartDesktop();
        } else {
            ShowLastFaxNotice();
        }
        break;
    case platform::tray::kRightButtonUp:
        TrayMenu::Show(*this);
        break;
    case platform::tray::kBalloonClicked:
        ShowLastFaxNotice();
        break;
    default:
        break;
    }
}

void frmInvisible::ShowLastFaxNotice()
{
    mForms::ShowConsole();
    // A click on a balloon shows that balloon's fax, also when a later balloon stands beside it.
    Notice notice { m_lastFax, m_lastFaxId, m_manualReceived };
    if (const std::uint32_t clicked = m_tray->ClickedBalloon(); clicked != 0)
        notice = m_balloonNotices.value(clicked, notice);
    if (notice.kind == 0)
        return;
    // Shown once: the next click shows only a newer notice.
    mForms::ShowLastFaxes(notice.kind, notice.faxId, notice.manual);
    m_balloonNotices.clear();
    m_lastFax = 0;
    m_lastFaxId.clear();
    m_manualReceived = false;
}

QString frmInvisible::IconFile(const QString& key)
{
    return mMain::GetInstallDir() + u"/Icons/" + key + u".png";
}

void frmInvisible::AddTrayIcon()
{
    m_tray->Add();
    UpdateTrayIcon(QStringLiteral("default"), Lang().Item(QStringLiteral("LID_TRAY_TOOLTIP")),
        QString(), QString(), 1, false);
}

void frmInvisible::ShowTrayIcon()
{
    if (!m_tray->IsPresent())
        AddTrayIcon();
}

void frmInvisible::UpdateTrayIcon(const QString& imageKey, const QString& tip, const QString& info,
    const QString& infoTitle, int infoFlags, bool hideBalloon,
    platform::tray::NotificationArea::Stay stay, std::function<void()> onShown)
{
    if (!m_tray->IsPresent())
        AddTrayIcon();
    if (!imageKey.isEmpty() && !m_tray->SetIcon(IconFile(imageKey)))
        mLogger::LogError(0, QStringLiteral("no such icon"), Source("UpdateTrayIcon"),
            u".ListImages.Item(" + imageKey + u").ExtractIcon");
    if (!tip.isEmpty())
        m_tray->SetToolTip(tip);
    if (hideBalloon) {
        // One that waited its turn shows now, and its click still shows its fax.
        m_tray->HideBalloon();
    } else if (!info.isEmpty()) {
        // Every balloon is on show its time: one that comes while another shows (the fax sent
        // within the same second, the next call's) goes beside it and waits its turn, never in
        // its place.
        m_lastBalloon = m_tray->ShowBalloon(infoTitle, info, infoFlags,
            platform::tray::NotificationArea::Place::Beside, stay, std::move(onShown));
    }
    if (hideBalloon || !info.isEmpty())
        m_balloonNotices.removeIf(
            [this](const auto& notice) { return !m_tray->IsBalloonShown(notice.key()); });
}

void frmInvisible::RemoveTrayIcon()
{
    m_tray->Remove();
}

bool frmInvisible::TrayIconPresent() const
{
    return m_tray->IsPresent();
}

void frmInvisible::StartTrayAnimation(int kind)
{
    if (kind < 0 || kind > 2)
        return;
    m_trayAnimation = kind;
    m_trayAniFrame = kind == 2 ? 1 : 3;
    m_tmrTrayAni.setInterval(kind == 2 ? 1000 : 333);
    AnimationStep(true);
}

void frmInvisible::AnimationStep(bool first)
{
    m_tmrTrayAni.stop();
    const Animation& animation = kAnimations[m_trayAnimation];
    const int frame = m_trayAniFrame;
    m_trayAniFrame = frame >= animation.frames ? 1 : frame + 1;
    if (!m_tray->IsPresent())
        AddTrayIcon();
    const QString key = QLatin1StringView(animation.key) + QString::number(frame);
    const bool shown
        = first ? m_tray->SetIcon(IconFile(key)) : m_tray->SetAnimationFrame(IconFile(key));
    if (!shown)
        mLogger::LogError(0, QStringLiteral("no such icon: ") + key,
            QStringLiteral("InvisibleForm.tmrTrayAni_Timer"));
    m_tmrTrayAni.start();
}

void frmInvisible::StopTrayAnimation()
{
    if (!m_tmrTrayAni.isActive())
        return;
    m_tmrTrayAni.stop();
    UpdateTrayIcon(QStringLiteral("default"), QString(), QString(), QString(), 1, false);
}

int frmInvisible::TrayAnimation() const
{
    return m_tmrTrayAni.isActive() ? m_trayAnimation : -1;
}

void frmInvisible::PlayFaxSound(int faxSound, bool repeat)
{
    m_tmrRepeat.stop();
    m_player->Close();
    if (!mConfig::GetFaxSoundEnabled(faxSound))
        return;
    const QString wav = mConfig::GetFaxSoundWav(faxSound);
    mLogger::LogInfo(Source("PlayFaxSound"),
        u"playing sound " + mConfig::GetFaxSoundName(faxSound) + u", repeat = "
            + (repeat ? u"yes" : u"no") + u"\r\n" + wav);
    m_curFaxSound = faxSound;
    m_repeatSound = repeat;
    m_soundStopped = false;
    QString why;
    if (!m_player->Open(wav, &why) || !m_player->Play()) {
        mLogger::LogError(
            0, QStringLiteral("the sound cannot be played"), Source("PlayFaxSound"), why);
        m_curFaxSound = 0;
    }
}

void frmInvisible::SoundEnded()
{
    if (!m_repeatSound || m_soundStopped)
        m_curFaxSound = 0;
    else
        m_tmrRepeat.start();
}

void frmInvisible::RepeatSound()
{
    if (!m_soundStopped)
        m_player->Play();
}

void frmInvisible::StopFaxSound()
{
    m_soundStopped = true;
    m_tmrRepeat.stop();
    m_player->Stop();
    m_curFaxSound = 0;
}

QStringList frmInvisible::StartCommand()
{
    return { mMain::GetInstallDir() + u"/Watchpost", QStringLiteral("-startup") };
}

bool frmInvisible::RunWithWindows() const
{
    // The registry value is what the suite reads; the desktop entry is what the session runs.
    CWinReg reg;
    const QStringList command = StartCommand();
    const QString expected = u'"' + command.at(0) + u"\" " + command.at(1);
    const QString value = reg.InitForRead(CWinReg::HKEY_CURRENT_USER, kRunKey)
        ? reg.GetString(kAutostartName, QString())
        : QString();
    return value.compare(expected, Qt::CaseInsensitive) == 0
        && platform::tray::HasAutostart(kAutostartName);
}

void frmInvisible::SetRunWithWindows(bool on)
{
    const QStringList command = StartCommand();
    CWinReg reg;
    if (on) {
        if (reg.InitForWrite(CWinReg::HKEY_CURRENT_USER, kRunKey, true))
            reg.SetString(kAutostartName, u'"' + command.at(0) + u"\" " + command.at(1));
        if (!platform::tray::SetAutostart(kAutostartName, command.at(0), command.mid(1)))
            mLogger::LogError(5, QStringLiteral("the autostart entry cannot be written"),
                QStringLiteral("InvisibleForm::RunWithWindows"), platform::tray::AutostartFolder());
    } else {
        if (reg.InitForWrite(CWinReg::HKEY_CURRENT_USER, kRunKey, false))
            reg.DeleteValue(kAutostartName);
        if (!platform::tray::RemoveAutostart(kAutostartName))
            mLogger::LogError(5, QStringLiteral("the autostart entry cannot be removed"),
                QStringLiteral("InvisibleForm::RunWithWindows"), platform::tray::AutostartFolder());
    }
}

bool frmInvisible::RunWatchpost() const
{
    CWinReg reg;
    if (!reg.InitForRead(CWinReg::HKEY_CURRENT_USER, kProductKey))
        return true;
    return reg.GetLong(QStringLiteral("RunWatchpost"), 1) != 0;
}

void frmInvisible::SetRunWatchpost(bool on)
{
    CWinReg reg;
    if (reg.InitForWrite(CWinReg::HKEY_CURRENT_USER, kProductKey, true))
        reg.SetLong(QStringLiteral("RunWatchpost"), on ? 1 : 0);
}
