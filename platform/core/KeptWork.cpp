#include "platform/core/KeptWork.h"

#include "platform/core/FileLock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <map>
#include <memory>
#include <mutex>

namespace platform::keptwork {

namespace {

QString OwnPid()
{
    return QString::number(QCoreApplication::applicationPid());
}

// This process's lock in one root, held from its first kept piece to its end; the file goes
// with it, so the root keeps no lock of a program that ended normally.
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

void HoldOwnLock(const QString& root)
{
    static std::mutex mutex;
    static std::map<QString, std::unique_ptr<OwnLock>> locks;
    const std::lock_guard guard(mutex);
    std::unique_ptr<OwnLock>& lock = locks[root];
    if (!lock)
        lock = std::make_unique<OwnLock>(root + u'/' + OwnPid() + QStringLiteral(".lock"));
}

} // namespace

std::expected<QString, QString> NewFolder(const QString& root)
{
    if (root.isEmpty() || !QDir().mkpath(root))
        return std::unexpected(root + QStringLiteral(": the folder cannot be made"));
    HoldOwnLock(root);
    const QString folder
        = root + u'/' + OwnPid() + u'-' + QUuid::createUuid().toString(QUuid::Id128).left(12);
    if (!QDir().mkpath(folder))
        return std::unexpected(folder + QStringLiteral(": the folder cannot be made"));
    return folder;
}

std::vector<QString> TakeFolders(const QString& root, const QString& content)
{
    std::vector<QString> taken;
    if (root.isEmpty())
        return taken;
    const QString own = OwnPid();
    QDir dir(root);
    for (const QString& name :
        dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Time | QDir::Reversed)) {
        const QString pid = name.section(u'-', 0, 0);
        if (pid == own || name == pid)
            continue;
        // Free while its program lives on: the lock is had only once that program has ended.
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
        // Another program starting now may be taking it too: the rename decides.
        if (!dir.rename(name, mine) || !QFileInfo::exists(mine + u'/' + content))
            continue;
        taken.push_back(mine);
    }
    return taken;
}

} // namespace platform::keptwork
