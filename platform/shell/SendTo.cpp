#include "platform/shell/SendTo.h"

#include "platform/com/NamedObject.h"
#include "platform/log/Log.h"
#include "platform/registry/Registry.h"

#include <QFileInfo>
#include <algorithm>

namespace platform::shell {

namespace {

namespace reg = platform::registry;
using platform::com::InvokeResult;
using platform::com::Variant;

constexpr std::int32_t kDropFiles = 15;
constexpr std::int32_t kNotFound = 2;

// One line in the log, which says what was not done and why, and the reason for the caller.
// The line's number is a system error code; a COM result would be a meaningless negative
// number there, so it is 0 and the words say it.
void SendToFailure(
    QString* failure, std::int32_t code, const QString& text, const QStringList& paths)
{
    platform::log::Write(platform::log::Kind::Error, code < 0 ? 0 : code,
        QStringLiteral("platform::shell::SendTo"),
        QStringLiteral("nothing was faxed: ") + text + QStringLiteral(": ") + PathsForLog(paths));
    if (failure)
        *failure = text;
}

QString HResultText(std::int32_t code)
{
    return QStringLiteral("0x")
        + QStringLiteral("%1").arg(std::uint32_t(code), 8, 16, QLatin1Char('0')).toUpper();
}

// A COM failure in words: its description, and the code, which names it to whoever looks it up.
QString ErrorWords(const QString& description, std::int32_t code)
{
    const QString number = QStringLiteral("error ") + HResultText(code);
    return description.isEmpty() ? number : description + QStringLiteral(", ") + number;
}

QString ClassesDefault(const QString& key)
{
    reg::Key k = 0;
    if (reg::OpenKey(reg::kClassesRoot, key, reg::kKeyQueryValue, &k) != 0)
        return {};
    std::uint32_t type = 0;
    std::uint32_t size = 0;
    QString text;
    if (reg::QueryValue(k, QString(), &type, nullptr, &size) == 0 && type == reg::kRegSz) {
        QByteArray data;
        if (reg::QueryValue(k, QString(), &type, &data, &size) == 0)
            text = reg::TextFromData(data);
    }
    reg::CloseKey(k);
    return text;
}

// The handler takes the printable files of the selection; when it takes none, whether the
// files are there tells why.
QString WhyNothingTaken(const QStringList& paths)
{
    const auto gone = std::count_if(
        paths.cbegin(), paths.cend(), [](const QString& path) { return !QFileInfo::exists(path); });
    if (gone == 0 || paths.isEmpty())
        return QStringLiteral("no file of the selection is of a type that can be printed");
    if (gone == paths.size())
        return QStringLiteral("no file of the selection exists");
    return QStringLiteral("no file of the selection exists and is of a type that can be printed");
}

// The dropped selection: a file list in the dropped-files format.
class DroppedFiles : public platform::com::NamedObject {
public:
    explicit DroppedFiles(const QStringList& paths)
    {
        platform::com::VariantArray list;
        for (const QString& path : paths)
            list.push_back(Variant(path));
        AddMethod(QStringLiteral("GetData"), [list](std::vector<Variant>& args) -> InvokeResult {
            if (args.empty() || args[0].ToInt32().value_or(0) != kDropFiles)
                return std::unexpected(
                    platform::com::ComError { static_cast<platform::com::HResult>(0x80040064),
                        QStringLiteral("Invalid FORMATETC structure") });
            return Variant(list);
        });
    }
};

} // namespace

std::int32_t SendTo(const QString& target, const QStringList& paths, QString* failure)
{
    const qsizetype dot = target.lastIndexOf(u'.');
    const QString type = dot < 0 ? QString() : target.mid(dot);
    const QString documentClass = type.isEmpty() ? QString() : ClassesDefault(type);
    const QString handler = documentClass.isEmpty()
        ? QString()
        : ClassesDefault(documentClass + u"\\shellex\\DropHandler");
    if (handler.isEmpty()) {
        SendToFailure(failure, kNotFound, u"the target " + target + u" has no drop handler", paths);
        return kNotFound;
    }
    auto made = platform::com::CreateObject(handler);
    if (!made) {
        SendToFailure(failure, made.error().code,
            u"the drop handler " + handler + u" cannot be made ("
                + ErrorWords(made.error().description, made.error().code) + u')',
            paths);
        return made.error().code;
    }
    const platform::com::DispatchPtr object = *made;
    // The handler's result; a failure it gave with a description leaves that in *why.
    const auto call
        = [&](const char* member, std::vector<Variant> args, QString* why) -> std::int32_t {
        auto r = object->InvokeByName(
            QString::fromLatin1(member), platform::com::InvokeKind::Method, args);
        if (!r) {
            *why = r.error().description;
            return r.error().code;
        }
        return r->ToInt32().value_or(0);
    };
    QString why;
    if (const std::int32_t rc
        = call("Load", { Variant(target), Variant(std::int32_t { 0 }) }, &why);
        rc < 0) {
        SendToFailure(failure, rc,
            u"the drop handler refuses the target " + target + u" (" + ErrorWords(why, rc) + u')',
            paths);
        return rc;
    }
    const auto data = std::make_shared<DroppedFiles>(paths);
    const std::int32_t copy = 1;
    const std::int32_t entered = call("DragEnter",
        { Variant(platform::com::DispatchPtr(data)), Variant(std::int32_t { 0 }), Variant(),
            Variant(copy) },
        &why);
    if (entered != 0) {
        SendToFailure(failure, entered, WhyNothingTaken(paths), paths);
        return entered;
    }
    why.clear();
    const std::int32_t dropped = call("Drop",
        { Variant(platform::com::DispatchPtr(data)), Variant(std::int32_t { 0 }), Variant(),
            Variant(copy) },
        &why);
    // The handler says why it could not hand the files on; one that does not is named.
    if (dropped != 0)
        SendToFailure(failure, dropped,
            why.isEmpty()
                ? u"the drop handler " + handler + u" failed (error " + HResultText(dropped) + u')'
                : why,
            paths);
    return dropped;
}

QString PathsForLog(const QStringList& paths)
{
    constexpr int kNamedAtMost = 20;
    QStringList named;
    for (const QString& path : paths.mid(0, kNamedAtMost))
        named << u'"' + path + u'"';
    if (paths.size() > kNamedAtMost)
        named << QStringLiteral("... and %1 more").arg(paths.size() - kNamedAtMost);
    return named.join(QStringLiteral(", "));
}

QString PathsForMessage(const QStringList& paths)
{
    constexpr int kNamedAtMost = 20;
    QStringList named;
    for (const QString& path : paths.mid(0, kNamedAtMost))
        named << platform::log::EscapeControls(path);
    if (paths.size() > kNamedAtMost)
        named << QStringLiteral("... and %1 more").arg(paths.size() - kNamedAtMost);
    return named.join(u'\n');
}

} // namespace platform::shell
