#include "platform/com/NamedObject.h"

namespace platform::com {

InvokeResult NamedObject::Invoke(DispId id, InvokeKind kind, std::vector<Variant>& args)
{
    if (id < 1 || std::size_t(id) > m_members.size())
        return std::unexpected(ComError { kDispEMemberNotFound, QStringLiteral("no such member") });
    // A copy: the handler may add members to this object while it runs.
    const Handler handler = m_members[std::size_t(id) - 1].second;
    return handler(kind, args);
}

ConnectionPoint* NamedObject::Events()
{
    return m_eventInfo.empty() ? nullptr : &m_events;
}

DispId NamedObject::AddMember(const QString& name, Handler handler)
{
    m_members.emplace_back(name, std::move(handler));
    return DispId(m_members.size());
}

DispId NamedObject::AddMethod(const QString& name, Method method)
{
    return AddMember(name,
        [name, method = std::move(method)](
            InvokeKind kind, std::vector<Variant>& args) -> InvokeResult {
            if (kind == InvokeKind::PropertyPut)
                return std::unexpected(
                    ComError { kDispEMemberNotFound, name + QStringLiteral(" cannot be set") });
            return method(args);
        });
}

DispId NamedObject::AddProperty(const QString& name, Method get, Setter set)
{
    return AddMember(name,
        [name, get = std::move(get), set = std::move(set)](
            InvokeKind kind, std::vector<Variant>& args) -> InvokeResult {
            if (kind != InvokeKind::PropertyPut)
                return get(args);
            if (!set || args.empty())
                return std::unexpected(
                    ComError { kDispEMemberNotFound, name + QStringLiteral(" cannot be set") });
            const Variant value = args.back();
            std::vector<Variant> index(args.begin(), args.end() - 1);
            return set(value, index);
        });
}

void NamedObject::AddEvent(const QString& name, DispId dispId)
{
    m_eventInfo.push_back({ int(m_eventInfo.size()), dispId, name });
}

bool NamedObject::FireEvent(const QString& name, std::vector<Variant>& args)
{
    for (const EventInfo& info : m_eventInfo) {
        if (info.name.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        m_events.Fire(info, args);
        return true;
    }
    return false;
}

std::vector<std::pair<QString, DispId>> NamedObject::MemberNames() const
{
    std::vector<std::pair<QString, DispId>> out;
    out.reserve(m_members.size());
    for (std::size_t i = 0; i < m_members.size(); ++i)
        out.emplace_back(m_members[i].first, DispId(i + 1));
    return out;
}

} // namespace platform::com
