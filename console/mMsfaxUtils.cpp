/*
 * Finds the fax service's inbox and sent folders in the machine's registry. Both public functions
 * pass their keys and log texts to FolderOf, which tries the older key before Windows XP and then
 * the later key's "Folder" value.
 */
#include "console/mMsfaxUtils.h"

#include "foundation/CWinReg.h"
#include "foundation/mLogger.h"
#include "tray/mMain.h"

namespace mMsfaxUtils {

namespace {

// A key that cannot be opened gives an empty text, so callers test for that alone.
QString ReadMachineText(const QString& key, const QString& value)
{
    CWinReg reg;
    if (!reg.InitForRead(CWinReg::HKEY_LOCAL_MACHINE, key))
        return {};
    return reg.GetString(value, QString());
}

QString FolderOf(const QString& source, const QString& olderKey, const QString& olderValue,
    const QString& laterKey, const QString& fallbackNote, const QString& missingNote)
{
    QString folder;
    if (!mMain::IsWinXPOrLater())
        folder = ReadMachineText(olderKey, olderValue);
    // From XP on the older key is not read, so this branch runs and logs its warning on each call;
    // before XP it runs only when the older value is empty.
    if (folder.isEmpty()) {
        mLogger::LogWarning(source, fallbackNote);
        folder = ReadMachineText(laterKey, QStringLiteral("Folder"));
    }
    if (folder.isEmpty())
        mLogger::LogWarning(source, missingNote);
    return folder;
}

} // namespace

QString GetMsfaxInboxPath2K()
{
    return FolderOf(QStringLiteral("GetMsfaxInboxPath2K"),
        QStringLiteral("Software\\Microsoft\\Fax\\Setup\\Original Setup Data"),
        QStringLiteral("Store Directory"), QStringLiteral("Software\\Microsoft\\Fax\\Inbox"),
        QStringLiteral("win2k inbox folder is empty, try to read winxp folder"),
        QStringLiteral("cant get Inbox directory"));
}

QString GetMsfaxSentPath2K()
{
    return FolderOf(QStringLiteral("GetMsfaxSentPath2K"),
        QStringLiteral("Software\\Microsoft\\Fax"), QStringLiteral("ArchiveDirectory"),
        QStringLiteral("Software\\Microsoft\\Fax\\SentItems"),
        QStringLiteral("win2k sentitems folder is empty, try to read winxp folder"),
        QStringLiteral("cant get SentItems directory"));
}

} // namespace mMsfaxUtils
