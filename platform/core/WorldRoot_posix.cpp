#include "platform/core/WorldRoot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <unistd.h>

namespace platform {

namespace {

QString FromEnv(const char* name)
{
    return qEnvironmentVariable(name);
}

QString StripTrailingSlash(QString path)
{
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

// The running program's path, also before a QCoreApplication exists.
QString ProgramPath()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    char buffer[4096];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0)
        return {};
    return QString::fromLocal8Bit(buffer, length);
}

} // namespace

QString WorldRoot()
{
    QString root = FromEnv("QVIL_ROOT");
    if (root.isEmpty()) {
        QString data = FromEnv("XDG_DATA_HOME");
        if (data.isEmpty())
            data = QDir::homePath() + u"/.local/share";
        root = data + u"/qviloffice";
    }
    return StripTrailingSlash(QDir::cleanPath(root));
}

QString RootFolderPath(RootFolder folder)
{
    const char* name = "";
    switch (folder) {
    case RootFolder::Registry:
        name = "registry";
        break;
    case RootFolder::AppData:
        name = "appdata";
        break;
    case RootFolder::CommonAppData:
        name = "common";
        break;
    case RootFolder::Documents:
        name = "documents";
        break;
    case RootFolder::Temp:
        name = "temp";
        break;
    case RootFolder::Run:
        name = "run";
        break;
    case RootFolder::Spool:
        name = "spool";
        break;
    case RootFolder::Outside:
        name = "outside";
        break;
    case RootFolder::System:
        name = "system";
        break;
    }
    const QString path = WorldRoot() + u'/' + QLatin1StringView(name);
    QDir().mkpath(path);
    return path;
}

QString InstallDir()
{
    const QString fromEnv = FromEnv("QVIL_INSTALL_DIR");
    if (!fromEnv.isEmpty())
        return StripTrailingSlash(QDir::cleanPath(fromEnv));
    return QFileInfo(ProgramPath()).absolutePath();
}

QString ProgramName()
{
    return QFileInfo(ProgramPath()).completeBaseName();
}

} // namespace platform
