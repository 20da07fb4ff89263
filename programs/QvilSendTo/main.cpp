// "QvilSendTo <target.Shellmenu> <paths...>": the file manager's Send To. The desktop file the
// set-up writes runs it with the chosen files and folders.
#include "platform/core/WorldRoot.h"
#include "platform/forms/DialogScript.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/WindowedApplication.h"
#include "platform/log/Log.h"
#include "platform/process/StandardStreams.h"
#include "platform/shell/SendTo.h"

#include <QFileInfo>
#include <cstdio>
#include <optional>

int main(int argc, char** argv)
{
    platform::process::KeepStandardStreamsOpen();
    platform::process::QuietToolkitNotices();
    if (!platform::InitWorldRootForProgram())
        return 1;
    // The usage needs no display: a script learns it wherever it runs.
    if (argc < 3) {
        std::fprintf(stderr, "usage: QvilSendTo <target.Shellmenu> <file or folder>...\n");
        return 2;
    }
    platform::forms::WindowedApplication app(argc, argv);
    // Unattended runs answer the boxes (this program's and the drop handler's) from a script.
    std::optional<platform::forms::DialogScript> script;
    if (qEnvironmentVariableIsSet("QVIL_DIALOG_SCRIPT")) {
        script.emplace(qEnvironmentVariable("QVIL_DIALOG_SCRIPT"));
        platform::forms::SetDialogService(&*script);
    }
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    QString failure;
    const QStringList paths = arguments.mid(1);
    const int result = platform::shell::SendTo(arguments.first(), paths, &failure) == 0 ? 0 : 1;
    if (result != 0) {
        // The file manager starts this program without a terminal: the person who chose the
        // files learns in a window why nothing was faxed, a script on standard error.
        std::fprintf(stderr, "QvilSendTo: %s: %s\n",
            qPrintable(platform::log::EscapeControls(failure)),
            qPrintable(platform::log::EscapeControls(paths.join(QStringLiteral(", ")))));
        std::fflush(stderr);
        platform::forms::MessageBoxRequest box;
        box.prompt = QStringLiteral("Nothing was faxed: ") + failure + QStringLiteral(".\n\n")
            + platform::shell::PathsForMessage(paths);
        box.title = QFileInfo(arguments.first()).completeBaseName();
        box.style = platform::forms::kMbOk | platform::forms::kMbIconExclamation;
        (void)platform::forms::Dialogs().MessageBox(box);
    }
    platform::forms::SetDialogService(nullptr);
    return result;
}
