#include "foundation/CLang.h"
#include "foundation/mCommon.h"
#include "foundation/mConfig.h"
#include "foundation/mFileUtils.h"
#include "foundation/mLogger.h"
#include "foundation/mSetWindowStyle.h"
#include "main_services/WmCopyDataCommand.h"
#include "main_services/mFaxCommon.h"
#include "main_services/mMisc.h"
#include "main_services/mPrevInstance.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Form.h"
#include "platform/shell/Shell.h"
#include "rendering/mPrintDocuments.h"
#include "wizard/mFaxWizard.h"
#include "wizard_main/Init.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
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

QStringList Init::TakeSpoolPages()
{
    QStringList pages { QString() };
    // A folder of this run: a second print capture that starts while this wizard is open
    // must not replace the pages it lists.
    QTemporaryDir folder(mFileUtils::GetTempDir() + QStringLiteral("QvilPages-XXXXXX"));
    if (!folder.isValid()) {
        mLogger::LogError(0,
            u"cannot make a folder for the printed pages in " + mFileUtils::GetTempDir(),
            QStringLiteral("Init.ShowFaxNew"));
        return pages;
    }
    folder.setAutoRemove(false);
    const QString path = folder.path();
    mMisc::SetRunEndStep(
        QStringLiteral("Init.TakeSpoolPages"), [path] { QDir(path).removeRecursively(); });
    const QString spool = mCommon::GetSpoolFolder();
    const QFileInfoList entries = QDir(spool).entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (!entry.filePath().contains(QStringLiteral(".emf"), Qt::CaseInsensitive))
            continue;
        const QString copy = path + u'/' + entry.fileName();
        QFile::remove(copy);
        if (QFile::copy(entry.filePath(), copy))
            pages << copy;
        else
            mLogger::LogError(0, u"cannot copy " + entry.filePath() + u" to " + copy,
                QStringLiteral("Init.ShowFaxNew"));
    }
    return pages;
}

bool Init::ShowFaxCover()
{
    return ShowFaxNew(m_command.names, m_command.numbers, { QString() }, false, true);
}

bool Init::NewVerb()
{
    const QString argument = m_command.Argument();
    QStringList files = m_command.files;
    if (argument == u"1" || argument == u"2") {
        // Before the spool folder or the temporary folder is touched: a wizard that is open
        // already keeps its pages, and this run only brings it to the front.
        if (OtherCopyRunning()) {
            mPrevInstance::ActivatePrevInstaceWindow();
            return false;
        }
        if (argument == u"2") {
            mMisc::CleanSpoolFolder(false);
            mPrintDocuments::PrintWebPage(files.value(1));
        } else {
            CallerWindow = 0;
        }
        IsEmfInput = true;
        files = TakeSpoolPages();
    } else if (argument == u"3") {
        if (FromZedOvizeza)
            mFaxCommon::NotifyZedOvizeza(
                WmCopyDataCommand::kClosePleaseWait + QStringLiteral(",0"));
    }
    return ShowFaxNew(m_command.names, m_command.numbers, files, argument == u"3", true);
}

void Init::FaxFolder()
{
    (void)platform::shell::ShellExecute(
        0, QStringLiteral("explore"), mConfig::GetFaxInboxPath(), QString(), QString(), 1);
}
