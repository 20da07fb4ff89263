// The verb "scan": one page from the scanner into a new fax, or to the desktop program.
#include "foundation/CLang.h"
#include "foundation/mCommon.h"
#include "foundation/mFileUtils.h"
#include "foundation/mLogger.h"
#include "foundation/mSetWindowStyle.h"
#include "main_services/mFaxCommon.h"
#include "main_services/mMisc.h"
#include "main_services/mPrevInstance.h"
#include "platform/forms/Dialogs.h"
#include "wizard/mScan.h"
#include "wizard_main/Init.h"

QString Init::scan_sync()
{
    if (OtherCopyRunning()) {
        mPrevInstance::ActivatePrevInstaceWindow();
        return {};
    }
    if (!mCommon::IsScannerInstalled()) {
        mSetWindowStyle::MsgBoxEx(Lang().Item(QStringLiteral("LID_NO_SCANNER")),
            platform::forms::kMbOk | platform::forms::kMbIconExclamation, QString(), 0);
        mMisc::FailureShown(Lang().Item(QStringLiteral("LID_NO_SCANNER")));
        return {};
    }
    const QString file = mCommon::GetNewScanFilename();
    if (mScan::ScanInto(file, CallerWindow))
        return file;
    // Without a page there is nothing to open; the user learns why instead of seeing nothing.
    mSetWindowStyle::MsgBoxEx(Lang().Item(QStringLiteral("LID_SCAN_FAILED")),
        platform::forms::kMbOk | platform::forms::kMbIconExclamation, QString(), 0);
    mMisc::FailureShown(Lang().Item(QStringLiteral("LID_SCAN_FAILED")));
    return {};
}

bool Init::ScanVerb()
{
    // The page goes to the wizard unless the desktop program takes it: a wizard nobody can
    // answer is refused before anything is scanned.
    const bool toDesktop = m_command.Argument() == u"2";
    if (!toDesktop && RefuseWizardNobodyCanAnswer())
        return false;
    QStringList files = m_command.files;
    files << scan_sync();
    const QString scanned = files.last();
    if (scanned.isEmpty())
        return false;
    if (toDesktop) {
        // The desktop program takes the page into its own fax; where it does not run the
        // page stays in the scan folder and the log says where.
        if (!mFaxCommon::NotifyZedOvizeza(u"AddScan," + scanned))
            mLogger::LogError(0,
                u"the desktop program is not running; the scanned page is kept as " + scanned,
                QStringLiteral("Init.scan"));
        return false;
    }
    return ShowFaxNew(m_command.names, m_command.numbers, files, false, true);
}
