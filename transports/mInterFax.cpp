#include "transports/mInterFax.h"

#include "foundation/CLang.h"
#include "foundation/SpoolJobs.h"
#include "foundation/mConfig.h"
#include "foundation/mLogger.h"
#include "foundation/mMailFuncs.h"
#include "interfax_client/CInterfaxSession.h"
#include "main_services/mFaxCommon.h"
#include "main_services/mMisc.h"
#include "platform/core/WholeFile.h"
#include "transports/mFaxWizard.h"

#include <QDir>
#include <QFile>
#include <functional>
#include <vector>

namespace mInterFax {

namespace {

using platform::com::DispatchPtr;

const QString kSendSource = QStringLiteral("mInterfax.SendInterFax");

// A failure that the session raised instead of answering: logged, the outputs stay.
struct Raised {
    platform::com::ComError error;
};

template <typename T> T Take(const SoapResult<T>& result)
{
    if (!result)
        throw Raised { result.error() };
    return *result;
}

// Upload sessions this call opened and the service has not taken yet; cancelled on every way
// out, so no half-finished upload is left at the service.
class OpenUploads {
public:
    explicit OpenUploads(CInterfaxSession& session)
        : m_session(session)
    {
    }
    ~OpenUploads()
    {
        for (const QString& id : m_ids) {
            if (auto r = m_session.Outbound_CancelFileUpload(id); !r)
                mLogger::LogError(r.error().code, r.error().description,
                    kSendSource + QStringLiteral(".CancelFileUpload"));
        }
    }
    OpenUploads(const OpenUploads&) = delete;
    OpenUploads& operator=(const OpenUploads&) = delete;
    void Add(const QString& id) { m_ids.push_back(id); }
    void Forget() { m_ids.clear(); }

private:
    CInterfaxSession& m_session;
    std::vector<QString> m_ids;
};

QString FileType(const QString& path)
{
    const qsizetype dot = path.lastIndexOf(u'.');
    return dot < 0 ? path : path.mid(dot + 1);
}

bool Fail(InterfaxSendArgs& a, const QString& text, const QString& step = {})
{
    a.errorText = text;
    a.failingStep = step;
    return false;
}

// Uploads one open file in chunks; false with the outputs set when the service refuses.
bool Upload(InterfaxSendArgs& a, QFile& file, qint64 length, OpenUploads& uploads, QString& id)
{
    CInterfaxSession& session = *a.session;
    const std::int32_t started = Take(session.Outbound_StartFileUpload(id));
    if (started != 0)
        return Fail(a, session.Outbound_GetErrDesc(started), QStringLiteral("StartFileUpload"));
    uploads.Add(id);
    qint64 sent = 0;
    bool last = false;
    while (!last) {
        const qint64 remaining = length - sent;
        last = remaining <= kInlineLimit;
        const qint64 size = last ? remaining : kUploadChunk;
        const QByteArray chunk = file.read(size);
        if (chunk.size() != size)
            throw Raised { { 57, QStringLiteral("cannot read ") + file.fileName() } };
        sent += size;
        const std::int32_t reply = Take(session.Outbound_UploadFileChunk(id, chunk, last));
        if (reply != sent)
            return Fail(a, session.Outbound_GetErrDesc(reply), QStringLiteral("UploadFileChunk"));
    }
    return true;
}

bool Send(InterfaxSendArgs& a, OpenUploads& uploads)
{
    CInterfaxSession& session = *a.session;
    if (a.files.size() < 2)
        return Fail(a, Lang().Item(QStringLiteral("LID_INTERFAX_ERR_NOFILES")));
    if (a.faxNumbers.size() < 2)
        return Fail(a, Lang().Item(QStringLiteral("LID_INTERFAX_ERR_NORECIPIENTS")));
    QStringList numbers;
    for (qsizetype i = 1; i < a.faxNumbers.size(); ++i) {
        bool converted = false;
        numbers << mFaxCommon::Convert2InternationalNotation(a.faxNumbers.at(i), converted);
    }
    const QString contacts = ContactsList(a.recipientNames, a.faxNumbers.size() - 1);

    QStringList types;
    qint64 total = 0;
    for (qsizetype i = 1; i < a.files.size(); ++i) {
        const QString& path = a.files.at(i);
        const QString type = FileType(path);
        if (!Take(session.Outbound_IsSupportedFileType(type)))
            return Fail(
                a, Lang().Item(QStringLiteral("LID_INTERFAX_ERR_UNSUPPORTED_FILETYPE"), type));
        types << type;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return Fail(a, Lang().Item(QStringLiteral("LID_INTERFAX_ERR_CANT_OPEN_FILE"), path));
        total += file.size();
    }
    // With several files the limits hold for them together: the service takes one request.
    if (total == 0)
        return Fail(a, Lang().Item(QStringLiteral("LID_INTERFAX_ERR_FILES_SIZE_IS_NULL")));
    if (total >= kMaxFileSize)
        return Fail(a, Lang().Item(QStringLiteral("LID_INTERFAX_ERR_FILES_SIZE_IS_BIG")));

    CInterfaxOutboundLib::SendArgs send;
    QStringList sizes;
    const bool several = a.files.size() > 2;
    for (qsizetype i = 1; i < a.files.size(); ++i) {
        const QString& path = a.files.at(i);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return Fail(a, Lang().Item(QStringLiteral("LID_INTERFAX_ERR_CANT_OPEN_FILE"), path));
        const qint64 length = file.size();
        if (length == 0)
            continue;
        if (several || length > kInlineLimit) {
            QString id;
            if (!Upload(a, file, length, uploads, id))
                return false;
            sizes << QString::number(length) + QStringLiteral("/sessionID=") + id;
        } else {
            send.filesData = file.readAll();
            if (send.filesData.size() != length)
                throw Raised { { 57, QStringLiteral("cannot read ") + path } };
            sizes << QString::number(length);
        }
    }
    send.faxNumbers = numbers.join(u';');
    send.contacts = contacts;
    send.fileTypes = types.join(u';');
    send.fileSizes = sizes.join(u';');
    send.postpone = a.postponeTime;
    send.retriesToPerform = 0;
    send.pageHeader = a.pageHeader ? QStringLiteral("Y") : QStringLiteral("N");
    send.subject = a.subject;
    send.pageSize = a.pageSize;
    send.pageOrientation = a.pageOrientation;
    send.isHighResolution = a.highResolution;
    send.isFineRendering = a.fineRendering;
    // A call that fails on the way may have reached the service: its outcome stays open.
    const QString handOver
        = SpoolJobs::HandOverStarts(SpoolJobs::kInternetFax, QString(), SpoolJobs::kEveryRecipient);
    const std::int32_t r = Take(session.Outbound_SendfaxEx_2(send));
    mMisc::SendStepReached("Submitted");
    SpoolJobs::HandOverEnds(
        handOver, r > 0 ? SpoolJobs::HandOver::Accepted : SpoolJobs::HandOver::Refused);
    a.errorCode = r;
    if (r <= 0)
        return Fail(a, session.Outbound_GetErrDesc(r), QStringLiteral("SendfaxEx_2"));
    // The service owns the uploads now: cancelling them would take the fax's pages away.
    uploads.Forget();
    if (!a.printerName.isEmpty())
        mFaxWizard::PrintAfterSending(a.imageToPrint, a.printerName, a.pagesToPrint);
    return true;
}

QString ImportFileName(const QString& base, std::int32_t faxId, QString& shortName)
{
    shortName = QString::number(faxId) + QStringLiteral(".tiff");
    if (base.isEmpty())
        return {};
    const QString folder = base + QStringLiteral("/Interfax");
    QDir().mkpath(folder);
    return folder + u'/' + shortName;
}

// The mail store folder for received (sent) faxes; nullptr when it cannot be had.
DispatchPtr ImportFolder(bool received)
{
    return received
        ? mMailFuncs::GetImportToFolder(mConfig::GetOtlkInboxPath(), mMailFuncs::kInbox)
        : mMailFuncs::GetImportToFolder(mConfig::GetOtlkSentPath(), mMailFuncs::kSentItems);
}

const QString kImportSource = QStringLiteral("mInterfaxImportInterfaxFax2Outlook");

// The item of the fax unless the folder holds one already; false when the image is missing or
// the item could not be made.
bool ImportToOutlook(const QString& tiff, bool received, const QString& key,
    const std::function<bool(const DispatchPtr&)>& generate)
{
    if (!QFile::exists(tiff) || !mMailFuncs::GetRDOSession())
        return false;
    const DispatchPtr folder = ImportFolder(received);
    if (!folder) {
        mLogger::LogError(0,
            received ? QStringLiteral("no folder for received faxes")
                     : QStringLiteral("no folder for sent faxes"),
            kImportSource);
        return false;
    }
    return mMailFuncs::OutlookFaxExists(folder, key) || generate(folder);
}

bool FaxInOutlook(bool received, std::int32_t id)
{
    if (!mMailFuncs::GetRDOSession())
        return false;
    const DispatchPtr folder = ImportFolder(received);
    return folder && mMailFuncs::OutlookFaxExists(folder, QString::number(id));
}

} // namespace

QString ContactsList(const QStringList& names, qsizetype count)
{
    QStringList contacts;
    for (qsizetype i = 1; i <= count; ++i) {
        QString name = names.value(i);
        name.replace(u';', u' ').replace(u',', u' ');
        contacts << name;
    }
    return contacts.join(u';');
}

bool SendInterFax(InterfaxSendArgs& a)
{
    a.errorCode = 0;
    a.errorText.clear();
    a.failingStep.clear();
    if (!a.session) {
        mLogger::LogError(91, QStringLiteral("no session"), kSendSource);
        return false;
    }
    try {
        OpenUploads uploads(*a.session);
        return Send(a, uploads);
    } catch (const Raised& r) {
        mLogger::LogError(r.error.code, r.error.description, kSendSource);
    } catch (const std::exception& e) {
        mLogger::LogError(13, QString::fromUtf8(e.what()), kSendSource);
    }
    return false;
}

bool DownloadInterfaxInboundFax(CInterfaxSession& session, const CInterfaxInboundFax& fax,
    const QString& target, QString& errorText, std::int32_t& code)
{
    static const QString kSource = QStringLiteral("mInterfax.DownloadInterfaxInboundFax");
    code = -1;
    const qint64 size = fax.MessageSize;
    if (size <= 0)
        return false;
    // The buffer grows with the chunks that arrive: the service's size (up to 2 GiB) is a claim,
    // and reserving it up front would let one bad answer take the tray's memory.
    QByteArray image;
    for (qint64 offset = 0; offset <= size - 1; offset += kDownloadChunk) {
        QByteArray chunk;
        const auto answer = session.Inbound_GetImageChunk(
            fax.MessageID, false, kDownloadChunk, std::int32_t(offset), chunk);
        if (!answer) {
            mLogger::LogError(answer.error().code, answer.error().description, kSource);
            return false;
        }
        code = *answer;
        if (code != 0) {
            errorText = session.Inbound_GetErrDesc(code);
            if (code != -1003)
                mLogger::LogWarning(kSource + QStringLiteral(".GetImageChunk"),
                    QString::number(code) + u'=' + errorText);
            return false;
        }
        // The announced size decides: every chunk but the last must be full and the last must
        // end the image exactly, else the file would hold a shifted or shortened image.
        const qint64 expected = std::min<qint64>(kDownloadChunk, size - offset);
        if (chunk.size() != expected) {
            errorText = QStringLiteral("the service sent %1 bytes from offset %2 instead of %3")
                            .arg(chunk.size())
                            .arg(offset)
                            .arg(expected);
            mLogger::LogWarning(kSource + QStringLiteral(".GetImageChunk"), errorText);
            code = -1;
            return false;
        }
        image += chunk;
    }
    if (const auto written = platform::WriteWholeFile(target, image); !written) {
        mLogger::LogError(
            75, QStringLiteral("cannot write ") + target + u": " + written.error(), kSource);
        return false;
    }
    return true;
}

bool DownloadInterfaxOutboundFax(CInterfaxSession& session, const CInterfaxOutboundFax& fax,
    const QString& target, QString& errorText, std::int32_t& code)
{
    static const QString kSource = QStringLiteral("mInterfax.DownloadInterfaxOutboundFax");
    code = -1;
    QByteArray image;
    const auto answer = session.Outbound_GetFaxImage(fax.TransactionID, image);
    if (!answer) {
        mLogger::LogError(answer.error().code, answer.error().description, kSource);
        return false;
    }
    code = *answer;
    if (code != 0) {
        errorText = session.Outbound_GetErrDesc(code);
        if (code != -1003)
            mLogger::LogWarning(
                kSource + QStringLiteral(".GetFaxImage"), QString::number(code) + u'=' + errorText);
        return false;
    }
    if (const auto written = platform::WriteWholeFile(target, image); !written) {
        mLogger::LogError(
            75, QStringLiteral("cannot write ") + target + u": " + written.error(), kSource);
        return false;
    }
    return true;
}

QString GetInterfaxInboxFileName(std::int32_t faxId, QString& shortName)
{
    return ImportFileName(mConfig::GetFaxInboxPath(), faxId, shortName);
}

QString GetInterfaxSentFileName(std::int32_t faxId, QString& shortName)
{
    return ImportFileName(mConfig::GetFaxSentPath(), faxId, shortName);
}

bool InterfaxInboundFaxInOutlook(std::int32_t messageId)
{
    return FaxInOutlook(true, messageId);
}

bool InterfaxOutboundFaxInOutlook(std::int32_t transactionId)
{
    return FaxInOutlook(false, transactionId);
}

bool ImportInterfaxInboundFax2Outlook(const QString& tiff, const CInterfaxInboundFax& fax,
    const QString& ownName, const QString& ownFax, bool forward)
{
    return ImportToOutlook(tiff, true, fax.Key(), [&](const DispatchPtr& folder) {
        return mMailFuncs::GenerateOutlookReceivedFax(folder, fax.Key(), { tiff },
            Lang().Item(QStringLiteral("LID_DEFAULT_FAX_SUBJECT")), fax.ReceiveTime.toLocalTime(),
            ownName, ownFax, fax.RemoteCSID, fax.CallerID, forward);
    });
}

bool ImportInterfaxOutboundFax2Outlook(const QString& tiff, const CInterfaxOutboundFax& fax,
    const QString& ownName, const QString& ownFax)
{
    mLogger::LogAssert(fax.IsSent(), kImportSource, QStringLiteral("oFax.IsSent"));
    return ImportToOutlook(tiff, false, fax.Key(), [&](const DispatchPtr& folder) {
        return mMailFuncs::GenerateOutlookSentFax(folder, fax.Key(), { tiff }, fax.Subject,
            fax.SubmitTime.toLocalTime(), { fax.Contact }, { fax.DestinationFax }, ownName, ownFax,
            1);
    });
}

} // namespace mInterFax
