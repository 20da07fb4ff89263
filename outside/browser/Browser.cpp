/*
 * Turns a link of our scheme into a page address and runs, on that address, the fax command whose
 * class a registry entry names. AddressFromLink decodes and checks the address, MakeBrowserSite
 * wraps it in a site that hands out a browser object, and RunCommand looks up the class, creates
 * the command and calls SetSite, QueryStatus and Exec in that order. The caller holds the returned
 * command while its work goes on, then passes it to EndCommand. The two Write functions put in
 * place the registry entry this relies on and the desktop file that routes links here.
 */
#include "outside/browser/Browser.h"

#include "platform/com/NamedObject.h"
#include "platform/core/WholeFile.h"
#include "platform/log/Log.h"
#include "platform/registry/Registry.h"
#include "platform/tray/Autostart.h"

#include <QDir>
#include <QUrl>

namespace browser {

using platform::com::DispatchPtr;
using platform::com::HResult;
using platform::com::InvokeKind;
using platform::com::InvokeResult;
using platform::com::Variant;
namespace reg = platform::registry;

namespace {

void BrowserLog(const QString& text)
{
    platform::log::Write(platform::log::Kind::Error, 0, QStringLiteral("browser"), text);
}

class BrowserObject : public platform::com::NamedObject {
public:
    BrowserObject(const QString& address, platform::Hwnd owner)
    {
        AddProperty(QStringLiteral("LocationURL"),
            [address](std::vector<Variant>&) { return InvokeResult(Variant(address)); });
        // The handle goes out as a signed 32-bit integer, so 0x80000000 reads as -2147483648.
        AddProperty(QStringLiteral("HWND"),
            [owner](std::vector<Variant>&) { return InvokeResult(Variant(std::int32_t(owner))); });
    }
};

class BrowserSite : public platform::com::NamedObject {
public:
    explicit BrowserSite(DispatchPtr browserObject)
    {
        // (service id): the browser for its service; any other service is not offered.
        AddMethod(QStringLiteral("QueryService"),
            [browserObject](std::vector<Variant>& args) -> InvokeResult {
                // A missing argument, or one with no text form, becomes an empty string and ends
                // in the kENoInterface answer below.
                const QString service
                    = args.empty() ? QString() : args[0].ToText().value_or(QString());
                if (service.compare(QStringLiteral("SID_SWebBrowserApp"), Qt::CaseInsensitive) != 0)
                    return std::unexpected(platform::com::ComError {
                        platform::com::kENoInterface, u"no service " + service });
                return Variant(browserObject);
            });
    }
};

// A value that is missing, is not of type kRegSz or fails to read gives an empty string, so
// ExtensionClass passes over such an entry.
QString ReadText(reg::Key key, const QString& name)
{
    std::uint32_t type = 0;
    std::uint32_t size = 0;
    // The size first: a read into a smaller buffer fails.
    if (reg::QueryValue(key, name, &type, nullptr, &size) != 0 || type != reg::kRegSz)
        return {};
    QByteArray data;
    if (reg::QueryValue(key, name, &type, &data, &size) != 0)
        return {};
    return reg::TextFromData(data);
}

} // namespace

std::expected<QString, QString> AddressFromLink(const QString& link)
{
    const QString prefix = kLinkScheme + u':';
    if (!link.startsWith(prefix, Qt::CaseInsensitive))
        return std::unexpected(u"not a link of ours: " + link.left(200));
    QString encoded = link.mid(prefix.size());
    // A browser may write the link as "qvilfax://<address>".
    if (encoded.startsWith(QStringLiteral("//")))
        encoded = encoded.mid(2);
    const QString address = QUrl::fromPercentEncoding(encoded.toUtf8());
    const QString lower = address.left(8).toLower();
    if (!lower.startsWith(QStringLiteral("http://"))
        && !lower.startsWith(QStringLiteral("https://")))
        return std::unexpected(u"only http and https pages are faxed: " + address.left(200));
    // Tested on the decoded text, so "%0D%0A" in the link is caught as well as a raw line break.
    if (address.contains(u'\0') || address.contains(u'\r') || address.contains(u'\n'))
        return std::unexpected(QStringLiteral("the address holds control characters"));
    return address;
}

QString ExtensionClass()
{
    reg::Key extensions = 0;
    if (reg::OpenKey(reg::kLocalMachine, kExtensionsKey, reg::kKeyEnumerateSubKeys, &extensions)
        != 0)
        return {};
    QString found;
    QString name;
    // The test of found comes first, so the walk stops at the first entry with a class. An entry
    // that cannot be opened is skipped, and any non-zero result from EnumKey ends the walk.
    for (std::uint32_t i = 0; found.isEmpty() && reg::EnumKey(extensions, i, &name, 256) == 0;
         ++i) {
        reg::Key entry = 0;
        if (reg::OpenKey(extensions, name, reg::kKeyQueryValue, &entry) != 0)
            continue;
        found = ReadText(entry, QStringLiteral("ClsidExtension"));
        reg::CloseKey(entry);
    }
    reg::CloseKey(extensions);
    return found;
}

bool WriteExtensionEntry(const QString& clsid, const QString& buttonText)
{
    reg::Key entry = 0;
    if (reg::CreateKey(
            reg::kLocalMachine, kExtensionsKey + u'\\' + clsid, reg::kKeySetValue, &entry)
        != 0)
        return false;
    bool ok = true;
    const std::pair<QString, QString> values[] = {
        { QStringLiteral("ClsidExtension"), clsid },
        { QStringLiteral("ButtonText"), buttonText },
        { QStringLiteral("MenuText"), buttonText },
    };
    // SetValue stands left of "&& ok", so the remaining values are still written after one fails,
    // while ok stays false from then on.
    for (const auto& [name, value] : values)
        ok = reg::SetValue(entry, name, reg::kRegSz, reg::TextData(value)) == 0 && ok;
    reg::CloseKey(entry);
    return ok;
}

DispatchPtr MakeBrowserSite(const QString& address, platform::Hwnd owner)
{
    return std::make_shared<BrowserSite>(std::make_shared<BrowserObject>(address, owner));
}

// execResult is written only when the command was created and took the site. A failing Exec still
// returns the command, so the caller must look at both results and still call EndCommand.
std::expected<DispatchPtr, HResult> RunCommand(const DispatchPtr& site, HResult* execResult)
{
    const QString clsid = ExtensionClass();
    if (clsid.isEmpty()) {
        BrowserLog(QStringLiteral("no extension entry names a command"));
        return std::unexpected(platform::com::kRegdbEClassNotReg);
    }
    auto command = platform::com::CreateObject(clsid);
    if (!command) {
        BrowserLog(u"the command " + clsid + u" cannot be created: " + command.error().description);
        return std::unexpected(command.error().code);
    }
    // Folds both ways to fail into one code: the error of the call itself, or else the number the
    // method returned, with kEFail when that is not a number.
    const auto call = [&](const QString& member, std::vector<Variant> args) -> HResult {
        auto result = (*command)->InvokeByName(member, InvokeKind::Method, args);
        if (!result)
            return result.error().code;
        return result->ToInt32().value_or(platform::com::kEFail);
    };
    if (const HResult rc = call(QStringLiteral("SetSite"), { Variant(site) });
        rc != platform::com::kOk) {
        BrowserLog(
            u"the command refused the site (0x" + QString::number(std::uint32_t(rc), 16) + u')');
        return std::unexpected(rc);
    }
    // One command is asked about, id 0, the same id Exec gets. The answer is dropped, so Exec runs
    // whatever the state is.
    const platform::com::VariantArray commands { Variant(std::int32_t(0)) };
    (void)call(QStringLiteral("QueryStatus"),
        { Variant(), Variant(std::int32_t(1)), Variant(commands), Variant() });
    *execResult = call(QStringLiteral("Exec"),
        { Variant(), Variant(std::int32_t(0)), Variant(std::int32_t(0)), Variant(), Variant() });
    return *command;
}

// The pointer is used without a null check, so pass the one RunCommand returned.
void EndCommand(const DispatchPtr& command)
{
    std::vector<Variant> args { Variant(DispatchPtr()) };
    (void)command->InvokeByName(QStringLiteral("SetSite"), InvokeKind::Method, args);
}

QString LinkDesktopFilePath()
{
    return platform::tray::ApplicationsFolder() + QStringLiteral("/qviloffice-browse.desktop");
}

bool WriteLinkDesktopFile(const QString& program)
{
    // "%u" is the field code that the desktop replaces with the opened link. It is added after
    // DesktopExecLine has built the program part, so it stays a separate argument.
    const QByteArray entry = "[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=Fax Web Page\n"
                             "Comment=Fax the page shown with QvilOffice\n"
                             "Exec="
        + platform::tray::DesktopExecLine(program, {}).toUtf8()
        + " %u\n"
          "MimeType=x-scheme-handler/"
        + kLinkScheme.toUtf8()
        + ";\n"
          "NoDisplay=true\n"
          "Terminal=false\n";
    // The result is not looked at: if the folder cannot be made, the write below fails and reports
    // it.
    QDir().mkpath(platform::tray::ApplicationsFolder());
    return platform::WriteWholeFile(LinkDesktopFilePath(), entry).has_value();
}

} // namespace browser
