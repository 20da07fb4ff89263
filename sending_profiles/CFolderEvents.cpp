/*
 * Keeps a snapshot of the files in one folder, compares it with the disk when asked, and tells
 * when a comparison is worth making. Init fills a list of paths and times, with a hash of
 * lowercased paths pointing into it; DetectChanges checks a new listing against both and emits its
 * events. Notices from the file system take a separate path: they start a timer whose end emits
 * Touched, and the snapshot stays as it is until the owner calls DetectChanges. A second timer
 * looks for a folder that cannot be watched.
 */
#include "sending_profiles/CFolderEvents.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QSet>

namespace {

// Modification times are compared to the second.
QDateTime Seconds(const QFileInfo& info)
{
    QDateTime time = info.lastModified();
    return time.addMSecs(-time.time().msec());
}

QFileInfoList Listing(const QString& folder)
{
    return QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
}

bool FolderExists(const QString& folder)
{
    return !folder.isEmpty() && QFileInfo(folder).isDir();
}

} // namespace

CFolderEvents::CFolderEvents(QObject* parent)
    : QObject(parent)
    , m_watcher(new QFileSystemWatcher(this))
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(300);
    connect(&m_settle, &QTimer::timeout, this, &CFolderEvents::Touched);
    // A burst of notices restarts the wait: one Touched for the whole burst.
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        m_settle.start();
        if (!FolderExists(m_folder)) {
            m_watcher->removePaths(m_watcher->directories());
            m_missing.start();
        }
    });
    // A folder that is missing cannot be watched: look for it now and then.
    m_missing.setInterval(2000);
    connect(&m_missing, &QTimer::timeout, this, [this] {
        if (!FolderExists(m_folder))
            return;
        // Watch starts this timer again if the folder is there but cannot be added; with the
        // default settle time each such round then ends in a Touched, about every two seconds.
        m_missing.stop();
        Watch();
        m_settle.start();
    });
}

CFolderEvents::~CFolderEvents() = default;

void CFolderEvents::Watch()
{
    if (!m_watcher->directories().isEmpty())
        m_watcher->removePaths(m_watcher->directories());
    if (m_folder.isEmpty())
        return;
    if (FolderExists(m_folder) && m_watcher->addPath(m_folder))
        return;
    m_missing.start();
}

void CFolderEvents::Init(const QString& folder)
{
    Done();
    m_folder = folder;
    // Watching begins before the listing, so a change made while the listing is read still brings
    // a notice.
    Watch();
    if (!FolderExists(m_folder))
        return;
    for (const QFileInfo& info : Listing(m_folder))
        SnapshotAdd(info.filePath(), Seconds(info));
}

void CFolderEvents::Done()
{
    m_folder.clear();
    m_entries.clear();
    m_index.clear();
    m_settle.stop();
    m_missing.stop();
    Watch();
}

bool CFolderEvents::DetectChanges()
{
    if (!FolderExists(m_folder))
        return false;
    QSet<QString> unseen;
    unseen.reserve(m_index.size());
    for (const Entry& entry : m_entries)
        unseen.insert(entry.path.toLower());
    bool changed = false;
    for (const QFileInfo& info : Listing(m_folder)) {
        const QString path = info.filePath();
        const QDateTime time = Seconds(info);
        if (const Entry* known = SnapshotGet(path)) {
            unseen.remove(path.toLower());
            // Only a later time counts: 10:00:05.900 and 10:00:05.200 both read as 10:00:05, and a
            // file replaced by an older one raises nothing and keeps its recorded time.
            if (time > known->time) {
                // A copy, because known points into the list entry that SnapshotRemove erases.
                const QString recorded = known->path;
                SnapshotRemove(path);
                SnapshotAdd(recorded, time);
                Q_EMIT OnFileChange(recorded);
                changed = true;
            }
            continue;
        }
        SnapshotAdd(path, time);
        Q_EMIT OnFileAdd(path);
        changed = true;
    }
    // Deletions in snapshot order, after every addition and change.
    QStringList gone;
    for (const Entry& entry : m_entries) {
        if (unseen.contains(entry.path.toLower()))
            gone << entry.path;
    }
    for (const QString& path : gone) {
        SnapshotRemove(path);
        Q_EMIT OnFileDelete(path);
        changed = true;
    }
    return changed;
}

void CFolderEvents::SnapshotAdd(const QString& path, const QDateTime& time)
{
    SnapshotRemove(path);
    m_entries.push_back({ path, time });
    // std::list keeps its iterators valid while other entries come and go, so the index can hold
    // them.
    m_index.insert(path.toLower(), std::prev(m_entries.end()));
}

void CFolderEvents::SnapshotRemove(const QString& path)
{
    const auto found = m_index.find(path.toLower());
    if (found == m_index.end())
        return;
    m_entries.erase(*found);
    m_index.erase(found);
}

bool CFolderEvents::SnapshotHas(const QString& path) const
{
    return m_index.contains(path.toLower());
}

const CFolderEvents::Entry* CFolderEvents::SnapshotGet(const QString& path) const
{
    const auto found = m_index.constFind(path.toLower());
    return found == m_index.constEnd() ? nullptr : &**found;
}
