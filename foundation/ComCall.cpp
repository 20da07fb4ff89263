#include "foundation/ComCall.h"

namespace comcall {

using platform::com::DispatchPtr;
using platform::com::InvokeKind;
using platform::com::Variant;

namespace {

Variant Invoke(
    const DispatchPtr& object, const QString& name, InvokeKind kind, std::vector<Variant> args)
{
    if (!object)
        throw ComCallFailed { platform::com::kDispEException,
            QStringLiteral("Object variable not set (") + name + u')' };
    auto result = object->InvokeByName(name, kind, args);
    if (!result)
        throw ComCallFailed { result.error().code, result.error().description };
    return *result;
}

} // namespace

Variant Get(const DispatchPtr& object, const QString& name, std::vector<Variant> args)
{
    return Invoke(object, name, InvokeKind::PropertyGet, std::move(args));
}

DispatchPtr GetObj(const DispatchPtr& object, const QString& name, std::vector<Variant> args)
{
    return Get(object, name, std::move(args)).ToObject();
}

void Put(const DispatchPtr& object, const QString& name, const Variant& value,
    std::vector<Variant> index)
{
    index.push_back(value);
    Invoke(object, name, InvokeKind::PropertyPut, std::move(index));
}

Variant Call(const DispatchPtr& object, const QString& name, std::vector<Variant> args)
{
    return Invoke(object, name, InvokeKind::Method, std::move(args));
}

} // namespace comcall
