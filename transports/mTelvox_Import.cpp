#include "foundation/CLang.h"
#include "foundation/mCommon.h"
#include "foundation/mConfig.h"
#include "foundation/mFileUtils.h"
#include "foundation/mLogger.h"
#include "foundation/mMailFuncs.h"
#include "outside/imaging/PrintFile.h"
#include "outside/telvox/CoverPage.h"
#include "outside/telvox/TiffPages.h"
#include "platform/core/SpecialFolders.h"
#include "platform/core/WorkFolder.h"
#include "platform/process/Process.h"
#include "transports/frmTelvox.h"
#include "transports/mTelvox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

using platform::com::DispatchPtr;
using platform::com::Variant;

constexpr int kDirectionReceived = 4;
constexpr int kDirectionSent = 2;

// The fax object's properties by dispatch id.
enum FaxProperty : platform::com::DispId {
    kComments = 2,
    kCompany = 3,
    kCoverPage = 4,
    kDate = 5,
    kFiles = 7,
    kFrom = 8,
    kId = 10,
    kNumber = 11,
    kPages = 12,
    kRemoteId = 15,
    kSentDate = 17,
    kSentTime = 18,
    kSubject = 20,
    kTime = 21,
    kToCompany = 22,
    kToName = 23,
    kUserData = 24,
    kStatusIdx = 26,
    kLog = 27,
    kPriority = 28,
};

DispatchPtr GetFax(std::int32_t id)
{
    const DispatchPtr ctl = frmTelvox::Instance().ctl();
    if (!ctl)
        return nullptr;
    auto fax = ctl->Call(48, { Variant(id) });
    return fax ? fax->ToObject() : nullptr;
}

QString Text(const DispatchPtr& fax, platform::com::DispId id)
{
    auto v = fax->Get(id);
    if (!v)
        return {};
    return v->ToText().value_or(QString());
}

std::optional<std::int32_t> Number(const DispatchPtr& fax, platform::com::DispId id)
{
    auto v = fax->Get(id);
    if (!v)
        return std::nullopt;
    auto n = v->ToInt32();
    return n ? std::optional(*n) : std::nullopt;
}

QString RepairedName(const QString& document)
{
    QString name = document + u"_fixed.tif";
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = document + u"_fixed" + QString::number(n) + u".tif";
    return name;
}

// The image is never lost: the repaired copy is renamed over the original in one step, so
// either the original or its repaired copy holds the document at every moment.
bool RepairOne(const QString& document, const QString& source)
{
    const QString repaired = RepairedName(document);
    QString error;
    if (!telvox::ImportFiles(repaired, document, &error) || !QFileInfo::exists(repaired)) {
        QFile::remove(repaired);
        mLogger::LogError(0, u"cannot repair "_qs + document + u": " + error, source);
        return false;
    }
    QFile(document).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    if (::rename(QFile::encodeName(repaired).constData(), QFile::encodeName(document).constData())
        != 0) {
        const int number = errno;
        QFile::remove(repaired);
        mLogger::LogError(number, u"MoveFile failed"_qs, source);
        return false;
    }
    QFile(document).setPermissions(QFile::ReadOwner);
    return true;
}

const QString kWorkFolderPrefix = u"tvx"_qs;

QString WorkFolderParent()
{
    return platform::SpecialFolderPath(platform::SpecialFolder::Temp);
}

} // namespace

namespace mTelvox {

// Copies under a temporary name and links the finished copy into place: a full disk leaves no
// truncated fax under the final name, and an existing file is never overwritten.
bool CopyFaxNoOverwrite(const QString& from, const QString& to, const QString& source)
{
    const QString partial = to + u".part";
    QFile::remove(partial);
    if (!QFile::copy(from, partial)) {
        QFile::remove(partial);
        mLogger::LogError(0, u"cannot copy "_qs + from + u" to " + to, source);
        return false;
    }
    const bool linked
        = ::link(QFile::encodeName(partial).constData(), QFile::encodeName(to).constData()) == 0;
    const int number = errno;
    QFile::remove(partial);
    if (!linked && number != EEXIST) {
        mLogger::LogError(number, u"cannot create "_qs + to, source);
        return false;
    }
    return QFileInfo::exists(to);
}

QStringList SplitFileList(const QString& list, bool existingOnly)
{
    const QStringList parts = list.split(u'+');
    if (!existingOnly)
        return parts;
    QStringList existing;
    for (const QString& part : parts) {
        const QString path = part.trimmed();
        if (!path.isEmpty() && QFileInfo(path).isFile())
            existing << path;
    }
    return existing;
}

bool CanImportTelvoxFax_(std::int32_t status, const QString& cover, const QString& list)
{
    const QStringList files = SplitFileList(list, true);
    return status == 0 && (!cover.isEmpty() || !list.isEmpty())
        && (!files.isEmpty() || (!cover.isEmpty() && QFileInfo(cover).isFile()));
}

bool CanImportTelvoxFaxByID(std::int32_t id)
{
    const DispatchPtr fax = GetFax(id);
    if (!fax)
        return false;
    const auto status = Number(fax, kStatusIdx);
    if (!status)
        return true;
    return CanImportTelvoxFax_(*status, Text(fax, kCoverPage), Text(fax, kFiles));
}

QDateTime TelvoxStr2Date(const QString& dateText, const QString& timeText)
{
    // A fax not yet sent, or waiting for its retry, has no date: that is no fault to log.
    const QString trimmed = dateText.trimmed();
    if (trimmed.isEmpty() || trimmed.compare(u"pending"_qs, Qt::CaseInsensitive) == 0)
        return {};
    QDate date = QDate::fromString(dateText.trimmed(), u"MM-dd-yyyy"_qs);
    if (!date.isValid())
        date = QLocale().toDate(dateText.trimmed(), QLocale::ShortFormat);
    if (!date.isValid()) {
        mLogger::LogError(
            0, u"not a date"_qs, u"mTelvox.TelvoxStr2Date"_qs, dateText + u"\r\n" + timeText);
        return {};
    }
    const QStringList parts = timeText.split(u':');
    const QTime time(parts.value(0).trimmed().toInt(), parts.value(1).trimmed().toInt());
    return QDateTime(date, time.isValid() ? time : QTime(0, 0));
}

QString TelvoxFaxKey(std::int32_t id)
{
    return u"TELVOX"_qs + QString::number(id);
}

bool ExtactPropFromStr(
    const QString& text, const QString& name, const QString& separator, QString& value)
{
    const QString entry = name + u'=';
    qsizetype at = text.indexOf(entry, 0, Qt::CaseInsensitive);
    if (at < 0)
        return false;
    if (at > 0) {
        const qsizetype before = at - separator.size();
        if (before < 0
            || text.mid(before, separator.size()).compare(separator, Qt::CaseInsensitive) != 0) {
            at = text.indexOf(separator + entry, 0, Qt::CaseInsensitive);
            if (at < 0)
                return false;
            at += separator.size();
        }
    }
    const qsizetype start = at + entry.size();
    const qsizetype end = text.indexOf(u"\r\n", start);
    value = text.mid(start, end < 0 ? -1 : end - start);
    return true;
}

QString GetTelvoxFaxTif(const DispatchPtr& fax, const QString& folder, bool& isTemp)
{
    const QString source = u"mTelvox.GetTelvoxFaxTif"_qs;
    isTemp = false;
    const QStringList documents = SplitFileList(Text(fax, kFiles), true);
    const QString cover = Text(fax, kCoverPage);
    const bool hasCover = !cover.isEmpty() && QFileInfo(cover).isFile();
    if (!hasCover && documents.size() == 1)
        return documents.first();
    if (!hasCover && documents.isEmpty())
        return {};
    const QString target = folder + u'/' + QString::number(Number(fax, kId).value_or(0)) + u".tif";
    QFile::remove(target);
    const auto fail = [&](const QString& what) {
        QFile::remove(target);
        mLogger::LogError(0, what, source);
        return QString();
    };
    QString error;
    if (hasCover) {
        telvox::CoverPageFields fields;
        fields.faxTime = TelvoxStr2Date(Text(fax, kDate), Text(fax, kTime));
        const QString userData = Text(fax, kUserData);
        ExtactPropFromStr(userData, u".UserVoiceNumber"_qs, u"\r\n"_qs, fields.senderVoiceNumber);
        ExtactPropFromStr(userData, u".UserFaxNumber"_qs, u"\r\n"_qs, fields.senderFaxNumber);
        fields.totalPages = Number(fax, kPages).value_or(1);
        // The cover is the first page of the image.
        fields.currentPage = 1;
        fields.recipientName = Text(fax, kToName);
        fields.recipientFaxNumber = Text(fax, kNumber);
        fields.senderName = Text(fax, kFrom);
        fields.senderFaxId = GetTSID();
        fields.subject = Text(fax, kSubject);
        fields.comments = Text(fax, kComments);
        fields.senderCompany = Text(fax, kCompany);
        fields.recipientCompany = Text(fax, kToCompany);
        auto page = telvox::RenderCoverPage(cover, fields, telvox::FaxResolution::Fine);
        if (!page)
            return fail(u"cannot render the cover page "_qs + cover + u": " + page.error());
        const QString coverImage = target + u".cover.tif";
        const bool appended = telvox::WriteFaxPages(coverImage, { *page }, &error)
            && telvox::ImportFiles(target, coverImage, &error);
        QFile::remove(coverImage);
        if (!appended)
            return fail(u"cannot append the cover page: "_qs + error);
    }
    for (const QString& document : documents) {
        if (!telvox::ImportFiles(target, document, &error))
            return fail(u"cannot append "_qs + document + u": " + error);
    }
    isTemp = true;
    return target;
}

std::unique_ptr<platform::WorkFolder> NewWorkFolder()
{
    return std::make_unique<platform::WorkFolder>(WorkFolderParent(), kWorkFolderPrefix);
}

QStringList RemoveLeftWorkFolders()
{
    // What GetTelvoxFaxTif writes: "<id>.tif", its cover page's "<id>.tif.cover.tif", and the
    // images' partial files ("<name>.part<process id>").
    static const QRegularExpression kBuilt(u"^\\d+\\.tif(\\.cover\\.tif)?(\\.part\\d+)?$"_qs);
    return platform::RemoveLeftWorkFolders(WorkFolderParent(), kWorkFolderPrefix,
        [](const QString& name) { return kBuilt.match(name).hasMatch(); });
}

bool ImportTelvoxFax2Disk(std::int32_t id)
{
    const QString source = u"mTelvox.ImportTelvoxFax2Disk"_qs;
    const DispatchPtr fax = GetFax(id);
    if (!fax)
        return false;
    if (!CanImportTelvoxFax_(
            Number(fax, kStatusIdx).value_or(-1), Text(fax, kCoverPage), Text(fax, kFiles)))
        return false;
    const int direction = Number(fax, kLog).value_or(0);
    if (direction != kDirectionReceived && direction != kDirectionSent) {
        mLogger::LogError(13, u"assert278"_qs, source);
        return false;
    }
    const QString folder
        = direction == kDirectionReceived ? mConfig::GetFaxInboxPath() : mConfig::GetFaxSentPath();
    if (folder.isEmpty())
        return false;
    QDir().mkpath(folder);
    const QString target = folder + u'/' + QString::number(id) + u".tif";
    if (QFileInfo::exists(target))
        return true;
    const auto work = NewWorkFolder();
    if (!work->IsValid()) {
        mLogger::LogError(0, u"no work folder: "_qs + work->ErrorString(), source);
        return false;
    }
    bool isTemp = false;
    const QString tif = GetTelvoxFaxTif(fax, work->Path(), isTemp);
    bool done = false;
    if (tif.isEmpty())
        mLogger::LogError(0, u"GetTelvoxFaxTif failed"_qs, source);
    else
        done = CopyFaxNoOverwrite(tif, target, source);
    return done;
}

bool ImportTelvoxFax2Outlook(
    std::int32_t id, const QString& ownName, const QString& ownNumber, bool forward)
{
    const QString source = u"ImportTelvoxFax2Outlook"_qs;
    const DispatchPtr fax = GetFax(id);
    if (!fax
        || !CanImportTelvoxFax_(
            Number(fax, kStatusIdx).value_or(-1), Text(fax, kCoverPage), Text(fax, kFiles)))
        return false;
    if (!mMailFuncs::GetRDOSession())
        return false;
    const int direction = Number(fax, kLog).value_or(0);
    if (direction != kDirectionReceived && direction != kDirectionSent) {
        mLogger::LogError(13, u"assert 304"_qs, source);
        return false;
    }
    const bool received = direction == kDirectionReceived;
    const DispatchPtr folder = received
        ? mMailFuncs::GetImportToFolder(mConfig::GetOtlkInboxPath(), mMailFuncs::kInbox)
        : mMailFuncs::GetImportToFolder(mConfig::GetOtlkSentPath(), mMailFuncs::kSentItems);
    if (!folder)
        return false;
    const QString key = TelvoxFaxKey(id);
    if (mMailFuncs::OutlookFaxExists(folder, key))
        return true;
    const auto work = NewWorkFolder();
    bool isTemp = false;
    const QString tif = work->IsValid() ? GetTelvoxFaxTif(fax, work->Path(), isTemp) : QString();
    bool done = false;
    if (tif.isEmpty()) {
        mLogger::LogError(0, u"GetTelvoxFaxTif failed"_qs, source);
    } else {
        const QDateTime when = TelvoxStr2Date(Text(fax, kSentDate), Text(fax, kSentTime));
        if (received) {
            const QString remote = Text(fax, kRemoteId).trimmed();
            done = mMailFuncs::GenerateOutlookReceivedFax(folder, key, { tif },
                Lang().Item(u"LID_DEFAULT_FAX_SUBJECT"_qs), when, ownName, ownNumber, remote,
                remote, forward);
        } else {
            const int priority = Number(fax, kPriority).value_or(50);
            const std::int32_t importance = priority < 50 ? 0 : priority == 50 ? 1 : 2;
            done = mMailFuncs::GenerateOutlookSentFax(folder, key, { tif }, Text(fax, kSubject),
                when, { Text(fax, kToName) }, { Text(fax, kNumber) }, ownName, ownNumber,
                importance);
        }
    }
    return done;
}

bool RepairTelvoxTiff(std::int32_t id)
{
    const QString source = u"mTelvox.RepairTelvoxTiff"_qs;
    const DispatchPtr fax = GetFax(id);
    if (!fax)
        return false;
    if (Number(fax, kLog).value_or(0) != kDirectionReceived)
        mLogger::LogError(0, u"assert failed in line 1228"_qs, source);
    const QStringList documents = SplitFileList(Text(fax, kFiles), true);
    if (documents.isEmpty())
        return false;
    for (const QString& document : documents) {
        if (!RepairOne(document, source))
            return false;
    }
    return true;
}

bool RepairTelvoxJrTiff(const QString& file)
{
    if (!QFileInfo(file).isFile()) {
        mLogger::LogAssert(
            false, u"mTelvox.RepairTelvoxJrTiff"_qs, u"file is not exists,"_qs + file);
        return false;
    }
    return RepairOne(file, u"mTelvox.RepairTelvoxJrTiff"_qs);
}

QList<StartedPrint> PrintTelvoxFax(std::int32_t id, const QString& printer, std::int32_t maxPages)
{
    const QString source = u"mTelvox.PrintTelvoxFax"_qs;
    QList<StartedPrint> started;
    const DispatchPtr fax = GetFax(id);
    if (!fax)
        return started;
    const QStringList files = SplitFileList(Text(fax, kFiles), true);
    if (files.isEmpty())
        return started;
    if (printer.isEmpty()) {
        mLogger::LogWarning(source, u"Printer name is empty"_qs);
        return started;
    }
    if (maxPages == 0) {
        mLogger::LogWarning(source, u"MaxPages is zero"_qs);
        return started;
    }
    for (const QString& file : files) {
        if (QFileInfo::exists(file))
            started.append(StartPrintHelper(file, printer, maxPages, source));
    }
    return started;
}

StartedPrint StartPrintHelper(
    const QString& document, const QString& printer, std::int32_t maxPages, const QString& source)
{
    StartedPrint started;
    started.document = document;
    // Made before the start: a helper that ends at once still finds it.
    started.room = std::make_shared<imaging::PrintFailureRoom>(document);
    const QString program = mCommon::GetInstallDir() + u"/console.exe";
    // Arguments apart: a blank or a quote in a path or a printer name cannot split them.
    QStringList arguments;
    if (maxPages > 0)
        arguments << u"/maxpages:"_qs + QString::number(maxPages);
    arguments << u"/pt"_qs << document << printer;
    platform::process::StartOptions options;
    options.showWindow = 0;
    options.applyShowWindow = true;
    const std::int32_t error
        = platform::process::StartProcess(program, arguments, options, &started.pid);
    if (error != 0) {
        mLogger::LogError(error,
            u"CreateProcess failed, sCmdLine="_qs + program + u' ' + arguments.join(u' '), source);
        started.pid = 0;
        started.failure = error == 2
            ? u"the print program is missing from the install folder"_qs
            : u"the print program cannot be started (error "_qs + QString::number(error) + u')';
    }
    return started;
}

QString TakeHelperFailure(const StartedPrint& started)
{
    // Asked before the note is taken: taking it empties the room.
    const bool silent = started.room && started.room->Untouched();
    const QString reason = imaging::TakePrintFailure(started.document);
    if (reason.isEmpty() && silent)
        return u"the print program ended without printing and without saying why"_qs;
    return reason;
}

} // namespace mTelvox
