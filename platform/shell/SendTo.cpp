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

void SendToFailure(QString* failure, std::int32_t code, const QString& text)
{
    platform::log::Write(
        platform::log::Kind::Error, code, QStringLiteral("platform::shell::SendTo"), text);
    if (failure)
        *failure = text;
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
        SendToFailure(failure, kNotFound, u"the target " + target + u" has no drop handler");
        return kNotFound;
    }
    auto made = platform::com::CreateObject(handler);
    if (!made) {
        SendToFailure(
            failure, made.error().code, u"the drop handler " + handler + u" cannot be made");
        return made.error().code;
    }
    const platform::com::DispatchPtr object = *made;
    const auto call = [&](const char* member, std::vector<Variant> args) -> std::int32_t {
        auto r = object->InvokeByName(
            QString::fromLatin1(member), platform::com::InvokeKind::Method, args);
        if (!r)
            return r.error().code;
        return r->ToInt32().value_or(0);
    };
    if (const std::int32_t rc = call("Load", { Variant(target), Variant(std::int32_t { 0 }) });
        rc < 0) {
        SendToFailure(failure, rc, u"the drop handler refuses the target " + target);
        return rc;
    }
    const auto data = std::make_shared<DroppedFiles>(paths);
    const std::int32_t copy = 1;
    const std::int32_t entered = call("DragEnter",
        { Variant(platform::com::DispatchPtr(data)), Variant(std::int32_t { 0 }), Variant(),
            Variant(copy) });
    if (entered != 0) {
        SendToFailure(failure, entered, WhyNothingTaken(paths));
        return entered;
    }
    const std::int32_t dropped = call("Drop",
        { Variant(platform::com::DispatchPtr(data)), Variant(std::int32_t { 0 }), Variant(),
            Variant(copy) });
    if (dropped != 0)
        SendToFailure(
            failure, dropped, QStringLiteral("the drop failed (the reason is in the log)"));
    return dropped;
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
