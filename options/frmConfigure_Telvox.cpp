// The modem-engine pages of the options dialog: engine options and dial-up devices.
#include "foundation/CLang.h"
#include "foundation/mLogger.h"
#include "foundation/mSetWindowStyle.h"
#include "options/frmConfigure.h"
#include "platform/forms/Controls.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/ReportListView.h"
#include "platform/forms/Ui.h"
#include "transports/frmTelvox.h"
#include "transports/mTelvox.h"
#include "tray/mTelvoxUtils.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <exception>

using platform::com::Variant;
using platform::forms::ArrayElementName;
using platform::forms::ReportListView;
using platform::forms::TwipsRect;

namespace {

// Runs two pages for the modem engine, and they store in different ways. The options page is
// loaded, validated and saved as a whole; its auto-receive and CSID values come from an engine
// that may not answer, so a timer repeats the read, and flags record what was read or edited to
// decide what may be written back. The devices page writes a click straight to the engine and then
// reads the device list again, so the screen shows what the engine holds. Detection greys that
// page until the engine reports the end or a time limit passes.
const QString kTelvoxSource = QStringLiteral("frmConfigure");
// One limit for the arrows, the number check and the loaded values; if they differed, a value
// could be shown that validation refuses.
constexpr int kUpDownMax = 99;

// The page owns the label as its Qt parent. The object name matters because other methods find
// these labels by it, to show, grey or read them.
QLabel* EngineLabel(QWidget* page, const char* name, const char* caption, QRect rect)
{
    auto* l = new QLabel(QLatin1StringView(caption), page);
    l->setObjectName(QLatin1StringView(name));
    l->setGeometry(rect);
    return l;
}

// The typed number when it is a whole number the up-down can show, else nothing.
std::optional<int> UpDownNumber(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    // Blank text, "abc", "2.5", "-1" and "100" all give nothing, while " 7 " gives 7 because the
    // text is trimmed first.
    if (!ok || value < 0 || value > kUpDownMax)
        return std::nullopt;
    return value;
}

// A text box with its up-down control to the right, the two kept in step.
void EngineUpDown(QWidget* page, const char* box, const char* upDown, QRect rect)
{
    auto* text = new QLineEdit(page);
    text->setObjectName(QLatin1StringView(box));
    text->setGeometry(rect);
    auto* arrows = new QScrollBar(Qt::Vertical, page);
    arrows->setObjectName(QLatin1StringView(upDown));
    arrows->setRange(0, kUpDownMax);
    // A vertical scroll bar normally has its minimum at the top; inverted, the higher numbers are
    // at the top, as expected of an up-down.
    arrows->setInvertedControls(true);
    arrows->setInvertedAppearance(true);
    arrows->setGeometry(
        rect.right() + 1, rect.top(), platform::forms::TwipsToPixels(255), rect.height());
    QObject::connect(arrows, &QScrollBar::valueChanged, text, [text](int value) {
        // The text is replaced only when it means another number, so "07" stays as typed while the
        // arrows stand at 7. Text that is no valid number differs from every value and is
        // replaced.
        if (UpDownNumber(text->text()) != value)
            text->setText(QString::number(value));
    });
    QObject::connect(text, &QLineEdit::textChanged, arrows, [arrows](const QString& typed) {
        // Invalid text leaves the arrows at the last valid number: typing 150 passes through 1 and
        // 15 and leaves them at 15. SaveTelvoxOptionsPage falls back on that value.
        if (const auto value = UpDownNumber(typed)) {
            // Keeps this change from coming back through valueChanged to the box the user is
            // typing in.
            const QSignalBlocker block(arrows);
            arrows->setValue(*value);
        }
    });
}

} // namespace

// Creates the controls under the names the load, save and validate methods look up, and connects
// them so that edits enable Apply. The values themselves arrive in LoadTelvoxOptionsPage.
void frmConfigure::BuildTelvoxOptionsPage(QWidget* page)
{
    auto* autoReceive = new QCheckBox(QStringLiteral("Turn auto receive on"), page);
    autoReceive->setObjectName(u"chkAutoReceive"_qs);
    autoReceive->setGeometry(TwipsRect(240, 120, 4095, 255));
    // clicked comes from the user and not from setChecked or setCheckState, so filling the box
    // from the engine does not count as an edit.
    connect(autoReceive, &QCheckBox::clicked, this, [this] {
        m_autoReceiveEdited = true;
        EnableApply();
    });
    EngineLabel(
        page, "lblCSID", "Caller Sender Identification (CSID):", TwipsRect(240, 480, 5295, 255));
    auto* csid = new QLineEdit(page);
    csid->setObjectName(u"txtCSID"_qs);
    csid->setMaxLength(20);
    csid->setGeometry(TwipsRect(600, 720, 2895, 315));
    // textEdited, unlike textChanged, stays silent on setText, so showing the engine's value does
    // not mark it as edited.
    connect(csid, &QLineEdit::textEdited, this, [this] {
        m_receiveIdEdited = true;
        EnableApply();
    });
    auto* l12 = EngineLabel(page, "Label12",
        "The CSID is transmitted when you receive a fax, and usually consists of a fax number and "
        "a business name.",
        TwipsRect(600, 1080, 5895, 435));
    l12->setWordWrap(true);
    // In the description's place while the engine does not answer: why the two values above
    // are not shown.
    auto* notAnswering = EngineLabel(page, "lblEngineNotAnswering", "", l12->geometry());
    notAnswering->setWordWrap(true);
    notAnswering->hide();
    m_tmrEngineOptions = new mTelvoxUtils::EngineRetry(page);
    connect(m_tmrEngineOptions, &QTimer::timeout, this, [this] {
        // Still no answer: the page keeps its notice and the stored values stay untouched.
        if (!ReadEngineOptions())
            return;
        // What the page shows of the engine is what it holds, no edit of the user's.
        const QStringList shown = ShownValues(kPageTelvoxOptions);
        QStringList& stored = m_storedValues.at(kPageTelvoxOptions);
        // The entries are "name=value" strings. The old ones for these two controls are removed
        // before the current ones are added, so each name keeps one up-to-date entry and the other
        // controls' entries stay as they were.
        for (const char* name : { "chkAutoReceive=", "txtCSID=" }) {
            stored.removeIf(
                [name](const QString& v) { return v.startsWith(QLatin1StringView(name)); });
            for (const QString& value : shown)
                if (value.startsWith(QLatin1StringView(name)))
                    stored << value;
        }
    });
    EngineLabel(page, "Label7",
        "Transmitting Subscriber Identification (TSID):", TwipsRect(240, 1560, 5295, 255));
    auto* tsid = new QLineEdit(page);
    tsid->setObjectName(u"txtTSID"_qs);
    tsid->setMaxLength(20);
    tsid->setGeometry(TwipsRect(600, 1800, 2895, 315));
    connect(tsid, &QLineEdit::textEdited, this, [this] { EnableApply(); });
    auto* l13 = EngineLabel(page, "Label13",
        "The TSID is transmitted when you send a fax, and usually consists of a fax number and a "
        "business name.",
        TwipsRect(600, 2160, 5895, 435));
    l13->setWordWrap(true);
    auto* retry = new QCheckBox(QStringLiteral("Retry sending a fax"), page);
    retry->setObjectName(u"chkRetrySend"_qs);
    retry->setGeometry(TwipsRect(240, 2700, 4095, 255));
    // Also greys the labels and arrows along with the boxes. SaveTelvoxOptionsPage relies on this:
    // a greyed box stores nothing.
    auto retryClick = [this] {
        EnableApply();
        const bool on = Control<QCheckBox>(u"chkRetrySend"_qs)->isChecked();
        for (const char* name : { "Label14", "txtSendRetries", "udRetries", "Label15",
                 "txtRetryInterval", "udRetryInterval", "Label16" })
            Control<QWidget>(QLatin1StringView(name))->setEnabled(on);
    };
    connect(retry, &QCheckBox::clicked, this, retryClick);
    // toggled covers changes made by code, such as the reset button's setChecked, for which
    // clicked does not fire.
    connect(retry, &QCheckBox::toggled, this, retryClick);
    EngineLabel(page, "Label14", "Number of retries:", TwipsRect(480, 3030, 1395, 255));
    EngineUpDown(page, "txtSendRetries", "udRetries", TwipsRect(1920, 3000, 495, 315));
    EngineLabel(page, "Label15", "Retry interval:", TwipsRect(480, 3450, 1395, 255));
    EngineUpDown(page, "txtRetryInterval", "udRetryInterval", TwipsRect(1920, 3420, 495, 315));
    EngineLabel(page, "Label16", "minutes", TwipsRect(2760, 3450, 1095, 255));
    // The arrows need no connection of their own here: moving them rewrites the text, which fires
    // textChanged.
    for (const char* name : { "txtSendRetries", "txtRetryInterval" })
        connect(Control<QLineEdit>(QLatin1StringView(name)), &QLineEdit::textChanged, this,
            [this] { EnableApply(); });
    auto* reset = new QPushButton(QStringLiteral("Reset to defaults"), page);
    reset->setObjectName(u"btnTelvoxConfigReset"_qs);
    reset->setGeometry(TwipsRect(4680, 3420, 1815, 375));
    // Only fills in the controls; nothing is stored until the page is saved. The CSID and TSID
    // keep their text.
    connect(reset, &QPushButton::clicked, this, [this] {
        // Nobody can set what the engine did not give.
        if (auto* box = Control<QCheckBox>(u"chkAutoReceive"_qs); UserCanSet(box)) {
            box->setChecked(true);
            // setChecked does not fire clicked, so the edit has to be recorded by hand.
            m_autoReceiveEdited = true;
        }
        Control<QCheckBox>(u"chkRetrySend"_qs)->setChecked(true);
        Control<QLineEdit>(u"txtSendRetries"_qs)->setText(u"2"_qs);
        Control<QLineEdit>(u"txtRetryInterval"_qs)->setText(u"5"_qs);
        EnableApply();
    });
}

// Starts from a clean slate: no edits and a reset retry timer. A failed engine read is not fatal,
// because ReadEngineOptions shows its notice and the remaining values are loaded regardless.
void frmConfigure::LoadTelvoxOptionsPage()
{
    m_autoReceiveEdited = false;
    m_receiveIdEdited = false;
    m_tmrEngineOptions->Reset();
    (void)ReadEngineOptions();
    Control<QLineEdit>(u"txtTSID"_qs)->setText(mTelvox::GetTSID());
    Control<QCheckBox>(u"chkRetrySend"_qs)->setChecked(mTelvox::GetRetry());
    const std::int32_t retries = std::clamp<std::int32_t>(mTelvox::GetRetries(), 0, kUpDownMax);
    Control<QScrollBar>(u"udRetries"_qs)->setValue(retries);
    // Set explicitly because the arrows report only a change: if they already stood at the loaded
    // number, the box would not be filled.
    Control<QLineEdit>(u"txtSendRetries"_qs)->setText(QString::number(retries));
    const qint64 seconds = std::max<qint64>(0, mTelvox::GetRetryInterval());
    // Rounds up to whole minutes, so a short interval does not show as 0: 1 second gives 60 / 60 =
    // 1, 60 seconds give 119 / 60 = 1, 61 give 120 / 60 = 2. Anything above 99 minutes shows as
    // 99. The 64-bit type keeps the added 59 from overflowing.
    const int minutes = int(std::min<qint64>((seconds + 59) / 60, kUpDownMax));
    Control<QScrollBar>(u"udRetryInterval"_qs)->setValue(minutes);
    Control<QLineEdit>(u"txtRetryInterval"_qs)->setText(QString::number(minutes));
    // toggled does not fire when the loaded state equals the current one, so the enabling is
    // repeated here.
    const bool on = Control<QCheckBox>(u"chkRetrySend"_qs)->isChecked();
    for (const char* name : { "Label14", "txtSendRetries", "udRetries", "Label15",
             "txtRetryInterval", "udRetryInterval", "Label16" })
        Control<QWidget>(QLatin1StringView(name))->setEnabled(on);
}

// Reads both engine values and switches the page between showing them and showing the notice.
// Returns true only if both were read; the load and each timer tick come through here.
bool frmConfigure::ReadEngineOptions()
{
    const auto autoReceive = mTelvox::ReadAutoReceive();
    // The second read is made only after the first succeeded; otherwise it takes over the first
    // one's error, so a silent engine is not asked twice in one go.
    const auto receiveId
        = autoReceive ? mTelvox::ReadOption(u"ReceiveID"_qs) : std::unexpected(autoReceive.error());
    auto* box = Control<QCheckBox>(u"chkAutoReceive"_qs);
    auto* csid = Control<QLineEdit>(u"txtCSID"_qs);
    auto* notice = Control<QLabel>(u"lblEngineNotAnswering"_qs);
    // Both flags are set together: if only one value was read, neither is shown and both controls
    // are greyed.
    m_autoReceiveRead = m_receiveIdRead = autoReceive && receiveId;
    box->setEnabled(m_autoReceiveRead);
    csid->setEnabled(m_receiveIdRead);
    notice->setVisible(!m_autoReceiveRead);
    Control<QLabel>(u"Label12"_qs)->setVisible(m_autoReceiveRead);
    if (!m_autoReceiveRead) {
        const QString why = autoReceive ? receiveId.error() : autoReceive.error();
        // The retry timer's answer decides whether this failure is logged, so repeated failures
        // need not each add an entry.
        if (m_tmrEngineOptions->Again())
            mLogger::LogError(0, why, kTelvoxSource + u".LoadTelvoxOptionsPage");
        // Not known: half ticked.
        box->setTristate(true);
        box->setCheckState(Qt::PartiallyChecked);
        csid->clear();
        notice->setText(Lang().Item(u"LID_OPTIONS_ENGINE_NOT_ANSWERING"_qs, why));
        notice->setToolTip(notice->text());
        return false;
    }
    // Leaves the half-ticked state. With tristate off again, a user's click can only switch
    // between on and off.
    box->setCheckState(*autoReceive ? Qt::Checked : Qt::Unchecked);
    box->setTristate(false);
    csid->setText(*receiveId);
    return true;
}

// Writes only what the user can set, and tries every value even after one has failed; the result
// is true only if all writes succeeded. The two engine writes also receive m_engineStoreFailure to
// report into.
bool frmConfigure::SaveTelvoxOptionsPage()
{
    bool stored = true;
    // An engine value that could not be read is not written back unless the user set it:
    // the unfilled box would otherwise replace what the engine holds.
    if (auto* box = Control<QCheckBox>(u"chkAutoReceive"_qs);
        (m_autoReceiveRead || m_autoReceiveEdited) && UserCanSet(box))
        stored &= mTelvox::SetAutoReceive(box->isChecked(), &m_engineStoreFailure);
    if (auto* box = Control<QLineEdit>(u"txtCSID"_qs);
        (m_receiveIdRead || m_receiveIdEdited) && UserCanSet(box))
        stored &= mTelvox::SetReceiveID(box->text(), &m_engineStoreFailure);
    if (auto* box = Control<QLineEdit>(u"txtTSID"_qs); UserCanSet(box))
        stored &= mTelvox::SetTSID(box->text());
    if (auto* box = Control<QCheckBox>(u"chkRetrySend"_qs); UserCanSet(box))
        stored &= mTelvox::SetRetry(box->isChecked());
    // Greyed while retrying is off, the boxes show the stored numbers only as far as they can
    // (whole minutes, at most 99): they store nothing then.
    // The typed number wins when it is one the up-down could show; else the up-down's.
    if (auto* box = Control<QLineEdit>(u"txtSendRetries"_qs); UserCanSet(box)) {
        stored &= mTelvox::SetRetries(
            UpDownNumber(box->text()).value_or(Control<QScrollBar>(u"udRetries"_qs)->value()));
    }
    if (auto* box = Control<QLineEdit>(u"txtRetryInterval"_qs); UserCanSet(box)) {
        const int minutes = UpDownNumber(box->text())
                                .value_or(Control<QScrollBar>(u"udRetryInterval"_qs)->value());
        // Stored in seconds, the unit LoadTelvoxOptionsPage divides: 5 minutes are written as 300.
        stored &= mTelvox::SetRetryInterval(minutes * 60);
    }
    return stored;
}

// Stops at the first invalid box, brings it into view with its text selected and returns false.
// With retrying off the numbers are not checked, as they are not saved then either.
bool frmConfigure::ValidateTelvoxOptionsPage()
{
    // The page is loaded only where the engine is the phone transport.
    if (!m_pageLoaded.at(kPageTelvoxOptions)
        || !Control<QCheckBox>(u"chkRetrySend"_qs)->isChecked())
        return true;
    const std::pair<const char*, const char*> boxes[] = {
        { "txtSendRetries", "LID_OPTIONS_RETRIES_INVALID" },
        { "txtRetryInterval", "LID_OPTIONS_RETRY_INTERVAL_INVALID" },
    };
    for (const auto& [name, message] : boxes) {
        auto* box = Control<QLineEdit>(QLatin1StringView(name));
        if (UpDownNumber(box->text()))
            continue;
        // The tab comes first so that the box is on screen when it takes the focus and the message
        // appears.
        ShowTab(u"Telvox.Options"_qs);
        box->setFocus();
        box->selectAll();
        mSetWindowStyle::MsgBoxEx(Lang().Item(QLatin1StringView(message)),
            platform::forms::kMbOk | platform::forms::kMbIconExclamation, QString(), HWnd());
        return false;
    }
    return true;
}

// ---- Dial-up devices ----

void frmConfigure::BuildTelvoxDevicesPage(QWidget* page)
{
    EngineLabel(page, "Label17",
        "Select a device that you want to use when you send or receive faxes.",
        TwipsRect(240, 180, 6255, 255));
    EngineLabel(page, "Label18", "Fax devices:", TwipsRect(240, 480, 2295, 255));
    auto* list = new ReportListView(page);
    list->setObjectName(u"lvDevices"_qs);
    list->setGeometry(TwipsRect(240, 720, 4575, 1575));
    const char* columns[][3] = { { "port", "port", "700" }, { "class", "class", "2100" },
        { "recv", "receive", "700" }, { "send", "send", "700" } };
    QList<ReportListView::Column> headers;
    for (int i = 0; i < 4; ++i) {
        // Hidden labels that hold the column captions under indexed names; the header itself is
        // filled from the same table.
        auto* caption = EngineLabel(page, "", columns[i][1], QRect());
        caption->setObjectName(ArrayElementName(u"lblDevicesColumns"_qs, i));
        caption->hide();
        headers.append({ QLatin1StringView(columns[i][0]), QLatin1StringView(columns[i][1]),
            QByteArray(columns[i][2]).toDouble() });
    }
    list->SetColumns(headers);
    // Listens to the selection and not to mouse clicks, so moving by keyboard and selecting from
    // code update the option boxes too.
    connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        [this] { lvDevices_Click(); });
    auto* detect = new QPushButton(QStringLiteral("Detect"), page);
    detect->setObjectName(u"btnAutodetect"_qs);
    detect->setGeometry(TwipsRect(4920, 720, 1335, 375));
    connect(detect, &QPushButton::clicked, this, [this] { btnAutodetect_Click(); });
    auto* frame = new QGroupBox(QStringLiteral("Selected fax device send/receive options:"), page);
    frame->setObjectName(u"fraDeviceOptions"_qs);
    frame->setGeometry(TwipsRect(240, 2400, 4575, 1095));
    auto* receive = new QCheckBox(QStringLiteral("Enable receive"), frame);
    receive->setObjectName(u"chkDeviceReceive"_qs);
    receive->setGeometry(TwipsRect(240, 300, 3015, 255));
    auto* send = new QCheckBox(QStringLiteral("Enable send"), frame);
    send->setObjectName(u"chkDeviceSend"_qs);
    send->setGeometry(TwipsRect(240, 660, 3015, 255));
    // Only the user's own click reaches the engine: a box set from a selected row writes
    // nothing.
    connect(receive, &QCheckBox::clicked, this, [this] { chkDeviceReceive_Click(); });
    connect(send, &QCheckBox::clicked, this, [this] { chkDeviceSend_Click(); });
    // Hidden text holders: ReadTelvoxModems takes its on and off texts from them, and the
    // detection methods take the button's two captions.
    for (const auto& [name, text] :
        { std::pair { "lblDeviceOn_", "on" }, { "lblDeviceOff_", "off" },
            { "lblAutodetect(0)", "Please wait..." }, { "lblAutodetect(1)", "Detect" } }) {
        auto* label = EngineLabel(page, name, text, QRect());
        label->hide();
    }
}

// Rebuilds the list from the engine and puts the selection back. Throws when the control, the
// device count or a port cannot be had; the list has been cleared by then and may be empty or
// partly filled, so callers must catch.
void frmConfigure::ReadTelvoxModems()
{
    auto* list = Control<ReportListView>(u"lvDevices"_qs);
    // Must be taken before Clear, which removes the rows the selection refers to.
    const QString selected = list->SelectedKeys().value(0);
    list->Clear();
    const QString on = Control<QLabel>(u"lblDeviceOn_"_qs)->text();
    const QString off = Control<QLabel>(u"lblDeviceOff_"_qs)->text();
    const auto ctl = frmTelvox::Instance().ctl();
    if (!ctl)
        throw std::runtime_error("the fax engine control is not available");
    const auto count = ctl->Get(30);
    if (!count)
        throw std::runtime_error(count.error().description.toStdString());
    const int devices = count->ToInt32().value_or(0);
    for (int i = 0; i < devices; ++i) {
        const Variant index { std::int16_t(i) };
        QString classes;
        const std::pair<int, const char*> kinds[]
            = { { 95, "1" }, { 96, "2" }, { 111, "1.0" }, { 97, "2.0" }, { 110, "2.1" } };
        // Each id asks the engine about one class, and the supported ones are joined with commas:
        // yes to 95 and 97 only gives "1,2.0". A failed query counts as not supported, whereas a
        // failed port query below ends the whole read.
        for (const auto& [id, name] : kinds) {
            const auto supports = ctl->Get(id, { index });
            if (supports && supports->ToBool().value_or(false))
                classes += (classes.isEmpty() ? QString() : u","_qs) + QLatin1StringView(name);
        }
        const auto port = ctl->Get(108, { index });
        if (!port)
            throw std::runtime_error(port.error().description.toStdString());
        const QString portText = port->ToText().value_or(QString()).trimmed();
        // Rows are keyed by position: two devices may report one port.
        const int row = list->AddRow(QString::number(i));
        list->SetRowTag(row, portText);
        list->SetCell(row, 0, portText);
        list->SetCell(row, 1, classes);
        const bool receive
            = ctl->Get(93, { index }).value_or(Variant(false)).ToBool().value_or(false);
        const bool send = ctl->Get(94, { index }).value_or(Variant(false)).ToBool().value_or(false);
        list->SetCell(row, 2, receive ? on : off);
        // The tag holds the state apart from the visible text, so lvDevices_Click can read it
        // whatever the on and off captions say.
        list->SetCellTag(row, 2, receive ? u"1"_qs : u"0"_qs);
        list->SetCell(row, 3, send ? on : off);
        list->SetCellTag(row, 3, send ? u"1"_qs : u"0"_qs);
    }
    if (!selected.isEmpty())
        list->SelectRow(selected);
    // Brings the option boxes in line with the fresh rows. Skipped while detection has the list
    // greyed, so they stay greyed too.
    if (list->isEnabled())
        lvDevices_Click();
}

// Shows the selected row's tags in the option boxes. With no selection or a greyed list the row
// becomes -1, which greys the boxes and leaves their ticks alone.
void frmConfigure::lvDevices_Click()
{
    auto* list = Control<ReportListView>(u"lvDevices"_qs);
    const QStringList keys = list->SelectedKeys();
    const int row = keys.isEmpty() || !list->isEnabled() ? -1 : list->FindRow(keys.first());
    for (const char* name : { "fraDeviceOptions", "chkDeviceReceive", "chkDeviceSend" })
        Control<QWidget>(QLatin1StringView(name))->setEnabled(row >= 0);
    if (row < 0)
        return;
    Control<QCheckBox>(u"chkDeviceReceive"_qs)
        ->setChecked(list->CellTag(row, 2).toString().toInt() != 0);
    Control<QCheckBox>(u"chkDeviceSend"_qs)
        ->setChecked(list->CellTag(row, 3).toString().toInt() != 0);
}

// Writes the receive setting of the selected device at once, then reads the list again. The result
// of the write is not checked; the new read shows what the engine actually holds.
void frmConfigure::chkDeviceReceive_Click()
{
    auto* list = Control<ReportListView>(u"lvDevices"_qs);
    const QStringList keys = list->SelectedKeys();
    const auto ctl = frmTelvox::Instance().ctl();
    if (keys.isEmpty() || !ctl)
        return;
    // The row key is the device's position in the engine, so it serves directly as the index.
    const Variant index { std::int16_t(keys.first().toInt()) };
    const bool wanted = Control<QCheckBox>(u"chkDeviceReceive"_qs)->isChecked();
    const auto now = ctl->Get(93, { index });
    // An unreadable state counts as different: with wanted true, value_or yields false, the
    // comparison fails and the write goes ahead.
    if (now && now->ToBool().value_or(!wanted) == wanted)
        return;
    (void)ctl->Put(93, Variant(wanted), { index });
    try {
        ReadTelvoxModems();
    } catch (const std::exception& e) {
        mLogger::LogError(0, QString::fromUtf8(e.what()), kTelvoxSource + u".ReadTelvoxModems");
    }
}

// Writes the send setting at once, but asks first when switching off would leave no device that
// sends. The list is read again in any case, so the box ends up showing the engine's state.
void frmConfigure::chkDeviceSend_Click()
{
    auto* list = Control<ReportListView>(u"lvDevices"_qs);
    auto* box = Control<QCheckBox>(u"chkDeviceSend"_qs);
    try {
        const QStringList keys = list->SelectedKeys();
        const auto ctl = frmTelvox::Instance().ctl();
        if (!keys.isEmpty() && ctl) {
            const int device = keys.first().toInt();
            const Variant index { std::int16_t(device) };
            bool go = true;
            if (!box->isChecked()) {
                const bool engineOn
                    = ctl->Get(94, { index }).value_or(Variant(false)).ToBool().value_or(false);
                bool another = false;
                if (engineOn) {
                    const int count = ctl->Get(30).value_or(Variant(0)).ToInt32().value_or(0);
                    // Looks for another device that sends and stops at the first. With devices 0
                    // and 2 sending and 0 being switched off, 0 is skipped, 1 says no and 2 says
                    // yes, so no question is asked.
                    for (int i = 0; i < count && !another; ++i) {
                        if (i != device)
                            another = ctl->Get(94, { Variant(std::int16_t(i)) })
                                          .value_or(Variant(false))
                                          .ToBool()
                                          .value_or(false);
                    }
                }
                if (!another
                    && mSetWindowStyle::MsgBoxEx(Lang().Item(u"LID_TURN_OFF_LAST_SEND_DEVICE"_qs),
                           platform::forms::kMbYesNo, QString(), HWnd())
                        != platform::forms::kIdYes) {
                    // Anything but Yes puts the tick back and skips the write. setChecked does not
                    // fire clicked, so this method is not entered again.
                    box->setChecked(true);
                    go = false;
                }
            }
            if (go)
                (void)ctl->Put(94, Variant(box->isChecked()), { index });
        }
        ReadTelvoxModems();
    } catch (const std::exception& e) {
        mLogger::LogError(0, QString::fromUtf8(e.what()), kTelvoxSource + u".chkDeviceSend_Click");
    }
}

// Starts detection and greys the page; tmrAutodetect_Timer takes over from here and releases it.
void frmConfigure::btnAutodetect_Click()
{
    frmTelvox::Instance().AutoDetect();
    auto* detect = Control<QPushButton>(u"btnAutodetect"_qs);
    detect->setEnabled(false);
    detect->setText(Control<QLabel>(u"lblAutodetect(0)"_qs)->text());
    // A greyed list is also the sign for ReadTelvoxModems and lvDevices_Click to keep the option
    // boxes off while detection runs.
    Control<QWidget>(u"lvDevices"_qs)->setEnabled(false);
    for (const char* name : { "fraDeviceOptions", "chkDeviceReceive", "chkDeviceSend" })
        Control<QWidget>(QLatin1StringView(name))->setEnabled(false);
    // Start of the time limit that tmrAutodetect_Timer measures, so it is set before the timer
    // starts.
    m_autodetectStartedMs = QDateTime::currentMSecsSinceEpoch();
    m_tmrAutodetect->start();
}

// Runs on each tick: checks for the end of detection, releases the page if it is over or given up,
// and reads the device list again either way.
void frmConfigure::tmrAutodetect_Timer()
{
    const bool done = frmTelvox::Instance().AutoDetectDone();
    // An engine that never reports the end would leave the page unusable until the dialog
    // closes.
    const bool lost = !done
        && QDateTime::currentMSecsSinceEpoch() - m_autodetectStartedMs >= m_autodetectLimitMs;
    if (lost)
        mLogger::LogError(0, u"the fax engine did not report the end of device detection"_qs,
            kTelvoxSource + u".tmrAutodetect_Timer");
    // Giving up releases the page just as a reported end does; only the log entry differs.
    if (done || lost) {
        m_tmrAutodetect->stop();
        auto* detect = Control<QPushButton>(u"btnAutodetect"_qs);
        detect->setEnabled(true);
        detect->setText(Control<QLabel>(u"lblAutodetect(1)"_qs)->text());
        // Enabled before the read below, so that ReadTelvoxModems calls lvDevices_Click and the
        // option boxes come back for a selected device.
        Control<QWidget>(u"lvDevices"_qs)->setEnabled(true);
    }
    try {
        // Caught here so that a failed read is logged and does not leave a Qt slot as an
        // exception; while the timer runs, the next tick tries again.
        ReadTelvoxModems();
    } catch (const std::exception& e) {
        mLogger::LogError(0, QString::fromUtf8(e.what()), kTelvoxSource + u".ReadTelvoxModems");
    }
}
