#include "entry/Jobcatch.h"
#include "foundation/CLang.h"
#include "foundation/SpoolJobs.h"
#include "foundation/mCommon.h"
#include "foundation/mConfig.h"
#include "foundation/mFileUtils.h"
#include "foundation/mLogger.h"
#include "foundation/mSetWindowStyle.h"
#include "main_services/PrintedPages.h"
#include "main_services/WmCopyDataCommand.h"
#include "main_services/mFaxCommon.h"
#include "main_services/mMisc.h"
#include "main_services/mPrevInstance.h"
#include "platform/core/WorldRoot.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Form.h"
#include "platform/forms/WindowHandles.h"
#include "platform/process/Process.h"
#include "platform/shell/Shell.h"
#include "platform/windows/WindowTable.h"
#include "rendering/mPrintDocuments.h"
#include "transports/mFaxWizard.h"
#include "wizard/mFaxWizard.h"
#include "wizard_main/Init.h"
#include "wizard_main/WaitingLine.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <utility>

namespace {

// The print watcher hears once how the wizard it started for a job ended up.
void ReportOffer(Jobcatch::WizardOutcome outcome, const QString& detail = {})
{
    static bool reported = false;
    if (!std::exchange(reported, true))
        Jobcatch::ReportToWatcher(outcome, detail);
}

// The caption of a window another copy of this program shows, one that waits behind this run
// aside; "" when it shows none (it prints, renders or sends a fax). A run that waits ahead of
// this one shows its own "waits" box, and a box is captioned with the program's name: neither
// says what this fax waits for, so a window of a run that does not wait comes first, and a box
// is never named.
QString OtherCopyWindow()
{
    const auto self = platform::ProcessId(QCoreApplication::applicationPid());
    const std::vector<platform::ProcessId> copies
        = platform::process::FindProcessesByName(platform::ProgramName());
    QString ahead;
    for (const platform::windows::WindowInfo& window : platform::windows::EnumWindows()) {
        if (!window.visible || window.process == self
            || window.className == QLatin1StringView(platform::forms::kDialogWindowClass)
            || std::find(copies.begin(), copies.end(), window.process) == copies.end())
            continue;
        switch (WaitingLine::StandingOf(window.process)) {
        case WaitingLine::Standing::None:
            return window.caption;
        case WaitingLine::Standing::Ahead:
            if (ahead.isEmpty())
                ahead = window.caption;
            break;
        case WaitingLine::Standing::Behind:
            break;
        }
    }
    return ahead;
}

} // namespace

bool Init::ShowFaxNew(const QStringList& names, const QStringList& numbers,
    const QStringList& files, bool /*leaveCoverInfo*/, bool exitApp)
{
    try {
        if (OtherCopyRunning()) {
            // What another program handed over is not dropped: this fax waits for the other
            // run, and the user is told so. An empty wizard (the tray's New Fax) is the other
            // run's open one, or is told why it did not open.
            const bool handedOver = names.size() > 1 || numbers.size() > 1 || files.size() > 1;
            if (!handedOver && !m_printJob) {
                ShowOtherCopyInstead(QStringLiteral("New Fax Wizard"),
                    { QStringLiteral("New Fax Wizard"), QStringLiteral("Send a Fax...") });
                return false;
            }
            mPrevInstance::ActivatePrevInstaceWindow();
            // A print job is the watcher's to offer again once the other run is over: no box
            // holds it meanwhile.
            if (m_printJob) {
                SpoolJobs::ReleaseClaims();
                ReportOffer(Jobcatch::WizardOutcome::Waits,
                    QStringLiteral("another run of the main program goes on"));
                return false;
            }
            if (!WaitForOtherCopy()) {
                m_keepListFiles = true;
                return false;
            }
        }
        mFaxWizard::ShowFaxWizard(names, numbers, files, false, exitApp);
        return !platform::forms::Form::LoadedForms().isEmpty();
    } catch (const std::exception& e) {
        mLogger::LogError(0, QString::fromUtf8(e.what()), QStringLiteral("Init.ShowFaxNew"));
        ReportOffer(Jobcatch::WizardOutcome::Failed, QString::fromUtf8(e.what()));
        return false;
    }
}

bool Init::WaitForOtherCopy()
{
    const QString source = QStringLiteral("Init.WaitForOtherCopy");
    // From now on the runs that come to wait after this one wait for it.
    WaitingLine::TakePlace();
    // Said as it is: a window of the other run is open, or it makes a fax without one. The box
    // goes by itself when the other run ends, and this fax goes on.
    const QString window = OtherCopyWindow();
    const QString text = window.isEmpty()
        ? Lang().Item(QStringLiteral("LID_FAX_BEING_MADE_FAX_WAITS"))
        : Lang().Item(QStringLiteral("LID_WINDOW_OPEN_FAX_WAITS"), window);
    if (mSetWindowStyle::MsgBoxEx(text,
            platform::forms::kMbOkCancel | platform::forms::kMbIconInformation, QString(), 0,
            [] { return !OtherCopyRunning(); })
        != platform::forms::kIdOk) {
        mLogger::LogInfo(source, QStringLiteral("not waiting for the other run"));
        return false;
    }
    mLogger::LogInfo(source,
        window.isEmpty() ? QStringLiteral("waiting for the other run")
                         : QStringLiteral("waiting for the other run's window \"%1\"").arg(window));
    while (OtherCopyRunning()) {
        QEventLoop loop;
        QTimer::singleShot(250, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

namespace {

// Copies of one document's page files in a folder of this run named after the document (the
// wizard lists them as that document), removed when the run ends. A 1-based list.
// A failure says why in *why.
QStringList CopyPages(const QStringList& pagePaths, const QString& title, QString* why = nullptr)
{
    const QString source = QStringLiteral("Init.ShowFaxNew");
    QStringList copies { QString() };
    if (pagePaths.isEmpty())
        return copies;
    QString reason;
    const QString folder = PrintedPages::MakeFolder(title, &reason);
    if (folder.isEmpty()) {
        const QString text
            = u"cannot make a folder for the printed pages in " + mFileUtils::GetTempDir();
        mLogger::LogError(0, text + u": " + reason, source);
        if (why)
            *why = text + u": " + reason;
        return copies;
    }
    mMisc::SetRunEndStep(
        QStringLiteral("Init.TakeSpoolPages"), [folder] { QDir(folder).removeRecursively(); });
    for (const QString& page : pagePaths) {
        const QString copy = folder + u'/' + QFileInfo(page).fileName();
        QFile file(page);
        if (file.copy(copy)) {
            copies << copy;
            continue;
        }
        const QString text = u"cannot copy " + page + u" to " + copy + u": " + file.errorString();
        mLogger::LogError(0, text, source);
        if (why && why->isEmpty())
            *why = u"its pages cannot be copied to " + folder + u": " + file.errorString();
    }
    return copies;
}

// Page places as a person reads them: "2, 4-6, 9"; a long list ends in "...".
QString PageList(const QList<int>& pages)
{
    constexpr int kRangesShown = 20;
    QStringList ranges;
    for (qsizetype i = 0; i < pages.size(); ++i) {
        qsizetype last = i;
        while (last + 1 < pages.size() && pages.at(last + 1) == pages.at(last) + 1)
            ++last;
        if (ranges.size() == kRangesShown) {
            ranges << QStringLiteral("...");
            break;
        }
        ranges << (last == i ? QString::number(pages.at(i))
                             : QStringLiteral("%1-%2").arg(pages.at(i)).arg(pages.at(last)));
        i = last;
    }
    return ranges.join(QStringLiteral(", "));
}

// A job whose home lost pages since it was printed is offered with the pages left, never
// without a word: the user and the log are told which are gone.
void TellMissingPages(const SpoolJobs::ClaimedJob& job)
{
    if (job.missingPages.isEmpty())
        return;
    const QString pages = PageList(job.missingPages);
    mLogger::LogWarning(QStringLiteral("Init.ShowFaxNew"),
        QStringLiteral("the print job in %1 (\"%2\") lacks page(s) %3 of the %4 it was printed "
                       "with; the wizard shows the other %5")
            .arg(job.home, job.title, pages)
            .arg(job.printedPages)
            .arg(job.pagePaths.size()));
    const QString name
        = job.title.isEmpty() ? Lang().Item(QStringLiteral("LID_PRINTED_DOCUMENT")) : job.title;
    mSetWindowStyle::MsgBoxEx(
        Lang().Item(job.missingPages.size() == 1 ? QStringLiteral("LID_PRINTED_PAGE_MISSING")
                                                 : QStringLiteral("LID_PRINTED_PAGES_MISSING"),
            pages, job.printedPages, name),
        platform::forms::kMbOk | platform::forms::kMbIconExclamation, QString(), 0);
}

// A job an earlier wizard handed over to a transport for some recipients before it ended is
// offered to the others: the user is told who has it, and who may have it, before it opens.
void TellHandedOver(const SpoolJobs::ClaimedJob& job, const QSet<QString>& unanswered)
{
    const QString have = SpoolJobs::RecipientsShown(job.haveIt);
    const QString mayHave = SpoolJobs::RecipientsShown(job.mayHaveIt);
    // A transport that took the fax has queued it: nothing says it was faxed yet.
    QStringList handed;
    if (!have.isEmpty())
        handed << u"was handed over for sending to " + have;
    if (!mayHave.isEmpty())
        handed << u"may have been handed over for sending to " + mayHave;
    mLogger::LogWarning(QStringLiteral("Init.ShowFaxNew"),
        QStringLiteral("the print job in %1 (\"%2\") %3 before the wizard that sent it ended; the "
                       "wizard offers it to %4")
            .arg(job.home, job.title, handed.join(QStringLiteral(" and ")),
                job.rest.isEmpty() ? QStringLiteral("nobody")
                                   : SpoolJobs::RecipientsShown(job.rest)));
    const QString name
        = job.title.isEmpty() ? Lang().Item(QStringLiteral("LID_PRINTED_DOCUMENT")) : job.title;
    QString text;
    if (!have.isEmpty())
        text = Lang().Item(QStringLiteral("LID_PRINTED_JOB_SENT_TO"), name, have);
    if (!mayHave.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral("\r\n\r\n"))
            + Lang().Item(QStringLiteral("LID_PRINTED_JOB_MAY_HAVE_GONE_TO"), name, mayHave,
                mFaxWizard::WhereToLook(unanswered));
    text += QStringLiteral("\r\n\r\n")
        + (job.rest.isEmpty() ? Lang().Item(QStringLiteral("LID_PRINTED_JOB_OFFERED_AGAIN"))
                              : Lang().Item(QStringLiteral("LID_PRINTED_JOB_OFFERED_TO_REST"),
                                  SpoolJobs::RecipientsShown(job.rest)));
    mSetWindowStyle::MsgBoxEx(
        text, platform::forms::kMbOk | platform::forms::kMbIconExclamation, QString(), 0);
}

} // namespace

QStringList Init::TakeSpoolPages()
{
    // The run has its turn at the spool folder: what it holds is this run's own printing.
    const QString spool = mCommon::GetSpoolFolder();
    QStringList pages;
    for (const QFileInfo& entry : QDir(spool).entryInfoList(QDir::Files, QDir::Name))
        if (entry.filePath().contains(QStringLiteral(".emf"), Qt::CaseInsensitive))
            pages << entry.filePath();
    return CopyPages(pages,
        pages.isEmpty() ? QString()
                        : SpoolJobs::TitleOfPage(spool, QFileInfo(pages.first()).fileName()));
}

QStringList Init::TakePrintJob(QStringList& names, QStringList& numbers)
{
    // Copies of pages that killed wizards left have no run left to remove them.
    PrintedPages::RemoveLeftBehind();
    // The job the print watcher started this wizard for, when it named one.
    QSet<QString> unanswered;
    const std::optional<SpoolJobs::ClaimedJob> job = SpoolJobs::ClaimWaitingJob(
        mCommon::GetSpoolFolder(), mFaxWizard::NotingUnanswered(unanswered),
        qEnvironmentVariable(Jobcatch::kPrintJobVariable));
    if (!job) {
        mLogger::LogInfo(QStringLiteral("Init.ShowFaxNew"), QStringLiteral("no print job waits"));
        return { QString() };
    }
    mLogger::LogInfo(QStringLiteral("Init.ShowFaxNew"),
        QStringLiteral("the print job in %1 (\"%2\", %3 page(s)) is this wizard's")
            .arg(job->home, job->title)
            .arg(job->pagePaths.size()));
    QString why;
    const QStringList copies = CopyPages(job->pagePaths, job->title, &why);
    // Half a job would be faxed as if whole: it waits for another try instead, and the watcher
    // hears why.
    if (copies.size() != job->pagePaths.size() + 1) {
        SpoolJobs::ReleaseClaims();
        ReportOffer(Jobcatch::WizardOutcome::Failed, why);
        return { QString() };
    }
    TellMissingPages(*job);
    if (!job->haveIt.isEmpty() || !job->mayHaveIt.isEmpty()) {
        names = { QString() };
        numbers = { QString() };
        for (const SpoolJobs::Recipient& recipient : job->rest) {
            names << recipient.name;
            numbers << recipient.number;
        }
        TellHandedOver(*job, unanswered);
    }
    return copies;
}

bool Init::RefuseUnusableDocuments(const QStringList& files) const
{
    const QString source = QStringLiteral("Init.RefuseUnusableDocuments");
    const auto refuse = [](const char* key, const QString& path, const QString& reason = {}) {
        // The reason, where there is one, is the system's, as the log gives it.
        const QString text = reason.isEmpty()
            ? Lang().Item(QLatin1StringView(key), path)
            : Lang().Item(QString::fromLatin1(key) + QStringLiteral("_BECAUSE"), path, reason);
        mSetWindowStyle::MsgBoxEx(text,
            platform::forms::kMbOk | platform::forms::kMbIconExclamation, QString(), CallerWindow);
        mMisc::FailureShown(text);
        return true;
    };
    // The list file's own line is in the log already (mMain.ParseFilesArg).
    if (!m_command.unreadableListFile.isEmpty())
        return refuse("LID_DOCUMENT_LIST_UNREADABLE", m_command.unreadableListFile,
            m_command.unreadableListReason);
    for (qsizetype i = 1; i < files.size(); ++i) {
        const QString& path = files.at(i);
        if (path.isEmpty())
            continue;
        const QFileInfo info(path);
        const char* key = nullptr;
        QString why;
        QString reason;
        QFile file(path);
        if (!info.exists()) {
            key = "LID_DOCUMENT_NOT_EXISTS";
            why = QStringLiteral("no such document");
        } else if (info.isDir()) {
            key = "LID_DOCUMENT_IS_FOLDER";
            why = QStringLiteral("a folder, not a document");
        } else if (!info.isFile()) {
            key = "LID_DOCUMENT_UNREADABLE";
            reason = QStringLiteral("it is not a file");
            why = u"the document cannot be read: " + reason;
        } else if (!file.open(QIODevice::ReadOnly)) {
            // Opened, not judged by its permission bits, which say nothing for some users.
            key = "LID_DOCUMENT_UNREADABLE";
            reason = file.errorString();
            why = u"the document cannot be read: " + reason;
        } else if (info.size() == 0) {
            key = "LID_DOCUMENT_IS_EMPTY";
            why = QStringLiteral("an empty document");
        } else {
            continue;
        }
        mLogger::LogError(0, why + u": " + path, source);
        return refuse(key, path, reason);
    }
    return false;
}

bool Init::RefuseWebPage(const QString& text)
{
    mLogger::LogError(0, text, QStringLiteral("Init.NewVerb"));
    mSetWindowStyle::MsgBoxEx(text, platform::forms::kMbOk | platform::forms::kMbIconExclamation,
        QString(), CallerWindow);
    mMisc::FailureShown(text);
    return false;
}

bool Init::RefuseWizardNobodyCanAnswer()
{
    const QString text = platform::forms::RefuseWindowNobodyCanAnswer(
        QStringLiteral("wizard"), QStringLiteral("Init.ShowFaxNew"));
    if (text.isEmpty())
        return false;
    ReportOffer(Jobcatch::WizardOutcome::Failed, text);
    mMisc::RunFailed(text);
    return true;
}

bool Init::RefuseWindowNobodyCanAnswer(const QString& window)
{
    const QString text
        = platform::forms::RefuseWindowNobodyCanAnswer(window, QStringLiteral("Init.ShowWindow"));
    if (text.isEmpty())
        return false;
    mMisc::RunFailed(text);
    return true;
}

bool Init::ShowFaxCover()
{
    if (RefuseWizardNobodyCanAnswer())
        return false;
    return ShowFaxNew(m_command.names, m_command.numbers, { QString() }, false, true);
}

bool Init::NewVerb()
{
    const QString argument = m_command.Argument();
    QStringList files = m_command.files;
    QStringList names = m_command.names;
    QStringList numbers = m_command.numbers;
    if (argument == u"1" || argument == u"2") {
        if (RefuseWizardNobodyCanAnswer())
            return false;
        // Before the spool folder or the temporary folder is touched: a wizard that is open
        // already keeps its pages, and this run only brings it to the front.
        if (OtherCopyRunning()) {
            mPrevInstance::ActivatePrevInstaceWindow();
            // A print job waits for the watcher's next offer; a web page asked for now would be
            // lost, so the user is asked whether it waits for the other run.
            if (argument == u"1") {
                ReportOffer(Jobcatch::WizardOutcome::Waits,
                    QStringLiteral("another run of the main program goes on"));
                return false;
            }
            if (!WaitForOtherCopy())
                return false;
        }
        if (argument == u"2") {
            // The run's turn at the spool folder, as a fax's: no other run's pages and no other
            // program's job can join the page's.
            if (!mPrintDocuments::TakeSpoolFolderForRun())
                return false;
            const QString failure = mPrintDocuments::PrintWebPage(files.value(1));
            if (!failure.isEmpty())
                return RefuseWebPage(
                    Lang().Item(QStringLiteral("LID_WEB_PAGE_NOT_PRINTED"), failure));
        } else {
            CallerWindow = 0;
            m_printJob = true;
        }
        IsEmfInput = true;
        files = argument == u"1" ? TakePrintJob(names, numbers) : TakeSpoolPages();
        if (argument == u"2" && files.size() < 2)
            return RefuseWebPage(
                Lang().Item(QStringLiteral("LID_WEB_PAGE_NO_PAGES"), m_command.files.value(1)));
        // The print watcher starts the wizard for a job that waits; with none (another wizard
        // took it) there is nothing to fax and no window to open.
        if (argument == u"1" && files.size() < 2)
            return false;
    } else if (RefuseUnusableDocuments(files) || RefuseWizardNobodyCanAnswer()) {
        return false;
    } else if (argument == u"3") {
        if (FromZedOvizeza)
            mFaxCommon::NotifyZedOvizeza(
                WmCopyDataCommand::kClosePleaseWait + QStringLiteral(",0"));
    }
    const bool shown = ShowFaxNew(names, numbers, files, argument == u"3", true);
    if (m_printJob)
        ReportOffer(shown ? Jobcatch::WizardOutcome::Shown : Jobcatch::WizardOutcome::Failed,
            QStringLiteral("the wizard's window did not open"));
    return shown;
}

void Init::FaxFolder()
{
    (void)platform::shell::ShellExecute(
        0, QStringLiteral("explore"), mConfig::GetFaxInboxPath(), QString(), QString(), 1);
}
