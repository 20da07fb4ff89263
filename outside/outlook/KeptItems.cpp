/*
 * Keeps the words of item windows on disk from one run of the mail program to the next, as one
 * JSON file in a folder for each item. KeepItem writes an item and notes its place in item.folder,
 * which ties later calls to it: keeping it again replaces the same file, and DropKeptItem removes
 * the folder. TakeKeptItems reads the folders that platform::keptwork hands over and fills in
 * item.folder too, so an item taken can be kept again or dropped in the same way.
 */
#include "outside/outlook/KeptItems.h"

#include "outside/outlook/MailStore.h"
#include "platform/core/KeptWork.h"
#include "platform/core/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace outlook {

namespace {

const QString kItemFile = QStringLiteral("item.json");
// Far more than the words of one window: a larger file is no item of ours.
constexpr qint64 kMaxKeptItemBytes = 16 * 1024 * 1024;

} // namespace

QString KeptItemsFolder()
{
    return MailStore::DefaultDir() + QStringLiteral("/Kept Items");
}

std::expected<QString, QString> KeepItem(KeptItem& item)
{
    // The first keep makes the folder, and a later one makes it again should it have gone.
    // item.folder is set before the file is written, so after a failed write the next try uses the
    // same folder.
    if (item.folder.isEmpty()) {
        auto made = platform::keptwork::NewFolder(KeptItemsFolder());
        if (!made)
            return std::unexpected(made.error());
        item.folder = *made;
    } else if (!QDir().mkpath(item.folder)) {
        return std::unexpected(item.folder + QStringLiteral(": the folder cannot be made"));
    }
    QJsonObject fields;
    for (auto field = item.fields.cbegin(); field != item.fields.cend(); ++field)
        fields.insert(field.key(), field.value());
    const QByteArray bytes = QJsonDocument(
        QJsonObject { { QStringLiteral("kind"), item.kind },
            { QStringLiteral("entryId"), item.entryId }, { QStringLiteral("title"), item.title },
            { QStringLiteral("fields"),
                fields } }).toJson();
    // Whole or not at all: a kill while it is written leaves the words kept before.
    const QString path = item.folder + u'/' + kItemFile;
    if (auto written = platform::WriteWholeFile(path, bytes); !written)
        return std::unexpected(path + u": " + written.error());
    return item.folder;
}

void DropKeptItem(KeptItem& item)
{
    if (item.folder.isEmpty())
        return;
    QDir(item.folder).removeRecursively();
    // With no folder noted, a second drop does nothing and a later KeepItem starts a new folder.
    item.folder.clear();
}

std::vector<KeptItem> TakeKeptItems()
{
    std::vector<KeptItem> taken;
    for (const QString& folder : platform::keptwork::TakeFolders(KeptItemsFolder(), kItemFile)) {
        QFile file(folder + u'/' + kItemFile);
        QJsonParseError error {};
        const QJsonDocument document = file.open(QIODevice::ReadOnly)
            ? QJsonDocument::fromJson(file.read(kMaxKeptItemBytes), &error)
            : QJsonDocument();
        const QJsonObject o = document.object();
        KeptItem item { folder, o.value(u"kind").toString(), o.value(u"entryId").toString(),
            o.value(u"title").toString(), {} };
        // The kind also tells whether the file was read at all: one that did not open or did not
        // parse gives an empty object, and so an empty kind.
        if (item.kind != u"mail" && item.kind != u"contact") {
            // Left where it is, for the user to find: nothing of it is thrown away.
            LogLine(QStringLiteral("OutlookHost"),
                u"the words kept in " + folder + u" cannot be read: "
                    + (file.error() != QFileDevice::NoError ? file.errorString()
                                                            : error.errorString()));
            continue;
        }
        const QJsonObject fields = o.value(u"fields").toObject();
        for (auto field = fields.constBegin(); field != fields.constEnd(); ++field)
            item.fields.insert(field.key(), field.value().toString());
        taken.push_back(item);
    }
    return taken;
}

} // namespace outlook
