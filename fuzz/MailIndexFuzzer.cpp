// The mail store's index ("index.db" beside the Maildir folders) as a damaged file: the store
// opened on it, every folder and item walked and loaded, one item moved and one removed. What
// the index names never reaches a file outside the store.
#include "fuzz/FuzzSupport.h"
#include "outside/outlook/MailStore.h"

#include <QDir>
#include <QFile>

namespace {

const char kMessage[]
    = "MIME-Version: 1.0\r\nFrom: <sender@example.com>\r\nTo: <fax@example.com>\r\n"
      "Subject: Fax\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nOne page.\r\n";

void Write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(path.section(u'/', 0, -2));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        __builtin_trap();
}

int g_visits = 0;

void Walk(outlook::MailStore& store, std::int64_t folder, int depth, std::vector<QString>& items)
{
    (void)store.FolderPath(folder);
    (void)store.Folder(folder);
    for (const QString& id : store.ItemIds(folder)) {
        if (items.size() >= 16)
            break;
        items.push_back(id);
    }
    (void)store.FindText(folder, QStringLiteral("0x0037"), QStringLiteral("Fax"));
    if (depth >= 8)
        return;
    // Folders whose parents form a ring never end a walk by themselves.
    for (const outlook::FolderInfo& sub : store.SubFolders(folder)) {
        if (++g_visits > 64)
            return;
        Walk(store, sub.id, depth + 1, items);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Init();
    const QString root = fuzz::FreshRoot();
    const QString dir = outlook::MailStore::DefaultDir();
    Write(dir + QStringLiteral("/index.db"), fuzz::Bytes(data, size));
    // The message file the seed's index names, and files the index must not reach.
    Write(dir + QStringLiteral("/Mail/Inbox/cur/1700000000.A1_00000000.qvil:2,S"), kMessage);
    const QString victims[] = { root + QStringLiteral("/victim/cur/mail:2,S"),
        root + QStringLiteral("/victim/cur/other.qvil"), root + QStringLiteral("/mail") };
    for (const QString& victim : victims)
        Write(victim, "keep");

    {
        auto opened = outlook::MailStore::Open(dir);
        if (opened) {
            outlook::MailStore& store = **opened;
            std::vector<QString> items;
            g_visits = 0;
            Walk(store, store.TopFolder().id, 0, items);
            for (const int kind : { 3, 4, 5, 6, 10, 16 })
                (void)store.DefaultFolder(kind);
            for (const QString& id : items) {
                (void)store.Load(id);
                (void)store.MessageFile(id);
            }
            for (std::int32_t n = 0; n < 4; ++n)
                (void)store.NamedKeyOfId(0x8000 + n);
            (void)store.ChangesSince(0);
            (void)store.LastChange();
            (void)store.ReadAccount();
            if (!items.empty()) {
                if (const auto drafts = store.DefaultFolder(outlook::kFolderDrafts))
                    (void)store.Move(items.front(), drafts->id);
                (void)store.Remove(items.back());
            }
        }
    }
    for (const QString& victim : victims) {
        QFile file(victim);
        if (!file.open(QIODevice::ReadOnly) || file.readAll() != "keep")
            __builtin_trap();
    }
    return 0;
}
