#include "platform/print/PrintUi.h"

#include "platform/core/WinError.h"
#include "platform/print/Spooler.h"

#include <optional>
#include <utility>

namespace platform::print {

namespace {

struct AttributeFlag {
    const char* name;
    std::uint32_t bit;
};

constexpr AttributeFlag kAttributeFlags[] = {
    { "Queued", kPrinterAttributeQueued },
    { "DoCompleteFirst", kPrinterAttributeDoCompleteFirst },
};

struct Settings {
    QString printer;
    std::uint32_t setBits = 0;
    std::uint32_t clearBits = 0;
    std::optional<QString> datatype;
    std::optional<QString> processor;
};

PrintUiResult Failure(std::int32_t error, bool quiet, const QString& message)
{
    return { error, quiet, message };
}

bool Is(const QString& token, const char* name)
{
    return token.compare(QLatin1StringView(name), Qt::CaseInsensitive) == 0;
}

} // namespace

PrintUiResult PrintUIEntry(const QStringList& arguments)
{
    // "/q" counts wherever it stands, so a bad argument before it stays quiet too.
    const bool quiet = arguments.contains(QStringLiteral("/q"));
    Settings settings;
    bool setSettings = false;
    bool named = false;
    qsizetype i = 0;
    for (; i < arguments.size() && arguments[i].startsWith(u'/'); ++i) {
        const QString& option = arguments[i];
        if (option == u"/Xs") {
            setSettings = true;
        } else if (option == u"/q") {
        } else if (option == u"/n" && i + 1 < arguments.size()) {
            settings.printer = arguments[++i];
            named = true;
        } else if (option == u"/n") {
            return Failure(kErrorInvalidParameter, quiet, QStringLiteral("No printer after /n."));
        } else {
            return Failure(kErrorInvalidParameter, quiet, u"Unknown switch: " + option);
        }
    }
    if (!setSettings)
        return Failure(kErrorInvalidParameter, quiet,
            QStringLiteral("Only printer settings can be changed (/Xs)."));
    if (!named)
        return Failure(kErrorInvalidParameter, quiet, QStringLiteral("No printer named (/n)."));

    while (i < arguments.size()) {
        const QString key = arguments[i++];
        if (Is(key, "Attributes")) {
            const qsizetype first = i;
            for (; i < arguments.size()
                 && (arguments[i].startsWith(u'+') || arguments[i].startsWith(u'-'));
                 ++i) {
                const QString flag = arguments[i].mid(1);
                const AttributeFlag* known = nullptr;
                for (const AttributeFlag& f : kAttributeFlags) {
                    if (Is(flag, f.name))
                        known = &f;
                }
                if (!known)
                    return Failure(
                        kErrorInvalidParameter, quiet, u"Unknown printer attribute: " + flag);
                if (arguments[i].startsWith(u'+')) {
                    settings.setBits |= known->bit;
                    settings.clearBits &= ~known->bit;
                } else {
                    settings.clearBits |= known->bit;
                    settings.setBits &= ~known->bit;
                }
            }
            if (i == first)
                return Failure(kErrorInvalidParameter, quiet,
                    QStringLiteral("Attributes needs at least one +flag or -flag."));
            continue;
        }
        const bool datatype = Is(key, "DataType");
        if (!datatype && !Is(key, "PrintProcessor"))
            return Failure(kErrorInvalidParameter, quiet, u"Unknown printer setting: " + key);
        if (i >= arguments.size() || arguments[i].isEmpty())
            return Failure(kErrorInvalidParameter, quiet, key + u" needs a value.");
        (datatype ? settings.datatype : settings.processor) = arguments[i++];
    }

    PrinterHandle handle = 0;
    std::int32_t error = OpenPrinter(settings.printer, kPrinterAllAccess, &handle);
    if (error == 0) {
        error = UpdatePrinter(handle, [&settings](PrinterInfo2& info) {
            info.attributes = (info.attributes | settings.setBits) & ~settings.clearBits;
            if (settings.datatype)
                info.datatype = *settings.datatype;
            if (settings.processor)
                info.printProcessor = *settings.processor;
        });
        ClosePrinter(handle);
    }
    if (error == kErrorInvalidPrinterName)
        return Failure(error, quiet, u"There is no printer \"" + settings.printer + u"\".");
    if (error != 0) {
        const QString reason = SystemMessage(error).trimmed();
        return Failure(error, quiet,
            u"The settings of the printer \"" + settings.printer
                + u"\" could not be changed (error " + QString::number(error)
                + (reason.isEmpty() ? QString() : u": " + reason) + u").");
    }
    return { 0, quiet, {} };
}

} // namespace platform::print
