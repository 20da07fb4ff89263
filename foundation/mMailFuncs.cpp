#include "foundation/mMailFuncs.h"

#include "foundation/CWinReg.h"
#include "platform/core/WorldRoot.h"

#include <QString>
#include <mutex>

namespace mMailFuncs {

namespace {

int ReadOutlookVersion()
{
    CWinReg reg;
    if (!reg.InitForRead(CWinReg::HKEY_CLASSES_ROOT, QStringLiteral("Outlook.Application\\CurVer")))
        return -1;
    const QString curVer = reg.GetString(QString(), QString());
    reg.CloseKey();
    const QString digits = curVer.mid(curVer.lastIndexOf(u'.') + 1);
    if (digits.isEmpty() || curVer.lastIndexOf(u'.') < 0)
        return -1;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9')
            return -1;
    }
    bool ok = false;
    const int version = digits.toInt(&ok);
    return ok ? version : -1;
}

} // namespace

int GetOutlookVersion()
{
    // Remembered per world root, so that tests that switch roots see each root's registry.
    static std::mutex mutex;
    static QString root;
    static int version = -1;
    try {
        const std::lock_guard lock(mutex);
        const QString current = platform::WorldRoot();
        if (current != root) {
            version = ReadOutlookVersion();
            root = current;
        }
        return version;
    } catch (...) {
        return -1;
    }
}

bool IsOutlookInstalled()
{
    return GetOutlookVersion() > 8;
}

void ReleaseRDOSession()
{
    // No mail store connection is cached yet: the mail store arrives with the import.
}

} // namespace mMailFuncs
