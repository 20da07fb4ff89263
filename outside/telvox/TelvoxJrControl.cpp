#include "outside/telvox/TelvoxJrControl.h"

#include "outside/telvox/EngineClient.h"
#include "platform/core/Text.h"

#include <QJsonArray>
#include <QObject>
#include <QTimer>

namespace telvox {

using platform::com::ComError;
using platform::com::DispId;
using platform::com::InvokeKind;
using platform::com::InvokeResult;
using platform::com::Variant;

namespace {

using platform::Latin1;

const RecordField kStatusFields[] = {
    { 1, "RemoteID", RecordField::Text },
    { 2, "ConnectSpeed", RecordField::Int32 },
    { 3, "LastEventType", RecordField::Int16 },
    { 4, "NegotiatedResolution", RecordField::Int16 },
    { 5, "CurrentStatus", RecordField::Int32 },
    { 6, "StartTime", RecordField::Int32 },
    { 7, "EndTime", RecordField::Int32 },
    { 8, "ReceiveFileName", RecordField::Text },
    { 9, "Pages", RecordField::Int16 },
    { 10, "ErrorCode", RecordField::Int32 },
    { 11, "ErrorDesc", RecordField::Text },
    { 12, "PagesCompleted", RecordField::Int16 },
    { 13, "CurrentStatusDesc", RecordField::Text },
};

const platform::com::EventInfo kJrEvents[] = {
    { kJrEventStatus, 1, QStringLiteral("Status") },
    { kJrEventMessage, 2, QStringLiteral("Message") },
    { kJrEventNegotiatedParms, 3, QStringLiteral("NegotiatedParms") },
    { kJrEventPages, 4, QStringLiteral("Pages") },
    { kJrEventStartTime, 5, QStringLiteral("StartTime") },
    { kJrEventEndTime, 6, QStringLiteral("EndTime") },
    { kJrEventCompletionStatus, 7, QStringLiteral("CompletionStatus") },
    { kJrEventRing, 8, QStringLiteral("Ring") },
    { kJrEventReceiveFileName, 9, QStringLiteral("ReceiveFileName") },
};

} // namespace

InvokeResult TelvoxJrStatus::Invoke(DispId id, InvokeKind kind, std::vector<Variant>& args)
{
    for (const RecordField& f : kStatusFields) {
        if (f.id != id)
            continue;
        const QString name = QString::fromLatin1(f.name);
        if (kind == InvokeKind::PropertyPut) {
            if (args.empty())
                return BadParamCount();
            if (auto stored = PutRecordField(m_status, f, args.back()); !stored)
                return std::unexpected(stored.error());
            return Variant();
        }
        const QJsonValue v = m_status.value(name);
        if (f.kind == RecordField::Text)
            return Variant(v.toString());
        if (f.kind == RecordField::Int16)
            return Variant(static_cast<std::int16_t>(v.toInt()));
        return Variant(static_cast<std::int32_t>(v.toInteger()));
    }
    return MemberNotFound();
}

std::vector<std::pair<QString, DispId>> TelvoxJrStatus::MemberNames() const
{
    std::vector<std::pair<QString, DispId>> out;
    for (const RecordField& f : kStatusFields)
        out.emplace_back(QString::fromLatin1(f.name), f.id);
    return out;
}

// The engine session is the control's own: its events reach this control only.
struct TelvoxJrControl::Impl : EngineSession {
    Impl()
        : EngineSession([this](const QJsonObject& e) { OnEvent(e); })
    {
    }

    QObject alive; ///< what the control's deferred work is bound to
    platform::com::ConnectionPoint events;
    QString localId;
    QString receiveDir;
    std::int16_t port = 0;
    std::int32_t modemClass = 0;
    std::int16_t listeningPort = 0;
    TelvoxJrDeviceState state = kJrDeviceIdle;

    void Fire(int position, std::vector<Variant> args)
    {
        for (const auto& e : kJrEvents)
            if (e.position == position) {
                events.Fire(e, args);
                return;
            }
    }

    void OnEvent(const QJsonObject& e)
    {
        if (e.value(Latin1("event")).toString() != Latin1("Jr") || state == kJrDeviceIdle
            || e.value(Latin1("port")).toInt() != listeningPort)
            return;
        const int position = e.value(Latin1("position")).toInt();
        if (position == kJrEventRing) {
            state = kJrDeviceReceiving;
            Fire(position,
                { Variant(static_cast<std::int16_t>(e.value(Latin1("number")).toInt())) });
            return;
        }
        // The call is over for the device before the handlers hear of it: they may start the
        // next reception or close.
        if (position == kJrEventCompletionStatus)
            state = kJrDeviceIdle;
        auto status = std::make_shared<TelvoxJrStatus>(e.value(Latin1("status")).toObject());
        Fire(position, { Variant(platform::com::DispatchPtr(status)) });
    }

    std::expected<std::int32_t, ComError> DeviceState()
    {
        if (state != kJrDeviceIdle)
            return static_cast<std::int32_t>(state);
        auto answer = Ask({ { Latin1("op"), Latin1("devices") } });
        if (!answer)
            return std::unexpected(answer.error());
        for (const QJsonValue& d : answer->value(Latin1("devices")).toArray()) {
            const QJsonObject device = d.toObject();
            if (device.value(Latin1("port")).toInt() != port)
                continue;
            const bool busy = device.value(Latin1("held")).toBool()
                || device.value(Latin1("sending")).toBool()
                || device.value(Latin1("receiving")).toBool();
            return busy ? kJrDeviceInUse : kJrDeviceIdle;
        }
        return kJrDeviceIdle;
    }

    std::expected<void, ComError> Start()
    {
        if (state != kJrDeviceIdle)
            return ControlFailure(Latin1("The device is already listening"));
        auto answer = Ask({ { Latin1("op"), Latin1("jrListen") }, { Latin1("port"), port },
            { Latin1("localId"), localId }, { Latin1("receiveDir"), receiveDir } });
        if (!answer)
            return std::unexpected(answer.error());
        state = kJrDeviceListening;
        listeningPort = port;
        const std::int16_t listening = port;
        QTimer::singleShot(0, &alive, [this, listening] {
            if (state == kJrDeviceListening && listeningPort == listening)
                Fire(kJrEventMessage,
                    { Variant(Latin1("Waiting for a call on port %1").arg(listening)),
                        Variant(std::int32_t { 0 }) });
        });
        return {};
    }
};

TelvoxJrControl::TelvoxJrControl()
    : m_impl(std::make_unique<Impl>())
{
}

TelvoxJrControl::~TelvoxJrControl() = default;

platform::com::ConnectionPoint* TelvoxJrControl::Events()
{
    return &m_impl->events;
}

std::vector<std::pair<QString, DispId>> TelvoxJrControl::MemberNames() const
{
    return { { Latin1("LocalID"), 13 }, { Latin1("Port"), 15 }, { Latin1("Class"), 17 },
        { Latin1("ReceiveDir"), 29 }, { Latin1("Receive"), 30 }, { Latin1("CancelFax"), 28 },
        { Latin1("DeviceState"), 36 } };
}

InvokeResult TelvoxJrControl::Invoke(DispId id, InvokeKind kind, std::vector<Variant>& args)
{
    Impl& d = *m_impl;
    const bool put = kind == InvokeKind::PropertyPut;
    if (put && args.empty())
        return BadParamCount();
    switch (id) {
    case 13:
    case 29: {
        QString& field = id == 13 ? d.localId : d.receiveDir;
        if (!put)
            return Variant(field);
        auto t = args.back().ToText();
        if (!t)
            return std::unexpected(t.error());
        field = *t;
        return Variant();
    }
    case 15: {
        if (!put)
            return Variant(d.port);
        auto n = args.back().ToInt16();
        if (!n)
            return std::unexpected(n.error());
        d.port = *n;
        return Variant();
    }
    case 17: {
        if (!put)
            return Variant(d.modemClass);
        auto n = args.back().ToInt32();
        if (!n)
            return std::unexpected(n.error());
        d.modemClass = *n;
        return Variant();
    }
    case 36: {
        if (put)
            break;
        auto state = d.DeviceState();
        if (!state)
            return std::unexpected(state.error());
        return Variant(*state);
    }
    case 30: {
        if (put)
            break;
        if (args.empty())
            return BadParamCount();
        auto started = d.Start();
        if (!started)
            return std::unexpected(started.error());
        return Variant();
    }
    case 28: {
        if (put)
            break;
        if (d.state == kJrDeviceIdle)
            return Variant();
        auto answer
            = d.Ask({ { Latin1("op"), Latin1("jrCancel") }, { Latin1("port"), d.listeningPort } });
        if (!answer)
            return std::unexpected(answer.error());
        return Variant();
    }
    default:
        break;
    }
    return MemberNotFound();
}

} // namespace telvox
