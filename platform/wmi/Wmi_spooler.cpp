#include "platform/core/WinError.h"
#include "platform/print/Spooler.h"
#include "platform/wmi/Wmi.h"

#include <QSysInfo>
#include <optional>

namespace platform::wmi {

namespace {

using com::ComError;
using com::DispatchPtr;
using com::DispId;
using com::InvokeKind;
using com::InvokeResult;
using com::Variant;

std::unexpected<ComError> Fail(com::HResult code, const char* description)
{
    return std::unexpected(ComError { code, QString::fromLatin1(description) });
}

std::unexpected<ComError> NoMember()
{
    return Fail(com::kDispEMemberNotFound, "Member not found");
}

// Optional argument i as text: missing or empty is "".
std::expected<QString, ComError> TextArgument(const std::vector<Variant>& args, size_t i)
{
    if (i >= args.size() || args[i].IsEmpty())
        return QString();
    auto text = args[i].ToText();
    if (!text)
        return std::unexpected(ComError { kWbemETypeMismatch, QStringLiteral("Type mismatch") });
    return *text;
}

// "Privileges": names are accepted and have no effect; the suite's processes need none.
class Privileges final : public com::Dispatch {
public:
    InvokeResult Invoke(DispId id, InvokeKind kind, std::vector<Variant>&) override
    {
        if (id == 1 && kind == InvokeKind::Method)
            return Variant();
        return NoMember();
    }

protected:
    std::vector<std::pair<QString, DispId>> MemberNames() const override
    {
        return { { QStringLiteral("AddAsString"), 1 } };
    }
};

// "Security_": the impersonation level is kept for reading back and has no effect.
class Security final : public com::Dispatch {
public:
    InvokeResult Invoke(DispId id, InvokeKind kind, std::vector<Variant>& args) override
    {
        if (id == 1 && kind == InvokeKind::PropertyGet)
            return Variant(m_impersonationLevel);
        if (id == 1 && kind == InvokeKind::PropertyPut && !args.empty()) {
            auto level = args.back().ToInt32();
            if (!level)
                return Fail(kWbemETypeMismatch, "Type mismatch");
            if (*level < 1 || *level > 4)
                return Fail(kWbemEInvalidParameter, "Invalid parameter");
            m_impersonationLevel = *level;
            return Variant();
        }
        if (id == 2 && kind == InvokeKind::PropertyGet)
            return Variant(DispatchPtr(m_privileges));
        return NoMember();
    }

protected:
    std::vector<std::pair<QString, DispId>> MemberNames() const override
    {
        return { { QStringLiteral("ImpersonationLevel"), 1 }, { QStringLiteral("Privileges"), 2 } };
    }

private:
    std::int32_t m_impersonationLevel = 3;
    std::shared_ptr<Privileges> m_privileges = std::make_shared<Privileges>();
};

// A "Win32_Printer" instance: a copy of the printer's properties taken by "Get". Properties
// put on it are written by "Put_", only those, so a setting nobody put is never written back
// from a stale copy.
class Printer final : public com::Dispatch {
public:
    Printer(const QString& name, const print::PrinterInfo2& info)
        : m_name(name)
        , m_info(info)
    {
    }

    InvokeResult Invoke(DispId id, InvokeKind kind, std::vector<Variant>& args) override
    {
        if (id == kPut && kind == InvokeKind::Method)
            return Put(args);
        if (kind == InvokeKind::PropertyGet)
            return Property(id);
        if (kind != InvokeKind::PropertyPut || args.empty())
            return NoMember();
        const Variant& value = args.back();
        switch (id) {
        case kDataType:
            return Keep(m_datatype, value.ToText());
        case kProcessor:
            return Keep(m_processor, value.ToText());
        case kPriority:
            return Keep(m_priority, value.ToInt32());
        case kDefaultPriority:
            return Keep(m_defaultPriority, value.ToInt32());
        case kQueued:
            return Keep(m_queued, value.ToBool());
        case kDoCompleteFirst:
            return Keep(m_doCompleteFirst, value.ToBool());
        default:
            return NoMember(); // the names are the key: they cannot be changed
        }
    }

protected:
    std::vector<std::pair<QString, DispId>> MemberNames() const override
    {
        return { { QStringLiteral("Name"), kName }, { QStringLiteral("DeviceID"), kDeviceId },
            { QStringLiteral("PrintJobDataType"), kDataType },
            { QStringLiteral("PrintProcessor"), kProcessor },
            { QStringLiteral("Priority"), kPriority },
            { QStringLiteral("DefaultPriority"), kDefaultPriority },
            { QStringLiteral("Queued"), kQueued },
            { QStringLiteral("DoCompleteFirst"), kDoCompleteFirst },
            { QStringLiteral("Put_"), kPut } };
    }

private:
    enum : DispId {
        kName = 1,
        kDeviceId,
        kDataType,
        kProcessor,
        kPriority,
        kDefaultPriority,
        kQueued,
        kDoCompleteFirst,
        kPut,
    };

    // Keeps a put value once it has the property's type.
    template <typename T>
    static InvokeResult Keep(std::optional<T>& field, const std::expected<T, ComError>& value)
    {
        if (!value)
            return Fail(kWbemETypeMismatch, "Type mismatch");
        field = *value;
        return Variant();
    }

    InvokeResult Property(DispId id) const
    {
        switch (id) {
        case kName:
        case kDeviceId:
            return Variant(m_name);
        case kDataType:
            return Variant(m_datatype.value_or(m_info.datatype));
        case kProcessor:
            return Variant(m_processor.value_or(m_info.printProcessor));
        case kPriority:
            return Variant(m_priority.value_or(std::int32_t(m_info.priority)));
        case kDefaultPriority:
            return Variant(m_defaultPriority.value_or(std::int32_t(m_info.defaultPriority)));
        case kQueued:
            return Variant(
                m_queued.value_or((m_info.attributes & print::kPrinterAttributeQueued) != 0));
        case kDoCompleteFirst:
            return Variant(m_doCompleteFirst.value_or(
                (m_info.attributes & print::kPrinterAttributeDoCompleteFirst) != 0));
        default:
            return NoMember();
        }
    }

    InvokeResult Put(const std::vector<Variant>& args)
    {
        std::int32_t flags = kWbemChangeFlagCreateOrUpdate;
        if (!args.empty() && !args[0].IsEmpty()) {
            auto given = args[0].ToInt32();
            if (!given)
                return Fail(kWbemETypeMismatch, "Type mismatch");
            flags = *given;
        }
        if (flags != kWbemChangeFlagCreateOrUpdate && flags != kWbemChangeFlagUpdateOnly
            && flags != kWbemChangeFlagCreateOnly)
            return Fail(kWbemEInvalidParameter, "Invalid parameter");
        // The spooler's limits: a setting outside them is refused before anything is written.
        if ((m_priority && (*m_priority < 1 || *m_priority > 99))
            || (m_defaultPriority && (*m_defaultPriority < 0 || *m_defaultPriority > 99))
            || (m_datatype && m_datatype->isEmpty()) || (m_processor && m_processor->isEmpty()))
            return Fail(kWbemEInvalidParameter, "Invalid parameter");

        print::PrinterHandle handle = 0;
        std::int32_t error = print::OpenPrinter(m_name, print::kPrinterAllAccess, &handle);
        if (error == 0 && flags == kWbemChangeFlagCreateOnly) {
            print::ClosePrinter(handle);
            return Fail(kWbemEAlreadyExists, "Already exists");
        }
        if (error == 0) {
            error = print::UpdatePrinter(handle, [this](print::PrinterInfo2& info) {
                if (m_datatype)
                    info.datatype = *m_datatype;
                if (m_processor)
                    info.printProcessor = *m_processor;
                if (m_priority)
                    info.priority = std::uint32_t(*m_priority);
                if (m_defaultPriority)
                    info.defaultPriority = std::uint32_t(*m_defaultPriority);
                SetBit(info.attributes, print::kPrinterAttributeQueued, m_queued);
                SetBit(info.attributes, print::kPrinterAttributeDoCompleteFirst, m_doCompleteFirst);
            });
            print::ClosePrinter(handle);
        }
        switch (error) {
        case 0:
            return Variant();
        case print::kErrorInvalidPrinterName:
        case print::kErrorPrinterDeleted:
            // Creating printers is not offered, so "create or update" finds nothing to update.
            return Fail(kWbemENotFound, "Not found");
        case kErrorAccessDenied:
            return Fail(kWbemEAccessDenied, "Access denied");
        default:
            return Fail(kWbemEFailed, "Generic failure");
        }
    }

    static void SetBit(std::uint32_t& attributes, std::uint32_t bit, std::optional<bool> on)
    {
        if (on)
            attributes = *on ? (attributes | bit) : (attributes & ~bit);
    }

    QString m_name;
    print::PrinterInfo2 m_info;
    std::optional<QString> m_datatype;
    std::optional<QString> m_processor;
    std::optional<std::int32_t> m_priority;
    std::optional<std::int32_t> m_defaultPriority;
    std::optional<bool> m_queued;
    std::optional<bool> m_doCompleteFirst;
};

// The key of an instance path: Class='value' or Class.Key="value", with "\" escaping a quote
// or itself inside the value. Nothing else is a path of an instance.
struct InstancePath {
    QString className;
    QString key;
    QString value;
};

std::optional<InstancePath> ParseInstancePath(const QString& path)
{
    const qsizetype equals = path.indexOf(u'=');
    if (equals <= 0 || equals + 2 > path.size())
        return std::nullopt;
    InstancePath parsed;
    const QString name = path.left(equals).trimmed();
    const qsizetype dot = name.indexOf(u'.');
    parsed.className = dot < 0 ? name : name.left(dot);
    parsed.key = dot < 0 ? QString() : name.mid(dot + 1);
    const QString quoted = path.mid(equals + 1).trimmed();
    if (quoted.size() < 2)
        return std::nullopt;
    const QChar quote = quoted.front();
    if ((quote != u'\'' && quote != u'"') || quoted.back() != quote)
        return std::nullopt;
    const QString inner = quoted.mid(1, quoted.size() - 2);
    for (qsizetype i = 0; i < inner.size(); ++i) {
        QChar c = inner[i];
        if (c == u'\\') {
            if (++i == inner.size())
                return std::nullopt;
            c = inner[i];
        } else if (c == quote) {
            return std::nullopt; // an unescaped quote ends the value early
        }
        parsed.value.append(c);
    }
    if (parsed.className.isEmpty() || parsed.value.isEmpty())
        return std::nullopt;
    return parsed;
}

class Services final : public com::Dispatch {
public:
    InvokeResult Invoke(DispId id, InvokeKind kind, std::vector<Variant>& args) override
    {
        if (id == 2 && kind == InvokeKind::PropertyGet)
            return Variant(DispatchPtr(m_security));
        if (id != 1 || kind != InvokeKind::Method)
            return NoMember();
        auto path = TextArgument(args, 0);
        if (!path)
            return std::unexpected(path.error());
        const std::optional<InstancePath> parsed = ParseInstancePath(*path);
        if (!parsed)
            return Fail(kWbemEInvalidObjectPath, "Invalid object path");
        if (parsed->className.compare(u"Win32_Printer", Qt::CaseInsensitive) != 0)
            return Fail(kWbemEInvalidClass, "Invalid class");
        if (!parsed->key.isEmpty() && parsed->key.compare(u"DeviceID", Qt::CaseInsensitive) != 0)
            return Fail(kWbemEInvalidObjectPath, "Invalid object path");
        print::PrinterHandle handle = 0;
        if (print::OpenPrinter(parsed->value, 0, &handle) != 0)
            return Fail(kWbemENotFound, "Not found");
        print::PrinterInfo2 info;
        const std::int32_t error = print::GetPrinter(handle, &info);
        print::ClosePrinter(handle);
        if (error != 0)
            return Fail(kWbemENotFound, "Not found");
        return Variant(DispatchPtr(std::make_shared<Printer>(info.printerName, info)));
    }

protected:
    std::vector<std::pair<QString, DispId>> MemberNames() const override
    {
        return { { QStringLiteral("Get"), 1 }, { QStringLiteral("Security_"), 2 } };
    }

private:
    std::shared_ptr<Security> m_security = std::make_shared<Security>();
};

bool IsThisMachine(const QString& server)
{
    return server.isEmpty() || server == u"."
        || server.compare(u"localhost", Qt::CaseInsensitive) == 0
        || server.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) == 0;
}

class Locator final : public com::Dispatch {
public:
    InvokeResult Invoke(DispId id, InvokeKind kind, std::vector<Variant>& args) override
    {
        if (id == 2 && kind == InvokeKind::PropertyGet)
            return Variant(DispatchPtr(m_security));
        if (id != 1 || kind != InvokeKind::Method)
            return NoMember();
        // ConnectServer(server, namespace, user, password, ...): the rest is accepted as is.
        QString texts[4];
        for (size_t i = 0; i < 4; ++i) {
            auto text = TextArgument(args, i);
            if (!text)
                return std::unexpected(text.error());
            texts[i] = *text;
        }
        if (!IsThisMachine(texts[0]))
            return Fail(kRpcServerUnavailable, "The RPC server is unavailable.");
        QString space = texts[1];
        space.replace(u'/', u'\\');
        if (!space.isEmpty()
            && space.compare(QLatin1StringView(kDefaultNamespace), Qt::CaseInsensitive) != 0)
            return Fail(kWbemEInvalidNamespace, "Invalid namespace");
        if (!texts[2].isEmpty() || !texts[3].isEmpty())
            return Fail(
                kWbemELocalCredentials, "User credentials cannot be used for local connections");
        return Variant(DispatchPtr(std::make_shared<Services>()));
    }

protected:
    std::vector<std::pair<QString, DispId>> MemberNames() const override
    {
        return { { QStringLiteral("ConnectServer"), 1 }, { QStringLiteral("Security_"), 2 } };
    }

private:
    std::shared_ptr<Security> m_security = std::make_shared<Security>();
};

} // namespace

void RegisterWmiClasses()
{
    com::RegisterFactory(
        QString::fromLatin1(kLocatorClsid), [] { return std::make_shared<Locator>(); });
}

std::int32_t WriteWmiRegistration()
{
    return com::WriteClassRegistration(QString::fromLatin1(kLocatorProgId),
        QString::fromLatin1(kLocatorClsid), QStringLiteral("wbemdisp"));
}

} // namespace platform::wmi
