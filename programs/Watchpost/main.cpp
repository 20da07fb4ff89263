// The tray program: runs for the user's whole session, announces the fax events and hosts the
// receive side.
#include "console/mfrmConsole.h"
#include "outside/msfax/FaxComEx.h"
#include "outside/outlook/MailStore.h"
#include "outside/outlook/ObjectModel.h"
#include "outside/outlook/OutboxRetry.h"
#include "outside/soap/SoapClient.h"
#include "outside/telvox/EngineClient.h"
#include "outside/telvox/TelvoxControl.h"
#include "platform/core/WorldRoot.h"
#include "platform/forms/DialogScript.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/WindowedApplication.h"
#include "platform/process/Process.h"
#include "platform/process/StandardStreams.h"
#include "tray/frmInvisible.h"
#include "tray/mForms.h"
#include "tray/mMain.h"

#include <QSocketNotifier>
#include <csignal>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

constexpr char kUsage[] = R"(usage: Watchpost [-showconsole | -startup]

The tray program. It runs for the whole session: it receives faxes (records, files, prints and
forwards them by your rules), announces every fax sent and received with a balloon and a sound,
and its menu opens the fax console and the options. One a session: a second start ends with 0.

  -showconsole   open the fax console too (needs a display)
  -startup       as the session's autostart runs it: the first time, opens the desktop fax
                 window too
)";

namespace {

int g_signalPipe[2] = { -1, -1 };

void OnTerminate(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_signalPipe[1], &byte, 1);
}

} // namespace

int main(int argc, char** argv)
{
    platform::process::KeepStandardStreamsOpen();
    platform::process::QuietToolkitNotices();
    if (platform::process::AnswerHelp(argc, argv, kUsage))
        return 0;
    if (!platform::InitWorldRootForProgram())
        return 1;
    // It runs for the session: it keeps no folder busy, the install folder least of all.
    platform::process::WorkInSessionFolder();
    platform::forms::WindowedApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    // The tray runs on without windows, but a start for its console is a start for a window:
    // one nobody could answer is refused before the tray starts or the console loads.
    if (platform::process::CommandLineTail().compare(u"-showconsole", Qt::CaseInsensitive) == 0
        && !platform::forms::RefuseWindowNobodyCanAnswer(
            QStringLiteral("fax console"), QStringLiteral("Watchpost"))
                .isEmpty())
        return 1;
    // Unattended runs answer the tray's message boxes from a script.
    std::optional<platform::forms::DialogScript> script;
    if (qEnvironmentVariableIsSet("QVIL_DIALOG_SCRIPT")) {
        script.emplace(qEnvironmentVariable("QVIL_DIALOG_SCRIPT"));
        platform::forms::SetDialogService(&*script);
    }

    // The end of the session (SIGTERM, SIGHUP) runs the same ordered shut-down as Exit.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) == 0) {
        auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(
            notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
        std::signal(SIGTERM, OnTerminate);
        std::signal(SIGHUP, OnTerminate);
    }

    // The fax-modem engine's control is an in-process class of this program. Its windows wait
    // on the engine's answers: one that does not come within a moment is a failure, told.
    telvox::RegisterTelvoxClasses();
    telvox::SetControlRequestBound(telvox::kNoticeableWaitMs);
    // The fax service's automation objects, whose events the receive side handles.
    msfax::RegisterFaxServiceClasses();
    // The receive side files faxes into the mail store, reached by its ProgID.
    outlook::RegisterOutlookClasses();
    // The console's InterFax sessions reach the web service through the SOAP client, from its
    // module: without it no account can be logged in to.
    soap::RegisterSoapModule();

    // The fax console sits above the tray: its window answers the tray's console steps.
    mfrmConsole::InstallConsoleHooks();

    if (const mMain::Started started = mMain::Main(platform::process::CommandLineTail());
        started != mMain::Started::Runs)
        return started == mMain::Started::Failed ? 1 : 0;
    // A display that goes away ends the tray after what its end does that needs no window:
    // the receive side stops in order, and the console and the fax monitor keep the user's
    // layout and settings.
    platform::forms::AddDisplayLossStep([] {
        mMain::RemoveReceiveSide();
        mForms::KeepConsoleSettings();
        mForms::KeepTelvoxMonitorSettings();
    });
    // The console's temporary copies that an earlier run left (a run killed, too) go at this
    // start, whether or not the console is opened.
    mfrmConsole::CleanupTempFiles();
    // Mail that waits in the mail store's Outbox (a forward, an e-mail fax the server did not
    // take) goes again by itself while the tray runs, with no mail program started; a mail the
    // server refused for good is told here, whichever program sent it.
    const outlook::OutboxRetry outboxRetry([](const outlook::RefusalNotice& notice) {
        if (frmInvisible* tray = mMain::InvisibleForm())
            tray->MailRefusedBalloon(notice.subject, notice.to, notice.reason);
    });
    const int result = app.exec();
    mMain::End();
    platform::forms::SetDialogService(nullptr);
    return result;
}
