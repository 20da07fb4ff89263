#include "foundation/mCommon.h"

#include "foundation/CWinReg.h"
#include "foundation/mFileUtils.h"
#include "foundation/mLogger.h"
#include "platform/core/FileLock.h"
#include "platform/core/SpecialFolders.h"
#include "platform/core/WinError.h"
#include "platform/core/WindowsVersion.h"
#include "platform/core/WorldRoot.h"
#include "platform/forms/WindowHandles.h"
#include "platform/print/SpoolFolder.h"
#include "platform/shell/Shell.h"
#include "platform/windows/WindowTable.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QStandardPaths>
#include <QSysInfo>

platform::Hwnd CallerWindow = 0;

namespace mCommon {

namespace {

const QString kSettingsKey = QStringLiteral("Software\\Korvane\\QvilOffice");
const QString kScanFolder = QStringLiteral("/Korvane/QvilOffice/FaxScan");

bool EndsWithSeparator(const QString& path)
{
    return path.endsWith(u'/') || path.endsWith(u'\\');
}

QString SignedNumberText(std::int32_t value)
{
    return (value >= 0 ? QStringLiteral(" ") : QString()) + QString::number(value);
}

// The documents of the last desktop fax, each path cleaned and in lower case.
QSet<QString> LastFaxDocuments()
{
    QSet<QString> documents;
    CWinReg reg;
    if (reg.InitForRead(CWinReg::HKEY_CURRENT_USER, kSettingsKey + u"\\LastDesktopFax")) {
        const std::int32_t count = reg.GetLong(QStringLiteral("Attachments.Count"), 0);
        for (std::int32_t i = 1; i <= count; ++i) {
            const QString path = reg.GetString(QStringLiteral("Attachment%1").arg(i), QString());
            if (!path.isEmpty())
                documents.insert(QDir::cleanPath(path).toLower());
        }
    }
    return documents;
}

bool IsScanFileName(const QString& name)
{
    return name.startsWith(u"FaxScan", Qt::CaseInsensitive)
        && name.endsWith(u".bmp", Qt::CaseInsensitive);
}

} // namespace

QString GetInstallDir()
{
    return platform::InstallDir();
}

QString GetProductVersion()
{
    CWinReg reg;
    if (!reg.InitForRead(CWinReg::HKEY_LOCAL_MACHINE, kSettingsKey))
        return {};
    return reg.GetString(QStringLiteral("Version"), QString());
}

QString GetSpoolFolder()
{
    bool fromSetting = false;
    const QString folder = platform::print::SpoolFolder(&fromSetting);
    if (!fromSetting) {
        mLogger::LogError(0,
            QStringLiteral("cant read QvilSpool from HKLM\\Software\\Korvane\\QvilOffice"),
            QStringLiteral("mCommon.GetSpoolFolder"));
    }
    return folder;
}

QString GetSpoolTempFolder()
{
    return GetSpoolFolder() + QStringLiteral("Temp/");
}

QString SpoolTempTurnLock()
{
    return platform::RootFolderPath(platform::RootFolder::Run) + QStringLiteral("/SpoolTemp.lock");
}

void RemoveUnlistedSpoolTempPages()
{
    const QSet<QString> listed = LastFaxDocuments();
    const QString folder = GetSpoolTempFolder();
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden);
    QStringList failed;
    for (const QFileInfo& file : files) {
        // Only the page copies the last fax's save writes there; any other file is not ours.
        if (file.suffix().compare(u"emf", Qt::CaseInsensitive) != 0
            || listed.contains(QDir::cleanPath(file.absoluteFilePath()).toLower()))
            continue;
        QFile page(file.absoluteFilePath());
        page.setPermissions(page.permissions() | QFileDevice::WriteOwner);
        if (!page.remove())
            failed << file.fileName() + u": " + page.errorString();
    }
    if (!failed.isEmpty())
        mLogger::LogError(platform::kErrorAccessDenied,
            QStringLiteral("cannot delete page copies of earlier faxes in %1: %2")
                .arg(folder, failed.join(QStringLiteral(", "))),
            QStringLiteral("mCommon.RemoveUnlistedSpoolTempPages"));
}

void CleanupSpoolTempFolder()
{
    if (!QFileInfo(GetSpoolTempFolder()).isDir())
        return;
    // A run's start never waits for another's save: that save removes them itself.
    const platform::FileLock turn(SpoolTempTurnLock(), platform::FileLock::Mode::Exclusive,
        platform::FileLock::Wait::DontBlock);
    if (turn.IsHeld())
        RemoveUnlistedSpoolTempPages();
}

QString GetScanFolder(bool create)
{
    const QString folder = GetAppDataPath() + kScanFolder;
    if (create && !mFileUtils::DirExists(folder))
        mFileUtils::MkDirRecursive(folder);
    return folder;
}

QString GetNewScanFilename()
{
    const QString folder = GetScanFolder(true);
    if (!mFileUtils::DirExists(folder)) {
        mLogger::LogError(platform::kErrorPathNotFound, QStringLiteral("Path not found: ") + folder,
            QStringLiteral("mCommon.GetNewScanFilename"));
        return {};
    }
    // Bounded so that a folder that answers "exists" for everything cannot hang us.
    for (int n = 1; n < 1000000; ++n) {
        const QString name = folder + QStringLiteral("/FaxScan") + QString::number(n) + u".bmp";
        if (!QFileInfo::exists(name))
            return name;
    }
    mLogger::LogError(
        0, QStringLiteral("no free scan file name"), QStringLiteral("mCommon.GetNewScanFilename"));
    return {};
}

void CleanupScanFolder()
{
    const QSet<QString> kept = LastFaxDocuments();
    const QString folder = GetScanFolder(false);
    if (!mFileUtils::DirExists(folder))
        return;
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo& file : files) {
        if (!IsScanFileName(file.fileName())
            || kept.contains(QDir::cleanPath(file.absoluteFilePath()).toLower()))
            continue;
        QFile scan(file.absoluteFilePath());
        scan.setPermissions(scan.permissions() | QFileDevice::WriteOwner);
        if (!scan.remove()) {
            mLogger::LogError(platform::kErrorAccessDenied,
                QStringLiteral("cannot delete ") + file.absoluteFilePath() + u": "
                    + scan.errorString(),
                QStringLiteral("mCommon.CleanupScanFolder"));
            return;
        }
    }
}

void TiffShellOpen(const QString& path)
{
    std::int32_t result = 0;
    if (!path.isEmpty()) {
        result = platform::shell::ShellExecute(0, QStringLiteral("open"), path, {}, {}, 1);
        if (result == platform::shell::kSeErrNoAssoc) {
            result = platform::shell::ShellExecute(0, QStringLiteral("open"),
                GetInstallDir() + QStringLiteral("/console.exe"), u'"' + path + u'"', {}, 1);
        }
    }
    if (result <= 32) {
        mLogger::LogError(0, QStringLiteral("ShellExecute returned ") + QString::number(result),
            QStringLiteral("TiffShellOpen"));
    }
}

bool ShowHelpTopic(const QString& topic)
{
    // The help has no file of its own: the main program's support library shows its pages.
    const std::int32_t result = platform::shell::ShellExecute(0, QStringLiteral("open"),
        GetInstallDir() + QStringLiteral("/qvilwzrd.exe"), u"help;" + topic + u';', QString(), 1);
    if (result <= 32) {
        mLogger::LogError(0, QStringLiteral("ShellExecute returned ") + QString::number(result),
            QStringLiteral("mCommon.ShowHelpTopic"), topic);
        return false;
    }
    return true;
}

std::int32_t GetTimeZoneBias()
{
    return -QDateTime::currentDateTime().offsetFromUtc() / 60;
}

bool IsWinXPOrLater()
{
    const platform::WindowsVersion version = platform::GetWindowsVersion();
    return (version.major == 5 && version.minor >= 1) || version.major >= 6;
}

bool IsVistaOrLater()
{
    return platform::GetWindowsVersion().major >= 6;
}

QString GetOSVersionText()
{
    const platform::WindowsVersion version = platform::GetWindowsVersion();
    QString platformName;
    switch (version.platformId) {
    case 0:
        platformName = QStringLiteral("Windows 32s");
        break;
    case 1:
        platformName = QStringLiteral("Windows 95/98");
        break;
    case 2:
        platformName = QStringLiteral("Windows NT");
        break;
    default:
        break;
    }
    return platformName + QStringLiteral(" Win version:") + SignedNumberText(version.major) + u'.'
        + QString::number(version.minor) + QStringLiteral(" Build: ")
        + SignedNumberText(version.build);
}

QString GetLocalComputerName()
{
    QString name = QSysInfo::machineHostName().left(255);
    const qsizetype nul = name.indexOf(QChar(0));
    if (nul >= 0)
        name.truncate(nul);
    return name.trimmed();
}

bool IsScannerInstalled()
{
    return !QStandardPaths::findExecutable(QStringLiteral("scanimage")).isEmpty();
}

void SetFormOwner(QWidget* window)
{
    if (window && CallerWindow != 0)
        platform::forms::SetOwner(window, CallerWindow);
}

platform::Hwnd SetFormOwnerWindow(platform::Hwnd window, platform::Hwnd owner)
{
    // A form window of this process is owned through the forms layer, which also updates the
    // window table; other windows only through the table.
    if (QWidget* form = platform::forms::WindowOf(window))
        return platform::forms::SetOwner(form, owner);
    return platform::windows::SetWindowOwner(window, owner);
}

platform::Hwnd GetOwnerWindow(platform::Hwnd window)
{
    return platform::windows::GetWindowOwner(window);
}

void CopyStringArray(
    QStringList& destination, const QStringList& source, int firstDestination, int firstSource)
{
    const int a = std::max(firstDestination, 1);
    const int b = std::max(firstSource, 0);
    const int upper = int(source.size()) - 1;
    destination = QStringList(a, QString()); // elements 0 to a - 1, all empty
    for (int i = b; i <= upper; ++i)
        destination.append(source[i]);
}

QString GetMyDocumentsPath()
{
    const QString path = platform::SpecialFolderPath(platform::SpecialFolder::Personal);
    if (path.isEmpty()) {
        mLogger::LogError(platform::kErrorPathNotFound, QStringLiteral("SHGetFolderPath failed"),
            QStringLiteral("GetMyDocumentsPath"));
        return QStringLiteral("c:");
    }
    return path;
}

QString GetAppDataPath()
{
    QString path = platform::SpecialFolderPath(platform::SpecialFolder::AppData);
    if (path.size() > 1 && EndsWithSeparator(path))
        path.chop(1);
    return path;
}

QString NewUniqueKey()
{
    QString key;
    key.reserve(23);
    for (int i = 0; i < 8; ++i)
        key += QChar(u'0' + QRandomGenerator::global()->bounded(9));
    key += u'-';
    key += QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"));
    return key;
}

} // namespace mCommon
