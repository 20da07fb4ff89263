#include "cover_editor/KeptPages.h"

#include "cover_editor/CLyt2Doc.h"
#include "platform/core/FileLock.h"
#include "platform/core/SpecialFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>
#include <memory>

namespace keptpages {

namespace {

constexpr qint64 kMaxOriginBytes = 64 * 1024;

QString Pid(qint64 pid)
{
    return QString::number(pid);
}

// This editor's lock, held from its first kept page to its end; the file goes with it, so
// the folder holds no lock of an editor that ended normally.
class OwnLock {
public:
    explicit OwnLock(const QString& path)
        : m_path(path)
        , m_lock(path)
    {
    }
    ~OwnLock() { QFile::remove(m_path); }
    OwnLock(const OwnLock&) = delete;
    OwnLock& operator=(const OwnLock&) = delete;

private:
    QString m_path;
    platform::FileLock m_lock;
};

void HoldOwnLock(const QString& folder)
{
    static std::unique_ptr<OwnLock> lock;
    if (!lock)
        lock = std::make_unique<OwnLock>(
            folder + u'/' + Pid(QCoreApplication::applicationPid()) + QStringLiteral(".lock"));
}

std::expected<void, QString> WriteWhole(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return std::unexpected(path + u": " + file.errorString());
    return {};
}

} // namespace

QString KeptPagesFolder()
{
    const QString data = platform::SpecialFolderPath(platform::SpecialFolder::AppData);
    if (data.isEmpty())
        return {};
    const QString folder = data + QStringLiteral("/Korvane/QvilOffice/Kept Cover Pages");
    return QDir().mkpath(folder) ? folder : QString();
}

std::expected<QString, QString> KeepPage(CLyt2Doc& document)
{
    const QString root = KeptPagesFolder();
    if (root.isEmpty())
        return std::unexpected(QStringLiteral("no folder for kept pages can be made"));
    HoldOwnLock(root);
    QString folder = document.KeptFolder();
    if (folder.isEmpty())
        folder = root + u'/' + Pid(QCoreApplication::applicationPid()) + u'-'
            + QUuid::createUuid().toString(QUuid::Id128).left(12);
    if (!QDir().mkpath(folder))
        return std::unexpected(folder + QStringLiteral(": the folder cannot be made"));
    // A page with a file keeps its images beside that file, where its next save puts them too.
    const QString origin = document.PathName();
    const QString imageFolder = origin.isEmpty() ? folder : QFileInfo(origin).absolutePath();
    const auto bytes = document.Page().Save(imageFolder, document.Metrics());
    if (!bytes)
        return std::unexpected(bytes.error());
    if (auto written = WriteWhole(folder + QStringLiteral("/page.pg"), *bytes); !written)
        return std::unexpected(written.error());
    if (auto written = WriteWhole(folder + QStringLiteral("/origin"), origin.toUtf8()); !written)
        return std::unexpected(written.error());
    document.SetKeptFolder(folder);
    return folder;
}

void DropKeptPage(CLyt2Doc& document)
{
    if (document.KeptFolder().isEmpty())
        return;
    QDir(document.KeptFolder()).removeRecursively();
    document.SetKeptFolder(QString());
}

std::vector<KeptPage> TakeKeptPages()
{
    std::vector<KeptPage> taken;
    const QString root = KeptPagesFolder();
    if (root.isEmpty())
        return taken;
    const QString own = Pid(QCoreApplication::applicationPid());
    QDir dir(root);
    for (const QString& name :
        dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Time | QDir::Reversed)) {
        const QString pid = name.section(u'-', 0, 0);
        if (pid == own || name == pid)
            continue;
        // Free while its editor lives on: the lock is had only once that editor has ended.
        {
            const QString lockPath = root + u'/' + pid + QStringLiteral(".lock");
            const platform::FileLock theirs(
                lockPath, platform::FileLock::Mode::Exclusive, platform::FileLock::Wait::DontBlock);
            if (!theirs.IsHeld())
                continue;
            QFile::remove(lockPath);
        }
        HoldOwnLock(root);
        const QString mine = root + u'/' + own + u'-' + name.section(u'-', 1);
        // Another editor starting now may be taking it too: the rename decides.
        if (!dir.rename(name, mine) || !QFileInfo::exists(mine + QStringLiteral("/page.pg")))
            continue;
        QFile origin(mine + QStringLiteral("/origin"));
        const QByteArray path
            = origin.open(QIODevice::ReadOnly) ? origin.read(kMaxOriginBytes) : QByteArray();
        taken.push_back({ mine, QString::fromUtf8(path) });
    }
    return taken;
}

} // namespace keptpages
