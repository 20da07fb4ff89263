#include "service_library/frmManualReceive.h"

#include "foundation/CLang.h"
#include "foundation/mConfig.h"
#include "foundation/mLogger.h"
#include "foundation/mSetWindowStyle.h"
#include "import/CBase.h"
#include "import/mFwdRule.h"
#include "main_services/WmCopyDataCommand.h"
#include "main_services/mFaxCommon.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Ui.h"
#include "service_library/mCommon.h"
#include "transports/CManualReceivedFaxes.h"
#include "transports/frmManualReceiveOK.h"
#include "transports/mTelvox.h"
#include "transports/mTelvoxJr.h"

#include <QComboBox>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>

using platform::com::DispatchPtr;
using platform::com::Variant;
using platform::forms::TwipsRect;

namespace {

constexpr std::int32_t kBaseKindManual = 4; // the key prefix "TJ"
constexpr std::int32_t kFolderInbox = 1;
constexpr std::int32_t kStateIdle = 1;
constexpr std::int32_t kStateListening = 3;

const QString kDetailsFmt = QStringLiteral(
    "Pages Completed:\t\t%PagesCompleted%\r\nSpeed:\t\t\t%ConnectSpeed%\r\nTime:\t\t\t%StartTime%"
    "\r\nRemote FaxID:\t\t%RemoteID%\r\nResolution:\t\t%NegotiatedResolution%\r\nFile:\t\t\t"
    "%ReceiveFileName%");

QString Source(const char* procedure)
{
    return u"frmManualReceive."_qs + QLatin1StringView(procedure);
}

std::int32_t ReadInt(const DispatchPtr& object, platform::com::DispId id)
{
    auto v = object ? object->Get(id) : platform::com::InvokeResult();
    return v ? v->ToInt32().value_or(0) : 0;
}

QString ReadText(const DispatchPtr& object, platform::com::DispId id)
{
    auto v = object ? object->Get(id) : platform::com::InvokeResult();
    return v ? v->ToText().value_or(QString()) : QString();
}

QString Dump(const TelvoxJrCallStatus& s)
{
    const std::pair<const char*, QString> lines[] = {
        { "Speed", QString::number(s.ConnectSpeed) },
        { "CurrentStatus", QString::number(s.CurrentStatus) },
        { "CurrentStatusDesc", s.CurrentStatus == 0 ? QString() : s.CurrentStatusDesc },
        { "EndTime", QString::number(s.EndTime) },
        { "ErrorCode", QString::number(s.ErrorCode) },
        { "ErrorDesc", s.ErrorDesc },
        { "LastEventType", QString::number(s.LastEventType) },
        { "NegotiatedResolution", QString::number(s.NegotiatedResolution) },
        { "Pages", QString::number(s.Pages) },
        { "PagesCompleted", QString::number(s.PagesCompleted) },
        { "ReceiveFileName", s.ReceiveFileName },
        { "RemoteID", s.RemoteID },
        { "StartTime", QString::number(s.StartTime) },
    };
    QString out;
    for (const auto& [label, value] : lines)
        out += u"\r\n\t"_qs + QString::fromLatin1(label).leftJustified(23) + u"= " + value;
    return out;
}

template <typename T> T* Make(QWidget* parent, const char* name, QRect at)
{
    auto* w = new T(parent);
    w->setObjectName(QLatin1StringView(name));
    w->setGeometry(at);
    return w;
}

} // namespace

TelvoxJrCallStatus TelvoxJrCallStatus::Read(const DispatchPtr& status)
{
    TelvoxJrCallStatus s;
    if (!status)
        return s;
    s.RemoteID = ReadText(status, 1);
    s.ConnectSpeed = ReadInt(status, 2);
    s.LastEventType = static_cast<std::int16_t>(ReadInt(status, 3));
    s.NegotiatedResolution = static_cast<std::int16_t>(ReadInt(status, 4));
    s.CurrentStatus = ReadInt(status, 5);
    s.StartTime = ReadInt(status, 6);
    s.EndTime = ReadInt(status, 7);
    s.ReceiveFileName = ReadText(status, 8);
    s.Pages = static_cast<std::int16_t>(ReadInt(status, 9));
    s.ErrorCode = ReadInt(status, 10);
    s.ErrorDesc = ReadText(status, 11);
    s.PagesCompleted = static_cast<std::int16_t>(ReadInt(status, 12));
    s.CurrentStatusDesc = ReadText(status, 13);
    return s;
}

frmManualReceive::frmManualReceive(QObject* parent)
    : Form(QStringLiteral("frmManualReceive"), parent)
{
    SetStartUpPosition(StartUpPosition::CentreOwner);
}

frmManualReceive::~frmManualReceive()
{
    if (m_ctl && m_cookie)
        if (auto* events = m_ctl->Events())
            events->Unadvise(m_cookie);
}

void frmManualReceive::Build(QWidget* window)
{
    window->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
        | Qt::WindowCloseButtonHint);
    // Not the tray's "Fax Monitor": both can be open, and a person must tell them apart.
    window->setWindowTitle(QStringLiteral("Receive a Fax"));
    window->setFixedSize(TwipsRect(0, 0, 5145, 3135).size());

    Make<QLabel>(window, "Label1", TwipsRect(240, 180, 1695, 255))
        ->setText(QStringLiteral("Choose modem port:"));
    auto* ports = Make<QComboBox>(window, "cboModemPort", TwipsRect(1800, 120, 3135, 315));
    ports->setEditable(false);
    Make<QLabel>(window, "lblCurrentStatusDesc", TwipsRect(240, 540, 4695, 255))
        ->setText(QStringLiteral("%CurrentStatusDesc%"));
    auto* details = Make<QPlainTextEdit>(window, "txtDetails", TwipsRect(240, 840, 4695, 1575));
    details->setReadOnly(true);
    details->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The bar comes with a line too long for the box; always shown, it stood empty before the
    // first call.
    details->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    details->setBackgroundRole(QPalette::Button);
    details->setStyleSheet(QStringLiteral("QPlainTextEdit { background: palette(button); }"));
    details->setTabStopDistance(QFontMetricsF(details->font()).horizontalAdvance(u' ') * 8);
    auto* receive = Make<QPushButton>(window, "btnReceive", TwipsRect(2400, 2580, 1215, 375));
    receive->setText(QStringLiteral("Receive a fax"));
    QObject::connect(receive, &QPushButton::clicked, this, [this] { StartReceive(); });
    auto* cancel = Make<QPushButton>(window, "btnCancel", TwipsRect(3720, 2580, 1215, 375));
    cancel->setText(QStringLiteral("Cancel"));
    cancel->setShortcut(QKeySequence(Qt::Key_Escape));
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { Unload(); });

    // Texts the window uses in code: hidden labels, so the language file localises them too.
    const std::pair<const char*, QString> hidden[] = {
        { "lblDetailsFmt_", kDetailsFmt },
        { "lblMsgBox_Error", QStringLiteral("Receiving a fax failed - %s") },
        { "lblMsgBox_Cancel", QStringLiteral("Cancel receiving a fax?") },
        { "lblResolution_(0)", QStringLiteral("Low") },
        { "lblResolution_(1)", QStringLiteral("High") },
        { "lblPortName_", QStringLiteral("%1 (port %2)") },
    };
    for (const auto& [name, text] : hidden) {
        auto* label = new QLabel(window);
        label->setObjectName(QLatin1StringView(name));
        label->setText(text);
        label->setVisible(false);
    }
    // The junior control has no face of its own; its place in the window keeps its name.
    auto* host = new QWidget(window);
    host->setObjectName(QStringLiteral("ctlTelvoxJr"));
    host->setVisible(false);
}

void frmManualReceive::OnLoad()
{
    Control<QPlainTextEdit>(u"txtDetails"_qs)->clear();
    Control<QLabel>(u"lblCurrentStatusDesc"_qs)->clear();
    Lang().LocalizeForm(Window());
    auto created = platform::com::CreateObject(u"TelvoxJrCtl.TelvoxJr"_qs);
    if (!created || !*created) {
        mLogger::LogError(created ? 0 : created.error().code,
            u"the junior control cannot be created: "_qs
                + (created ? QString() : created.error().description),
            Source("Form_Load"));
        return;
    }
    m_ctl = *created;
    if (auto* events = m_ctl->Events())
        m_cookie = events->Advise([this](const platform::com::EventInfo& e,
                                      std::vector<Variant>& args) { OnControlEvent(e, args); });
}

void frmManualReceive::Init(const std::vector<std::int32_t>& arModemPort,
    const std::vector<std::int32_t>& arModemClass, const std::vector<QString>& modemNames)
{
    const QString source = Source("Init");
    mLogger::LogAssert(
        !arModemPort.empty() && arModemPort.size() == arModemClass.size(), source, u"params"_qs);
    Load();
    m_store = std::make_unique<CManualReceivedFaxes>();
    m_store->Load();
    m_arModemPort = arModemPort;
    m_arModemClass = arModemClass;
    m_arModemClass.resize(m_arModemPort.size(), 0);

    auto* ports = Control<QComboBox>(u"cboModemPort"_qs);
    ports->clear();
    const std::int32_t defaultPort = mTelvox::GetManualReceiveDefaultPort();
    for (size_t i = 0; i < m_arModemPort.size(); ++i) {
        // A port number alone does not say which modem answers; the engine's name does.
        const QString name = i < modemNames.size() ? modemNames[i].trimmed() : QString();
        const QString port = QString::number(m_arModemPort[i]);
        ports->addItem(
            name.isEmpty() ? port : Control<QLabel>(u"lblPortName_"_qs)->text().arg(name, port),
            static_cast<int>(i));
        if (m_arModemPort[i] == defaultPort)
            ports->setCurrentIndex(static_cast<int>(i));
    }
    if (ports->currentIndex() < 0 && ports->count() > 0)
        ports->setCurrentIndex(0);
    ports->setEnabled(ports->count() > 1);

    if (m_ctl) {
        if (!m_ctl->Put(13, mTelvox::GetReceiveID()) || !m_ctl->Put(29, mTelvox::GetReceivePath()))
            mLogger::LogError(0, u"the control's ids cannot be set"_qs, source);
    }
    if (ports->count() != 1)
        return;

    // One port: no choice to show; the rest of the window moves up into its place.
    auto* label = Control<QWidget>(u"Label1"_qs);
    label->setVisible(false);
    ports->setVisible(false);
    const int d = ports->geometry().top() / 2 + ports->geometry().height();
    for (const char* name : { "lblCurrentStatusDesc", "txtDetails", "btnReceive", "btnCancel" }) {
        QWidget* w = Control<QWidget>(QLatin1StringView(name));
        w->move(w->x(), w->y() - d);
    }
    QWidget* window = Window();
    window->setFixedSize(window->width(), window->height() - d);
    StartReceive();
}

std::int32_t frmManualReceive::DeviceState()
{
    if (!m_ctl)
        return kStateIdle;
    auto state = m_ctl->Get(36);
    if (!state)
        return 0;
    return state->ToInt32().value_or(0);
}

bool frmManualReceive::StartReceive()
{
    const QString source = Source("StartReceive");
    m_resolutionNegotiated = false;
    Control<QPlainTextEdit>(u"txtDetails"_qs)->clear();
    if (!m_ctl) {
        mLogger::LogError(0, u"no junior control"_qs, source);
        return false;
    }
    auto* ports = Control<QComboBox>(u"cboModemPort"_qs);
    const int i = ports->currentData().toInt();
    if (i < 0 || i >= static_cast<int>(m_arModemPort.size())) {
        mLogger::LogError(9, u"Subscript out of range"_qs, source);
        return false;
    }
    (void)m_ctl->Put(17, m_arModemClass[static_cast<size_t>(i)]);
    (void)m_ctl->Put(15, static_cast<std::int16_t>(m_arModemPort[static_cast<size_t>(i)]));
    const std::int32_t state = DeviceState();
    if (state != kStateIdle) {
        mLogger::LogError(0,
            state == kStateListening ? u"Device already listening !"_qs
                                     : u"Device currently in use !"_qs,
            source);
        return false;
    }
    auto started = m_ctl->Call(30, { Variant(std::int16_t { 0 }) });
    if (!started) {
        mLogger::LogError(started.error().code, started.error().description, source);
        return false;
    }
    mLogger::LogInfo(source,
        u"Port="_qs + QString::number(ReadInt(m_ctl, 15)) + u",Class="
            + QString::number(ReadInt(m_ctl, 17)) + u",LocalID=" + ReadText(m_ctl, 13)
            + u",ReceiveDir=" + ReadText(m_ctl, 29));
    ports->setEnabled(false);
    Control<QWidget>(u"btnReceive"_qs)->setEnabled(false);
    return true;
}

void frmManualReceive::OnControlEvent(
    const platform::com::EventInfo& event, std::vector<Variant>& args)
{
    const QString source = QString(u"TelvoxJr->"_qs + event.name).leftJustified(26);
    if (event.name == u"Message") {
        mLogger::LogInfo(source, args.empty() ? QString() : args[0].ToText().value_or(QString()));
        return;
    }
    if (event.name == u"Ring") {
        mLogger::LogInfo(
            source, args.empty() ? QString() : QString::number(args[0].ToInt32().value_or(0)));
        return;
    }
    const TelvoxJrCallStatus status
        = TelvoxJrCallStatus::Read(args.empty() ? DispatchPtr() : args[0].ToObject());
    mLogger::LogInfo(source, Dump(status));
    if (event.name == u"NegotiatedParms")
        m_resolutionNegotiated = true;
    UpdateDisplay(status);
    if (event.name == u"CompletionStatus")
        OnCompletion(status);
}

void frmManualReceive::UpdateDisplay(const TelvoxJrCallStatus& s)
{
    QString text = Control<QLabel>(u"lblDetailsFmt_"_qs)->text();
    const auto first = [&text](const QString& field, const QString& value) {
        const qsizetype at = text.indexOf(field);
        if (at >= 0)
            text.replace(at, field.size(), value);
    };
    first(u"%PagesCompleted%"_qs, s.PagesCompleted ? QString::number(s.PagesCompleted) : QString());
    text.replace(
        u"%ConnectSpeed%"_qs, s.ConnectSpeed ? QString::number(s.ConnectSpeed) : QString());
    // Before the call starts the control's time is 0: no time, not the first second of 1970.
    first(u"%StartTime%"_qs,
        s.StartTime == 0
            ? QString()
            : QLocale().toString(TelvoxJrTime2Date(s.StartTime), QLocale::ShortFormat));
    first(u"%RemoteID%"_qs, s.RemoteID.trimmed());
    QString resolution;
    if (m_resolutionNegotiated)
        resolution = Control<QLabel>(
            s.NegotiatedResolution == 0 ? u"lblResolution_(0)"_qs : u"lblResolution_(1)"_qs)
                         ->text();
    first(u"%NegotiatedResolution%"_qs, resolution);
    first(u"%ReceiveFileName%"_qs, s.ReceiveFileName);
    Control<QPlainTextEdit>(u"txtDetails"_qs)->setPlainText(text);
    Control<QLabel>(u"lblCurrentStatusDesc"_qs)->setText(s.CurrentStatusDesc);
}

void frmManualReceive::OnCompletion(const TelvoxJrCallStatus& status)
{
    auto* ports = Control<QComboBox>(u"cboModemPort"_qs);
    ports->setEnabled(ports->count() > 1);
    Control<QWidget>(u"btnReceive"_qs)->setEnabled(true);
    if (m_cancelling)
        m_cancelFinished = true;
    OnReceiveComplete(status);
    if (m_cancelling)
        return;
    // A call that ended well but left no image is no received fax: the user is told so.
    const QFileInfo image(status.ReceiveFileName);
    const bool noImage = status.ReceiveFileName.isEmpty() || !image.isFile() || image.size() == 0;
    if (status.ErrorCode != 0 || noImage) {
        const QString why = status.ErrorCode != 0 ? status.ErrorDesc
                                                  : Lang().Item(u"LID_MANUAL_RECV_NO_IMAGE"_qs);
        const QString text = Control<QLabel>(u"lblMsgBox_Error"_qs)->text().replace(u"%s"_qs, why);
        mSetWindowStyle::MsgBoxEx(text, platform::forms::kMbOk, {}, HWnd());
    } else {
        frmManualReceiveOK box;
        box.m_sFilename = status.ReceiveFileName;
        box.Show(Modality::Modal, HWnd());
    }
    Unload();
}

QDateTime frmManualReceive::TelvoxJrTime2Date(std::int64_t n)
{
    return QDateTime::fromSecsSinceEpoch(n, Qt::UTC).toLocalTime();
}

bool frmManualReceive::Done()
{
    const QString source = Source("Done");
    auto* ports = Control<QComboBox>(u"cboModemPort"_qs);
    const int i = ports->currentData().toInt();
    if (i >= 0 && i < static_cast<int>(m_arModemPort.size()))
        mTelvox::SetManualReceiveDefaultPort(m_arModemPort[static_cast<size_t>(i)]);
    if (DeviceState() == kStateIdle)
        return true;
    const QString question = Control<QLabel>(u"lblMsgBox_Cancel"_qs)->text();
    if (mSetWindowStyle::MsgBoxEx(question, platform::forms::kMbYesNo, {}, HWnd())
        != platform::forms::kIdYes)
        return false;
    mLogger::LogInfo(source, u"CancelFax.Start"_qs);
    Control<QWidget>(u"btnCancel"_qs)->setEnabled(false);
    m_cancelling = true;
    m_cancelFinished = false;
    if (m_ctl)
        if (auto cancelled = m_ctl->Call(28); !cancelled)
            mLogger::LogError(cancelled.error().code, cancelled.error().description, source);
    Window()->setEnabled(false);
    for (int n = 0; n < 100; ++n) {
        QEventLoop loop;
        QTimer::singleShot(100, &loop, &QEventLoop::quit);
        loop.exec();
        if (m_cancelFinished || DeviceState() == kStateIdle)
            break;
    }
    if (IsLoaded())
        Window()->setEnabled(true);
    mLogger::LogInfo(source, u"CancelFax.End"_qs);
    return true;
}

bool frmManualReceive::OnQueryUnload(UnloadMode)
{
    return Done();
}

void frmManualReceive::OnUnload()
{
    m_store.reset();
    if (m_ctl && m_cookie)
        if (auto* events = m_ctl->Events())
            events->Unadvise(m_cookie);
    m_cookie = 0;
    // The window may close from inside one of the control's events: the control goes once
    // that event has returned.
    QTimer::singleShot(0, [ctl = std::move(m_ctl)] { (void)ctl; });
    m_ctl.reset();
}

void frmManualReceive::OnReceiveComplete(const TelvoxJrCallStatus& s)
{
    const QString source = Source("OnReceiveComplete");
    const QFileInfo image(s.ReceiveFileName);
    QString missing;
    if (s.ReceiveFileName.isEmpty())
        missing = u"Tiff is not received"_qs;
    else if (!image.isFile())
        missing = u"Tiff("_qs + s.ReceiveFileName + u") is not exists";
    else if (image.size() == 0)
        missing = u"Tiff("_qs + s.ReceiveFileName + u") is zero size";
    if (!missing.isEmpty()) {
        mLogger::LogInfo(source, missing);
        // A call that was answered and failed before a whole page arrived still leaves its
        // failed record; a reception cancelled before any call leaves none.
        if (s.ErrorCode == 0 || s.StartTime == 0)
            return;
    }
    QDateTime start = QDateTime::currentDateTime();
    QDateTime end = start;
    if (s.StartTime != 0)
        start = TelvoxJrTime2Date(s.StartTime);
    end = s.EndTime != 0 ? TelvoxJrTime2Date(s.EndTime) : start;
    const std::int32_t duration
        = static_cast<std::int32_t>(std::clamp<qint64>(start.secsTo(end), 0, INT32_MAX));

    if (!m_store) {
        m_store = std::make_unique<CManualReceivedFaxes>();
        m_store->Load();
    }
    const bool ok = s.ErrorCode == 0;
    auto added = m_store->Add(start, duration, s.RemoteID.trimmed(), s.Pages, ok,
        ok ? QString() : s.ErrorDesc, missing.isEmpty() ? s.ReceiveFileName : QString(),
        ReadText(m_ctl, 13), ReadInt(m_ctl, 15), s.NegotiatedResolution, s.ConnectSpeed);
    if (!added) {
        mLogger::LogError(added.error().number, added.error().description, source);
        return;
    }
    m_store->Save();
    const CManualReceivedFax fax = *added;
    const QString id = fax.ID();

    if (!ok) {
        mLogger::LogInfo(u"->OnDerOroualReceivedFailed(Telvox)"_qs, QString());
        mFaxCommon::NotifyFaxConsole(WmCopyDataCommand::kOnDerOroualReceivedFailed + u',' + id);
        return;
    }
    mLogger::LogInfo(u"->OnDerOroualReceived(Telvox)"_qs, QString());
    if (mTelvox::RepairTelvoxJrTiff(fax.FileName())) {
        UpdateImportBase(id, 1, 1);
        const QString notice = WmCopyDataCommand::kOnDerOroualReceived + u',' + id;
        mFaxCommon::NotifyFaxConsole(notice);
        mFaxCommon::NotifyZedOvizeza(notice);
        bool imported = true;
        if (mConfig::GetImport2DiskEnabled() && !mTelvoxJr::ImportTelvoxJrFax2Disk(fax))
            imported = false;
        QString ownName;
        QString ownNumber;
        UserInfo info;
        if (mFaxCommon::LoadDefaultUserInfo(info)) {
            ownName = info.FullName;
            ownNumber = info.FaxNumber;
        }
        const bool forward = mFwdRule::ForwardsFiledFaxes();
        if (mConfig::GetImport2OutlookEnabled()
            && !mTelvoxJr::ImportTelvoxJrFax2Outlook(fax, ownName, ownNumber, forward))
            imported = false;
        if (imported)
            UpdateImportBase(id, 0, 1);
    } else {
        mLogger::LogError(
            0, u"RepairTelvoxJrTiff failed, skipping import to disk and outlook"_qs, source);
    }
    // Printing does not depend on the imports: a fax whose mail item failed is printed too.
    AutoPrint(fax.FileName());
}

void frmManualReceive::AutoPrint(const QString& file)
{
    mCommon::PrintAutomatically([&file](const QString& printer, std::int32_t maxPages) {
        return QList<mTelvox::StartedPrint> { mTelvox::StartPrintHelper(
            file, printer, maxPages, Source("AutoPrint")) };
    });
}

void frmManualReceive::UpdateImportBase(
    const QString& sID, std::int32_t nChange, std::int32_t nFixed)
{
    CBase base;
    if (!base.Init()
        || !base.SetItem(sID, kBaseKindManual, kFolderInbox, nChange, QString(), nFixed))
        mLogger::LogError(
            0, u"the fax "_qs + sID + u" was not recorded", Source("UpdateImportBase"));
}
