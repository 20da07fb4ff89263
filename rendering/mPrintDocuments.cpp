#include "rendering/mPrintDocuments.h"

#include "foundation/CLang.h"
#include "foundation/CWinReg.h"
#include "foundation/SpoolFolderLock.h"
#include "foundation/SpoolJobs.h"
#include "foundation/mCommon.h"
#include "foundation/mFileUtils.h"
#include "foundation/mLogger.h"
#include "foundation/mSetWindowStyle.h"
#include "main_services/mFaxCommon.h"
#include "main_services/mMisc.h"
#include "outside/imaging/PrintFile.h"
#include "platform/core/ChangeWatch.h"
#include "platform/core/WholeFile.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Ui.h"
#include "rendering/CRegStatus.h"
#include "rendering/FaxPrinterBracket.h"
#include "rendering/PrintStrategy.h"
#include "rendering/SpoolPages.h"
#include "rendering/frmPrintProgress.h"
#include "rendering/mPrintDocuments2.h"
#include "rendering/mPrintPDF.h"
#include "sending_profiles/mMSCover.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <memory>

namespace mPrintDocuments {

namespace {

const QString kProductKey = QStringLiteral("Software\\Korvane\\QvilOffice");
const QString kSource = QStringLiteral("mPrintDocuments::PrintDocuments_");

int g_spoolBusyTimeoutMs = 30 * 1000;
int g_spoolTurnTimeoutMs = 60 * 60 * 1000;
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

void DeleteFilesIn(const QString& folder, const QStringList& kept = {})
{
    const QFileInfoList files
        = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& file : files) {
        if (kept.contains(file.fileName()))
            continue;
        QFile::setPermissions(file.filePath(), file.permissions() | QFileDevice::WriteOwner);
        QFile::remove(file.filePath());
    }
}

// The run's progress: the channel in the registry, through which an outside display may ask
// the run to stop, and the window over the caller's window when there is one.
class Progress {
public:
    Progress(platform::Hwnd parent, int maximum)
    {
        if (parent != 0) {
            m_window = std::make_unique<frmPrintProgress>();
            m_window->SetParent(parent);
            m_window->Show(platform::forms::Form::Modality::Modeless, parent);
            platform::forms::DoEvents();
        }
        m_channel.Init(maximum, 0, 1, 0, QString());
        m_channel.SetAborted(false);
    }
    ~Progress() { Done(); }
    bool Shown() const { return m_window != nullptr; }
    // Says that the run waits for the one before it; false when the run is to stop.
    bool Waiting()
    {
        if (!m_waitingShown) {
            m_waitingShown = true;
            const QString caption = Lang().Item(QStringLiteral("LID_WAITING_FOR_SPOOL_FOLDER"));
            if (m_window)
                m_window->SetStatus(caption);
            m_channel.SetStatusText(caption);
        }
        return !m_channel.Aborted();
    }
    // Shows the file being printed; false when the run is to stop. While it prints, each page
    // that reaches the fax printer's queue is shown too, so a long document shows it moves.
    bool Step(const QString& fileName, int position)
    {
        const QString caption = Lang().Item(QStringLiteral("LID_PRINTING_FILE"), fileName);
        if (m_window)
            m_window->SetStatus(caption);
        if (m_channel.Aborted())
            return false;
        m_channel.SetStatusText(caption);
        m_channel.SetPos(position);
        FaxPrinterBracket::SetQueuedPagesHandler([this, fileName](int pages) {
            const QString text
                = Lang().Item(QStringLiteral("LID_PRINTING_FILE_PAGES"), fileName, pages);
            if (m_window)
                m_window->SetStatus(text);
            m_channel.SetStatusText(text);
        });
        return true;
    }
    int Maximum() const { return m_channel.GetProgressMax(); }
    void Done()
    {
        FaxPrinterBracket::SetQueuedPagesHandler({});
        if (m_window) {
            m_window->Unload();
            m_window.reset();
        }
        m_channel.Done();
    }

private:
    std::unique_ptr<frmPrintProgress> m_window;
    CRegStatus m_channel;
    bool m_waitingShown = false;
};

// Empties the folder for this run. Runs take turns at the folder in the order they came: this
// one waits while an earlier run renders or sends from it (its pages must never mix with
// ours), for as long as a long document needs, up to a bound that is logged.
bool TakeSpoolFolder(const QString& folder, Progress& progress)
{
    if (!QDir(folder).exists() && !QDir().mkpath(folder)) {
        mLogger::LogError(0, u"cant create the spool folder " + folder, kSource);
        return false;
    }
    const QDeadlineTimer turnDeadline(g_spoolTurnTimeoutMs);
    qint64 waitingFor = 0;
    QElapsedTimer waited;
    const bool turn = SpoolFolderTurn::Take(folder, [&](qint64 aheadPid) {
        if (aheadPid != waitingFor) {
            waitingFor = aheadPid;
            if (!waited.isValid())
                waited.start();
            mLogger::LogInfo(kSource,
                u"waiting for the run of process " + QString::number(aheadPid)
                    + u" to finish with the spool folder");
        }
        if (!progress.Waiting())
            return false;
        platform::forms::DoEvents();
        if (turnDeadline.hasExpired()) {
            mLogger::LogError(0,
                u"gave up waiting for the spool folder after "
                    + QString::number(g_spoolTurnTimeoutMs / 1000) + u" s",
                kSource);
            return false;
        }
        return true;
    });
    if (waited.isValid() && turn)
        mLogger::LogInfo(kSource,
            u"the spool folder is this run's after " + QString::number(waited.elapsed()) + u" ms");
    HoldSpoolFolder(folder);
    // A process that holds the folder without a turn (none of the suite's runs) still keeps it;
    // its letting go, or its end, is told.
    bool emptied = false;
    // The pages of an older version's job that cannot be given its home yet stay, and no fax is
    // made beside them: they would be its pages.
    QStringList kept;
    QString keptWhy;
    if (turn) {
        platform::ChangeWatch watch;
        SpoolFolderLock::Watch(watch);
        bool given = false;
        // Print jobs have homes of their own below the folder: the take-over never reaches them.
        const auto takeOver = [&] {
            keptWhy.clear();
            kept = SpoolJobs::Settle(folder, &keptWhy);
            DeleteFilesIn(folder, kept);
        };
        emptied = watch.WaitUntil(
                      [&] {
                          if (SpoolFolderLock::WhenUnused(folder, takeOver))
                              return true;
                          given = !progress.Waiting();
                          return given;
                      },
                      g_spoolBusyTimeoutMs, platform::forms::DoEventsOrWait)
            && !given;
    }
    if (!emptied) {
        mLogger::LogError(0, u"the spool folder is in use by another run: " + folder, kSource);
        const QString text = Lang().Item(QStringLiteral("LID_SPOOL_FOLDER_BUSY"));
        mSetWindowStyle::MsgBoxEx(
            text, platform::forms::kMbOk | platform::forms::kMbIconExclamation, QString(), 0);
        mMisc::FailureShown(text);
        return false;
    }
    if (!kept.isEmpty()) {
        mLogger::LogError(0,
            QStringLiteral("%1 page(s) of a print job an older version left in %2 wait for a "
                           "folder of their own; no fax is made until they have it")
                .arg(kept.size())
                .arg(folder),
            kSource);
        const QString text
            = Lang().Item(QStringLiteral("LID_SPOOL_FOLDER_OLD_JOB"), folder, keptWhy);
        mSetWindowStyle::MsgBoxEx(
            text, platform::forms::kMbOk | platform::forms::kMbIconExclamation, QString(), 0);
        mMisc::FailureShown(text);
        return false;
    }
    // Page copies a run killed while it saved its fax left beside the last fax's, and the work
    // folders of print helpers that ended with a killed run.
    mCommon::CleanupSpoolTempFolder();
    imaging::RemoveEndedWorkFolders();
    return true;
}

// Tells the user why the fax was not made, with the warning icon of every other refusal.
void Message(const QString& text)
{
    mSetWindowStyle::MsgBoxEx(
        text, platform::forms::kMbOk | platform::forms::kMbIconExclamation, QString(), 0);
    mMisc::FailureShown(text);
}

void DebugMessage(const QString& text)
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

// The cover step: printed after every document as one more job, its last page moved to
// "00000000.emf". False ends the run.
bool PrintCover(FaxJob& job, Progress& progress, const QString& spool)
{
    const QString displayName
        = job.CoverpageType == 2 ? QStringLiteral("fax.txt") : job.CoverpageFile;
    FaxPrinterBracket bracket;
    bracket.Open();
    if (!progress.Step(QFileInfo(displayName).fileName(), progress.Maximum() - 1))
        return false;
    const int pageCount = FirstFreePageNumber(spool);
    const QDateTime date = CoverDate(job.DateText);
    if (job.CoverpageType == 2) {
        mLogger::LogAssert(mPrintDocuments2::CantPrintDocument(QStringLiteral(".txt")), kSource,
            QStringLiteral("CanPrintDocument(.txt)"));
        if (!PrintText(
                FaxPrinterBracket::kFaxPrinter, job.Subject, job.Note, QStringLiteral("fax"))) {
            mLogger::LogError(0, QStringLiteral("PrintText failed"), kSource);
            return false;
        }
    } else if (mFaxCommon::GetDefaultPhoneFax() != 0) {
        PrintPgCover(job.CoverpageFile, job, date, pageCount, FaxPrinterBracket::kFaxPrinter);
    } else if (mPrintDocuments2::IsImageFile(job.CoverpageFile)) {
        PrintPictureFit(FaxPrinterBracket::kFaxPrinter, QImage(job.CoverpageFile));
    } else if (const bool several = job.RecipientCount > 1;
               !mMSCover::PrintMSCover(job.CoverpageFile, FaxPrinterBracket::kFaxPrinter, QString(),
                   QString(), job.Sender,
                   several ? Lang().Item(QStringLiteral("LID_MULTI_RECIP_FAX"))
                           : job.RecipientNumbers,
                   several ? Lang().Item(QStringLiteral("LID_MULTI_RECIP_NAME"))
                           : job.RecipientNames,
                   job.Subject, job.Note, pageCount, date)) {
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

// Copies a page file whole into the spool folder. A copy that fails (a full disk) is told with
// the system's reason, and false ends the run: a fax never goes on without one of its pages.
bool CopyPage(const QString& from, const QString& to, const QString& spool)
{
    QString reason;
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) {
        reason = source.errorString();
    } else {
        const QByteArray bytes = source.readAll();
        if (source.error() != QFileDevice::NoError)
            reason = source.errorString();
        else if (const auto written = platform::WriteWholeFile(to, bytes); !written)
            reason = written.error();
    }
    if (reason.isEmpty())
        return true;
    mLogger::LogError(0, u"cant copy the page " + from + u" to " + to + u": " + reason, kSource);
    Message(
        Lang().Item(QStringLiteral("LID_PAGE_NOT_COPIED"), from, QDir::cleanPath(spool), reason));
    return false;
}

bool PrintAttachments(FaxJob& job, Progress& progress, const QString& spool)
{
    const int count = int(job.Attachments.size()) - 1;
    if (job.IsEmf) {
        for (int i = 1; i <= count; ++i) {
            const QString& path = job.Attachments.at(i);
            if (QFileInfo(path).isFile()
                && !CopyPage(path, spool + QFileInfo(path).fileName(), spool))
                return false;
        }
        return true;
    }
    for (int i = 1; i <= count; ++i) {
        const QString& path = job.Attachments.at(i);
        if (mFileUtils::GetFileExt(path).compare(u".emf", Qt::CaseInsensitive) == 0) {
            if (!CopyPage(path, SpoolPages::PageFileName(spool, FirstFreePageNumber(spool)), spool))
                return false;
            continue;
        }
        if (!progress.Step(QFileInfo(path).fileName(), i - 1))
            return false;
        const int before = FirstFreePageNumber(spool);
        const int told = mMisc::FailuresShown();
        // A long document prints for minutes: the log shows each one's start and end.
        mLogger::LogInfo(
            kSource, QStringLiteral("printing document %1 of %2: %3").arg(i).arg(count).arg(path));
        QElapsedTimer took;
        took.start();
        // A note an earlier print of the document left is not this print's reason.
        (void)imaging::TakePrintFailure(path);
        PrintOneDocument(path);
        const int after = FirstFreePageNumber(spool);
        mLogger::LogInfo(kSource,
            QStringLiteral("document %1 of %2 printed: %3 page(s) in %4 s")
                .arg(i)
                .arg(count)
                .arg(after - before)
                .arg(took.elapsed() / 1000));
        // A document that printed no page would go out missing from the fax.
        if (after == before) {
            // The helper that printed it says why, where it could tell.
            const QString reason = imaging::TakePrintFailure(path);
            mLogger::LogError(0,
                u"the document printed no page: " + path
                    + (reason.isEmpty() ? QString() : u" (" + reason + u')'),
                kSource);
            // The printing may have told the user why already.
            if (mMisc::FailuresShown() == told)
                Message(reason.isEmpty()
                        ? Lang().Item(QStringLiteral("LID_DOCUMENT_NOT_PRINTED"), path)
                        : Lang().Item(
                            QStringLiteral("LID_DOCUMENT_NOT_PRINTED_BECAUSE"), path, reason));
            return false;
        }
    }
    return true;
}

} // namespace

bool TakeSpoolFolderForRun()
{
    Progress progress(0, 0);
    return TakeSpoolFolder(mCommon::GetSpoolFolder(), progress);
}

void SetSpoolBusyTimeoutMs(int timeoutMs)
{
    g_spoolBusyTimeoutMs = timeoutMs;
}

void SetSpoolTurnTimeoutMs(int timeoutMs)
{
    g_spoolTurnTimeoutMs = timeoutMs;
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
            DebugMessage(QStringLiteral("end"));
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
        // A document without an extension prints by its content; one that is neither a text,
        // a PDF nor a picture is refused here, before anything is touched, with its own words.
        const QString& path = job.Attachments.at(i);
        if (!job.IsEmf && mFileUtils::GetFileExt(path).isEmpty()
            && imaging::DocumentTypeByContent(path).isEmpty()) {
            mLogger::LogError(0, u"no extension, and not a text, PDF or picture: " + path, kSource);
            Message(Lang().Item(
                QStringLiteral("LID_DOCUMENT_UNKNOWN_CONTENT"), QFileInfo(path).fileName()));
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
    bool progressShown = false;
    PdfViewerOpened = false;
    bool succeeded = false;
    // A run that fails closes the PDF viewer it opened: nothing else would before the program
    // ends, and the next run must not find a viewer busy with a document of this one.
    const auto closeViewer = qScopeGuard([&succeeded] {
        if (!succeeded && PdfViewerOpened) {
            mPrintPDF::CloseAcrobat();
            PdfViewerOpened = false;
        }
    });
    const PrintStrategy strategy = GetPrintStrategy(job.SendBy, job.CoverpageType == 1);
    // An imaging program started for this run and not used must not wait on.
    const auto dropConsole = qScopeGuard([] { DropPrestartedConsole(); });
    {
        Progress progress(parent, std::max(count, 0) + (job.CoverpageType != 0 ? 1 : 0));
        progressShown = progress.Shown();
        if (!TakeSpoolFolder(spool, progress))
            return false;
        if (strategy == TIF_VIA_CONSOLE)
            PrestartConsoleSpool(!progressShown, job.Quality == 1);
        const bool printed = PrintAttachments(job, progress, spool)
            && (job.CoverpageType == 0 || PrintCover(job, progress, spool));
        if (!printed) {
            // Nothing of a stopped run may be taken for a fax later.
            DeleteFilesIn(spool);
            return false;
        }
        if (debug) {
            DebugMessage(job.CoverpageType != 0
                    ? QStringLiteral("*.emf generated\r\nbefore replace sender information in "
                                     "00000000.emf")
                    : QStringLiteral("*.emf generated"));
        }
    }
    succeeded = RunPrintStrategy(strategy, job, { preview, progressShown, debug });
    return succeeded;
}

} // namespace mPrintDocuments
