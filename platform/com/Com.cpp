#include "platform/com/Com.h"

#include "platform/core/Module.h"
#include "platform/core/WorldRoot.h"
#include "platform/log/Log.h"
#include "platform/registry/Registry.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <cmath>
#include <dlfcn.h>
#include <limits>
#include <mutex>

namespace platform::com {
namespace {

ComError Mismatch()
{
    return { kDispETypeMismatch, QStringLiteral("Type mismatch") };
}
ComError Overflow()
{
    return { kDispEOverflow, QStringLiteral("Overflow") };
}

std::expected<double, ComError> ToNumber(const Variant::Value& v)
{
    if (auto* b = std::get_if<bool>(&v))
        return *b ? -1.0 : 0.0;
    if (auto* i = std::get_if<std::int16_t>(&v))
        return *i;
    if (auto* i = std::get_if<std::int32_t>(&v))
        return *i;
    if (auto* d = std::get_if<double>(&v))
        return *d;
    if (std::holds_alternative<std::monostate>(v))
        return 0.0;
    if (auto* s = std::get_if<QString>(&v)) {
        bool ok = false;
        const double d = s->trimmed().toDouble(&ok);
        if (ok)
            return d;
    }
    return std::unexpected(Mismatch());
}

struct Factories {
    std::mutex lock;
    QHash<QString, Factory> byClsid;
};

Factories& TheFactories()
{
    static Factories f;
    return f;
}

struct RunningObject {
    QString clsid; ///< upper case
    DispatchPtr object;
};

struct RunningObjects {
    std::mutex lock;
    // By cookie: cookies grow, so the first match is the earliest registration.
    std::map<std::uint32_t, RunningObject> byCookie;
    std::uint32_t next = 1;
};

RunningObjects& TheRunningObjects()
{
    static RunningObjects r;
    return r;
}

QString ReadDefault(const QString& subKey)
{
    registry::Key key = 0;
    if (registry::OpenKey(registry::kClassesRoot, subKey, registry::kKeyQueryValue, &key) != 0)
        return {};
    QByteArray data(2048, '\0');
    auto size = static_cast<std::uint32_t>(data.size());
    std::uint32_t type = 0;
    const auto rc = registry::QueryValue(key, QString(), &type, &data, &size);
    registry::CloseKey(key);
    if (rc != 0 || (type != registry::kRegSz && type != registry::kRegExpandSz))
        return {};
    data.resize(size);
    return registry::TextFromData(data);
}

std::int32_t WriteDefault(const QString& subKey, const QString& value)
{
    registry::Key key = 0;
    std::int32_t rc
        = registry::CreateKey(registry::kClassesRoot, subKey, registry::kKeySetValue, &key);
    if (rc != 0)
        return rc;
    rc = registry::SetValue(key, QString(), registry::kRegSz, registry::TextData(value));
    registry::CloseKey(key);
    return rc;
}

} // namespace

std::expected<std::int32_t, ComError> Variant::ToInt32() const
{
    if (auto* i = std::get_if<std::int32_t>(&m_value))
        return *i;
    auto n = ToNumber(m_value);
    if (!n)
        return std::unexpected(n.error());
    const double r = std::nearbyint(*n);
    if (r > std::numeric_limits<std::int32_t>::max()
        || r < std::numeric_limits<std::int32_t>::min())
        return std::unexpected(Overflow());
    return static_cast<std::int32_t>(r);
}

std::expected<std::int16_t, ComError> Variant::ToInt16() const
{
    auto n = ToNumber(m_value);
    if (!n)
        return std::unexpected(n.error());
    const double r = std::nearbyint(*n);
    if (r > std::numeric_limits<std::int16_t>::max()
        || r < std::numeric_limits<std::int16_t>::min())
        return std::unexpected(Overflow());
    return static_cast<std::int16_t>(r);
}

std::expected<QString, ComError> Variant::ToText() const
{
    if (auto* s = std::get_if<QString>(&m_value))
        return *s;
    if (std::holds_alternative<std::monostate>(m_value))
        return QString();
    if (auto* b = std::get_if<bool>(&m_value))
        return *b ? QStringLiteral("True") : QStringLiteral("False");
    if (auto* i = std::get_if<std::int16_t>(&m_value))
        return QString::number(*i);
    if (auto* i = std::get_if<std::int32_t>(&m_value))
        return QString::number(*i);
    if (auto* d = std::get_if<double>(&m_value))
        return QString::number(*d, 'g', 15);
    if (auto* t = std::get_if<QDateTime>(&m_value))
        return t->toString(Qt::ISODate);
    return std::unexpected(Mismatch());
}

std::expected<bool, ComError> Variant::ToBool() const
{
    if (auto* s = std::get_if<QString>(&m_value)) {
        if (s->compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0)
            return true;
        if (s->compare(QStringLiteral("False"), Qt::CaseInsensitive) == 0)
            return false;
    }
    auto n = ToNumber(m_value);
    if (!n)
        return std::unexpected(n.error());
    return *n != 0.0;
}

DispatchPtr Variant::ToObject() const
{
    if (auto* o = std::get_if<DispatchPtr>(&m_value))
        return *o;
    return nullptr;
}

std::uint32_t ConnectionPoint::Advise(EventSink sink)
{
    if (m_onAdvise)
        m_onAdvise();
    const std::uint32_t cookie = m_next++;
    m_sinks.emplace(cookie, std::move(sink));
    return cookie;
}

bool ConnectionPoint::Unadvise(std::uint32_t cookie)
{
    return m_sinks.erase(cookie) > 0;
}

void ConnectionPoint::Fire(const EventInfo& event, std::vector<Variant>& args)
{
    // A sink may unadvise while the event runs: walk a copy of the cookies and skip the gone.
    std::vector<std::uint32_t> cookies;
    for (const auto& entry : m_sinks)
        cookies.push_back(entry.first);
    for (std::uint32_t cookie : cookies) {
        auto it = m_sinks.find(cookie);
        if (it == m_sinks.end())
            continue;
        EventSink sink = it->second;
        sink(event, args);
    }
}

std::expected<DispId, ComError> Dispatch::GetIdOfName(const QString& name) const
{
    for (const auto& [member, id] : MemberNames()) {
        if (member.compare(name, Qt::CaseInsensitive) == 0)
            return id;
    }
    return std::unexpected(ComError { kDispEUnknownName, QStringLiteral("Unknown name") });
}

InvokeResult Dispatch::Get(DispId id, std::vector<Variant> args)
{
    return Invoke(id, InvokeKind::PropertyGet, args);
}

InvokeResult Dispatch::Put(DispId id, Variant value, std::vector<Variant> index)
{
    index.push_back(std::move(value));
    return Invoke(id, InvokeKind::PropertyPut, index);
}

InvokeResult Dispatch::Call(DispId id, std::vector<Variant> args)
{
    return Invoke(id, InvokeKind::Method, args);
}

InvokeResult Dispatch::InvokeByName(
    const QString& name, InvokeKind kind, std::vector<Variant>& args)
{
    auto id = GetIdOfName(name);
    if (!id)
        return std::unexpected(id.error());
    return Invoke(*id, kind, args);
}

void RegisterFactory(const QString& clsid, Factory factory)
{
    auto& f = TheFactories();
    std::lock_guard guard(f.lock);
    f.byClsid.insert(clsid.toUpper(), std::move(factory));
}

void ClearFactories()
{
    auto& f = TheFactories();
    std::lock_guard guard(f.lock);
    f.byClsid.clear();
}

std::int32_t WriteClassRegistration(
    const QString& progId, const QString& clsid, const QString& module)
{
    const QString classKey = QStringLiteral("CLSID\\") + clsid;
    // QString, not deduced: a deduced pair would hold string-builder references to temporaries.
    const std::pair<QString, QString> entries[] = {
        { progId + QStringLiteral("\\CLSID"), clsid },
        { classKey + QStringLiteral("\\ProgID"), progId },
        { classKey + QStringLiteral("\\InprocServer32"), module },
    };
    for (const auto& [key, value] : entries) {
        if (const std::int32_t rc = WriteDefault(key, value); rc != 0)
            return rc;
    }
    return 0;
}

std::expected<QString, ComError> ClassIdFromProgId(const QString& progId)
{
    const QString clsid
        = progId.isEmpty() ? QString() : ReadDefault(progId + QStringLiteral("\\CLSID"));
    if (clsid.isEmpty())
        return std::unexpected(
            ComError { kCoEClassString, QStringLiteral("Invalid class string") });
    return clsid;
}

namespace {

// A class id stands for itself; a ProgID is looked up.
std::expected<QString, ComError> ClassIdOf(const QString& progIdOrClsid)
{
    if (progIdOrClsid.startsWith(QLatin1Char('{')))
        return progIdOrClsid;
    return ClassIdFromProgId(progIdOrClsid);
}

struct Modules {
    // Recursive: a module's start-up may create an object of another module.
    std::recursive_mutex lock;
    QHash<QString, void*> handleByPath;
};

Modules& TheModules()
{
    static Modules m;
    return m;
}

void LogModuleFailure(const QString& text)
{
    log::Write(
        log::Kind::Error, kRegdbEClassNotReg, QStringLiteral("platform::com::CreateObject"), text);
}

QString ModulePath(const QString& module)
{
    return QDir::isAbsolutePath(module) ? module
                                        : QDir(platform::InstallDir()).absoluteFilePath(module);
}

// Modules are never unloaded: objects, timers and windows they made may outlive any count we
// could keep, and a module loads only once a process. The text says why it failed.
void* LoadModule(const QString& path, QString* why)
{
    auto& m = TheModules();
    std::lock_guard guard(m.lock);
    if (auto it = m.handleByPath.constFind(path); it != m.handleByPath.constEnd())
        return *it;
    void* handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* text = ::dlerror();
        *why = u"the module " + path + u" cannot be loaded: "
            + QString::fromLocal8Bit(text ? text : "unknown error");
        return nullptr;
    }
    m.handleByPath.insert(path, handle);
    return handle;
}

InprocEntry LoadModuleEntry(const QString& module)
{
    const QString path = ModulePath(module);
    QString why;
    void* handle = LoadModule(path, &why);
    if (!handle) {
        LogModuleFailure(why);
        return nullptr;
    }
    auto entry = reinterpret_cast<InprocEntry>(::dlsym(handle, kInprocEntryName));
    if (!entry) {
        LogModuleFailure(
            u"the module " + path + u" has no entry point " + QLatin1StringView(kInprocEntryName));
        return nullptr;
    }
    return entry;
}

} // namespace

void RegisterModuleFactory(const QString& clsid, const QString& module)
{
    const QString path = QDir(platform::ModuleFolder()).absoluteFilePath(module);
    RegisterFactory(clsid, [clsid, path]() -> DispatchPtr {
        const InprocEntry entry = LoadModuleEntry(path);
        if (!entry)
            return nullptr;
        DispatchPtr object;
        const QString upper = clsid.toUpper();
        if (entry(reinterpret_cast<const char16_t*>(upper.utf16()), &object) != kOk || !object) {
            LogModuleFailure(
                u"the module " + path + u" did not make an object of the class " + clsid);
            return nullptr;
        }
        return object;
    });
}

std::expected<DispatchPtr, ComError> CreateObject(const QString& progIdOrClsid)
{
    auto found = ClassIdOf(progIdOrClsid);
    if (!found)
        return std::unexpected(found.error());
    const QString clsid = *found;
    const ComError notRegistered { kRegdbEClassNotReg, QStringLiteral("Class not registered") };
    const QString module
        = ReadDefault(QStringLiteral("CLSID\\") + clsid + QStringLiteral("\\InprocServer32"));
    if (module.isEmpty())
        return std::unexpected(notRegistered);
    Factory factory;
    {
        auto& f = TheFactories();
        std::lock_guard guard(f.lock);
        factory = f.byClsid.value(clsid.toUpper());
    }
    if (factory) {
        DispatchPtr object = factory();
        if (!object)
            return std::unexpected(notRegistered);
        return object;
    }
    // Other module names are modules that programs carry and register themselves.
    if (!module.endsWith(QLatin1StringView(".so")))
        return std::unexpected(notRegistered);
    const InprocEntry entry = LoadModuleEntry(module);
    if (!entry)
        return std::unexpected(notRegistered);
    DispatchPtr object;
    const HResult rc = entry(reinterpret_cast<const char16_t*>(clsid.utf16()), &object);
    if (rc != kOk || !object) {
        LogModuleFailure(
            u"the module " + module + u" did not make an object of the class " + clsid);
        return std::unexpected(notRegistered);
    }
    return object;
}

std::expected<std::uint32_t, ComError> RegisterActiveObject(
    const QString& progIdOrClsid, DispatchPtr object)
{
    auto clsid = ClassIdOf(progIdOrClsid);
    if (!clsid)
        return std::unexpected(clsid.error());
    Q_ASSERT(object);
    auto& r = TheRunningObjects();
    std::lock_guard guard(r.lock);
    const std::uint32_t cookie = r.next++;
    r.byCookie.emplace(cookie, RunningObject { clsid->toUpper(), std::move(object) });
    return cookie;
}

bool RevokeActiveObject(std::uint32_t cookie)
{
    auto& r = TheRunningObjects();
    std::lock_guard guard(r.lock);
    return r.byCookie.erase(cookie) > 0;
}

std::expected<DispatchPtr, ComError> GetObject(const QString& progIdOrClsid)
{
    auto clsid = ClassIdOf(progIdOrClsid);
    if (!clsid)
        return std::unexpected(clsid.error());
    const QString wanted = clsid->toUpper();
    {
        auto& r = TheRunningObjects();
        std::lock_guard guard(r.lock);
        for (const auto& [cookie, running] : r.byCookie) {
            if (running.clsid == wanted && running.object)
                return running.object;
        }
    }
    return std::unexpected(
        ComError { kMkEUnavailable, QStringLiteral("ActiveX component can't create object") });
}

HResult RegisterServer(const QString& module, ServerRegistration registration)
{
    const QString source = QStringLiteral("platform::com::RegisterServer");
    const QString path = ModulePath(module);
    QString why;
    void* handle = LoadModule(path, &why);
    if (!handle) {
        log::Write(log::Kind::Error, kErrorModNotFound, source, why);
        return kErrorModNotFound;
    }
    const char* name = registration == ServerRegistration::Register ? kRegisterServerEntryName
                                                                    : kUnregisterServerEntryName;
    auto entry = reinterpret_cast<RegisterServerEntry>(::dlsym(handle, name));
    if (!entry) {
        log::Write(log::Kind::Error, kErrorProcNotFound, source,
            u"the module " + path + u" has no entry point " + QLatin1StringView(name));
        return kErrorProcNotFound;
    }
    const HResult rc = entry();
    if (rc < 0)
        log::Write(log::Kind::Error, rc, source,
            QLatin1StringView(name) + u" of " + path + u" failed with 0x"
                + QString::number(std::uint32_t(rc), 16).toUpper());
    return rc;
}

} // namespace platform::com
