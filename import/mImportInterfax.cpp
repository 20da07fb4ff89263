/*
 * Brings the faxes of one internet fax account into the record base, then imports the changed ones
 * to disk and into the mail store. UpdateBase_Interfax notes the listed faxes through a BaseUpdate
 * and sweeps the account's leftover records. ImportBase_Interfax gives the shared import loop two
 * callbacks: one picks the account's records, the other turns a record into a call of
 * ImportBase_Interfax_. That call works out which copies are lacking, gets the image once and
 * feeds both from it. Its result decides whether the record is done, so false leaves the fax for a
 * later run.
 */
#include "import/mImportInterfax.h"

#include "foundation/mConfig.h"
#include "foundation/mFileUtils.h"
#include "foundation/mLogger.h"
#include "import/CBase.h"
#include "import/mImportSteps.h"
#include "interfax_client/CInterfaxSession.h"
#include "main_services/mFaxCommon.h"
#include "platform/core/WholeFile.h"
#include "transports/mInterFax.h"

#include <QDir>
#include <QFile>

namespace {

constexpr std::int32_t kKindInterfax = 3;
constexpr std::int32_t kFolderInbox = 1;
constexpr std::int32_t kFolderSentItems = 2;
// The service has no image of this sent fax: there is nothing to import.
constexpr std::int32_t kNoImage = -1009;

const QString kSource = QStringLiteral("frmImport.ImportBase_Interfax_");

// Writes the copy beside the target and renames it over, so the target is whole or untouched.
bool ReplaceWhole(const QString& from, const QString& to)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) {
        mLogger::LogError(0, QStringLiteral("cannot read ") + from, kSource);
        return false;
    }
    const QByteArray bytes = in.readAll();
    // readAll reports no failure itself and may return only part of the file, so the error state
    // is checked before these bytes can replace the target.
    if (in.error() != QFileDevice::NoError) {
        mLogger::LogError(
            0, QStringLiteral("cannot read ") + from + u": " + in.errorString(), kSource);
        return false;
    }
    if (const auto written = platform::WriteWholeFile(to, bytes); !written) {
        mLogger::LogError(
            0, QStringLiteral("cannot write ") + to + u": " + written.error(), kSource);
        return false;
    }
    return true;
}

} // namespace

namespace mImportInterfax {

bool UpdateBase_Interfax(CBase& base, const QString& username, const CInterfaxInboundFaxes& inbound,
    const CInterfaxOutboundFaxes& outbound)
{
    const QString source = QStringLiteral("frmImport::UpdateBase_Interfax");
    mImportSteps::BaseUpdate update(base, kKindInterfax, source);
    bool complete = true;
    // Item counts from 1. The first Note that fails clears complete, which ends this loop and
    // keeps the next one from starting.
    for (std::int32_t i = 1; complete && i <= inbound.Count(); ++i)
        complete = update.Note(inbound.Item(i)->Key(), kFolderInbox, username, -1);
    for (std::int32_t i = 1; complete && i <= outbound.Count(); ++i) {
        const auto fax = outbound.Item(i);
        if (fax->IsSent())
            complete = update.Note(fax->Key(), kFolderSentItems, username, -1);
    }
    // After a partial pass, faxes not yet reached would look as if they were gone, so the sweep is
    // skipped, and the tray notice with it.
    if (!complete) {
        mLogger::LogError(0, QStringLiteral("the update of ") + username + u" ended early", source);
        return update.Found();
    }
    // The sweep is limited to this account, ignoring case in its name; without the filter the
    // records of other accounts, which were not noted here, would be up for removal too.
    update.Sweep([&](const CBaseItem& item) {
        return item.sUsername.compare(username, Qt::CaseInsensitive) == 0;
    });
    if (update.Found())
        mFaxCommon::NotifyFaxConsole(QStringLiteral("NewInterfaxFaxesDetected,") + username);
    return update.Found();
}

void ImportBase_Interfax(CBase& base, CInterfaxSession& session, const Identity& identity,
    const ReportProgress& progress)
{
    const QString user = session.Username();
    mImportSteps::ImportLoop loop;
    loop.kind = kKindInterfax;
    loop.source = QStringLiteral("frmImport.ImportBase_Interfax");
    // Both callbacks hold references to locals of this function, loop.source included, so they
    // must not be kept beyond the ImportChanged call below.
    loop.mine = [&](const CBaseItem& item) {
        return item.sUsername.compare(user, Qt::CaseInsensitive) == 0;
    };
    loop.importOne = [&](const CBaseItem& record) {
        bool isNumber = false;
        // Record ids are text, but the download and file name calls take a number; an id such as
        // "12a" fails here and its record stays changed.
        const std::int32_t id = record.ID.toInt(&isNumber);
        if (!isNumber) {
            mLogger::LogError(0, QStringLiteral("not a fax id: ") + record.ID, loop.source);
            return false;
        }
        return ImportBase_Interfax_(id, record.nFolder, session, identity);
    };
    mImportSteps::ImportChanged(base, loop, progress);
}

bool ImportBase_Interfax_(
    std::int32_t id, std::int32_t folder, CInterfaxSession& session, const Identity& identity)
{
    // Folders other than the inbox are treated as sent. Just one of the two pointers below is
    // looked up, and the other stays null.
    const bool outbound = folder != kFolderInbox;
    const QString key = QString::number(id);
    const CInterfaxOutboundFaxes::Ptr sent
        = outbound ? session.Outbound_Faxes().Item(key) : nullptr;
    const CInterfaxInboundFaxes::Ptr received
        = outbound ? nullptr : session.Inbound_Faxes().Item(key);
    if (!sent && !received)
        return false;

    QString shortName;
    const QString target = outbound ? mInterFax::GetInterfaxSentFileName(id, shortName)
                                    : mInterFax::GetInterfaxInboxFileName(id, shortName);
    const bool diskCopy = mFileUtils::FileExists(target);
    // What is lacking is worked out afresh on each call. If the disk copy succeeded last time and
    // the mail store failed, diskNeeded is now false and only the mail store import is repeated.
    const bool diskNeeded = mConfig::GetImport2DiskEnabled() && !target.isEmpty() && !diskCopy;
    const bool outlookNeeded = mConfig::GetImport2OutlookEnabled()
        && !(outbound ? mInterFax::InterfaxOutboundFaxInOutlook(id)
                      : mInterFax::InterfaxInboundFaxInOutlook(id));
    if (!diskNeeded && !outlookNeeded)
        return true;

    // Without a disk copy the mail store's item needs the image as much as the disk does.
    QString temp;
    // An existing disk copy serves as the image itself, so no download is made and temp stays
    // empty.
    QString image = target;
    if (!diskCopy) {
        temp = mFileUtils::GetTempFolder(QString(), QStringLiteral("tmp"));
        if (temp.isEmpty()) {
            mLogger::LogError(0, QStringLiteral("cant create temp directory=") + temp, kSource);
            return false;
        }
        image = temp + u'/' + shortName;
        QString text;
        std::int32_t code = 0;
        const bool fetched = outbound
            ? mInterFax::DownloadInterfaxOutboundFax(session, *sent, image, text, code)
            : mInterFax::DownloadInterfaxInboundFax(session, *received, image, text, code);
        if (!fetched) {
            // The folder goes before either return below, so a failed download leaves nothing
            // behind. A sent fax without an image then counts as done and is not asked for again.
            QDir(temp).removeRecursively();
            if (outbound && code == kNoImage)
                return true;
            mLogger::LogError(0, text,
                kSource
                    + (outbound ? QStringLiteral(".DownloadInterfaxOutboundFax")
                                : QStringLiteral(".DownloadInterfaxInboundFax")));
            return false;
        }
    }

    // ReplaceWhole runs only when there was no disk copy, so image is then the downloaded file and
    // never the target. A failure here does not stop the mail store import.
    const bool disk = !diskNeeded || ReplaceWhole(image, target);
    bool outlook = true;
    if (outlookNeeded) {
        outlook = outbound ? mInterFax::ImportInterfaxOutboundFax2Outlook(
                      image, *sent, identity.ownName, identity.ownFaxNumber)
                           : mInterFax::ImportInterfaxInboundFax2Outlook(image, *received,
                               identity.ownName, identity.ownFaxNumber, identity.fwdEnabled);
    }
    // Must come after both imports, since they read the image from this folder.
    if (!temp.isEmpty())
        QDir(temp).removeRecursively();
    return disk && outlook;
}

} // namespace mImportInterfax
