/*
 * Takes the fax service's archive into the record base in one of two ways and imports the changed
 * records through one shared routine. UpdateBase_MsFaxXP asks for the message ids of the incoming
 * and outgoing archives, while UpdateBase_MsFax2K lists the files of the inbox and sent folders.
 * Both note what they find and sweep the remaining records only after a full pass.
 * ImportBase_MsFaxXP serves both kinds, turning a file name back into a message id where needed.
 */
#include "import/mImportMsfax.h"

#include "foundation/mConfig.h"
#include "foundation/mLogger.h"
#include "import/CBase.h"
#include "main_services/mFaxCommon.h"
#include "platform/com/Com.h"
#include "transports/mMSFax.h"

#include <QDir>
#include <QFileInfo>

namespace {

constexpr std::int32_t kImportMsfaxFolderInbox = 1;
constexpr std::int32_t kImportMsfaxFolderSentItems = 2;

} // namespace

namespace mImportMsfax {

bool UpdateBase_MsFaxXP(CBase& base)
{
    const QString source = u"frmImport.UpdateBase_MsFaxXP"_qs;
    mImportSteps::BaseUpdate update(base, kKindXP, source);
    int unreadable = 0;
    for (const auto& [archive, folder] :
        { std::pair { mMSFax::Archive::Incoming, kImportMsfaxFolderInbox },
            std::pair { mMSFax::Archive::Outgoing, kImportMsfaxFolderSentItems } }) {
        const auto ids = mMSFax::ArchiveMessageIds(archive);
        // An archive that cannot be listed says nothing about which faxes are gone, so the update
        // ends here, before the sweep.
        if (!ids) {
            mLogger::LogError(0, ids.error(), source);
            return false;
        }
        for (const QString& id : *ids) {
            // An empty id stands for an archived message that could not be read. It is counted
            // rather than noted, and a single one is enough to hold back the sweep for both
            // archives.
            if (id.isEmpty())
                ++unreadable;
            else if (!update.Note(id, folder, {}, -1))
                return false;
        }
    }
    // A message that cannot be read is still archived: its record must not be swept as gone,
    // or the fax would come back as new (filed, announced and printed again) once it reads.
    if (unreadable > 0)
        mLogger::LogError(0,
            QString::number(unreadable)
                + u" archived message(s) cannot be read; no record is removed this time"_qs,
            source);
    else
        update.Sweep();
    if (update.Found())
        mFaxCommon::NotifyFaxConsole(u"NewPhoneFaxesDetected"_qs);
    return update.Found();
}

bool UpdateBase_MsFax2K(CBase& base)
{
    const QString source = u"frmImport.UpdateBase_MsFax2K"_qs;
    const QString inbox = mMSFax::GetMsfaxInboxPath();
    const QString sent = mMSFax::GetMsfaxSentPath();
    // Both folders are needed: with one path missing, the sweep would take that folder's records
    // for faxes that are gone.
    if (inbox.isEmpty() || sent.isEmpty()) {
        mLogger::LogWarning(source, u"cant get msfax2k Inbox or/and Sentitems disk folder"_qs);
        return false;
    }
    auto reader = platform::com::CreateObject(u"FaxTiff.FaxTiff"_qs);
    if (!reader) {
        mLogger::LogError(reader.error().code, reader.error().description, source);
        return false;
    }
    // Created only after the paths and the reader object are at hand, so a failure up to this
    // point leaves the base untouched.
    mImportSteps::BaseUpdate update(base, kKind2K, source);
    for (const auto& [path, folder] : { std::pair { inbox, kImportMsfaxFolderInbox },
             std::pair { sent, kImportMsfaxFolderSentItems } }) {
        const QDir dir(path);
        // A folder that cannot be read lists nothing: its records must not be swept.
        if (!dir.exists() || !dir.isReadable()) {
            mLogger::LogError(0, u"cannot read the folder "_qs + path, source);
            return false;
        }
        // Takes plain files only, sorted by name; subfolders are not searched.
        for (const QFileInfo& file : dir.entryInfoList(QDir::Files, QDir::Name)) {
            std::vector<platform::com::Variant> args { file.absoluteFilePath() };
            (void)(*reader)->InvokeByName(
                u"Image"_qs, platform::com::InvokeKind::PropertyPut, args);
            // The lower-case file name, extension included, is the record's ID, so a change of
            // case alone does not make a file look new. Fax1.TIF and fax1.tif both give fax1.tif.
            if (!update.Note(file.fileName().toLower(), folder, {}, -1))
                return false;
        }
    }
    update.Sweep();
    if (update.Found())
        mFaxCommon::NotifyFaxConsole(u"NewPhoneFaxesDetected"_qs);
    return update.Found();
}

void ImportBase_MsFaxXP(CBase& base, std::int32_t kind, const mImportSteps::Identity& identity,
    const mImportSteps::ReportProgress& progress)
{
    mImportSteps::ImportLoop loop;
    // The caller's kind selects the records to import and also decides below how a record's ID is
    // read.
    loop.kind = kind;
    loop.source = u"frmImport.ImportBase_MsFaxXP"_qs;
    loop.importOne = [&](const CBaseItem& record) {
        // The service names each archived file after its message id, so a file's name without
        // its extension finds the message.
        const QString id = kind == kKind2K ? QFileInfo(record.ID).completeBaseName() : record.ID;
        // Folders other than the inbox are imported as sent faxes, which take no forwarding flag.
        const bool received = record.nFolder == kImportMsfaxFolderInbox;
        // Both results start as true, so an import that is switched off counts as done. The mail
        // store import runs even if the disk import failed, and the record is done only when
        // neither failed.
        bool disk = true;
        if (mConfig::GetImport2DiskEnabled())
            disk = received ? mMSFax::ImportMsfaxInboxFax2Disk(id)
                            : mMSFax::ImportMsfaxSentFax2Disk(id);
        bool outlook = true;
        if (mConfig::GetImport2OutlookEnabled())
            outlook = received
                ? mMSFax::ImportMsfaxInboxFax2Outlook(
                    id, identity.ownName, identity.ownFaxNumber, identity.fwdEnabled)
                : mMSFax::ImportMsfaxSentFax2Outlook(id, identity.ownName, identity.ownFaxNumber);
        return disk && outlook;
    };
    mImportSteps::ImportChanged(base, loop, progress);
}

} // namespace mImportMsfax
