#include "console/CTempFiles.h"

#include "foundation/CWinReg.h"
#include "foundation/mFileUtils.h"
#include "foundation/mLogger.h"
#include "platform/process/Process.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The same path whatever its letter case: one entry each.
bool ListedAlready(const QStringList& list, const QString& path)
{
    for (const QString& one : list) {
        if (one.compare(path, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Below the temporary root and naming no ".." on the way: anything else is not ours to delete.
bool IsTempPath(const QString& path)
{
    const QString root = QDir::cleanPath(CTempFiles::TempRoot());
    if (root.isEmpty() || !QDir::isAbsolutePath(path))
        return false;
    if (path.split(u'/').contains(u".."_qs))
        return false;
    const QString clean = QDir::cleanPath(path);
    return clean.startsWith(root + u'/') && clean.size() > root.size() + 1;
}

} // namespace

CTempFiles::~CTempFiles()
{
    Cleanup();
    SaveToReg();
}

QString CTempFiles::ConsoleKey()
{
    return QStringLiteral("Software\\Korvane\\QvilOffice\\Watchpost\\TempFiles");
}

QString CTempFiles::TempRoot()
{
    return mFileUtils::GetTempDir();
}

bool CTempFiles::IsOpenByAnyProcess(const QString& path)
{
    return platform::process::IsFileOpenByAnyProcess(path);
}

void CTempFiles::Init(const QString& regKey)
{
    m_regKey = regKey;
    LoadFromReg();
    Cleanup();
}

void CTempFiles::AddFile(const QString& path)
{
    // Stored at once: a list kept only until the end of the run is lost when the run is
    // killed, and so are the copies it names.
    if (AddItem(path, false))
        SaveToReg();
}

void CTempFiles::AddDirectory(const QString& path)
{
    if (AddItem(path, true))
        SaveToReg();
}

bool CTempFiles::AddItem(const QString& path, bool directory)
{
    if (path.isEmpty()) {
        mLogger::LogAssert(false, QStringLiteral("CTempFiles"), QStringLiteral("30"));
        return false;
    }
    QStringList& list = directory ? m_directories : m_files;
    if (ListedAlready(list, path))
        return false;
    list.append(path);
    return true;
}

void CTempFiles::Cleanup(const QStringList& handedOn)
{
    bool removed = false;
    for (qsizetype i = m_files.size() - 1; i >= 0; --i) {
        const QString path = m_files[i];
        if (ListedAlready(handedOn, path))
            continue;
        if (mFileUtils::FileExists(path) && !IsOpenByAnyProcess(path))
            QFile::remove(path);
        if (!mFileUtils::FileExists(path)) {
            m_files.removeAt(i);
            removed = true;
        }
    }
    for (qsizetype i = m_directories.size() - 1; i >= 0; --i) {
        const QString path = m_directories[i];
        // Only an empty folder goes: a copy still open keeps its folder.
        if (mFileUtils::DirExists(path))
            QDir().rmdir(path);
        if (!mFileUtils::DirExists(path)) {
            m_directories.removeAt(i);
            removed = true;
        }
    }
    if (removed)
        SaveToReg();
}

void CTempFiles::LoadFromReg()
{
    m_files.clear();
    m_directories.clear();
    if (m_regKey.isEmpty())
        return;
    CWinReg reg;
    if (!reg.InitForRead(CWinReg::HKEY_CURRENT_USER, m_regKey))
        return;
    for (int n = 1;; ++n) {
        const QString value = reg.GetString(QStringLiteral("Item%1").arg(n), QString());
        if (value.isEmpty())
            break;
        const bool directory = value.endsWith(u'\\') || value.endsWith(u'/');
        const QString path = directory ? value.chopped(1) : value;
        // The list is the user's to edit: a path outside our temporary folders is never
        // deleted, whatever it names.
        if (!IsTempPath(path)) {
            mLogger::LogError(0, u"not a temporary copy of the console, dropped: "_qs + value,
                QStringLiteral("CTempFiles.LoadFromReg"));
            continue;
        }
        AddItem(path, directory);
    }
}

void CTempFiles::SaveToReg()
{
    if (m_regKey.isEmpty())
        return;
    CWinReg reg;
    if (!reg.InitForWrite(CWinReg::HKEY_CURRENT_USER, m_regKey, true))
        return;
    int n = 0;
    for (const QString& file : std::as_const(m_files))
        reg.SetString(QStringLiteral("Item%1").arg(++n), file);
    for (const QString& folder : std::as_const(m_directories))
        reg.SetString(QStringLiteral("Item%1").arg(++n), folder + u'\\');
    for (++n;; ++n) {
        const QString name = QStringLiteral("Item%1").arg(n);
        if (reg.GetString(name, QString()).isEmpty())
            break;
        reg.DeleteValue(name);
    }
}
