#include "rendering/mPrintDocuments.h"

#include "foundation/CLang.h"
#include "foundation/CWinReg.h"
#include "foundation/SpoolFolderLock.h"
#include "foundation/mCommon.h"
#include "foundation/mFileUtils.h"
#include "foundation/mLogger.h"
#include "foundation/mSetWindowStyle.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Ui.h"
#include "rendering/FaxPrinterBracket.h"
#include "rendering/PrintStrategy.h"
#include "rendering/SpoolPages.h"
#include "wizard_main/mFaxCommon.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <memory>

namespace mPrintDocuments {

namespace {

const QString kProductKey = QStringLiteral("Software\\Korvane\\QvilOffice");
const QString kSource = QStringLiteral("mPrintDocuments::PrintDocuments_");

int g_spoolBusyTimeoutMs = 30 * 1000;
bool g_running = false;

// The outputs of a run stay in the spool folder for the transport after the pipeline has
// returned, so the process keeps its hold on the folder until it ends.
void HoldSpoolFolder(const QString& folder)
{
    static std::unique_ptr<SpoolFolderLock> hold;
    static QString heldFolder;
    if (hold && heldFolder == folder)
        return;
    hold = std::make_unique<SpoolFolderLock>(folder);
    heldFolder = folder;
}

void DeleteFilesIn(const QString& folder)
{
    const QFileInfoList files
        = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& file : files) {
        QFile::setPermissions(file.filePath(), file.permissions() | QFileDevice::WriteOwner);
        QFile::remove(file.filePath());
    }
}

// Empties the folder for this run. Another live run of the program may be rendering into it
// or sending from it: its pages must never mix with ours, so this run waits for it, and gives
// up with a message rather than take the folder from it.
bool TakeSpoolFolder(const QString& folder)
{
    if (!QDir(folder).exists() && !QDir().mkpath(folder)) {
        mLogger::LogError(0, u"cant create the spool folder " + folder, kSource);
        return false;
    }
    HoldSpoolFolder(folder);
    const QDeadlineTimer deadline(g_spoolBusyTimeoutMs);
    while (!SpoolFolderLock::WhenUnused(folder, [&] { DeleteFilesIn(folder); })) {
        if (deadline.hasExpired()) {
            mLogger::LogError(0, u"the spool folder is in use by another run: " + folder, kSource);
            mSetWindowStyle::MsgBoxEx(Lang().Item(QStringLiteral("LID_SPOOL_FOLDER_BUSY")),
                platform::forms::kMbOk, QString(), 0);
            return false;
        }
        QThread::msleep(50);
        platform::forms::DoEvents();
    }
    return true;
}

// The progress channel in the registry: an outside display shows it and may ask the run to
// stop through "Abort".
class ProgressChannel {
public:
    ProgressChannel(int maximum)
    {
        if (!m_key.InitForWrite(
                CWinReg::HKEY_CURRENT_USER, kProductKey + QStringLiteral("\\ProgressBar"), true))
            return;
        m_key.SetLong(QStringLiteral("ProgressMin"), 0);
        m_key.SetLong(QStringLiteral("ProgressMax"), maximum);
        m_key.SetLong(QStringLiteral("ProgressPos"), 0);
        m_key.SetLong(QStringLiteral("ProgressStep"), 1);
        m_key.SetString(QStringLiteral("Caption"), QString());
        m_key.SetLong(QStringLiteral("Abort"), 0);
    }
    ~ProgressChannel() { Done(); }
    bool Aborted()
    {
        if (m_key.GetLong(QStringLiteral("Abort"), 0) != 1)
            return false;
        m_key.SetLong(QStringLiteral("Abort"), 0);
        return true;
    }
    void Report(const QString& caption, int position)
    {
        m_key.SetString(QStringLiteral("Caption"), caption);
        m_key.SetLong(QStringLiteral("ProgressPos"), position);
    }
    int Maximum() const { return m_key.GetLong(QStringLiteral("ProgressMax"), 0); }
    void Done()
    {
        for (const char* name :
            { "Caption", "ProgressMin", "ProgressMax", "ProgressStep", "ProgressPos", "Abort" })
            m_key.DeleteValue(QString::fromLatin1(name));
        m_key.CloseKey();
    }

private:
    CWinReg m_key;
};

void Message(const QString& text)
{
    mSetWindowStyle::MsgBoxEx(text, platform::forms::kMbOk, QString(), 0);
}

int FirstFreePageNumber(const QString& spool)
{
    int number = 1;
    while (QFileInfo::exists(SpoolPages::PageFileName(spool, number)))
        ++number;
    return number;
}

// The highest page file number from `from` on; -1 when there is none.
int LastPageFrom(const QString& spool, int from)
{
    const int highest = SpoolPages::HighestPageNumber(spool);
    return highest >= from ? highest : -1;
}

QString RealPageFile(const QString& spool, int number)
{
    const QStringList names = QDir(spool).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        int n = -1;
        if (SpoolPages::IsPageFileName(name, &n) && n == number)
            return spool + name;
    }
    return {};
}

bool IsImageFile(const QString& path)
{
    const QString ext = mFileUtils::GetFileExt(path);
    return ext.size() >= 2
        && u";.emf;.rle;.wmf;.bmp;.ico;.gif;.jpg;.jpeg;.png;"_qs.contains(
            u';' + ext + u';', Qt::CaseInsensitive);
}

// The cover step: printed after every document as one more job, its last page moved to
// "00000000.emf". False ends the run.
bool PrintCover(FaxJob& job, ProgressChannel& progress, const QString& spool)
{
    const QString displayName
        = job.CoverpageType == 2 ? QStringLiteral("fax.txt") : job.CoverpageFile;
    FaxPrinterBracket bracket;
    bracket.Open();
    if (progress.Aborted())
        return false;
    progress.Report(
        Lang().Item(QStringLiteral("LID_PRINTING_FILE"), QFileInfo(displayName).fileName()),
        progress.Maximum() - 1);
    const int pageCount = FirstFreePageNumber(spool);
    const QDateTime date = CoverDate(job.DateText);
    if (job.CoverpageType == 2) {
        if (!PrintText(
                FaxPrinterBracket::kFaxPrinter, job.Subject, job.Note, QStringLiteral("fax"))) {
            mLogger::LogError(0, QStringLiteral("PrintText failed"), kSource);
            return false;
        }
    } else if (mFaxCommon::GetDefaultPhoneFax() != 0) {
        PrintPgCover(job.CoverpageFile, job, date, pageCount, FaxPrinterBracket::kFaxPrinter);
    } else if (IsImageFile(job.CoverpageFile)) {
        PrintPictureFit(FaxPrinterBracket::kFaxPrinter, QImage(job.CoverpageFile));
    } else {
        // The fax service's own cover pages need that service, which is not part of this
        // system yet.
        mLogger::LogError(0, QStringLiteral("PrintMSCover failed"), kSource);
        return false;
    }
    bracket.Close();
    // Only a page printed after the documents can be the cover: a cover that printed nothing
    // must not take the last document page in its place.
    const int last = LastPageFrom(spool, pageCount);
    if (last < 0) {
        mLogger::LogError(0, u"the cover page printed no page: " + displayName, kSource);
        Message(Lang().Item(QStringLiteral("LID_COVERPAGE_NOT_PRINTED"), displayName));
        return false;
    }
    const QString cover = SpoolPages::PageFileName(spool, 0);
    QFile::remove(cover);
    if (!QFile::rename(RealPageFile(spool, last), cover)) {
        mLogger::LogError(0, u"cant move the cover page to " + cover, kSource);
        return false;
    }
    return true;
}

bool PrintAttachments(FaxJob& job, ProgressChannel& progress, const QString& spool)
{
    const int count = int(job.Attachments.size()) - 1;
    if (job.IsEmf) {
        for (int i = 1; i <= count; ++i) {
            const QString& path = job.Attachments.at(i);
            if (!QFileInfo(path).isFile())
                continue;
            const QString target = spool + QFileInfo(path).fileName();
            QFile::remove(target);
            QFile::copy(path, target);
        }
        return true;
    }
    for (int i = 1; i <= count; ++i) {
        const QString& path = job.Attachments.at(i);
        if (mFileUtils::GetFileExt(path).compare(u".emf", Qt::CaseInsensitive) == 0) {
            QFile::copy(path, SpoolPages::PageFileName(spool, FirstFreePageNumber(spool)));
            continue;
        }
        const QString caption
            = Lang().Item(QStringLiteral("LID_PRINTING_FILE"), QFileInfo(path).fileName());
        if (progress.Aborted())
            return false;
        progress.Report(caption, i - 1);
        const int before = FirstFreePageNumber(spool);
        PrintOneDocument(path);
        // A document that printed no page would go out missing from the fax.
        if (FirstFreePageNumber(spool) == before) {
            mLogger::LogError(0, u"the document printed no page: " + path, kSource);
            Message(Lang().Item(QStringLiteral("LID_DOCUMENT_NOT_PRINTED"), path));
            return false;
        }
    }
    return true;
}

} // namespace

void SetSpoolBusyTimeoutMs(int timeoutMs)
{
    g_spoolBusyTimeoutMs = timeoutMs;
}

bool PrintDocuments(FaxJob& job, bool preview, platform::Hwnd parent)
{
    try {
        bool debug = false;
        CWinReg key;
        if (key.InitForRead(CWinReg::HKEY_CURRENT_USER, kProductKey)) {
            debug = key.GetLong(QStringLiteral("Debug"), 0) == 1;
            key.CloseKey();
        }
        const bool result = PrintDocuments_(job, preview, parent, debug);
        if (debug)
            Message(QStringLiteral("end"));
        return result;
    } catch (const std::exception& e) {
        mLogger::LogError(
            0, QString::fromLocal8Bit(e.what()), QStringLiteral("mPrintDocuments::PrintDocuments"));
    } catch (...) {
        mLogger::LogError(0, QStringLiteral("unknown failure"),
            QStringLiteral("mPrintDocuments::PrintDocuments"));
    }
    return false;
}

bool PrintDocuments_(FaxJob& job, bool preview, platform::Hwnd parent, bool debug)
{
    // A second run inside this one's event processing would print into the same folder.
    platform::forms::ReentryGuard guard(g_running);
    if (!guard.Entered()) {
        mLogger::LogError(0, QStringLiteral("a fax is being rendered already"), kSource);
        return false;
    }
    const int count = int(job.Attachments.size()) - 1;
    if (count <= 0 && job.CoverpageType == 0) {
        Message(Lang().Item(QStringLiteral("LID_NOTHING_TO_PRINT")));
        return false;
    }
    for (int i = 1; i <= count; ++i) {
        if (!mFileUtils::FileExists(job.Attachments.at(i))) {
            Message(Lang().Item(QStringLiteral("LID_DOCUMENT_NOT_EXISTS"), job.Attachments.at(i)));
            return false;
        }
    }
    if (job.CoverpageType == 1 && !mFileUtils::FileExists(job.CoverpageFile)) {
        Message(Lang().Item(QStringLiteral("LID_COVERPAGE_NOT_EXISTS"), job.CoverpageFile));
        return false;
    }

    platform::forms::HourGlass hourGlass;
    job.PreviewTiff.clear();
    job.CoverTiff.clear();
    job.BodyTiff.clear();
    job.SendDocument.clear();
    job.CoverInBody = false;

    const QString spool = mCommon::GetSpoolFolder();
    if (!TakeSpoolFolder(spool))
        return false;
    // FIXME: show the progress window over parent once it exists; until then the progress
    // goes through the channel only.
    Q_UNUSED(parent);
    const bool progressShown = false;
    {
        ProgressChannel progress(std::max(count, 0) + (job.CoverpageType != 0 ? 1 : 0));
        PdfViewerOpened = false;
        const bool printed = PrintAttachments(job, progress, spool)
            && (job.CoverpageType == 0 || PrintCover(job, progress, spool));
        if (!printed) {
            // Nothing of a stopped run may be taken for a fax later.
            DeleteFilesIn(spool);
            return false;
        }
        if (debug) {
            Message(job.CoverpageType != 0
                    ? QStringLiteral("*.emf generated\r\nbefore replace sender information in "
                                     "00000000.emf")
                    : QStringLiteral("*.emf generated"));
        }
    }
    const PrintStrategy strategy = GetPrintStrategy(job.SendBy, job.CoverpageType == 1);
    return RunPrintStrategy(strategy, job, { preview, progressShown, debug });
}

} // namespace mPrintDocuments
