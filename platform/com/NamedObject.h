#pragma once

#include "platform/com/Com.h"

#include <QString>
#include <functional>
#include <vector>

namespace platform::com {

/// An object whose members are a table of handlers added by name: dispatch ids count from 1 in
/// the order the members were added, and GetIdOfName finds a name without regard to case. Its
/// events are declared by name and fired to the sinks advised on Events().
class NamedObject : public Dispatch {
public:
    /// Takes every kind of call itself.
    using Handler = std::function<InvokeResult(InvokeKind kind, std::vector<Variant>& args)>;
    /// A method, or a property read with its index arguments.
    using Method = std::function<InvokeResult(std::vector<Variant>& args)>;
    /// A property write: the new value and the index arguments before it.
    using Setter = std::function<InvokeResult(const Variant& value, std::vector<Variant>& index)>;

    /// kDispEMemberNotFound for an id that no member has.
    InvokeResult Invoke(DispId id, InvokeKind kind, std::vector<Variant>& args) override;
    /// nullptr while the object has declared no event.
    ConnectionPoint* Events() override;

protected:
    /// Adds a member that handles every kind of call; returns its dispatch id.
    DispId AddMember(const QString& name, Handler handler);
    /// Adds a method; a property read runs it too (a late-bound caller may not tell the two
    /// apart), a write fails with kDispEMemberNotFound.
    DispId AddMethod(const QString& name, Method method);
    /// Adds a property; without a setter (or with no value given) a write fails with
    /// kDispEMemberNotFound and "<name> cannot be set".
    DispId AddProperty(const QString& name, Method get, Setter set = {});
    /// Declares an event of the outgoing interface; its position is the order declared.
    void AddEvent(const QString& name, DispId dispId);
    /// Fires a declared event (name without regard to case) to the advised sinks, in the order
    /// they were advised; false, and nobody called, for an undeclared name.
    bool FireEvent(const QString& name, std::vector<Variant>& args);

    std::vector<std::pair<QString, DispId>> MemberNames() const override;

private:
    std::vector<std::pair<QString, Handler>> m_members;
    std::vector<EventInfo> m_eventInfo;
    ConnectionPoint m_events;
};

} // namespace platform::com
