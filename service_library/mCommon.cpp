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

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <memory>

namespace {

// Hears of a print helper's end, from the event loop; a helper that printed nothing left its
// reason for the document, or left the room made for it as it was (it was killed, say).
// Nothing is heard when this process ends first.
void WatchPrint(const mTelvox::StartedPrint& started, const QString& printer)
{
    auto watch = std::make_shared<platform::process::ProcessWatch>(started.pid);
    // Goes once the helper's end is heard, or with the application.
    auto* holder = new QObject(QCoreApplication::instance());
    const auto ended = [holder, watch, started, printer] {
        if (holder->property("heard").toBool() || watch->Wait(0) != platform::process::kWaitObject0)
            return;
        holder->setProperty("heard", true);
        holder->deleteLater();
        const QString reason = mTelvox::TakeHelperFailure(started);
        if (!reason.isEmpty())
            mCommon::TellNotPrinted(printer, reason, started.document);
    };
    if (watch->Descriptor() >= 0) {
        auto* notifier
            = new QSocketNotifier(qintptr(watch->Descriptor()), QSocketNotifier::Read, holder);
        QObject::connect(notifier, &QSocketNotifier::activated, holder, ended);
    } else {
        // No descriptor from the kernel: the helper is looked at now and then.
        auto* look = new QTimer(holder);
        QObject::connect(look, &QTimer::timeout, holder, ended);
        look->start(1000);
    }
}

} // namespace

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

int EngineRetryWaitMs(int waitedMs)
{
    constexpr int kFirstMs = 1000;
    constexpr int kMostMs = 30000;
    return waitedMs == 0 ? kFirstMs : std::min(waitedMs * 2, kMostMs);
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

void TellNotPrinted(const QString& printer, const QString& reason, const QString& document)
{
    mLogger::LogWarning(QStringLiteral("mCommon.PrintAutomatically"),
        u"the received fax was not printed on \""_qs + printer + u"\": "_qs + reason);
    // The user knows the fax, not the path of its image.
    QString words = reason.simplified();
    if (!document.isEmpty())
        words.replace(document, u"the fax"_qs);
    mFaxCommon::NotifyFaxConsole(
        WmCopyDataCommand::kOnFaxNotPrinted + u',' + printer + u'\n' + words);
}

void PrintAutomatically(const std::function<QList<mTelvox::StartedPrint>(
        const QString& printer, std::int32_t maxPages)>& print)
{
    bool enabled = false;
    QString printer;
    bool unlimited = true;
    std::int32_t maxPages = 0;
    mConfig::GetAutoprintIncoming(enabled, printer, unlimited, maxPages);
    if (!enabled)
        return;
    // A printer removed or renamed since it was chosen would fail in the print helper, out of
    // the user's sight and by a number: the user is told here, with its name. The spooler
    // keeps a machine's printer that CUPS no longer has until it looks at CUPS again, which
    // reading the printer's record does.
    namespace pp = platform::print;
    pp::PrinterHandle handle = 0;
    std::int32_t error = pp::OpenPrinter(printer, 0, &handle);
    pp::PrinterInfo2 record;
    if (error == 0) {
        error = pp::GetPrinter(handle, &record);
        pp::ClosePrinter(handle);
    }
    if (error == pp::kErrorInvalidPrinterName || error == pp::kErrorPrinterDeleted
        || (error == 0 && (record.status & pp::kPrinterStatusNotAvailable))) {
        mLogger::LogError(0,
            u"the printer \""_qs + printer
                + u"\" chosen for automatic printing is not set up any more (it was removed or "
                  u"renamed): the received fax is not printed"_qs,
            QStringLiteral("mCommon.PrintAutomatically"));
        mFaxCommon::NotifyFaxConsole(WmCopyDataCommand::kOnFaxNotPrinted + u',' + printer);
        return;
    }
    const CPrinters printers;
    if (const auto info = printers.Item(printer); info && !info->PrintsOnPaper()) {
        mLogger::LogWarning(QStringLiteral("mCommon.PrintAutomatically"),
            u"the printer \""_qs + printer
                + u"\" does not print on paper: the received fax is not printed automatically"_qs);
        return;
    }
    for (const mTelvox::StartedPrint& started : print(printer, unlimited ? -1 : maxPages)) {
        if (started.pid == 0)
            TellNotPrinted(printer, started.failure, started.document);
        else
            WatchPrint(started, printer);
    }
}

} // namespace mCommon
