// The main program: every other program of the suite starts it with one command line, and
// one run carries out one verb.
#include "outside/soap/SoapClient.h"
#include "outside/telvox/TelvoxControl.h"
#include "platform/forms/Form.h"
#include "platform/process/Process.h"
#include "programs/QvilWzrd/DialogScript.h"
#include "rendering/mPrintDocuments.h"
#include "transports/mTelvox.h"
#include "wizard_main/mMisc_Main.h"

#include <QApplication>
#include <optional>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // A window left open by the verb ends the run when it goes, not the last visible window.
    app.setQuitOnLastWindowClosed(false);
    platform::forms::Form::SetLastFormUnloadedHandler([] { QCoreApplication::quit(); });

    // The fax-modem engine's controls are in-process classes of this program.
    telvox::RegisterTelvoxClasses();
    // The internet fax library reaches its web service through the SOAP client.
    soap::RegisterSoapClient();
    // Cover pages show the station identifier of the fax-modem engine's settings.
    mPrintDocuments::SetStationIdSource([] { return mTelvox::GetTSID(); });

    std::optional<DialogScript> script;
    if (qEnvironmentVariableIsSet("QVIL_DIALOG_SCRIPT")) {
        script.emplace(qEnvironmentVariable("QVIL_DIALOG_SCRIPT"));
        platform::forms::SetDialogService(&*script);
    }

    mMisc::Main(platform::process::CommandLineTail());
    int result = 0;
    if (!platform::forms::Form::LoadedForms().isEmpty())
        result = app.exec();
    mMisc::EndRun();
    platform::forms::SetDialogService(nullptr);
    return result;
}
