// The fax printer's settings, forced through the printer-settings command and through the
// management objects.
#include "main_services/mMisc.h"
#include "platform/process/Process.h"
#include "platform/windows/WindowTable.h"

namespace mMisc {

namespace {

using platform::com::DispatchPtr;
using platform::com::InvokeKind;
using platform::com::Variant;

platform::com::InvokeResult Invoke(
    const DispatchPtr& object, const char* member, InvokeKind kind, std::vector<Variant> args = {})
{
    if (!object)
        return std::unexpected(platform::com::ComError {});
    return object->InvokeByName(QString::fromLatin1(member), kind, args);
}

// A key value of an object path: a quote or backslash in the name is escaped, so that a
// printer name can only ever name that printer.
QString PathValue(const QString& name)
{
    QString escaped = name;
    escaped.replace(u'\\', QStringLiteral("\\\\"));
    escaped.replace(u'\'', QStringLiteral("\\'"));
    return escaped;
}

} // namespace

bool ConnectWMI(const QString& server, const QString& user, const QString& password,
    platform::com::DispatchPtr& services)
{
    services = nullptr;
    auto locator = platform::com::CreateObject(QStringLiteral("WbemScripting.SWbemLocator"));
    if (!locator)
        return false;
    auto connected = Invoke(*locator, "ConnectServer", InvokeKind::Method,
        { server, QStringLiteral("root\\cimv2"), user, password });
    if (!connected || !connected->ToObject())
        return false;
    services = connected->ToObject();
    // The security settings only widen what the connection may do: their failures are
    // ignored.
    if (auto security = Invoke(services, "Security_", InvokeKind::PropertyGet)) {
        (void)Invoke(security->ToObject(), "impersonationlevel", InvokeKind::PropertyPut, { 3 });
        if (auto privileges = Invoke(security->ToObject(), "Privileges", InvokeKind::PropertyGet))
            (void)Invoke(privileges->ToObject(), "AddAsString", InvokeKind::Method,
                { QStringLiteral("SeLoadDriverPrivilege") });
    }
    return true;
}

bool SetPrinterWMI(const QString& printer, const QString& dataType, const QString& printProcessor)
{
    DispatchPtr services;
    if (!ConnectWMI({}, {}, {}, services))
        return false;
    auto object = Invoke(services, "Get", InvokeKind::Method,
        { QString(u"Win32_Printer='" + PathValue(printer) + u"'") });
    if (!object || !object->ToObject())
        return false;
    const DispatchPtr printerObject = object->ToObject();
    bool ok = true;
    // Every setting is tried; one that fails does not stop the others.
    const std::pair<const char*, Variant> settings[] = {
        { "PrintJobDataType", dataType },
        { "Priority", 1 },
        { "DefaultPriority", 0 },
        { "PrintProcessor", printProcessor },
        { "Queued", true },
        { "DoCompleteFirst", true },
    };
    for (const auto& [name, value] : settings) {
        if (!Invoke(printerObject, name, InvokeKind::PropertyPut, { value }))
            ok = false;
    }
    // Flag 1: update the printer that exists, never create one.
    if (!Invoke(printerObject, "Put_", InvokeKind::Method, { 1 }))
        ok = false;
    return ok;
}

QString FaxPrinterSettingsCommand(const QString& printer)
{
    return u"rundll32 printui.dll,PrintUIEntry /Xs /q /n \"" + printer
        + u"\" Attributes +Queued  DataType \"NT EMF 1.008\" PrintProcessor \"derazoz\"";
}

bool StartFaxPrinterSettingsCommand(const QString& printer, platform::ProcessId* pid)
{
    platform::process::StartOptions options;
    options.showWindow = platform::windows::kSwShowMinimized;
    options.applyShowWindow = true;
    platform::ProcessId started = 0;
    const bool ok
        = platform::process::StartCommandLine(FaxPrinterSettingsCommand(printer), options, &started)
        == 0;
    if (pid)
        *pid = ok ? started : 0;
    return ok;
}

} // namespace mMisc
