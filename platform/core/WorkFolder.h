#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace platform {

/// A folder of this process's own for one piece of work: made below a parent under the prefix
/// and six random characters, readable by the user alone, and held for the object's life (an
/// advisory lock on the folder itself, which the kernel drops when the process ends, killed or
/// not). So RemoveLeftWorkFolders tells the folder of a process that ended from one in use.
/// The object removes the folder with what it holds when it ends.
class WorkFolder {
public:
    /// IsValid() is false (ErrorString() says why) when no folder could be made and held.
    WorkFolder(const QString& parent, const QString& prefix);
    ~WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    bool IsValid() const { return m_fd >= 0; }
    /// The folder's path; "" when it is not valid.
    QString Path() const { return m_path; }
    /// A name in the folder.
    QString FilePath(const QString& name) const { return m_path + u'/' + name; }
    QString ErrorString() const { return m_error; }

private:
    QString m_path;
    QString m_error;
    int m_fd = -1;
};

/// Removes what ended processes left of their work folders below parent: in each folder named
/// as WorkFolder names them with this prefix that no live process holds, the files whose names
/// ours() accepts, then the folder itself when that leaves it empty. A folder a process holds
/// stays whole; a file of any other name stays, and its folder with it; links are not
/// followed. Returns the folders removed (none when the parent cannot be read).
QStringList RemoveLeftWorkFolders(const QString& parent, const QString& prefix,
    const std::function<bool(const QString& name)>& ours);

} // namespace platform
