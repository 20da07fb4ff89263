/*
 * Finds, lists, orders, names, edits and previews fax cover pages for whichever of two fax engines
 * is the default. IsTelvox is asked anew in each call and selects the folders, the file extension,
 * the editor and the renderer, so results can differ once the default changes. The page order and
 * the default page are full paths in the user's registry settings. Because those paths must match
 * the files, functions that read them or return the personal folder first call
 * MoveFormerPersonalPages, which brings pages over from an earlier documents folder and rewrites
 * the stored paths with them.
 */
#include "sending_profiles/mCoverCommon.h"

#include "foundation/CLang.h"
#include "foundation/CWinReg.h"
#include "foundation/mCommon.h"
#include "foundation/mCreateProcess.h"
#include "foundation/mFileUtils.h"
#include "foundation/mLogger.h"
#include "foundation/mSetWindowStyle.h"
#include "main_services/mFaxCommon.h"
#include "platform/core/FileLock.h"
#include "platform/core/WorldRoot.h"
#include "platform/forms/Dialogs.h"
#include "platform/shell/Shell.h"
#include "sending_profiles/mMSCover.h"
#include "sending_profiles/mTelvoxCover.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSet>

namespace mCoverCommon {

namespace {

const QString kProductKey = QStringLiteral("Software\\Korvane\\QvilOffice");
const QString kOrderKey = QStringLiteral("Software\\Korvane\\QvilOffice\\CoverpageOrder");
const QString kDefaultValue = QStringLiteral("DefaultCoverpage");

QString Source(const char* procedure)
{
    return QStringLiteral("mCoverPage::") + QLatin1StringView(procedure);
}

QString ReadValue(CWinReg::Handle root, const QString& key, const QString& name)
{
    // A key that cannot be opened gives the same empty text as the default handed to GetString, so
    // callers need to test only for empty.
    CWinReg reg;
    if (!reg.InitForRead(root, key))
        return {};
    return reg.GetString(name, QString());
}

// Appends a name to a folder with exactly one separator between them.
QString Join(QString folder, QString name)
{
    // Only the name has its backslashes turned; the folder is expected with forward slashes.
    // "C:/Docs/" and "\Fax\Pages\" give "C:/Docs/Fax/Pages/": the name's last separator stays,
    // which is why paths that are compared or stored go through cleanPath.
    name.replace(u'\\', u'/');
    while (folder.endsWith(u'/'))
        folder.chop(1);
    while (name.startsWith(u'/'))
        name.remove(0, 1);
    return folder + u'/' + name;
}

bool IsTelvox()
{
    return mFaxCommon::GetDefaultPhoneFax() == mFaxCommon::kSendByTelvox;
}

void EnsureFolder(const QString& folder)
{
    if (!folder.isEmpty() && !mFileUtils::DirExists(folder))
        mFileUtils::MkDirRecursive(folder);
}

QString MsFaxCommonFolder()
{
    const QString shellFolders
        = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders");
    if (!mCommon::IsWinXPOrLater())
        return Join(ReadValue(CWinReg::HKEY_LOCAL_MACHINE, shellFolders,
                        QStringLiteral("Common Documents")),
            QStringLiteral("My Faxes\\Common Coverpages"));
    QString commonAppData
        = ReadValue(CWinReg::HKEY_LOCAL_MACHINE, shellFolders, QStringLiteral("Common AppData"));
    // The system's folder value where a set-up wrote it, else the folder itself.
    if (commonAppData.isEmpty())
        commonAppData = mLogger::GetCommonAppDataFolder();
    QString server = ReadValue(CWinReg::HKEY_LOCAL_MACHINE,
        QStringLiteral("Software\\Microsoft\\Fax\\Setup"), QStringLiteral("ServerCoverPageDir"));
    // From Vista on the pages lie in a subfolder for each language; before that the configured
    // folder is used as it is. With the locale "de-DE" and no *.cov file in "en-US" the path ends
    // in "/de-DE"; without a stored locale it ends in "/en-US" whether or not pages are there.
    if (mCommon::IsVistaOrLater()) {
        const QString locale = ReadValue(CWinReg::HKEY_CURRENT_USER,
            QStringLiteral("Control Panel\\International"), QStringLiteral("LocaleName"));
        const QString base = Join(commonAppData, server);
        // "en-US" whenever it holds cover pages, the user's locale only when it does not.
        const bool useLocale = !locale.isEmpty()
            && !mFileUtils::FilesExist(
                Join(base, QStringLiteral("en-US")), QStringLiteral("*.cov"));
        server += u'/' + (useLocale ? locale : QStringLiteral("en-US"));
    }
    return Join(commonAppData, server);
}

// The personal folders as names below "My Documents": the modem engine's, the fax service's.
QString EnginePersonalName()
{
    return QStringLiteral("QvilOffice/Personal Coverpages");
}

QString FaxPersonalName()
{
    const QString name = ReadValue(CWinReg::HKEY_CURRENT_USER,
        QStringLiteral("Software\\Microsoft\\Fax\\Setup"), QStringLiteral("CoverPageDir"));
    return name.isEmpty() ? QStringLiteral("\\Fax\\Personal Coverpages\\") : name;
}

// A name for the entry in the folder that no entry there has in any case (the lists compare
// pages without regard to case): its own, else "<name> (2).<extension>" and so on; "" when
// there is none.
QString FreeName(const QFileInfo& entry, QSet<QString>& taken)
{
    const QString name = entry.fileName();
    // Folders, and files such as ".hidden" that have no base name, are not split, so the number
    // goes at the very end. "Letter.cov" beside an existing "letter.cov" becomes "Letter (2).cov",
    // while ".hidden" becomes ".hidden (2)".
    const bool split
        = entry.isFile() && !entry.completeBaseName().isEmpty() && !entry.suffix().isEmpty();
    const QString base = split ? entry.completeBaseName() : name;
    const QString suffix = split ? u'.' + entry.suffix() : QString();
    for (int n = 1; n < 1000; ++n) {
        const QString candidate = n == 1 ? name : base + u" (" + QString::number(n) + u')' + suffix;
        if (!taken.contains(candidate.toLower())) {
            // Reserved at once, so that a later entry of the same pass cannot be given this name
            // too.
            taken.insert(candidate.toLower());
            return candidate;
        }
    }
    return {};
}

// Every text stored in the suite's user settings that names a path of the map (or something
// below it) is made to name its new path. Key depth is bounded against a looping store.
void RenameStoredPaths(const QString& key, const QList<QPair<QString, QString>>& map, int depth)
{
    CWinReg reg;
    if (depth > 16 || !reg.InitForAllAccess(CWinReg::HKEY_CURRENT_USER, key, false))
        return;
    std::uint32_t subKeys = 0;
    std::uint32_t values = 0;
    if (!reg.QueryInfo(&subKeys, &values))
        return;
    // Collected first and written after the loop, so that no value is written while the values are
    // still being read by index.
    QList<QPair<QString, QString>> changes;
    for (std::uint32_t i = 0; i < values; ++i) {
        const QString name = reg.Values(int(i));
        const QString text = reg.GetString(name, QString());
        for (const auto& [from, to] : map) {
            if (text.compare(from, Qt::CaseInsensitive) == 0
                || text.startsWith(from + u'/', Qt::CaseInsensitive)) {
                // The slash in the test above keeps "/a/Letters" from matching "/a/Letters2". With
                // "/a/Letters" mapped to "/b/Letters (2)", the text "/a/Letters/x.pg" becomes
                // "/b/Letters (2)/x.pg". The first match ends the search, so a text is rewritten
                // at most once in a pass.
                changes.append({ name, to + text.mid(from.size()) });
                break;
            }
        }
    }
    for (const auto& [name, text] : changes)
        reg.SetString(name, text);
    QStringList children;
    for (std::uint32_t i = 0; i < subKeys; ++i)
        children << reg.Keys(int(i));
    // The child names are already read, so the key can be closed before the descent and the
    // recursion does not hold a chain of open keys.
    reg.CloseKey();
    for (const QString& child : children) {
        if (!child.isEmpty())
            RenameStoredPaths(key + u'\\' + child, map, depth + 1);
    }
}

// Moves what the former folder holds into the folder: a name taken there gets a free one, so
// nothing is overwritten, and the stored paths follow each entry before it moves (and go back
// when it cannot), so a kill between the two leaves them naming where the next pass puts it.
void MoveFolderContents(const QString& former, const QString& folder)
{
    const QString source = Source("MoveFormerPersonalPages");
    EnsureFolder(folder);
    // canonicalFilePath resolves links and is empty for a path that does not exist, so a target
    // folder that could not be created also ends the move at the test below.
    const QString from = QFileInfo(former).canonicalFilePath();
    const QString to = QFileInfo(folder).canonicalFilePath();
    // A folder linked to the other, or one inside the other, is no folder of its own.
    if (from.isEmpty() || to.isEmpty() || from == to || to.startsWith(from + u'/')
        || from.startsWith(to + u'/'))
        return;
    // Holds lowercased names, as FreeName expects, starting with everything the target folder
    // already has, hidden and system entries included.
    QSet<QString> taken;
    for (const QString& name : QDir(folder).entryList(
             QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        taken.insert(name.toLower());
    QList<QPair<QString, QString>> plan;
    QStringList left;
    const QFileInfoList entries = QDir(former).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& entry : entries) {
        const QString name = FreeName(entry, taken);
        if (name.isEmpty())
            left << entry.fileName();
        else
            plan.append({ former + u'/' + entry.fileName(), folder + u'/' + name });
    }
    // Nothing to move: the empty folder is removed without a walk through the registry.
    if (plan.isEmpty() && left.isEmpty()) {
        QDir().rmdir(former);
        return;
    }
    RenameStoredPaths(kProductKey, plan, 0);
    QStringList moved;
    QList<QPair<QString, QString>> back;
    for (const auto& [entry, target] : plan) {
        const QString oldName = QFileInfo(entry).fileName();
        const QString newName = QFileInfo(target).fileName();
        // QFile::rename never replaces an existing file or folder.
        if (QFile::rename(entry, target)) {
            moved << (oldName == newName ? oldName : oldName + u" as " + newName);
        } else {
            left << oldName;
            // The pair is reversed, so that the second RenameStoredPaths takes the texts for this
            // entry back to the place where it still lies; entries that did move keep their new
            // paths.
            back.append({ target, entry });
        }
    }
    if (!back.isEmpty())
        RenameStoredPaths(kProductKey, back, 0);
    if (!moved.isEmpty())
        mLogger::LogWarning(source,
            u"personal cover pages moved from \"" + former + u"\" to \"" + folder + u"\": "
                + moved.join(u", "_qs));
    if (!left.isEmpty())
        mLogger::LogError(0,
            u"personal cover pages left in \"" + former + u"\", they cannot be moved to \"" + folder
                + u"\": " + left.join(u", "_qs),
            source);
    // rmdir removes only an empty folder, so entries that were left behind keep the former folder
    // in place for a later pass.
    QDir().rmdir(former);
}

} // namespace

void MoveFormerPersonalPages()
{
    // Once a process and root: what stays behind is retried by the next program, not at every
    // look at a folder.
    static QMutex mutex;
    static QSet<QString> done;
    {
        // The mutex guards only the set and is released before any file is moved. The root is
        // entered before the work starts, so a failed move is not tried again in this process, and
        // a second thread returns at once even if the first is still moving.
        const QMutexLocker locked(&mutex);
        const QString root = platform::WorldRoot();
        if (done.contains(root))
            return;
        done.insert(root);
    }
    try {
        const QString formerDocuments = QDir::cleanPath(platform::RootDocumentsFolder());
        const QString documents = QDir::cleanPath(mCommon::GetMyDocumentsPath());
        if (documents.isEmpty() || formerDocuments == documents
            || !QFileInfo(formerDocuments).isDir())
            return;
        // Programs of the user start together: one moves, the others find the move done. One
        // stopped in its move leaves it to a later start.
        const platform::FileLock lock(
            platform::RootFolderPath(platform::RootFolder::Run) + u"/PersonalCoverpages.lock",
            platform::FileLock::Mode::Exclusive, platform::FileLock::Wait::WhileHolderRuns);
        if (lock.StoppedHolder() != 0) {
            mLogger::LogWarning(Source("MoveFormerPersonalPages"),
                u"the personal cover pages are not moved now: "_qs + lock.WhyNotHeld());
            return;
        }
        // Each folder is looked for only once the lock is held, because another program may have
        // moved and removed it during the wait.
        for (const QString& name : { EnginePersonalName(), FaxPersonalName() }) {
            const QString former = QDir::cleanPath(Join(formerDocuments, name));
            if (QFileInfo(former).isDir())
                MoveFolderContents(former, QDir::cleanPath(Join(documents, name)));
        }
    } catch (const std::exception& e) {
        mLogger::LogError(0, QString::fromUtf8(e.what()), Source("MoveFormerPersonalPages"));
    }
}

// Returns the folder for the current engine, or "" with a logged error for an unknown number. The
// call can change the disk: asking for the personal folder may first move former pages into it,
// and the folder is created when missing. The fax service's common folder is the exception, its
// path is returned without creating anything.
QString GetCoverPageFolder(std::int32_t folder)
{
    if (folder != kPersonalFolder && folder != kCommonFolder) {
        mLogger::LogError(
            13, u"invalid nFolder = " + QString::number(folder), Source("GetCoverPageFolder"));
        return {};
    }
    QString path;
    if (IsTelvox()) {
        if (folder == kPersonalFolder) {
            MoveFormerPersonalPages();
            path = Join(mCommon::GetMyDocumentsPath(), EnginePersonalName());
        } else {
            path = ReadValue(
                CWinReg::HKEY_LOCAL_MACHINE, kProductKey, QStringLiteral("CommonCoverPages"));
            if (path.isEmpty()) {
                mLogger::LogError(0,
                    QStringLiteral("HKLM, CommonCoverPages is not exists or empty"),
                    Source("GetCoverPageFolder"));
                // A set-up without the registry value still gets a usable folder, at the price of
                // an error line in each call.
                path = Join(mLogger::GetCommonAppDataFolder(), QStringLiteral("CoverPages"));
            }
        }
        EnsureFolder(path);
        return path;
    }
    if (folder == kCommonFolder)
        return MsFaxCommonFolder();
    MoveFormerPersonalPages();
    path = Join(mCommon::GetMyDocumentsPath(), FaxPersonalName());
    EnsureFolder(path);
    return path;
}

QString CoverPageExtension()
{
    return IsTelvox() ? QStringLiteral("pg") : QStringLiteral("cov");
}

bool IsCoverPageFile(const QString& path)
{
    // Only the name is judged, by the current engine's extension: "a.COV" passes for the fax
    // service even if no such file exists.
    return QFileInfo(path).suffix().compare(CoverPageExtension(), Qt::CaseInsensitive) == 0;
}

// Appends to the list and does not clear it, so a caller can collect several folders in one list.
// False means that nothing was added, be it for an empty name, a missing folder or one without
// pages. The order is whatever the file system gives; LoadCoverpageOrder puts the user's order on
// it.
bool GetCoverPageFiles(const QString& folder, QStringList& list)
{
    if (folder.isEmpty())
        return false;
    const QString extension = CoverPageExtension();
    QDir dir(folder);
    if (!dir.exists())
        return false;
    bool added = false;
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        if (entry.suffix().compare(extension, Qt::CaseInsensitive) != 0)
            continue;
        list << entry.absoluteFilePath();
        added = true;
    }
    return added;
}

// Sorts the pages by the stored order and puts pages without a stored place after them, in the
// order given. With A, B, C given and c, x, a stored, the result is c, a, B: x is no longer among
// the pages and is dropped, and matches take the stored spelling. Without a stored order the list
// comes back untouched, duplicates included.
QStringList LoadCoverpageOrder(const QStringList& list)
{
    MoveFormerPersonalPages();
    CWinReg reg;
    if (!reg.InitForRead(CWinReg::HKEY_CURRENT_USER, kOrderKey))
        return list;
    // Maps a lowercased path to its position in given; of paths that differ only in case the first
    // is kept.
    QHash<QString, qsizetype> lookup;
    QList<QString> given;
    for (const QString& path : list) {
        const QString key = path.toLower();
        if (lookup.contains(key))
            continue;
        lookup.insert(key, given.size());
        given << path;
    }
    QStringList result;
    for (int i = 1;; ++i) {
        const QString stored = reg.GetString(QString::number(i), QString());
        // The values are numbered from 1 without a gap, so the first missing or empty one ends the
        // order.
        if (stored.isEmpty())
            break;
        const auto found = lookup.constFind(stored.toLower());
        if (found == lookup.constEnd())
            continue;
        result << stored;
        // An emptied place marks the page as already put out, so the last loop skips it. Erasing
        // the key as well makes a path that is stored twice count once.
        given[*found].clear();
        lookup.erase(found);
    }
    for (const QString& path : given) {
        if (!path.isEmpty())
            result << path;
    }
    return result;
}

void SaveCoverpageOrder(const QStringList& list)
{
    CWinReg reg;
    if (!reg.InitForWrite(CWinReg::HKEY_CURRENT_USER, kOrderKey, true)) {
        mLogger::LogError(0, QStringLiteral("no access"), Source("SaveCoverpageOrder"));
        return;
    }
    for (qsizetype i = 0; i < list.size(); ++i)
        reg.SetString(QString::number(i + 1), list.at(i));
    // Ends the stored order for LoadCoverpageOrder. After five pages are cut to three, values 1 to
    // 3 are rewritten and 4 is deleted; 5 stays behind but is not reached, and saving four pages
    // later deletes it.
    reg.DeleteValue(QString::number(list.size() + 1));
}

// Only the immediate parent counts, without regard to case: a page in a subfolder is not in the
// folder.
bool IsInFolder(const QString& path, const QString& folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    QString parent = QFileInfo(path).absolutePath();
    QString own = QDir::cleanPath(QString(folder).replace(u'\\', u'/'));
    return QDir::cleanPath(parent).compare(own, Qt::CaseInsensitive) == 0;
}

QString GetCoverPageDisplayName(const QString& path)
{
    // completeBaseName drops only the last extension, so "Letter.v2.cov" is shown as "Letter.v2".
    QString name = QFileInfo(path).completeBaseName();
    if (IsInFolder(path, GetCoverPageFolder(kPersonalFolder)))
        name += Lang().Item(QStringLiteral("LID_COVERPAGE_PERSONAL_POSFIX"));
    return name;
}

bool IsCommonCoverPage(const QString& path)
{
    // With this engine no page is reported as common, not even one that lies in its common folder.
    if (IsTelvox())
        return false;
    return IsInFolder(path, GetCoverPageFolder(kCommonFolder));
}

QString GetDefaultCoverpage()
{
    // Has to come before the read: the move may rewrite this very value to the page's new path.
    MoveFormerPersonalPages();
    return ReadValue(CWinReg::HKEY_CURRENT_USER, kProductKey, kDefaultValue);
}

void SetDefaultCoverpage(const QString& path)
{
    CWinReg reg;
    if (reg.InitForWrite(CWinReg::HKEY_CURRENT_USER, kProductKey, true))
        reg.SetString(kDefaultValue, path);
}

bool IsDefaultCoverpage(const QString& path)
{
    // The test for "" comes first, since with no default stored an empty path would otherwise
    // equal it.
    return !path.isEmpty() && path.compare(GetDefaultCoverpage(), Qt::CaseInsensitive) == 0;
}

QString CoverPageEditorProgram()
{
    if (IsTelvox())
        return Join(mCommon::GetInstallDir(), QStringLiteral("Coverdraft"));
    const QString root = ReadValue(CWinReg::HKEY_LOCAL_MACHINE,
        QStringLiteral("Software\\Microsoft\\Windows NT\\CurrentVersion"),
        QStringLiteral("SystemRoot"));
    return root
        + (mCommon::IsWinXPOrLater() ? QStringLiteral("\\system32\\fxscover.exe")
                                     : QStringLiteral("\\system32\\faxcover.exe"));
}

void RunCoverPageEditor(const QString& path)
{
    // A page that does not open says so: a click that does nothing leaves a user guessing.
    if (!path.isEmpty()) {
        const std::int32_t result = platform::shell::ShellExecute(
            {}, QStringLiteral("open"), path, QString(), QString(), 1);
        // ShellExecute reports success by a value above 32; smaller ones are error codes, and the
        // code goes into the log.
        if (result > 32)
            return;
        mLogger::LogError(result, QStringLiteral("The cover page editor did not open ") + path,
            Source("RunCoverPageEditor"));
        mSetWindowStyle::MsgBoxEx(Lang().Item(QStringLiteral("LID_COVERPAGE_EDIT_FAILED"), path),
            platform::forms::kMbOk | platform::forms::kMbIconExclamation, QString(), 0);
        return;
    }
    bool applyShowWindow = true;
    bool pumpMessages = false;
    bool wait = false;
    std::uint32_t processId = 0;
    // The quotes keep a program path with spaces together. Asking for the personal folder here
    // also creates it before the editor starts.
    if (!mCreateProcess::SuperShell(u'"' + CoverPageEditorProgram() + u'"',
            GetCoverPageFolder(kPersonalFolder), 0, 1, 0, applyShowWindow, pumpMessages, wait,
            processId))
        mSetWindowStyle::MsgBoxEx(
            Lang().Item(QStringLiteral("LID_COVERPAGE_EDIT_FAILED"), CoverPageEditorProgram()),
            platform::forms::kMbOk | platform::forms::kMbIconExclamation, QString(), 0);
}

QImage RenderCoverPage(const QString& path, int width, int height)
{
    // The current engine decides, not the file's extension, so callers should pass pages that
    // IsCoverPageFile accepts.
    if (IsTelvox())
        return mTelvoxCover::RenderTelvoxCoverPreview(path, width, height);
    return mMSCover::RenderMSCover(path, width, height);
}

} // namespace mCoverCommon
