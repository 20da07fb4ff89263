#pragma once

#include "platform/com/Com.h"

#include <QString>
#include <vector>

/// Late-bound calls by member name for the suite's code that drives outside object models as
/// a script would: every call either gives its value or throws ComCallFailed, which the
/// calling procedure catches to log its one line. Never let it leave a module.
namespace comcall {

struct ComCallFailed {
    platform::com::HResult code = platform::com::kDispEException;
    QString description;
};

/// A property (with index arguments when given). Throws for a null object or a failed call.
platform::com::Variant Get(const platform::com::DispatchPtr& object, const QString& name,
    std::vector<platform::com::Variant> args = {});
/// A property that holds an object; nullptr when it holds none.
platform::com::DispatchPtr GetObj(const platform::com::DispatchPtr& object, const QString& name,
    std::vector<platform::com::Variant> args = {});
/// Sets a property (index arguments first).
void Put(const platform::com::DispatchPtr& object, const QString& name,
    const platform::com::Variant& value, std::vector<platform::com::Variant> index = {});
/// Calls a method.
platform::com::Variant Call(const platform::com::DispatchPtr& object, const QString& name,
    std::vector<platform::com::Variant> args = {});

} // namespace comcall
