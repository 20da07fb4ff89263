#include "addins/outlook/mCommon.h"

#include "foundation/mLogger.h"
#include "platform/core/SpecialFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <sys/stat.h>

namespace addins::mCommon {

int GetOfficeMajorVersion(const platform::com::DispatchPtr& application)
{
    if (!application)
        return 0;
    std::vector<platform::com::Variant> none;
    auto version = application->InvokeByName(
        QStringLiteral("Version"), platform::com::InvokeKind::PropertyGet, none);
    if (!version)
        return 0;
    const QString text = version->ToText().value_or(QString()).section(u'.', 0, 0);
    qsizetype digits = 0;
    while (digits < text.size() && text[digits].isDigit())
        ++digits;
    bool ok = false;
    const int major = text.left(digits).toInt(&ok);
    return ok ? major : 0;
}

std::expected<platform::com::DispatchPtr, platform::com::ComError> GetCoreObject()
{
    const QString progId = QStringLiteral("QvilOffice.Init");
    if (auto running = platform::com::GetObject(progId)) {
        mLogger::LogInfo(QString(), QStringLiteral("QvilOffice.Init is getted"));
        return *running;
    }
    auto made = platform::com::CreateObject(progId);
    if (!made)
        return std::unexpected(made.error());
    mLogger::LogInfo(QString(), QStringLiteral("QvilOffice.Init is created"));
    return *made;
}

bool FileExists(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.isFile() && !info.isHidden();
}

bool FolderExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

QString GetSystemDir()
{
    const QString dir = platform::SpecialFolderPath(platform::SpecialFolder::System);
    if (dir.isEmpty()) {
        mLogger::LogError(2, QStringLiteral("the system folder cannot be had"),
            QStringLiteral("mCommon.GetSystemDir"));
        return {};
    }
    return dir.endsWith(u'/') ? dir : dir + u'/';
}

QString GetTempDir(const QString& prefix)
{
    const QString temp = platform::SpecialFolderPath(platform::SpecialFolder::Temp);
    if (temp.isEmpty() || !QFileInfo(temp).isDir()) {
        mLogger::LogError(3, QStringLiteral("the temporary folder cannot be had"),
            QStringLiteral("mCommon.GetTempDir"));
        return {};
    }
    if (prefix.isEmpty())
        return temp.endsWith(u'/') ? temp : temp + u'/';
    // mkdir fails on a name that exists, so a folder made here is this call's alone.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = prefix.left(3)
            + QString::number(QRandomGenerator::global()->bounded(0x10000), 16).toUpper()
            + QStringLiteral(".tmp");
        const QString path = QDir(temp).filePath(name);
        if (::mkdir(QFile::encodeName(path).constData(), 0700) == 0)
            return path + u'/';
        if (errno != EEXIST) {
            mLogger::LogError(errno, QString::fromLocal8Bit(std::strerror(errno)),
                QStringLiteral("mCommon.GetTempDir"));
            return {};
        }
    }
    mLogger::LogError(
        80, QStringLiteral("no free temporary folder name"), QStringLiteral("mCommon.GetTempDir"));
    return {};
}

QString GetInstallDir()
{
    Dl_info info {};
    if (::dladdr(reinterpret_cast<const void*>(&GetInstallDir), &info) == 0 || !info.dli_fname)
        return {};
    return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
}

} // namespace addins::mCommon
