#include "wizard/mScan.h"

#include "foundation/CLang.h"
#include "foundation/frmStatus.h"
#include "foundation/mCommon.h"
#include "foundation/mCreateProcess.h"
#include "foundation/mFileUtils.h"
#include "platform/forms/Ui.h"
#include "platform/process/Process.h"

#include <QLabel>

namespace mScan {

bool ScanInto(const QString& fileName, platform::Hwnd owner)
{
    {
        frmStatus status;
        status.Load();
        if (owner != 0)
            mCommon::SetFormOwnerWindow(status.HWnd(), owner);
        if (auto* label = status.Control<QLabel>(QStringLiteral("lblStatus")))
            label->setText(Lang().Item(QStringLiteral("LID_LBL_PLEASE_WAIT")));
        status.Show();
        platform::forms::DoEvents();
        const QString installDir = mCommon::GetInstallDir();
        bool applyShow = true;
        bool pump = true;
        bool wait = true;
        std::uint32_t pid = 0;
        mCreateProcess::SuperShell(
            platform::process::QuoteArgument(installDir + QStringLiteral("/console.exe"))
                + QStringLiteral(" scan2;"),
            QString(), 100, 1, 0x20, applyShow, pump, wait, pid);
        status.Unload();
    }
    return !fileName.isEmpty() && mFileUtils::FileExists(fileName);
}

} // namespace mScan
