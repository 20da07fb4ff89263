#include "sending_profiles/mCoverCommon.h"

#include "foundation/CLang.h"
#include "foundation/CWinReg.h"
#include "foundation/mCommon.h"
#include "foundation/mCreateProcess.h"
#include "foundation/mFileUtils.h"
#include "foundation/mLogger.h"
#include "foundation/mSetWindowStyle.h"
#include "main_services/mFaxCommon.h"
#include "platform/forms/Dialogs.h"
#include "platform/shell/Shell.h"
#include "sending_profiles/mMSCover.h"
#include "sending_profiles/mTelvoxCover.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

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
    CWinReg reg;
    if (!reg.InitForRead(root, key))
        return {};
    return reg.GetString(name, QString());
}

// Appends a name to a folder with exactly one separator between them.
QString Join(QString folder, QString name)
{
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

} // namespace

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
            path = Join(
                mCommon::GetMyDocumentsPath(), QStringLiteral("QvilOffice/Personal Coverpages"));
        } else {
            path = ReadValue(
                CWinReg::HKEY_LOCAL_MACHINE, kProductKey, QStringLiteral("CommonCoverPages"));
            if (path.isEmpty()) {
                mLogger::LogError(0,
                    QStringLiteral("HKLM, CommonCoverPages is not exists or empty"),
                    Source("GetCoverPageFolder"));
                path = Join(mLogger::GetCommonAppDataFolder(), QStringLiteral("CoverPages"));
            }
        }
        EnsureFolder(path);
        return path;
    }
    if (folder == kCommonFolder)
        return MsFaxCommonFolder();
    QString personal = ReadValue(CWinReg::HKEY_CURRENT_USER,
        QStringLiteral("Software\\Microsoft\\Fax\\Setup"), QStringLiteral("CoverPageDir"));
    if (personal.isEmpty())
        personal = QStringLiteral("\\Fax\\Personal Coverpages\\");
    path = Join(mCommon::GetMyDocumentsPath(), personal);
    EnsureFolder(path);
    return path;
}

QString CoverPageExtension()
{
    return IsTelvox() ? QStringLiteral("pg") : QStringLiteral("cov");
}

bool IsCoverPageFile(const QString& path)
{
    return QFileInfo(path).suffix().compare(CoverPageExtension(), Qt::CaseInsensitive) == 0;
}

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

QStringList LoadCoverpageOrder(const QStringList& list)
{
    CWinReg reg;
    if (!reg.InitForRead(CWinReg::HKEY_CURRENT_USER, kOrderKey))
        return list;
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
        if (stored.isEmpty())
            break;
        const auto found = lookup.constFind(stored.toLower());
        if (found == lookup.constEnd())
            continue;
        result << stored;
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
    reg.DeleteValue(QString::number(list.size() + 1));
}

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
    QString name = QFileInfo(path).completeBaseName();
    if (IsInFolder(path, GetCoverPageFolder(kPersonalFolder)))
        name += Lang().Item(QStringLiteral("LID_COVERPAGE_PERSONAL_POSFIX"));
    return name;
}

bool IsCommonCoverPage(const QString& path)
{
    if (IsTelvox())
        return false;
    return IsInFolder(path, GetCoverPageFolder(kCommonFolder));
}

QString GetDefaultCoverpage()
{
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
    if (!mCreateProcess::SuperShell(u'"' + CoverPageEditorProgram() + u'"',
            GetCoverPageFolder(kPersonalFolder), 0, 1, 0, applyShowWindow, pumpMessages, wait,
            processId))
        mSetWindowStyle::MsgBoxEx(
            Lang().Item(QStringLiteral("LID_COVERPAGE_EDIT_FAILED"), CoverPageEditorProgram()),
            platform::forms::kMbOk | platform::forms::kMbIconExclamation, QString(), 0);
}

QImage RenderCoverPage(const QString& path, int width, int height)
{
    if (IsTelvox())
        return mTelvoxCover::RenderTelvoxCoverPreview(path, width, height);
    return mMSCover::RenderMSCover(path, width, height);
}

} // namespace mCoverCommon
