// The main program: every other program of the suite starts it with one command line, and
// one run carries out one verb.
#include "platform/forms/Form.h"
#include "platform/process/Process.h"
#include "wizard_main/mMisc.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // A window left open by the verb ends the run when it goes, not the last visible window.
    app.setQuitOnLastWindowClosed(false);
    platform::forms::Form::SetLastFormUnloadedHandler([] { QCoreApplication::quit(); });

    mMisc::Main(platform::process::CommandLineTail());
    int result = 0;
    if (!platform::forms::Form::LoadedForms().isEmpty())
        result = app.exec();
    mMisc::EndRun();
    return result;
}
