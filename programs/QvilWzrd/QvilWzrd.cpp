// The main program: every other program of the suite starts it with one command line, and
// one run carries out one verb.
#include "foundation/HiveReport.h"
#include "main_services/mMisc.h"
#include "outside/msfax/FaxComEx.h"
#include "outside/outlook/ObjectModel.h"
#include "outside/soap/SoapClient.h"
#include "outside/telvox/TelvoxControl.h"
#include "platform/core/WorldRoot.h"
#include "platform/forms/DialogScript.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Form.h"
#include "platform/forms/FormLook.h"
#include "platform/forms/WindowedApplication.h"
#include "platform/process/Process.h"
#include "platform/process/StandardStreams.h"
#include "platform/wmi/Wmi.h"
#include "rendering/mPrintDocuments.h"
#include "transports/mMSFax.h"
#include "transports/mTelvox.h"
#include "wizard_main/mMisc_Main.h"

#include <csignal>
#include <cstdio>
#include <optional>

int main(int argc, char** argv)
{
    platform::process::KeepStandardStreamsOpen();
    platform::process::QuietToolkitNotices();
    // A caller that stopped reading (a closed pipe) must not take the run's exit code with it:
    // a write to it fails instead of ending the program.
    ::signal(SIGPIPE, SIG_IGN);
    // Asking for help changes nothing: it is answered before the world root is looked at.
    if (const QByteArray help = mMisc::HelpText();
        platform::process::AnswerHelp(argc, argv, help.constData()))
        return 0;
    if (argc == 1) {
        std::fputs("usage: QvilWzrd \"VERB;ARGUMENT;NAMES;NUMBERS;FILES\" (QvilWzrd --help lists "
                   "the verbs)\n",
            stderr);
        return 2;
    }
    if (!platform::InitWorldRootForProgram())
        return 1;
    platform::forms::WindowedApplication app(argc, argv);
    platform::forms::ReleaseNoFontsAtEnd();
    std::optional<platform::forms::DialogScript> script;
    if (qEnvironmentVariableIsSet("QVIL_DIALOG_SCRIPT")) {
        script.emplace(qEnvironmentVariable("QVIL_DIALOG_SCRIPT"));
        platform::forms::SetDialogService(&*script);
    }
    // A damaged settings hive would otherwise read as missing settings and send the run down
    // a wrong path; the run stops at start, and the user hears why.
    hivereport::Install(QStringLiteral("qvilwzrd"));
    if (!hivereport::HivesAreSound()) {
        platform::forms::SetDialogService(nullptr);
        return 1;
    }

    // A window left open by the verb ends the run when it goes, not the last visible window.
    app.setQuitOnLastWindowClosed(false);
    platform::forms::Form::SetLastFormUnloadedHandler([] { QCoreApplication::quit(); });

    // The fax-modem engine's controls are in-process classes of this program, and so are the
    // management objects that set up the fax printer.
    telvox::RegisterTelvoxClasses();
    platform::wmi::RegisterWmiClasses();
    // The mail library's session is reached by its ProgID, from its module: few runs need the
    // mail store, and its libraries would slow every start.
    outlook::RegisterOutlookModule();
    // The internet fax library reaches its web service through the SOAP client, in its module
    // for the same reason.
    soap::RegisterSoapModule();
    // The fax service's automation objects, and its conversion as the rendering pipeline's.
    msfax::RegisterFaxServiceClasses();
    mMSFax::RegisterRenderingConversion();
    // Cover pages show the station identifier of the fax-modem engine's settings.
    mPrintDocuments::SetStationIdSource([] { return mTelvox::GetTSID(); });

    mMisc::Main(platform::process::CommandLineTail());
    int result = 0;
    if (!platform::forms::Form::LoadedForms().isEmpty())
        result = app.exec();
    mMisc::EndRun();
    platform::forms::SetDialogService(nullptr);
    // Settings another program's hold on the registry kept from being stored were each refused
    // without a word: the run says them once.
    hivereport::TellWritesRefusedByAHold();
    if (result == 0 && hivereport::AnyReported())
        result = 1;
    // The program that started the run learns that it failed, and why: a script or a program
    // reading the standard error as well as a user at a terminal.
    // A window the run could not show (nobody could answer it) fails the run as well.
    QString failure = mMisc::RunFailureReason();
    if (failure.isEmpty())
        failure = platform::forms::RefusedWindow();
    if (!failure.isEmpty()) {
        if (result == 0)
            result = 1;
        // A message box nobody could answer has said it already, as the last line.
        if (!platform::process::SaidLastOnStandardError(failure))
            platform::process::SayOnStandardError(failure);
    }
    return result;
}
