#include "outside/telvox/TelvoxControl.h"

#include "outside/telvox/EngineClient.h"
#include "outside/telvox/EngineProtocol.h"
#include "outside/telvox/TelvoxJrControl.h"
#include "outside/telvox/TiffPages.h"
#include "platform/core/Text.h"

#include <QJsonArray>
#include <QScopeGuard>
#include <utility>

namespace telvox {

using platform::com::ComError;
using platform::com::DispId;
using platform::com::InvokeKind;
using platform::com::InvokeResult;
using platform::com::Variant;

namespace {

using platform::Latin1;

/// The properties of the fax being built, by dispatch id, and the record field each fills.
const RecordField kNewFaxFields[] = {
    { 1, "Comments", RecordField::Text },
    { 2, "Date", RecordField::Text },
    { 3, "Files", RecordField::Text },
    { 5, "Number", RecordField::Text },
    { 6, "ToName", RecordField::Text },
    { 7, "Resolution", RecordField::Int16 },
    { 8, "Retries", RecordField::Int32 },
    { 9, "RetryInterval", RecordField::Int32 },
    { 10, "Subject", RecordField::Text },
    { 11, "Time", RecordField::Text },
    { 12, "ToCompany", RecordField::Text },
    { 13, "UserData", RecordField::Text },
    { 17, "Priority", RecordField::Int16 },
    { 18, "Number18", RecordField::Int32 },
    { 19, "Number19", RecordField::Int32 },
    { 20, "Text20", RecordField::Text },
    { 21, "CoverPage", RecordField::Text },
    { 22, "TSID", RecordField::Text },
    { 23, "Company", RecordField::Text },
    { 24, "SenderFax", RecordField::Text },
    { 25, "From", RecordField::Text },
    { 26, "SenderVoice", RecordField::Text },
};

const platform::com::EventInfo kEvents[] = {
    { kEventDetectionFinished, 14, QStringLiteral("DetectionFinished") },
    { kEventFaxReceived, 111, QStringLiteral("FaxReceived") },
    { kEventFaxStatus, 112, QStringLiteral("FaxStatus") },
    { kEventFaxLogAdd, 114, QStringLiteral("FaxLogAdd") },
    { kEventFaxRemove, 116, QStringLiteral("FaxRemove") },
    { kEventEngineReconnected, 117, QStringLiteral("EngineReconnected") },
    { kEventEngineLost, 118, QStringLiteral("EngineLost") },
    { kEventEngineUnheard, 119, QStringLiteral("EngineUnheard") },
};

const platform::com::EventInfo& EventAt(int position)
{
    for (const auto& e : kEvents)
        if (e.position == position)
            return e;
    return kEvents[0];
}

} // namespace

InvokeResult TelvoxFax::Invoke(DispId id, InvokeKind kind, std::vector<Variant>&)
{
    if (kind == InvokeKind::PropertyPut)
        return MemberNotFound();
    for (const FaxField& f : FaxFields()) {
        if (f.dispId != id)
            continue;
        const QJsonValue v = m_record.value(QLatin1StringView(f.name));
        if (!f.numeric)
            return Variant(v.isDouble() ? QString::number(v.toInteger()) : v.toString());
        if (id >= 28) // Priority, Queue and Resolution are 16-bit on this interface
            return Variant(static_cast<std::int16_t>(v.toInt()));
        // Ids and counts stay whole 32-bit numbers.
        return Variant(static_cast<std::int32_t>(v.toInteger()));
    }
    return MemberNotFound();
}

std::vector<std::pair<QString, DispId>> TelvoxFax::MemberNames() const
{
    std::vector<std::pair<QString, DispId>> out;
    for (const FaxField& f : FaxFields())
        out.emplace_back(QString::fromLatin1(f.name), f.dispId);
    return out;
}

// The engine session is the control's own: its events reach this control only.
struct TelvoxControl::Impl : EngineSession {
    Impl()
        : EngineSession([this](const QJsonObject& e) { OnEvent(e); })
    {
        // A sink wants the engine's events: the engine runs and this control hears it. A
        // caller that only unadvises at its end starts no engine.
        events.SetOnAdvise([this] { Connect(); });
        SetOnReconnected([this] { Fire(kEventEngineReconnected, {}); });
        SetOnLost([this] { Fire(kEventEngineLost, {}); });
        SetOnUnheard([this](const QString& why) { Fire(kEventEngineUnheard, { Variant(why) }); });
    }

    platform::com::ConnectionPoint events;
    QJsonObject newFax;
    QString optionName;
    QString logQuery;
    std::int32_t log = 4;
    std::int32_t lastId = 0;
    // The selected list as one request read it: a walk over positions and a delete by position
    // see the same faxes even when the engine's lists change meanwhile.
    std::optional<QJsonArray> snapshot;
    QHash<qint64, qsizetype> snapshotIndex; // fax id to position, for the fax objects
    // While the sinks of a status event run: the devices as the first of their reads found
    // them, or why they could not be read. A sink reads a score of the device's properties at
    // each status; asking the engine for each would cost an engine that hangs its bound as
    // often.
    bool inStatusEvent = false;
    std::optional<std::expected<QJsonArray, ComError>> statusDevices;

    void Fire(int position, std::vector<Variant> args) { events.Fire(EventAt(position), args); }

    void OnEvent(const QJsonObject& e)
    {
        const QString name = e.value(Latin1("event")).toString();
        if (name == Latin1("LogAdd"))
            Fire(kEventFaxLogAdd,
                { Variant(static_cast<std::int16_t>(e.value(Latin1("log")).toInt())),
                    Variant(static_cast<std::int32_t>(e.value(Latin1("id")).toInteger())) });
        else if (name == Latin1("Status"))
            FireStatus(e);
        else if (name == Latin1("Received"))
            Fire(kEventFaxReceived,
                { Variant(e.value(Latin1("text")).toString()),
                    Variant(static_cast<std::int16_t>(e.value(Latin1("code")).toInt())) });
        else if (name == Latin1("Remove"))
            Fire(kEventFaxRemove,
                { Variant(static_cast<std::int32_t>(e.value(Latin1("id")).toInteger())) });
        else if (name == Latin1("DetectionFinished"))
            Fire(kEventDetectionFinished, {});
    }

    void FireStatus(const QJsonObject& e)
    {
        const bool outer = !std::exchange(inStatusEvent, true);
        const auto done = qScopeGuard([&] {
            if (outer) {
                inStatusEvent = false;
                statusDevices.reset();
            }
        });
        Fire(kEventFaxStatus,
            { Variant(static_cast<std::int16_t>(e.value(Latin1("device")).toInt())),
                Variant(static_cast<std::int16_t>(e.value(Latin1("state")).toInt())) });
    }

    std::expected<QJsonArray, ComError> Devices()
    {
        if (inStatusEvent && statusDevices)
            return *statusDevices;
        auto answer = Ask({ { Latin1("op"), Latin1("devices") } });
        std::expected<QJsonArray, ComError> devices = answer
            ? std::expected<QJsonArray, ComError>(answer->value(Latin1("devices")).toArray())
            : std::unexpected(answer.error());
        if (inStatusEvent)
            statusDevices = devices;
        return devices;
    }

    // Takes a new snapshot of the selected list: ids and records in one request.
    std::expected<QJsonArray, ComError> TakeSnapshot()
    {
        auto answer = Ask({ { Latin1("op"), Latin1("list") }, { Latin1("log"), log },
            { Latin1("query"), logQuery }, { Latin1("records"), true } });
        if (!answer)
            return std::unexpected(answer.error());
        snapshot = answer->value(Latin1("faxes")).toArray();
        snapshotIndex.clear();
        for (qsizetype i = 0; i < snapshot->size(); ++i)
            snapshotIndex.insert(snapshot->at(i).toObject().value(Latin1("ID")).toInteger(), i);
        return *snapshot;
    }

    std::expected<QJsonArray, ComError> Snapshot()
    {
        if (snapshot)
            return *snapshot;
        return TakeSnapshot();
    }

    std::optional<QJsonObject> FromSnapshot(qint64 faxId) const
    {
        if (!snapshot)
            return std::nullopt;
        const auto found = snapshotIndex.constFind(faxId);
        if (found == snapshotIndex.constEnd() || *found >= snapshot->size())
            return std::nullopt;
        const QJsonObject fax = snapshot->at(*found).toObject();
        if (fax.value(Latin1("ID")).toInteger() != faxId)
            return std::nullopt;
        return fax;
    }

    std::expected<QJsonObject, ComError> Device(const std::vector<Variant>& args)
    {
        if (args.empty())
            return BadParamCount();
        auto index = args.front().ToInt16();
        if (!index)
            return std::unexpected(index.error());
        auto devices = Devices();
        if (!devices)
            return std::unexpected(devices.error());
        if (*index < 0 || *index >= devices->size())
            return ControlFailure(Latin1("No such fax device"));
        return devices->at(*index).toObject();
    }
};

TelvoxControl::TelvoxControl()
    : m_impl(std::make_unique<Impl>())
{
}

TelvoxControl::~TelvoxControl() = default;

platform::com::ConnectionPoint* TelvoxControl::Events()
{
    return &m_impl->events;
}

std::vector<std::pair<QString, DispId>> TelvoxControl::MemberNames() const
{
    return { { Latin1("LogQuery"), 28 }, { Latin1("Log"), 31 }, { Latin1("ImportFiles"), 44 } };
}

InvokeResult TelvoxControl::Invoke(DispId id, InvokeKind kind, std::vector<Variant>& args)
{
    Impl& d = *m_impl;
    const bool put = kind == InvokeKind::PropertyPut;
    if (put && args.empty())
        return BadParamCount();

    for (const RecordField& f : kNewFaxFields) {
        if (f.id != id || !put)
            continue;
        if (auto stored = PutRecordField(d.newFax, f, args.back()); !stored)
            return std::unexpected(stored.error());
        return Variant();
    }

    switch (id) {
    case 4:
        return Variant(d.lastId);
    case 16:
        if (!put)
            return Variant(d.optionName);
        if (auto t = args.back().ToText(); t)
            d.optionName = *t;
        else
            return std::unexpected(t.error());
        return Variant();
    case 28:
        if (!put)
            return Variant(d.logQuery);
        if (auto t = args.back().ToText(); t)
            d.logQuery = *t;
        else
            return std::unexpected(t.error());
        d.snapshot.reset();
        return Variant();
    case 31:
        if (!put)
            return Variant(static_cast<std::int16_t>(d.log));
        if (auto n = args.back().ToInt32(); n)
            d.log = *n;
        else
            return std::unexpected(n.error());
        d.snapshot.reset();
        return Variant();
    case 30: {
        auto devices = d.Devices();
        if (!devices)
            return std::unexpected(devices.error());
        return Variant(static_cast<std::int16_t>(devices->size()));
    }
    case 32: {
        auto faxes = d.TakeSnapshot();
        if (!faxes)
            return std::unexpected(faxes.error());
        return Variant(static_cast<std::int32_t>(faxes->size()));
    }
    case 63:
    case 45: {
        if (args.empty())
            return BadParamCount();
        auto position = args.front().ToInt32();
        if (!position)
            return std::unexpected(position.error());
        auto faxes = d.Snapshot();
        if (!faxes)
            return std::unexpected(faxes.error());
        if (*position < 0 || *position >= faxes->size())
            return ControlFailure(Latin1("No fax at position %1").arg(*position));
        const qint64 faxId = faxes->at(*position).toObject().value(Latin1("ID")).toInteger();
        if (id == 63)
            return Variant(static_cast<std::int32_t>(faxId));
        auto answer = d.Ask({ { Latin1("op"), Latin1("delete") }, { Latin1("id"), faxId } });
        if (!answer)
            return std::unexpected(answer.error());
        // The positions after it move up, as the engine's own list did.
        d.snapshot->removeAt(*position);
        d.snapshotIndex.remove(faxId);
        for (auto it = d.snapshotIndex.begin(); it != d.snapshotIndex.end(); ++it) {
            if (*it > *position)
                --*it;
        }
        return Variant();
    }
    case 48:
    case 43: {
        if (args.empty())
            return BadParamCount();
        auto faxId = args.front().ToInt32();
        if (!faxId)
            return std::unexpected(faxId.error());
        if (id == 43) {
            auto answer = d.Ask({ { Latin1("op"), Latin1("cancel") }, { Latin1("id"), *faxId } });
            if (!answer)
                return std::unexpected(answer.error());
            return Variant();
        }
        if (auto listed = d.FromSnapshot(*faxId))
            return Variant(platform::com::DispatchPtr(std::make_shared<TelvoxFax>(*listed)));
        auto answer = d.Ask({ { Latin1("op"), Latin1("get") }, { Latin1("id"), *faxId } });
        if (!answer)
            return std::unexpected(answer.error());
        const QJsonValue fax = answer->value(Latin1("fax"));
        if (!fax.isObject())
            return Variant();
        return Variant(platform::com::DispatchPtr(std::make_shared<TelvoxFax>(fax.toObject())));
    }
    case 39: {
        if (put) {
            auto value = args.back().ToText();
            if (!value)
                return std::unexpected(value.error());
            auto answer = d.Ask({ { Latin1("op"), Latin1("setOption") },
                { Latin1("name"), d.optionName }, { Latin1("value"), *value } });
            if (!answer)
                return std::unexpected(answer.error());
            return Variant();
        }
        auto answer
            = d.Ask({ { Latin1("op"), Latin1("getOption") }, { Latin1("name"), d.optionName } });
        if (!answer)
            return std::unexpected(answer.error());
        return Variant(answer->value(Latin1("value")).toString());
    }
    case 40: {
        auto answer = d.Ask({ { Latin1("op"), Latin1("detect") } });
        if (!answer)
            return std::unexpected(answer.error());
        return Variant();
    }
    case 42: {
        auto answer = d.Ask({ { Latin1("op"), Latin1("submit") }, { Latin1("fax"), d.newFax } });
        if (!answer)
            return std::unexpected(answer.error());
        d.lastId = static_cast<std::int32_t>(answer->value(Latin1("id")).toInteger());
        return Variant(d.lastId);
    }
    case 44: {
        if (args.size() < 2)
            return BadParamCount();
        auto target = args[0].ToText();
        auto source = args[1].ToText();
        if (!target || !source)
            return std::unexpected(ComError { platform::com::kDispETypeMismatch, {} });
        QString error;
        // A failure carries its reason ("No space left on device"), not only a number.
        if (!ImportFiles(*target, *source, &error))
            return std::unexpected(ComError { platform::com::kEFail, error });
        return Variant(std::int32_t { 0 });
    }
    default:
        break;
    }

    // Device properties, indexed by the device number.
    static const std::pair<DispId, const char*> kDeviceFields[]
        = { { 76, "speed" }, { 81, "faxId" }, { 83, "pages" }, { 84, "pagesSent" },
              { 89, "statusText" }, { 106, "sending" }, { 107, "receiving" }, { 108, "port" },
              { 93, "receive" }, { 94, "send" }, { 92, "name" } };
    static const std::pair<DispId, const char*> kDeviceFaxFields[] = { { 77, "Date" },
        { 78, "ToName" }, { 79, "Files" }, { 80, "From" }, { 82, "Number" }, { 86, "ToName" },
        { 87, "RemoteID" }, { 88, "Resolution" }, { 90, "Subject" }, { 91, "Time" } };
    static const std::pair<DispId, const char*> kClassFields[]
        = { { 95, "1" }, { 96, "2" }, { 111, "1.0" }, { 97, "2.0" }, { 110, "2.1" } };

    if (put && (id == 93 || id == 94)) {
        std::vector<Variant> index(args.begin(), args.end() - 1);
        if (index.empty())
            return BadParamCount();
        auto n = index.front().ToInt16();
        auto on = args.back().ToBool();
        if (!n || !on)
            return std::unexpected(ComError { platform::com::kDispETypeMismatch, {} });
        auto answer = d.Ask({ { Latin1("op"), Latin1("setDevice") }, { Latin1("index"), *n },
            { id == 93 ? Latin1("receive") : Latin1("send"), *on } });
        if (!answer)
            return std::unexpected(answer.error());
        return Variant();
    }
    if (put)
        return MemberNotFound();
    auto device = [&]() { return d.Device(args); };
    for (const auto& [dispId, key] : kDeviceFields) {
        if (dispId != id)
            continue;
        auto dev = device();
        if (!dev)
            return std::unexpected(dev.error());
        const QJsonValue v = dev->value(QString::fromLatin1(key));
        if (v.isBool())
            return Variant(v.toBool());
        if (v.isString())
            return Variant(v.toString());
        if (id == 76 || id == 81)
            return Variant(static_cast<std::int32_t>(v.toInteger()));
        return Variant(static_cast<std::int16_t>(v.toInt()));
    }
    if (id == 85) { // the scale of the send progress: pages sent times this over pages
        auto dev = device();
        if (!dev)
            return std::unexpected(dev.error());
        return Variant(std::int16_t { 100 });
    }
    for (const auto& [dispId, key] : kDeviceFaxFields) {
        if (dispId != id)
            continue;
        auto dev = device();
        if (!dev)
            return std::unexpected(dev.error());
        const QJsonValue v = dev->value(Latin1("fax")).toObject().value(QString::fromLatin1(key));
        return Variant(v.isDouble() ? QString::number(v.toInteger()) : v.toString());
    }
    for (const auto& [dispId, cls] : kClassFields) {
        if (dispId != id)
            continue;
        auto dev = device();
        if (!dev)
            return std::unexpected(dev.error());
        return Variant(dev->value(Latin1("classes"))
                           .toVariant()
                           .toStringList()
                           .contains(QString::fromLatin1(cls)));
    }
    return MemberNotFound();
}

void RegisterTelvoxClasses()
{
    platform::com::RegisterFactory(
        QString::fromLatin1(kTelvoxClsid), [] { return std::make_shared<TelvoxControl>(); });
    platform::com::RegisterFactory(
        QString::fromLatin1(kTelvoxJrClsid), [] { return std::make_shared<TelvoxJrControl>(); });
}

std::int32_t WriteTelvoxRegistration()
{
    const std::int32_t status
        = platform::com::WriteClassRegistration(QString::fromLatin1(kTelvoxProgId),
            QString::fromLatin1(kTelvoxClsid), QStringLiteral("TelvoxCtrl"));
    if (status != 0)
        return status;
    return platform::com::WriteClassRegistration(QString::fromLatin1(kTelvoxJrProgId),
        QString::fromLatin1(kTelvoxJrClsid), QStringLiteral("TelvoxJrCtl"));
}

} // namespace telvox
