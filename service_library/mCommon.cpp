#include "service_library/mCommon.h"

#include "foundation/mCommon.h"
#include "foundation/mConfig.h"
#include "foundation/mLogger.h"
#include "foundation/mMailFuncs.h"
#include "main_services/MainCommandLine.h"
#include "main_services/WmCopyDataCommand.h"
#include "main_services/mFaxCommon.h"
#include "platform/kernel/NamedObjects.h"
#include "platform/print/Spooler.h"
#include "platform/process/Process.h"
#include "platform/shell/Shell.h"
#include "rendering/CPrinterInfo.h"
#include "rendering/CPrinters.h"
#include "service_library/mReceiveSetup.h"

#include <exception>

namespace mCommon {

QString EscapeCmdArg(const QString& item)
{
    // The main program decodes "&semi" as well: a ";" left as it is would move every later
    // item into the next field.
    return MainCommandLine::EncodeListItem(item);
}

void StartWatchpost()
{
    if (platform::kernel::NamedMutex::Open(WmCopyDataCommand::kTrayMutex))
        return;
    const QString dir = mCommon::GetInstallDir();
    constexpr int kShowNormal = 1;
    platform::shell::ShellExecute(0, QStringLiteral("open"), dir + u"/watchpost.exe", QString(),
        platform::process::SessionFolder(), kShowNormal);
}

void Dispose()
{
    try {
        mReceiveSetup::Dispose();
        mMailFuncs::ReleaseRDOSession();
    } catch (const std::exception& failure) {
        mLogger::LogError(0, QString::fromUtf8(failure.what()), QStringLiteral("mCommon.Dispose"));
    }
}

void PrintAutomatically(
    const std::function<void(const QString& printer, std::int32_t maxPages)>& print)
{
    bool enabled = false;
    QString printer;
    bool unlimited = true;
    std::int32_t maxPages = 0;
    mConfig::GetAutoprintIncoming(enabled, printer, unlimited, maxPages);
    if (!enabled)
        return;
    // A printer removed or renamed since it was chosen would fail in the print helper, out of
    // the user's sight and by a number: the user is told here, with its name.
    platform::print::PrinterHandle handle = 0;
    if (platform::print::OpenPrinter(printer, 0, &handle)
        == platform::print::kErrorInvalidPrinterName) {
        mLogger::LogError(0,
            u"the printer \""_qs + printer
                + u"\" chosen for automatic printing is not set up any more (it was removed or "
                  u"renamed): the received fax is not printed"_qs,
            QStringLiteral("mCommon.PrintAutomatically"));
        mFaxCommon::NotifyFaxConsole(WmCopyDataCommand::kOnFaxNotPrinted + u',' + printer);
        return;
    }
    if (handle != 0)
        platform::print::ClosePrinter(handle);
    const CPrinters printers;
    if (const auto info = printers.Item(printer); info && !info->PrintsOnPaper()) {
        mLogger::LogWarning(QStringLiteral("mCommon.PrintAutomatically"),
            u"the printer \""_qs + printer
                + u"\" does not print on paper: the received fax is not printed automatically"_qs);
        return;
    }
    print(printer, unlimited ? -1 : maxPages);
}

} // namespace mCommon
