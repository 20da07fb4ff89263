#pragma once

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <list>

class QFileSystemWatcher;

/// Watches the files directly in one folder. The owner takes a snapshot with Init and asks
/// DetectChanges what changed since; the answer comes as events, the snapshot follows. While
/// a folder is watched, the file system's change notices make the watcher emit Touched once a
/// burst of changes has settled, so an owner need not wait for its next poll. A listing or
/// time that cannot be read ends the call; events raised before it stand.
class CFolderEvents : public QObject {
    Q_OBJECT
public:
    explicit CFolderEvents(QObject* parent = nullptr);
    ~CFolderEvents() override;

    /// Forgets everything, watches the folder and takes its first snapshot (empty when the
    /// folder does not exist). Raises no events.
    void Init(const QString& folder);
    /// Forgets the folder and the snapshot.
    void Done();
    /// Raises OnFileAdd and OnFileChange in listing order, then OnFileDelete, and updates the
    /// snapshot; True when an event was raised. False without events when the folder is
    /// missing or "".
    bool DetectChanges();
    const QString& Folder() const { return m_folder; }

    /// How long the folder must stay quiet after a notice before Touched (tests shorten it).
    void SetSettleTime(int milliseconds) { m_settle.setInterval(milliseconds); }

Q_SIGNALS:
    void OnFileAdd(const QString& filePath);
    void OnFileDelete(const QString& filePath);
    void OnFileChange(const QString& filePath);
    /// The folder changed and has been quiet for the settle time since.
    void Touched();

private:
    struct Entry {
        QString path;
        QDateTime time;
    };
    using Snapshot = std::list<Entry>;

    void SnapshotAdd(const QString& path, const QDateTime& time);
    void SnapshotRemove(const QString& path);
    bool SnapshotHas(const QString& path) const;
    const Entry* SnapshotGet(const QString& path) const;
    void Watch();

    QString m_folder;
    Snapshot m_entries;
    QHash<QString, Snapshot::iterator> m_index;
    QFileSystemWatcher* m_watcher = nullptr;
    QTimer m_settle;
    QTimer m_missing;
};
