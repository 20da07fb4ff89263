/*
 * Shows the progress of a fax call in a small window and lets the user stop the fax being sent.
 * Each engine status passes through OnStatus, which loads the window when needed, reads the
 * device's properties into the labels, bar and details, and then starts or ends the call's clock,
 * animation and sound. The control, device and fax id kept from the last status are what a later
 * Stop works on, so the status has to come first. Stop asks the user and then cancels that fax, or
 * with it the other waiting faxes of the same broadcast. Closing the window normally only hides
 * it.
 */
#include "tray/frmTelvoxStatus.h"

#include "foundation/CLang.h"
#include "foundation/mAppSettings.h"
#include "foundation/mLogger.h"
#include "main_services/WmCopyDataCommand.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Ui.h"
#include "transports/mTelvox.h"
#include "tray/frmInvisible.h"
#include "tray/frmTelvoxStatusStop.h"
#include "tray/mForms.h"
#include "tray/mMain.h"
#include "tray/mTelvoxUtils.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <cmath>
#include <limits>

using platform::com::DispatchPtr;
using platform::com::Variant;
using platform::forms::TwipsRect;

namespace {

const QString kSettingsApp = QStringLiteral("QvilOffice");
const QString kSettingsSection = QStringLiteral("Watchpost");
const QString kShowDetailsSetting = QStringLiteral("frmTelvoxStatus.ShowDetails");
const QString kOnTopSetting = QStringLiteral("frmTelvoxStatus.OnTop");
const QString kStopSource = QStringLiteral("frmTelvoxStatus.StopTelvox");
const QString kCrLf = QStringLiteral("\r\n");

// Engine states the monitor acts on.
constexpr int kFaxStInit = 2;
// OnStatus also uses some of these values as the ends of ranges: 4 to 15 count as a sending call
// under way, 22 to 24 as a receiving one. Their order therefore matters as well as their values.
constexpr int kFaxStSendInit = 4;
constexpr int kFaxStSendFdcs = 13;
constexpr int kFaxStPageEnd = 15;
constexpr int kFaxStPortShut = 16;
constexpr int kFaxStComplete = 18;
constexpr int kFaxStAnswering = 21;
constexpr int kFaxStRxNegotiate = 22;
constexpr int kFaxStRxPageEnd = 24;

// The fax sounds and animations of a call.
constexpr int kSoundSending = 1;
constexpr int kSoundReceiving = 4;
constexpr int kAnimationReceiving = 0;
constexpr int kAnimationSending = 1;

constexpr std::int32_t kLogSending = 1;

// The placeholders of the details and the device property each shows.
struct Placeholder {
    const char* name;
    std::int32_t dispId;
};
// The page counts and the speed are not in this table: OnStatus reads them as numbers and fills
// them in separately, because the pages also drive the progress bar and a failed read has to leave
// a blank rather than a 0.
constexpr Placeholder kTextPlaceholders[] = {
    { "%StatusFrom%", 80 },
    { "%StatusSubject%", 90 },
    { "%StatusDestination%", 78 },
    { "%StatusNumber%", 82 },
    { "%StatusDate%", 77 },
    { "%StatusTime%", 91 },
    { "%StatusRecipient%", 86 },
    { "%StatusRemoteID%", 87 },
    { "%StatusResolution%", 88 },
    { "%StatusFiles%", 79 },
};

// The fields of the diagnostic dump, in its order, by their dispatch ids on the fax object.
constexpr Placeholder kDumpFields[] = { { "Comments", 2 }, { "Company", 3 }, { "CoverPage", 4 },
    { "Date", 5 }, { "Duration", 6 }, { "Files", 7 }, { "From", 8 }, { "HangupCode", 9 },
    { "ID", 10 }, { "Log", 27 }, { "Number", 11 }, { "Pages", 12 }, { "PagesSent", 13 },
    { "Port", 14 }, { "Priority", 28 }, { "Queue", 29 }, { "RemoteID", 15 }, { "Resolution", 30 },
    { "RetryCount", 16 }, { "SentDate", 17 }, { "SentTime", 18 }, { "Speed", 25 }, { "Status", 19 },
    { "StatusIDX", 26 }, { "Subject", 20 }, { "Time", 21 }, { "ToCompany", 22 }, { "ToName", 23 },
    { "UserData", 24 } };

// 16-bit arithmetic as the engine's values are: a product out of range is an overflow.
std::optional<std::int32_t> Product16(std::int32_t a, std::int32_t b)
{
    // Calculated in 32 bits and then checked against the 16-bit range: 327 * 100 = 32700 is
    // returned, while 328 * 100 = 32800 is above 32767 and gives no value.
    const std::int32_t product = a * b;
    if (product < std::numeric_limits<std::int16_t>::min()
        || product > std::numeric_limits<std::int16_t>::max())
        return std::nullopt;
    return product;
}

// Rounded to the nearest whole number, halves to the even one; 0 for a failed sum.
int RoundHalfEven(std::optional<double> value)
{
    if (!value || !std::isfinite(*value))
        return 0;
    // nearbyint follows the current rounding mode, by default halves to even: 2.5 gives 2 and 3.5
    // gives 4. The range is checked before the cast because converting a double that does not fit
    // an int is undefined.
    const double rounded = std::nearbyint(*value);
    if (rounded < std::numeric_limits<int>::min() || rounded > std::numeric_limits<int>::max())
        return 0;
    return static_cast<int>(rounded);
}

QString BroadcastKey(const DispatchPtr& fax)
{
    // Looks for the broadcast's id among the properties kept in the fax's user data. An empty
    // result stands for both a failed read and a fax outside any broadcast; StopTelvox then looks
    // for no partners.
    auto userData = fax->Get(24);
    QString key;
    if (userData
        && mTelvox::ExtactPropFromStr(
            userData->ToText().value_or(QString()), QStringLiteral(".BroadcastingID"), kCrLf, key))
        return key;
    return {};
}

DispatchPtr FaxObject(const DispatchPtr& ctl, std::int32_t faxId)
{
    // A failed read becomes nullptr and its error text is lost. StopTelvox therefore reads the
    // current fax itself, where it needs that text for the user.
    auto fax = ctl->Get(48, { Variant(faxId) });
    return fax ? fax->ToObject() : nullptr;
}

} // namespace

frmTelvoxStatus& frmTelvoxStatus::Instance()
{
    static frmTelvoxStatus* form = new frmTelvoxStatus; // lives until the program ends
    return *form;
}

frmTelvoxStatus::frmTelvoxStatus()
    : Form(QStringLiteral("frmTelvoxStatus"))
{
    SetStartUpPosition(StartUpPosition::CentreScreen);
    m_tmr.setInterval(1000);
    connect(&m_tmr, &QTimer::timeout, this, [this] { UpdateElapsed(); });
    m_tmrCancel.setInterval(1);
    m_tmrCancel.setSingleShot(true);
    // The click comes from the event loop, so the caller of PressStopLater has returned before a
    // question opens. A Stop button that was disabled in the meantime is not pressed.
    connect(&m_tmrCancel, &QTimer::timeout, this, [this] {
        if (auto* stop = Control<QPushButton>(QStringLiteral("btnCancel"));
            stop && stop->isEnabled())
            stop->click();
    });
}

void frmTelvoxStatus::Build(QWidget* window)
{
    window->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
        | Qt::WindowCloseButtonHint);
    window->setWindowTitle(QStringLiteral("Fax Monitor"));
    // Designed with the details open; the load closes them unless the user chose otherwise.
    window->setFixedSize(TwipsRect(0, 0, 4095, 4995).size());

    auto* status = new QLabel(window);
    status->setObjectName(QStringLiteral("lblStatus"));
    status->setGeometry(TwipsRect(240, 180, 3495, 255));

    auto* progress = new QProgressBar(window);
    progress->setObjectName(QStringLiteral("ctlProgress"));
    progress->setGeometry(TwipsRect(240, 540, 3495, 315));
    progress->setRange(0, 100);
    progress->setTextVisible(false);

    auto* elapsed = new QLabel(window);
    elapsed->setObjectName(QStringLiteral("lblTimeElapsed"));
    elapsed->setText(QStringLiteral("Time elapsed: %s"));
    elapsed->setGeometry(TwipsRect(240, 900, 3495, 195));

    auto* onTop = new QCheckBox(window);
    onTop->setObjectName(QStringLiteral("chkOnTop"));
    onTop->setText(QStringLiteral("Show this dialog visible at all times"));
    onTop->setToolTip(QStringLiteral(
        "Specifies that Fax Monitor should be displayed on top of other open windows."));
    onTop->setGeometry(TwipsRect(240, 1200, 3495, 255));
    connect(onTop, &QCheckBox::toggled, this, [this](bool on) { SetOnTop(on); });

    auto button = [window](const char* name, const char* caption, int left) {
        auto* b = new QPushButton(window);
        b->setObjectName(QLatin1StringView(name));
        b->setText(QLatin1StringView(caption));
        b->setGeometry(TwipsRect(left, 1560, 1095, 375));
        b->setAutoDefault(false);
        return b;
    };
    // Both detail buttons have the same place in the window; ShowDetails keeps exactly one of them
    // visible.
    connect(button("btnShowDetails", "Show details", 240), &QPushButton::clicked, this,
        [this] { ShowDetails(true); });
    connect(button("btnHideDetails", "Hide details", 240), &QPushButton::clicked, this,
        [this] { ShowDetails(false); });
    QPushButton* hide = button("btnHide", "Hide", 1440);
    hide->setShortcut(Qt::Key_Escape);
    connect(hide, &QPushButton::clicked, this, [this] { Hide(); });
    connect(
        button("btnCancel", "Stop", 2640), &QPushButton::clicked, this, [this] { StopClicked(); });

    auto* details = new QPlainTextEdit(window);
    details->setObjectName(QStringLiteral("txtDetails"));
    details->setReadOnly(true);
    details->setLineWrapMode(QPlainTextEdit::NoWrap);
    details->setGeometry(TwipsRect(240, 2100, 3615, 2775));

    // Never shown: this label only carries the template of the details, which OnLoad reads once
    // LocalizeForm has gone over the window.
    auto* format = new QLabel(window);
    format->setObjectName(QStringLiteral("lblDetailsFormat"));
    format->setText(QStringLiteral("From:\t\t%StatusFrom%\nSubject:\t\t%StatusSubject%\n"
                                   "Page:\t\t%StatusPagesSent% of %StatusPages%\n"
                                   "Destination:\t%StatusDestination%\n"
                                   "FaxNumber:\t%StatusNumber%\n"
                                   "Speed:\t\t%StatusConnectSpeed%\nDate:\t\t%StatusDate%\n"
                                   "Time:\t\t%StatusTime%\nRecipient:\t%StatusRecipient%\n"
                                   "Remote FaxID:\t%StatusRemoteID%\n"
                                   "Resolution:\t%StatusResolution%\nFiles:\t\t%StatusFiles%"));
    format->setVisible(false);
}

void frmTelvoxStatus::OnLoad()
{
    Control<QLabel>(QStringLiteral("lblStatus"))->clear();
    // Must run before the details template and the elapsed-time format are read from their labels
    // below, or the kept formats would miss what it changes in them.
    Lang().LocalizeForm(Window());
    // -1 means that no fax id was read since the load, 0 that the device has no fax, and a
    // positive value is the fax that Stop would cancel.
    m_nFaxID = -1;
    m_bCanUnload = false;
    mTelvoxUtils::g_bTelvoxStatusLoaded = true;
    m_bValid = false;
    auto* progress = Control<QProgressBar>(QStringLiteral("ctlProgress"));
    progress->setRange(0, 100);
    progress->setValue(0);

    // Matches the size Build gave the window. ShowDetails returns at once when the state does not
    // change, so a wrong value here would leave the window's height and the details out of step.
    m_bDetailsShown = true;
    Control<QPushButton>(QStringLiteral("btnShowDetails"))->setVisible(false);
    Control<QPushButton>(QStringLiteral("btnHideDetails"))->setVisible(true);

    m_sDetailsFormat = Control<QLabel>(QStringLiteral("lblDetailsFormat"))->text();
    auto* details = Control<QPlainTextEdit>(QStringLiteral("txtDetails"));
    details->clear();
    // Labels and values line up at the second tab stop, whatever the labels' language.
    int twoTabLabels = 0;
    int oneTabLabels = 0;
    const QFontMetrics metrics(details->font());
    for (const QString& line : m_sDetailsFormat.split(u'\n')) {
        const qsizetype tab = line.indexOf(u'\t');
        if (tab < 0)
            continue;
        const int width = metrics.horizontalAdvance(line.left(tab));
        if (line.mid(tab + 1).startsWith(u'\t'))
            twoTabLabels = std::max(twoTabLabels, width);
        else
            oneTabLabels = std::max(oneTabLabels, width);
    }
    // The stop has to lie beyond the widest label followed by two tabs, and twice its distance
    // beyond the widest label followed by one. With widths of 60 and 100 and an average character
    // of 6, it is max(60, 50) + 6 = 66: the second stop at 132 clears both.
    details->setTabStopDistance(
        std::max(twoTabLabels, oneTabLabels / 2) + metrics.averageCharWidth());

    auto* elapsed = Control<QLabel>(QStringLiteral("lblTimeElapsed"));
    m_sTimeElapsedFormat = elapsed->text();
    // The replacement works on a copy, so the kept format still has its %s for UpdateElapsed.
    elapsed->setText(QString(m_sTimeElapsedFormat).replace(u"%s"_qs, QString()));

    ShowDetails(mAppSettings::GetSetting(
                    kSettingsApp, kSettingsSection, kShowDetailsSetting, QStringLiteral("0"))
        != u"0");
    const bool onTop = mAppSettings::GetSetting(
                           kSettingsApp, kSettingsSection, kOnTopSetting, QStringLiteral("0"))
        != u"0";
    auto* box = Control<QCheckBox>(QStringLiteral("chkOnTop"));
    box->setChecked(onTop);
    // setChecked emits toggled only when the box changes, so the flag is also set directly;
    // SetOnTop returns at once when the signal has already done it.
    SetOnTop(onTop);

    const QString os = mMain::GetOSName();
    // Kept in a member because OnStatus enables or disables the button anew at each status and
    // must not offer Stop on these systems.
    m_bStopAllowed = os != u"95" && os != u"98" && os != u"ME";
    Control<QPushButton>(QStringLiteral("btnCancel"))->setEnabled(m_bStopAllowed);
}

bool frmTelvoxStatus::OnQueryUnload(UnloadMode)
{
    // Until m_bCanUnload is set, a request to close only hides the window, so the call in progress
    // keeps its clock and state. OnLoad clears the flag again for each load.
    if (m_bCanUnload)
        return true;
    Hide();
    return false;
}

void frmTelvoxStatus::OnUnload()
{
    // Both timers act on the window's controls, so neither may fire once the window is going away.
    m_tmr.stop();
    m_tmrCancel.stop();
    mTelvoxUtils::g_bTelvoxStatusLoaded = false;
    KeepSettings();
}

void frmTelvoxStatus::KeepSettings()
{
    // The check box exists only while the form is loaded; without this test a call at another time
    // would have no box to read.
    if (!IsLoaded())
        return;
    const bool onTop = Control<QCheckBox>(QStringLiteral("chkOnTop"))->isChecked();
    // One write: a program killed meanwhile leaves both settings old or both new.
    if (!mAppSettings::SaveSettings(kSettingsApp, kSettingsSection,
            { { kShowDetailsSetting, m_bDetailsShown ? QStringLiteral("1") : QStringLiteral("0") },
                { kOnTopSetting, onTop ? QStringLiteral("1") : QStringLiteral("0") } }))
        mLogger::LogError(0, QStringLiteral("the settings could not be written"),
            QStringLiteral("frmTelvoxStatus.KeepSettings"));
}

void frmTelvoxStatus::ShowDetails(bool bVisible)
{
    if (bVisible == m_bDetailsShown)
        return;
    auto* show = Control<QPushButton>(QStringLiteral("btnShowDetails"));
    auto* hide = Control<QPushButton>(QStringLiteral("btnHideDetails"));
    show->setVisible(!bVisible);
    hide->setVisible(bVisible);
    const QWidget* details = Control<QWidget>(QStringLiteral("txtDetails"));
    const QWidget* stop = Control<QWidget>(QStringLiteral("btnCancel"));
    // The height of the details plus the gap between them and the Stop button. In design units
    // that is 2775 + (2100 - 1560 - 375) = 2940, so hiding them shrinks the window from 4995 to
    // 2055 and leaves the same margin of 120 under the buttons.
    const int d = details->height() + (details->y() - stop->y() - stop->height());
    QWidget* window = Window();
    window->setFixedHeight(window->height() + (bVisible ? d : -d));
    m_bDetailsShown = bVisible;
}

void frmTelvoxStatus::SetOnTop(bool onTop)
{
    QWidget* window = Window();
    if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop)
        return;
    // Has to be read before the flag changes, since afterwards the window is hidden in either case
    // and one the user had hidden would be shown.
    const bool visible = window->isVisible();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    // Changing a window's flags hides it.
    if (visible)
        window->show();
}

QString frmTelvoxStatus::DeviceText(std::int32_t dispId) const
{
    // Reads from m_ctl and m_device, so OnStatus must have set both first. A failed read gives an
    // empty text.
    auto value = m_ctl->Get(dispId, { Variant(m_device) });
    return value ? value->ToText().value_or(QString()) : QString();
}

std::int32_t frmTelvoxStatus::DeviceNumber(std::int32_t dispId, bool* ok) const
{
    auto value = m_ctl->Get(dispId, { Variant(m_device) });
    std::optional<std::int32_t> number;
    if (value)
        if (auto n = value->ToInt32())
            number = *n;
    // The returned 0 may be a real zero or a failed read; callers that must tell them apart pass
    // ok.
    if (ok != nullptr)
        *ok = number.has_value();
    return number.value_or(0);
}

void frmTelvoxStatus::OnStatus(const DispatchPtr& ctl, std::int16_t iDevice, std::int16_t iStatus)
{
    mLogger::LogInfo(QStringLiteral("frmTelvoxStatus.OnStatus"),
        u"nStatus = " + mTelvoxUtils::GetStatusName(iStatus));
    if (!ctl)
        return;
    // The first status loads the window by itself; everything below relies on its controls and on
    // the formats OnLoad keeps.
    if (!IsLoaded())
        Load();
    m_ctl = ctl;
    m_device = iDevice;

    // The status event's reads of the device all take the answer of its first (one request
    // to the engine): when that has none, none of them has, and the status line says why.
    const auto faxIdRead = ctl->Get(81, { Variant(m_device) });
    // With fax 12 under way here, a second device that answers reports 0 and m_nFaxID stays 12.
    // Without a running call, or with no positive id kept, the 0 is taken. A failed read leaves
    // the old id.
    std::optional<std::int32_t> faxId;
    if (faxIdRead)
        if (const auto id = faxIdRead->ToInt32())
            faxId = *id;
    // A device without a fax (one that answers a call) must not take the place of the fax
    // being sent on another device of this machine: Stop would then cancel nothing.
    if (faxId && (*faxId != 0 || !m_bValid || m_nFaxID <= 0))
        m_nFaxID = *faxId;

    // Stop cancels only a fax of this machine being sent: a call being received, with no such
    // fax beside it, cannot be stopped from here, so Stop is not offered.
    const auto receiving = ctl->Get(107, { Variant(m_device) });
    const bool receivingOnly = receiving && receiving->ToBool().value_or(false) && m_nFaxID <= 0;
    Control<QPushButton>(QStringLiteral("btnCancel"))->setEnabled(m_bStopAllowed && !receivingOnly);

    QString statusText = faxIdRead ? DeviceText(89) : faxIdRead.error().description;
    if (statusText.compare(u"Waiting for connect", Qt::CaseInsensitive) == 0)
        statusText = Lang().Item(QStringLiteral("LID_MONITOR_STATUS_CONNECTING"));
    Control<QLabel>(QStringLiteral("lblStatus"))->setText(statusText);

    bool okPages = false;
    bool okSent = false;
    const std::int32_t pages = DeviceNumber(83, &okPages);
    const std::int32_t pagesSent = DeviceNumber(84, &okSent);
    // The 0.0 stays when the device is neither sending nor receiving. A failed read, an overflow
    // or a zero divisor gives no value instead, which RoundHalfEven also turns into 0.
    std::optional<double> percent = 0.0;
    if (iStatus == kFaxStComplete) {
        percent = 100.0;
    } else if (auto receiving = ctl->Get(107, { Variant(m_device) });
               receiving && receiving->ToBool().value_or(false)) {
        // The bar nears its end without reaching it while pages come in: 1 page gives 100 / 2 =
        // 50, 3 pages give 300 / 4 = 75. From 328 pages on the product overflows 16 bits and the
        // bar shows 0 until the fax is complete.
        const auto scaled = Product16(pages, 100);
        percent = okPages && scaled && pages + 1 != 0
            ? std::optional<double>(static_cast<double>(*scaled) / (pages + 1))
            : std::nullopt;
    } else if (auto sending = ctl->Get(106, { Variant(m_device) });
               sending && sending->ToBool().value_or(false)) {
        bool okScale = false;
        const std::int32_t scale = DeviceNumber(85, &okScale);
        // The share of the pages sent, on the engine's own scale: with a scale of 100, 1 page of 4
        // gives 100 / 4 = 25. The clamp below catches results outside the bar's range.
        const auto scaled = Product16(scale, pagesSent);
        percent = okScale && okSent && okPages && scaled && pages != 0
            ? std::optional<double>(static_cast<double>(*scaled) / pages)
            : std::nullopt;
    }
    Control<QProgressBar>(QStringLiteral("ctlProgress"))
        ->setValue(std::clamp(RoundHalfEven(percent), 0, 100));

    QString details = m_sDetailsFormat;
    // The device is asked only for placeholders the template contains, so a template without one
    // saves that read.
    for (const Placeholder& p : kTextPlaceholders)
        if (details.contains(QLatin1StringView(p.name)))
            details.replace(QLatin1StringView(p.name), DeviceText(p.dispId));
    details.replace(u"%StatusPagesSent%"_qs, okSent ? QString::number(pagesSent) : QString());
    // The larger of the two counts is shown as the total, so the page sent never exceeds it: 3
    // sent with a count of 2 reads "3 of 3".
    details.replace(u"%StatusPages%"_qs,
        okPages || okSent ? QString::number(std::max(pages, pagesSent)) : QString());
    bool okSpeed = false;
    const std::int32_t speed = DeviceNumber(76, &okSpeed);
    details.replace(u"%StatusConnectSpeed%"_qs, okSpeed ? QString::number(speed) : QString());
    Control<QPlainTextEdit>(QStringLiteral("txtDetails"))
        ->setPlainText(details.replace(kCrLf, u"\n"_qs));

    // A tray started, or heard by the engine again, in the middle of a call shows that call
    // all the same: its first states went before anyone here listened.
    if (!m_bValid) {
        // Such a call gets its animation but no sound. States 2 and 21 lie outside both ranges
        // because the switch below starts those calls itself, and 16 and 18 do too, so the end of
        // a call never starts one.
        if (iStatus >= kFaxStSendInit && iStatus <= kFaxStPageEnd)
            CallStarts(kAnimationSending, std::nullopt);
        else if (iStatus >= kFaxStRxNegotiate && iStatus <= kFaxStRxPageEnd)
            CallStarts(kAnimationReceiving, std::nullopt);
    }

    frmInvisible* tray = mMain::InvisibleForm();
    switch (iStatus) {
    case kFaxStInit:
        CallStarts(kAnimationSending, kSoundSending);
        break;
    case kFaxStAnswering:
        CallStarts(kAnimationReceiving, kSoundReceiving);
        break;
    case kFaxStSendFdcs:
    case kFaxStRxNegotiate:
        // The sound begun by CallStarts repeats until one of these two states arrives, or until
        // CallEnds when the call gets no further.
        if (tray)
            tray->StopFaxSound();
        break;
    case kFaxStPageEnd:
        // A page of a fax being sent is through: a loaded console shows its next page.
        if (auto sending = ctl->Get(106, { Variant(m_device) });
            sending && sending->ToBool().value_or(false))
            mForms::PostToConsole(WmCopyDataCommand::kReloadOutbox, QStringLiteral("Phone"));
        break;
    case kFaxStPortShut:
        // The call ends with this state, not with kFaxStComplete, which only fills the bar. A call
        // that fails before it is complete is thus cleared up here as well when its port is shut.
        CallEnds();
        Hide();
        break;
    default:
        break;
    }
}

void frmTelvoxStatus::CallStarts(int animation, std::optional<int> sound)
{
    m_bValid = true;
    m_dtStart = QDateTime::currentDateTime();
    m_tmr.start();
    // Sets the label at once; otherwise the time of the call before would stand there until the
    // timer's first tick a second later.
    UpdateElapsed();
    if (!IsVisible())
        Show(Modality::Modeless);
    // The balloons on show stay: a fax's news is read whole, also when the next call starts at
    // once (a broadcast, a second fax queued behind the first).
    if (frmInvisible* tray = mMain::InvisibleForm()) {
        tray->StartTrayAnimation(animation);
        if (sound)
            tray->PlayFaxSound(*sound, true);
    }
}

void frmTelvoxStatus::CallEnds()
{
    m_bValid = false;
    m_tmr.stop();
    if (frmInvisible* tray = mMain::InvisibleForm()) {
        tray->StopTrayAnimation();
        // Only the two call sounds are stopped. If another fax sound has taken their place by now,
        // such as that of a notice, it plays on.
        if (tray->CurFaxSound() == kSoundReceiving || tray->CurFaxSound() == kSoundSending)
            tray->StopFaxSound();
    }
}

void frmTelvoxStatus::OnEngineLost()
{
    // Without a call under way there is no animation, clock or status text to correct.
    if (!IsLoaded() || !m_bValid)
        return;
    mLogger::LogWarning(QStringLiteral("frmTelvoxStatus.OnEngineLost"),
        QStringLiteral("the fax engine ended during the call"));
    CallEnds();
    // Left on show where it was: the user sees that the call ended, and why; there is nothing
    // left to stop.
    Control<QLabel>(QStringLiteral("lblStatus"))
        ->setText(Lang().Item(QStringLiteral("LID_MONITOR_STATUS_ENGINE_ENDED")));
    // Not for good: the next OnStatus decides anew whether Stop is offered.
    Control<QPushButton>(QStringLiteral("btnCancel"))->setEnabled(false);
}

void frmTelvoxStatus::UpdateElapsed()
{
    // Held at 0 in case the system clock was set back during the call. Minutes are not turned into
    // hours: 125 seconds show as 02:05 and 3725 as 62:05.
    const qint64 s = std::max<qint64>(0, m_dtStart.secsTo(QDateTime::currentDateTime()));
    const QString time = QStringLiteral("%1:%2")
                             .arg(s / 60, 2, 10, QLatin1Char('0'))
                             .arg(s % 60, 2, 10, QLatin1Char('0'));
    Control<QLabel>(QStringLiteral("lblTimeElapsed"))
        ->setText(QString(m_sTimeElapsedFormat).replace(u"%s"_qs, time));
}

void frmTelvoxStatus::PressStopLater()
{
    // The timer is single-shot, and starting it again while it waits only restarts it, so several
    // requests in a row lead to one click.
    m_tmrCancel.start();
}

void frmTelvoxStatus::StopClicked()
{
    // The dialogs StopTelvox opens run an event loop of their own, in which a further click or the
    // cancel timer could come in; the guard makes that second entry return.
    const platform::forms::ReentryGuard guard(m_bStopping);
    if (!guard.Entered())
        return;
    const bool wasOnTop = Control<QCheckBox>(QStringLiteral("chkOnTop"))->isChecked();
    if (!wasOnTop)
        SetOnTop(true);
    StopTelvox(true);
    // The form may have been unloaded while a dialog was open, and SetOnTop needs its window.
    if (!wasOnTop && IsLoaded())
        SetOnTop(false);
}

void frmTelvoxStatus::StopTelvox(bool bTopMost)
{
    if (m_nFaxID == -1 || !m_ctl)
        return;
    if (m_nFaxID == 0) {
        // A call that answers has no fax of ours to cancel; cancelling "fax 0" stops nothing.
        mLogger::LogWarning(kStopSource, QStringLiteral("no fax being sent to stop"));
        return;
    }
    // Copied because status events can change m_nFaxID while the question is open; the answer must
    // apply to the fax the user was asked about.
    const std::int32_t current = m_nFaxID;
    std::vector<std::int32_t> partners;
    const auto faxRead = m_ctl->Get(48, { Variant(current) });
    if (!faxRead) {
        // An engine that cannot be asked about the fax cannot stop it either.
        mLogger::LogError(faxRead.error().code, faxRead.error().description, kStopSource,
            QString::number(current));
        TellNotStopped(faxRead.error().description);
        return;
    }
    if (const DispatchPtr fax = faxRead->ToObject()) {
        auto log = fax->Get(27);
        mLogger::LogAssert(log && log->ToInt32().value_or(0) == kLogSending, kStopSource,
            QStringLiteral("oFax.LogLog = 1(sending)"));
        const QString key = BroadcastKey(fax);
        if (!key.isEmpty()) {
            // The broadcast's faxes still to be sent wait in the queue (8) or are on the line
            // (1); faxes that failed for good can no longer be stopped.
            (void)m_ctl->Put(28, Variant(QStringLiteral("LOG=8 or LOG=1")));
            (void)m_ctl->Put(31, Variant(std::int16_t { 5 }));
            // Read after the filter is set, so that the count and the indexes 0 to n - 1 belong to
            // the filtered list.
            auto count = m_ctl->Get(32);
            const std::int32_t n = count ? count->ToInt32().value_or(0) : 0;
            for (std::int32_t i = 0; i < n; ++i) {
                auto id = m_ctl->Get(63, { Variant(i) });
                if (!id || !id->ToInt32())
                    continue;
                const std::int32_t partnerId = *id->ToInt32();
                // The current fax is cancelled on its own below; listed here as well, it would be
                // cancelled twice, and a fax alone in its broadcast would bring up the dialog for
                // several.
                if (partnerId == current)
                    continue;
                if (const DispatchPtr partner = FaxObject(m_ctl, partnerId);
                    partner && BroadcastKey(partner) == key)
                    partners.push_back(partnerId);
            }
        }
    }

    int result = 0;
    if (partners.empty()) {
        platform::forms::MessageBoxRequest request;
        request.prompt = Lang().Item(QStringLiteral("LID_CANCEL_FAX"));
        request.title = QStringLiteral("QvilOffice");
        request.style = platform::forms::kMbYesNo;
        request.owner = HWnd();
        result = platform::forms::Dialogs().MessageBox(request);
    } else {
        frmTelvoxStatusStop stop;
        stop.Load();
        // Set before the dialog is shown, so closing it without a choice cancels nothing.
        stop.m_result = frmTelvoxStatusStop::kCancel;
        if (bTopMost)
            stop.Window()->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        stop.Show(Modality::Modal, HWnd());
        result = stop.m_result;
        stop.Unload();
    }

    // Each fax the engine did not stop: the user hears why, once.
    QString notStopped;
    // Every failure is logged with its fax id, but only the first reason is kept, so stopping a
    // large broadcast ends in one message at most.
    auto cancel = [&](std::int32_t id) {
        if (auto done = m_ctl->Call(43, { Variant(id) }); !done) {
            mLogger::LogError(
                done.error().code, done.error().description, kStopSource, QString::number(id));
            if (notStopped.isEmpty())
                notStopped = done.error().description;
        }
    };
    // The answers of both dialogs are tested against the same constants, so changing their values
    // also affects what the plain yes-or-no question does.
    if (result == frmTelvoxStatusStop::kTerminateThisOne) {
        cancel(current);
    } else if (result == frmTelvoxStatusStop::kTerminateAll) {
        cancel(current);
        for (const std::int32_t id : partners)
            cancel(id);
    }
    if (!notStopped.isEmpty())
        TellNotStopped(notStopped);
}

void frmTelvoxStatus::TellNotStopped(const QString& why)
{
    platform::forms::MessageBoxRequest request;
    request.prompt = Lang().Item(QStringLiteral("LID_CANCEL_FAX_FAILED"), why);
    request.title = QStringLiteral("QvilOffice");
    request.style = platform::forms::kMbOk | platform::forms::kMbIconExclamation;
    request.owner = HWnd();
    (void)platform::forms::Dialogs().MessageBox(request);
}

void frmTelvoxStatus::dbgDumpFaxItem(std::int32_t nFaxID)
{
    if (!m_ctl)
        return;
    const DispatchPtr fax = FaxObject(m_ctl, m_nFaxID);
    if (!fax)
        return;
    QString text = u"FaxID = " + QString::number(nFaxID) + u"------------------------" + kCrLf;
    for (const Placeholder& field : kDumpFields) {
        auto value = fax->Get(field.dispId);
        if (!value || !value->ToText())
            continue;
        QString shown = *value->ToText();
        // The file list is joined with plus signs and is spread over lines here: "a+b" becomes
        // "a", a tab and a line break, then "b".
        if (field.dispId == 7)
            shown.replace(u'+', u"\t\r\n"_qs);
        else if (field.dispId == 15)
            shown = shown.trimmed();
        text += QLatin1StringView(field.name) + u'=' + shown + kCrLf;
    }
    mLogger::LogInfo(QStringLiteral("frmTelvoxStatus.dbgDumpFaxItem"), text);
}
