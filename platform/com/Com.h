#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <variant>
#include <vector>

/// A small COM: values (Variant), objects called late bound by member name or dispatch id
/// (Dispatch), events as callbacks (ConnectionPoint), and the class registry: a ProgID in
/// HKEY_CLASSES_ROOT names a class id, the class id names the module that implements it, and a
/// program registers the factories of the modules it carries at start-up.
namespace platform::com {

using DispId = std::int32_t;
using HResult = std::int32_t;

constexpr HResult kOk = 0;
constexpr HResult kDispEMemberNotFound = static_cast<HResult>(0x80020003);
constexpr HResult kDispETypeMismatch = static_cast<HResult>(0x80020005);
constexpr HResult kDispEOverflow = static_cast<HResult>(0x8002000A);
constexpr HResult kDispEBadParamCount = static_cast<HResult>(0x8002000E);
constexpr HResult kDispEException = static_cast<HResult>(0x80020009);
constexpr HResult kDispEUnknownName = static_cast<HResult>(0x80020006);
constexpr HResult kRegdbEClassNotReg = static_cast<HResult>(0x80040154);
constexpr HResult kCoEClassString = static_cast<HResult>(0x800401F3);
constexpr HResult kMkEUnavailable = static_cast<HResult>(0x800401E3);
constexpr HResult kSFalse = 1;
constexpr HResult kENotImpl = static_cast<HResult>(0x80004001);
constexpr HResult kENoInterface = static_cast<HResult>(0x80004002);
constexpr HResult kEPointer = static_cast<HResult>(0x80004003);
constexpr HResult kEFail = static_cast<HResult>(0x80004005);
constexpr HResult kEAccessDenied = static_cast<HResult>(0x80070005);
constexpr HResult kEOutOfMemory = static_cast<HResult>(0x8007000E);
constexpr HResult kEInvalidArg = static_cast<HResult>(0x80070057);
/// A module that cannot be loaded, and one without the asked entry point (Win32 codes 126 and
/// 127 as HRESULTs).
constexpr HResult kErrorModNotFound = static_cast<HResult>(0x8007007E);
constexpr HResult kErrorProcNotFound = static_cast<HResult>(0x8007007F);

class Dispatch;
using DispatchPtr = std::shared_ptr<Dispatch>;
class Variant;
/// A one-dimensional array of values, counted from 0 (a SAFEARRAY of VARIANTs).
using VariantArray = std::vector<Variant>;

/// A failure of a call: its HRESULT and, for exceptions the object raised, a description.
struct ComError {
    HResult code = kDispEException;
    QString description;
};

/// A value on a dispatch interface. Integers keep the width the caller chose; conversions
/// check the range instead of wrapping.
class Variant {
public:
    /// QByteArray is an array of unsigned bytes; VariantArray an array of values.
    using Value = std::variant<std::monostate, bool, std::int16_t, std::int32_t, double, QString,
        QDateTime, DispatchPtr, QByteArray, VariantArray>;

    Variant() = default;
    Variant(bool v)
        : m_value(v)
    {
    }
    Variant(std::int16_t v)
        : m_value(v)
    {
    }
    Variant(std::int32_t v)
        : m_value(v)
    {
    }
    Variant(double v)
        : m_value(v)
    {
    }
    Variant(const QString& v)
        : m_value(v)
    {
    }
    Variant(const char* v)
        : m_value(QString::fromUtf8(v))
    {
    }
    Variant(const QDateTime& v)
        : m_value(v)
    {
    }
    Variant(DispatchPtr v)
        : m_value(std::move(v))
    {
    }
    Variant(const QByteArray& v)
        : m_value(v)
    {
    }
    Variant(VariantArray v)
        : m_value(std::move(v))
    {
    }

    const Value& Raw() const { return m_value; }
    bool IsEmpty() const { return std::holds_alternative<std::monostate>(m_value); }
    /// A 32-bit integer; kDispEOverflow for a number out of range, kDispETypeMismatch for a
    /// text that is not a number, an object or a date.
    std::expected<std::int32_t, ComError> ToInt32() const;
    /// A 16-bit integer; kDispEOverflow above 32767 or below -32768.
    std::expected<std::int16_t, ComError> ToInt16() const;
    /// Text: numbers in decimal, booleans "True"/"False", empty as ""; objects fail.
    std::expected<QString, ComError> ToText() const;
    /// Boolean: numbers other than 0 are true; texts "True"/"False" or numbers.
    std::expected<bool, ComError> ToBool() const;
    /// The object, or nullptr when the value holds none.
    DispatchPtr ToObject() const;
    /// The bytes of a byte array, or nullptr when the value is no byte array.
    const QByteArray* Bytes() const { return std::get_if<QByteArray>(&m_value); }
    /// The elements of an array, or nullptr when the value is no array of values.
    const VariantArray* Array() const { return std::get_if<VariantArray>(&m_value); }

    bool operator==(const Variant& other) const = default;

private:
    Value m_value;
};

enum class InvokeKind { Method, PropertyGet, PropertyPut };

using InvokeResult = std::expected<Variant, ComError>;

/// One event of an object's event interface: its position in that interface (counted from 0),
/// its dispatch id and its name.
struct EventInfo {
    int position = 0;
    DispId dispId = 0;
    QString name;
};

using EventSink = std::function<void(const EventInfo& event, std::vector<Variant>& args)>;

/// The object's outgoing interface: sinks advised here are called, in the order they were
/// advised, on the thread that fires. A sink may unadvise itself or others while it runs.
class ConnectionPoint {
public:
    /// A cookie (above 0) that Unadvise takes.
    std::uint32_t Advise(EventSink sink);
    /// False for an unknown cookie.
    bool Unadvise(std::uint32_t cookie);
    void Fire(const EventInfo& event, std::vector<Variant>& args);
    std::size_t SinkCount() const { return m_sinks.size(); }
    /// Runs at every Advise, before the sink is kept: an object whose events come from
    /// elsewhere connects to their source when a sink wants them, not whenever a caller only
    /// looks at its events (to unadvise, say).
    void SetOnAdvise(std::function<void()> onAdvise) { m_onAdvise = std::move(onAdvise); }

private:
    std::map<std::uint32_t, EventSink> m_sinks;
    std::uint32_t m_next = 1;
    std::function<void()> m_onAdvise;
};

/// An object reached late bound. Arguments come in the order the caller writes them; a
/// property put passes the new value as the last argument. By-reference arguments may be
/// changed by the object.
class Dispatch {
public:
    virtual ~Dispatch() = default;
    /// The dispatch id of a member name (without regard to case); kDispEUnknownName when the
    /// object has no such member.
    virtual std::expected<DispId, ComError> GetIdOfName(const QString& name) const;
    virtual InvokeResult Invoke(DispId id, InvokeKind kind, std::vector<Variant>& args) = 0;
    /// The object's events, or nullptr when it raises none.
    virtual ConnectionPoint* Events() { return nullptr; }

    InvokeResult Get(DispId id, std::vector<Variant> args = {});
    InvokeResult Put(DispId id, Variant value, std::vector<Variant> index = {});
    InvokeResult Call(DispId id, std::vector<Variant> args = {});
    /// The same calls by member name.
    InvokeResult InvokeByName(const QString& name, InvokeKind kind, std::vector<Variant>& args);

protected:
    /// The object's member names; GetIdOfName looks them up.
    virtual std::vector<std::pair<QString, DispId>> MemberNames() const { return {}; }
};

/// The class registry.
using Factory = std::function<DispatchPtr()>;

/// The one C entry point of an in-process server module (a shared library whose file name, ending
/// in ".so", is registered under "CLSID\<clsid>\InprocServer32"): it makes a new object of the
/// class id in *object and returns kOk, or kRegdbEClassNotReg when the module has no such class.
/// The module shares this library, so the objects it hands back live in the host's COM.
constexpr char kInprocEntryName[] = "DllGetClassObject";
using InprocEntry = HResult (*)(const char16_t* clsid, DispatchPtr* object);

/// The entry points a module exports to write and remove its own registration.
constexpr char kRegisterServerEntryName[] = "DllRegisterServer";
constexpr char kUnregisterServerEntryName[] = "DllUnregisterServer";
using RegisterServerEntry = HResult (*)();

enum class ServerRegistration { Register, Unregister };

/// The set-up's way to register a module: loads it (a name without folder from the install
/// folder) and calls its DllRegisterServer or DllUnregisterServer, returning that HRESULT.
/// kErrorModNotFound when the module cannot be loaded, kErrorProcNotFound when it lacks the
/// entry point; one error line for these and for a failing result. The module stays loaded.
HResult RegisterServer(const QString& module, ServerRegistration registration);

/// Makes a class id creatable in this process (the program calls this for the modules it
/// carries; nothing registers itself). A second registration replaces the first.
void RegisterFactory(const QString& clsid, Factory factory);
/// Makes a class id creatable in this process from a module (a file name in the platform
/// library's folder, see platform/core/Module.h, or a full path) that has the in-process
/// server's entry point, loaded when the first object is made: for classes whose
/// libraries most runs never need. A module that cannot be loaded, lacks the entry point or
/// refuses the class makes CreateObject fail with kRegdbEClassNotReg and one error line.
void RegisterModuleFactory(const QString& clsid, const QString& module);
/// Forgets every factory (tests).
void ClearFactories();

/// Writes a class's registration under HKEY_CLASSES_ROOT: "<ProgID>\CLSID" = clsid and
/// "CLSID\<clsid>\ProgID" = progId, "CLSID\<clsid>\InprocServer32" = module. Returns the
/// registry's error code (0 on success).
std::int32_t WriteClassRegistration(
    const QString& progId, const QString& clsid, const QString& module);

/// The class id registered for a ProgID; kCoEClassString when the ProgID is not registered.
std::expected<QString, ComError> ClassIdFromProgId(const QString& progId);

/// A new object of a ProgID or a class id ("{...}"): kCoEClassString for an unknown ProgID,
/// kRegdbEClassNotReg when the class is not registered, or when this process has no factory
/// for it and its module is no ".so" or cannot be loaded, lacks the entry point or refuses the
/// class (one error line then). A module name without folder is taken from the install folder;
/// a loaded module stays loaded for the life of the process.
std::expected<DispatchPtr, ComError> CreateObject(const QString& progIdOrClsid);

/// The running objects of this process: a program registers the instance it wants others to
/// attach to as the running instance of its class.
///
/// Registers object as running under the class of a ProgID or a class id ("{...}"). Returns a
/// cookie (above 0) for RevokeActiveObject; kCoEClassString for an unknown ProgID. The table
/// holds the object until it is revoked. Safe to call from any thread.
std::expected<std::uint32_t, ComError> RegisterActiveObject(
    const QString& progIdOrClsid, DispatchPtr object);
/// Removes a registration; false for an unknown or already revoked cookie.
bool RevokeActiveObject(std::uint32_t cookie);
/// The running instance of a class (a ProgID or a class id): kMkEUnavailable when none is
/// registered, kCoEClassString for an unknown ProgID. With several, the earliest registered.
std::expected<DispatchPtr, ComError> GetObject(const QString& progIdOrClsid);

} // namespace platform::com
