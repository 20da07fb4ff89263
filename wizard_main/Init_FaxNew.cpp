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
#include "platform/forms/Dialogs.h"
#include "platform/forms/Form.h"
#include "platform/shell/Shell.h"
#include "rendering/mPrintDocuments.h"
#include "transports/mFaxWizard.h"
#include "wizard/mFaxWizard.h"
#include "wizard_main/Init.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <exception>

bool Init::ShowFaxNew(const QStringList& names, const QStringList& numbers,
    const QStringList& files, bool /*leaveCoverInfo*/, bool exitApp)
{
    try {
        if (OtherCopyRunning()) {
            mPrevInstance::ActivatePrevInstaceWindow();
            // What another program handed over is not dropped: this fax waits for the open
            // wizard, and the user is told so.
            const bool handedOver = names.size() > 1 || numbers.size() > 1 || files.size() > 1;
            if (!handedOver)
                return false;
            if (!WaitForOtherCopy()) {
                m_keepListFiles = true;
                return false;
            }
        }
        mFaxWizard::ShowFaxWizard(names, numbers, files, false, exitApp);
        return !platform::forms::Form::LoadedForms().isEmpty();
    } catch (const std::exception& e) {
        mLogger::LogError(0, QString::fromUtf8(e.what()), QStringLiteral("Init.ShowFaxNew"));
        return false;
    }
}

bool Init::WaitForOtherCopy()
{
    const QString source = QStringLiteral("Init.WaitForOtherCopy");
    if (mSetWindowStyle::MsgBoxEx(Lang().Item(QStringLiteral("LID_WIZARD_OPEN_FAX_WAITS")),
            platform::forms::kMbOkCancel | platform::forms::kMbIconInformation, QString(), 0)
        != platform::forms::kIdOk) {
        mLogger::LogInfo(source, QStringLiteral("not waiting for the open wizard"));
        return false;
    }
    mLogger::LogInfo(source, QStringLiteral("waiting for the open wizard"));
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
QStringList CopyPages(const QStringList& pagePaths, const QString& title)
{
    const QString source = QStringLiteral("Init.ShowFaxNew");
    QStringList copies { QString() };
    if (pagePaths.isEmpty())
        return copies;
    const QString folder = PrintedPages::MakeFolder(title);
    if (folder.isEmpty()) {
        mLogger::LogError(0,
            u"cannot make a folder for the printed pages in " + mFileUtils::GetTempDir(), source);
        return copies;
    }
    mMisc::SetRunEndStep(
        QStringLiteral("Init.TakeSpoolPages"), [folder] { QDir(folder).removeRecursively(); });
    for (const QString& page : pagePaths) {
        const QString copy = folder + u'/' + QFileInfo(page).fileName();
        if (QFile::copy(page, copy))
            copies << copy;
        else
            mLogger::LogError(0, u"cannot copy " + page + u" to " + copy, source);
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

// "Bee (555-0102), Cee (555-0103)": recipients as the wizard lists them.
QString RecipientsShown(const QList<SpoolJobs::Recipient>& recipients)
{
    QStringList shown;
    for (const SpoolJobs::Recipient& recipient : recipients)
        shown << (recipient.name.isEmpty()
                ? recipient.number
                : QStringLiteral("%1 (%2)").arg(recipient.name, recipient.number));
    return shown.join(QStringLiteral(", "));
}

// A job an earlier wizard handed over to a transport for some recipients before it ended is
// offered to the others: the user is told who has it, and who may have it, before it opens.
void TellHandedOver(const SpoolJobs::ClaimedJob& job)
{
    const QString have = RecipientsShown(job.haveIt);
    const QString mayHave = RecipientsShown(job.mayHaveIt);
    mLogger::LogWarning(QStringLiteral("Init.ShowFaxNew"),
        QStringLiteral("the print job in %1 (\"%2\") was faxed to %3 and may have been faxed to "
                       "%4 before the wizard that sent it ended; the wizard offers it to %5")
            .arg(job.home, job.title, have.isEmpty() ? QStringLiteral("nobody") : have,
                mayHave.isEmpty() ? QStringLiteral("nobody") : mayHave,
                job.rest.isEmpty() ? QStringLiteral("nobody") : RecipientsShown(job.rest)));
    const QString name
        = job.title.isEmpty() ? Lang().Item(QStringLiteral("LID_PRINTED_DOCUMENT")) : job.title;
    QString text;
    if (!have.isEmpty())
        text = Lang().Item(QStringLiteral("LID_PRINTED_JOB_SENT_TO"), name, have);
    if (!mayHave.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral("\r\n\r\n"))
            + Lang().Item(QStringLiteral("LID_PRINTED_JOB_MAY_HAVE_GONE_TO"), name, mayHave);
    text += QStringLiteral("\r\n\r\n")
        + (job.rest.isEmpty() ? Lang().Item(QStringLiteral("LID_PRINTED_JOB_OFFERED_AGAIN"))
                              : Lang().Item(QStringLiteral("LID_PRINTED_JOB_OFFERED_TO_REST"),
                                  RecipientsShown(job.rest)));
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
    const std::optional<SpoolJobs::ClaimedJob> job
        = SpoolJobs::ClaimWaitingJob(mCommon::GetSpoolFolder(), mFaxWizard::WasHandedOver);
    if (!job) {
        mLogger::LogInfo(QStringLiteral("Init.ShowFaxNew"), QStringLiteral("no print job waits"));
        return { QString() };
    }
    mLogger::LogInfo(QStringLiteral("Init.ShowFaxNew"),
        QStringLiteral("the print job in %1 (\"%2\", %3 page(s)) is this wizard's")
            .arg(job->home, job->title)
            .arg(job->pagePaths.size()));
    const QStringList copies = CopyPages(job->pagePaths, job->title);
    // Half a job would be faxed as if whole: it waits for another try instead.
    if (copies.size() != job->pagePaths.size() + 1) {
        SpoolJobs::ReleaseClaims();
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
        TellHandedOver(*job);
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

bool Init::ShowFaxCover()
{
    return ShowFaxNew(m_command.names, m_command.numbers, { QString() }, false, true);
}

bool Init::NewVerb()
{
    const QString argument = m_command.Argument();
    QStringList files = m_command.files;
    QStringList names = m_command.names;
    QStringList numbers = m_command.numbers;
    if (argument == u"1" || argument == u"2") {
        // Before the spool folder or the temporary folder is touched: a wizard that is open
        // already keeps its pages, and this run only brings it to the front.
        if (OtherCopyRunning()) {
            mPrevInstance::ActivatePrevInstaceWindow();
            // A print job waits for the watcher's next offer; a web page asked for now would be
            // lost, so the user is asked whether it waits for the open wizard.
            if (argument == u"1" || !WaitForOtherCopy())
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
    } else if (RefuseUnusableDocuments(files)) {
        return false;
    } else if (argument == u"3") {
        if (FromZedOvizeza)
            mFaxCommon::NotifyZedOvizeza(
                WmCopyDataCommand::kClosePleaseWait + QStringLiteral(",0"));
    }
    return ShowFaxNew(names, numbers, files, argument == u"3", true);
}

void Init::FaxFolder()
{
    (void)platform::shell::ShellExecute(
        0, QStringLiteral("explore"), mConfig::GetFaxInboxPath(), QString(), QString(), 1);
}
