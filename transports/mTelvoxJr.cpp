#include "transports/mTelvoxJr.h"

#include "foundation/CLang.h"
#include "foundation/mConfig.h"
#include "foundation/mFileUtils.h"
#include "foundation/mLogger.h"
#include "foundation/mMailFuncs.h"
#include "transports/CManualReceivedFaxes.h"
#include "transports/mTelvox.h"

#include <QDir>
#include <QFileInfo>

namespace mTelvoxJr {

QString TelvoxJrFaxKey(const QString& id)
{
    return u"TELVOXJR"_qs + id;
}

bool CanImportTelvoxJrFax_(const CManualReceivedFax& fax)
{
    return fax.Status() && !fax.FileName().isEmpty() && mFileUtils::FileExists(fax.FileName());
}

bool ImportTelvoxJrFax2Disk(const CManualReceivedFax& fax)
{
    const QString source = u"ImportTelvoxJrFax2Disk.ImportTelvoxJrFax2Disk"_qs;
    if (!CanImportTelvoxJrFax_(fax))
        return false;
    const QString folder = mConfig::GetFaxInboxPath();
    if (folder.isEmpty())
        return false;
    QDir().mkpath(folder);
    const QString target = folder + u"/jr" + fax.ID() + u".tif";
    if (QFileInfo::exists(target))
        return true;
    // Done only when the copy is there: a failed copy keeps the fax for the next import run.
    return mTelvox::CopyFaxNoOverwrite(fax.FileName(), target, source);
}

bool ImportTelvoxJrFax2Outlook(
    const CManualReceivedFax& fax, const QString& ownName, const QString& ownNumber, bool forward)
{
    if (!CanImportTelvoxJrFax_(fax))
        return false;
    const auto session = mMailFuncs::GetRDOSession();
    if (!session)
        return false;
    const auto folder
        = mMailFuncs::GetImportToFolder(mConfig::GetOtlkInboxPath(), mMailFuncs::kInbox);
    if (!folder)
        return false;
    const QString key = TelvoxJrFaxKey(fax.ID());
    if (mMailFuncs::OutlookFaxExists(folder, key))
        return true;
    return mMailFuncs::GenerateOutlookReceivedFax(folder, key, { fax.FileName() },
        Lang().Item(u"LID_DEFAULT_FAX_SUBJECT"_qs), fax.ReceiveTime(), ownName, ownNumber,
        fax.TSID(), fax.TSID(), forward);
}

} // namespace mTelvoxJr
