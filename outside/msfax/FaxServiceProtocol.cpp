#include "outside/msfax/FaxServiceProtocol.h"

#include "platform/core/WorldRoot.h"

#include <QDir>

namespace msfax {

namespace {

QString Made(const QString& folder)
{
    QDir().mkpath(folder);
    return folder;
}

} // namespace

QString ServiceFolder()
{
    return Made(platform::RootFolderPath(platform::RootFolder::Outside) + QStringLiteral("/msfax"));
}

QString ArchiveFolder()
{
    return Made(ServiceFolder() + QStringLiteral("/Archive"));
}

QString InboxArchiveFolder()
{
    return Made(ArchiveFolder() + QStringLiteral("/Inbox"));
}

QString SentArchiveFolder()
{
    return Made(ArchiveFolder() + QStringLiteral("/SentItems"));
}

QString QueueFolder()
{
    return Made(ServiceFolder() + QStringLiteral("/Queue"));
}

QString ServerCoverPageFolder()
{
    return Made(platform::RootFolderPath(platform::RootFolder::CommonAppData) + u'/'
        + QString::fromLatin1(kServerCoverPageDir) + QStringLiteral("/en-US"));
}

QString PersonalCoverPageFolder()
{
    return platform::RootFolderPath(platform::RootFolder::Documents)
        + QStringLiteral("/Fax/Personal Coverpages");
}

int AvailableOperations(int status)
{
    switch (status) {
    case kJobPending:
        return kOpView | kOpPause | kOpDelete;
    case kJobInProgress:
        return kOpView | kOpPause | kOpDelete;
    case kJobPaused:
        return kOpView | kOpResume | kOpDelete;
    case kJobFailed:
    case kJobRetriesExceeded:
        return kOpView | kOpRestart | kOpDelete;
    default:
        return kOpView;
    }
}

QString HexId(qint64 id)
{
    return QString::number(static_cast<quint64>(id), 16);
}

qint64 IdOfHex(const QString& text)
{
    bool ok = false;
    const qint64 id = static_cast<qint64>(text.trimmed().toULongLong(&ok, 16));
    return ok ? id : 0;
}

} // namespace msfax
