#include "outside/outlook/Application.h"

#include "outside/outlook/MailStore.h"
#include "outside/outlook/ObjectModel.h"
#include "platform/com/NamedObject.h"
#include "platform/core/WorldRoot.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace outlook {

using platform::com::ComError;
using platform::com::DispatchPtr;
using platform::com::InvokeResult;
using platform::com::Variant;

namespace {

InvokeResult AppFail(const QString& text)
{
    return std::unexpected(ComError { platform::com::kDispEException, text });
}

Variant AppArg(const std::vector<Variant>& args, std::size_t i)
{
    return i < args.size() ? args[i] : Variant();
}

// What every object of one application shares; the store opens on first need.
struct AppState {
    std::weak_ptr<platform::com::Dispatch> application;
    std::weak_ptr<platform::com::Dispatch> space;
    std::shared_ptr<MailStore> store;

    std::expected<MailStore*, QString> Store()
    {
        if (!store) {
            auto opened = MailStore::Open();
            if (!opened)
                return std::unexpected(u"the mail store cannot be opened: " + opened.error().text);
            store = *opened;
        }
        return store.get();
    }
};
using AppStatePtr = std::shared_ptr<AppState>;

DispatchPtr MakeAppFolder(const AppStatePtr& state, const FolderInfo& folder);

// The folder path as the mail program shows it: the top folder's name first.
QString PathBelowStore(MailStore& store, const FolderInfo& folder)
{
    QString path = folder.name;
    FolderInfo at = folder;
    while (at.parent != 0) {
        auto parent = store.Folder(at.parent);
        if (!parent)
            break;
        at = *parent;
        path = at.name + u'\\' + path;
    }
    return path;
}

class AppFoldersObj : public platform::com::NamedObject {
public:
    AppFoldersObj(AppStatePtr state, std::int64_t parent)
        : m_s(std::move(state))
        , m_parent(parent)
    {
        AddProperty(QStringLiteral("Count"), [this](std::vector<Variant>&) -> InvokeResult {
            return Variant(std::int32_t(Children().size()));
        });
        AddMethod(QStringLiteral("Item"), [this](std::vector<Variant>& args) -> InvokeResult {
            const auto all = Children();
            const Variant which = AppArg(args, 0);
            if (const auto* name = std::get_if<QString>(&which.Raw())) {
                for (const FolderInfo& f : all) {
                    if (f.name.compare(*name, Qt::CaseInsensitive) == 0)
                        return Variant(MakeAppFolder(m_s, f));
                }
                return AppFail(u"no folder \"" + *name + u"\"");
            }
            const auto i = which.ToInt32();
            if (!i || *i < 1 || std::size_t(*i) > all.size())
                return AppFail(QStringLiteral("no such folder"));
            return Variant(MakeAppFolder(m_s, all[std::size_t(*i) - 1]));
        });
    }

private:
    // Parent 0 stands for the namespace, whose one folder is the store's top folder.
    std::vector<FolderInfo> Children()
    {
        auto store = m_s->Store();
        if (!store)
            return {};
        if (m_parent == 0)
            return { (*store)->TopFolder() };
        return (*store)->SubFolders(m_parent);
    }

    AppStatePtr m_s;
    std::int64_t m_parent;
};

class AppFolderObj : public platform::com::NamedObject {
public:
    AppFolderObj(AppStatePtr state, FolderInfo folder)
        : m_s(std::move(state))
        , m_f(std::move(folder))
    {
        AddProperty(QStringLiteral("Class"),
            [](std::vector<Variant>&) -> InvokeResult { return Variant(kClassFolder); });
        AddProperty(QStringLiteral("Name"),
            [this](std::vector<Variant>&) -> InvokeResult { return Variant(m_f.name); });
        AddProperty(QStringLiteral("EntryID"), [this](std::vector<Variant>&) -> InvokeResult {
            return Variant(QString::number(m_f.id));
        });
        AddProperty(QStringLiteral("FolderPath"), [this](std::vector<Variant>&) -> InvokeResult {
            auto store = m_s->Store();
            if (!store)
                return AppFail(store.error());
            return Variant(u"\\\\" + PathBelowStore(**store, m_f));
        });
        AddProperty(QStringLiteral("Folders"), [this](std::vector<Variant>&) -> InvokeResult {
            return Variant(DispatchPtr(std::make_shared<AppFoldersObj>(m_s, m_f.id)));
        });
        AddProperty(QStringLiteral("Parent"), [this](std::vector<Variant>&) -> InvokeResult {
            if (m_f.parent == 0)
                return Variant(DispatchPtr(m_s->space.lock()));
            auto store = m_s->Store();
            if (!store)
                return AppFail(store.error());
            auto parent = (*store)->Folder(m_f.parent);
            if (!parent)
                return AppFail(parent.error().text);
            return Variant(MakeAppFolder(m_s, *parent));
        });
        AddProperty(QStringLiteral("Application"), [this](std::vector<Variant>&) -> InvokeResult {
            return Variant(DispatchPtr(m_s->application.lock()));
        });
    }

private:
    AppStatePtr m_s;
    FolderInfo m_f;
};

DispatchPtr MakeAppFolder(const AppStatePtr& state, const FolderInfo& folder)
{
    return std::make_shared<AppFolderObj>(state, folder);
}

// Every folder of the store, depth first, each before its subfolders.
void CollectFolders(MailStore& store, const FolderInfo& folder, std::vector<FolderInfo>& out)
{
    out.push_back(folder);
    for (const FolderInfo& sub : store.SubFolders(folder.id))
        CollectFolders(store, sub, out);
}

class NamespaceObj : public platform::com::NamedObject {
public:
    explicit NamespaceObj(AppStatePtr state)
        : m_s(std::move(state))
    {
        AddProperty(QStringLiteral("Class"),
            [](std::vector<Variant>&) -> InvokeResult { return Variant(kClassNamespace); });
        AddMethod(
            QStringLiteral("GetDefaultFolder"), [this](std::vector<Variant>& args) -> InvokeResult {
                auto store = m_s->Store();
                if (!store)
                    return AppFail(store.error());
                const auto kind = AppArg(args, 0).ToInt32();
                if (!kind)
                    return AppFail(QStringLiteral("GetDefaultFolder needs a folder number"));
                auto folder = (*store)->DefaultFolder(*kind);
                if (!folder)
                    return AppFail(folder.error().text);
                return Variant(MakeAppFolder(m_s, *folder));
            });
        AddMethod(
            QStringLiteral("GetFolderFromID"), [this](std::vector<Variant>& args) -> InvokeResult {
                auto store = m_s->Store();
                if (!store)
                    return AppFail(store.error());
                bool ok = false;
                const QString id = AppArg(args, 0).ToText().value_or(QString());
                const std::int64_t number = id.toLongLong(&ok);
                auto folder = ok ? (*store)->Folder(number)
                                 : std::expected<FolderInfo, StoreError>(std::unexpected(
                                     StoreError { u"no folder with the entry id " + id }));
                if (!folder)
                    return AppFail(folder.error().text);
                return Variant(MakeAppFolder(m_s, *folder));
            });
        AddMethod(QStringLiteral("PickFolder"),
            [this](std::vector<Variant>&) -> InvokeResult { return PickFolder(); });
        AddProperty(QStringLiteral("Folders"), [this](std::vector<Variant>&) -> InvokeResult {
            return Variant(DispatchPtr(std::make_shared<AppFoldersObj>(m_s, 0)));
        });
        for (const char* name : { "Application", "Parent" }) {
            AddProperty(QString::fromLatin1(name), [this](std::vector<Variant>&) -> InvokeResult {
                return Variant(DispatchPtr(m_s->application.lock()));
            });
        }
    }

private:
    InvokeResult PickFolder()
    {
        auto store = m_s->Store();
        if (!store)
            return AppFail(store.error());
        // The picker is a window: a process without a display has nobody to ask.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            return AppFail(QStringLiteral("the folder picker needs a display"));
        std::vector<FolderInfo> folders;
        CollectFolders(**store, (*store)->TopFolder(), folders);
        QStringList paths;
        for (const FolderInfo& f : folders)
            paths << PathBelowStore(**store, f);
        const auto picked = PickFolderPath(paths, QStringLiteral("Select Folder"));
        if (!picked)
            return Variant();
        return Variant(MakeAppFolder(m_s, folders[*picked]));
    }

    AppStatePtr m_s;
};

class ApplicationObj : public platform::com::NamedObject {
public:
    explicit ApplicationObj(AppStatePtr state)
        : m_s(std::move(state))
    {
        AddProperty(QStringLiteral("Class"),
            [](std::vector<Variant>&) -> InvokeResult { return Variant(kClassApplication); });
        AddProperty(QStringLiteral("Session"),
            [this](std::vector<Variant>&) -> InvokeResult { return Namespace(); });
        AddMethod(
            QStringLiteral("GetNamespace"), [this](std::vector<Variant>& args) -> InvokeResult {
                const QString type = AppArg(args, 0).ToText().value_or(QString());
                if (type.compare(QStringLiteral("MAPI"), Qt::CaseInsensitive) != 0)
                    return AppFail(u"no namespace \"" + type + u"\"");
                return Namespace();
            });
        for (const char* name : { "Application", "Parent" }) {
            AddProperty(QString::fromLatin1(name), [this](std::vector<Variant>&) -> InvokeResult {
                return Variant(DispatchPtr(m_s->application.lock()));
            });
        }
    }

private:
    // The one namespace of the application: callers compare what Parent gives them with it.
    InvokeResult Namespace()
    {
        DispatchPtr space = m_s->space.lock();
        if (!space) {
            space = std::make_shared<NamespaceObj>(m_s);
            m_space = space;
            m_s->space = space;
        }
        return Variant(space);
    }

    AppStatePtr m_s;
    DispatchPtr m_space;
};

// How long a copy handed to the mail program is kept: the mail program reads it when the
// message is sent, which may be days later.
constexpr qint64 kAttachmentCopyDays = 30;
// How long xdg-email is given to say that no mail program took the message.
constexpr int kMailerAnswerMs = 15000;
const QString kNoMailProgram
    = QStringLiteral("No mail program is set up to send the file as an attachment.");

void RemoveOldCopies(const QString& dir)
{
    const QDateTime limit = QDateTime::currentDateTimeUtc().addDays(-kAttachmentCopyDays);
    const QFileInfoList entries
        = QDir(dir).entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo& entry : entries) {
        if (entry.lastModified().toUTC() >= limit)
            continue;
        const bool removed = entry.isDir() && !entry.isSymLink()
            ? QDir(entry.filePath()).removeRecursively()
            : QFile::remove(entry.filePath());
        if (!removed)
            LogLine(
                QStringLiteral("OutlookHost"), u"cannot remove the old copy " + entry.filePath());
    }
}

} // namespace

DispatchPtr NewApplication()
{
    if (auto running = platform::com::GetObject(QString::fromLatin1(kApplicationClsid)))
        return *running;
    auto state = std::make_shared<AppState>();
    auto app = std::make_shared<ApplicationObj>(state);
    state->application = app;
    return app;
}

QString AttachmentCopiesDir()
{
    return platform::RootFolderPath(platform::RootFolder::Outside)
        + QStringLiteral("/outlook/attachments");
}

std::expected<void, QString> MailFileAsAttachment(
    const QString& file, const QString& attachmentsDir)
{
    if (!QDir().mkpath(attachmentsDir))
        return std::unexpected(u"The folder " + attachmentsDir + u" cannot be created.");
    RemoveOldCopies(attachmentsDir);
    const QFileInfo source(file);
    if (!source.isFile())
        return std::unexpected(u"There is no file " + file + u'.');
    // A folder per copy keeps the file's own name, which the recipient sees.
    QString folder;
    for (int i = 0; folder.isEmpty() && i < 100; ++i) {
        const QString candidate = attachmentsDir + u'/'
            + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmsszzz")) + u'-'
            + QString::number(i);
        if (QDir().mkdir(candidate))
            folder = candidate;
    }
    if (folder.isEmpty())
        return std::unexpected(u"No folder can be created in " + attachmentsDir + u'.');
    const QString copy = folder + u'/' + source.fileName();
    if (!QFile::copy(source.filePath(), copy)) {
        QDir(folder).removeRecursively();
        return std::unexpected(u"The file " + file + u" cannot be copied.");
    }
    const QString mailer = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (mailer.isEmpty()) {
        QDir(folder).removeRecursively();
        return std::unexpected(kNoMailProgram);
    }
    // On the heap: a mail program that stays in front of its opener must outlive this call
    // and this process, which a QProcess going out of scope would kill.
    auto* run = new QProcess;
    run->setProgram(mailer);
    run->setArguments({ QStringLiteral("--attach"), copy });
    run->setProcessChannelMode(QProcess::ForwardedChannels);
    run->start();
    if (!run->waitForStarted()) {
        delete run;
        QDir(folder).removeRecursively();
        return std::unexpected(kNoMailProgram);
    }
    // Only a quick failure is reported; a mail program still open is left running.
    if (!run->waitForFinished(kMailerAnswerMs))
        return {};
    const bool failed = run->exitStatus() != QProcess::NormalExit || run->exitCode() != 0;
    const int code = run->exitCode();
    delete run;
    if (failed) {
        QDir(folder).removeRecursively();
        return std::unexpected(
            kNoMailProgram + u" (xdg-email ended with " + QString::number(code) + u')');
    }
    return {};
}

} // namespace outlook
