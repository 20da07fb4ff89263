// "QvilSendTo <target.Shellmenu> <paths...>": the file manager's Send To. The desktop file the
// set-up writes runs it with the chosen files and folders.
#include "platform/core/WorldRoot.h"
#include "platform/forms/DialogScript.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/WindowedApplication.h"
#include "platform/log/Log.h"
#include "platform/process/StandardStreams.h"
#include "platform/shell/SendTo.h"
#include "platform/windows/StartedProgram.h"

#include <QFileInfo>
#include <cstdio>
#include <optional>

constexpr char kUsage[] = R"(usage: QvilSendTo TARGET.Shellmenu FILE_OR_FOLDER...

The file manager's Send To: faxes the files chosen (a folder's files of printable types) with
the fax wizard. Ends when the wizard has opened, or with 1 and the reason when nothing was
faxed.
)";

namespace {

void SayOnStandardError(const QString& why, const QStringList& paths)
{
    std::fprintf(stderr, "QvilSendTo: %s: %s\n", qPrintable(platform::log::EscapeControls(why)),
        qPrintable(platform::log::EscapeControls(paths.join(QStringLiteral(", ")))));
    std::fflush(stderr);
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
    // The usage needs no display: a script learns it wherever it runs.
    if (argc < 3) {
        std::fprintf(stderr, "usage: QvilSendTo <target.Shellmenu> <file or folder>...\n");
        return 2;
    }
    platform::forms::WindowedApplication app(argc, argv);
    // The files go to the wizard's window: where nobody could answer it, nothing is handed on
    // and the run says so, naming the wizard, not the documents.
    if (!platform::forms::RefuseWindowNobodyCanAnswer(
            QStringLiteral("wizard"), QStringLiteral("QvilSendTo"))
             .isEmpty())
        return 1;
    // Unattended runs answer the boxes (this program's and the drop handler's) from a script.
    std::optional<platform::forms::DialogScript> script;
    if (qEnvironmentVariableIsSet("QVIL_DIALOG_SCRIPT")) {
        script.emplace(qEnvironmentVariable("QVIL_DIALOG_SCRIPT"));
        platform::forms::SetDialogService(&*script);
    }
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    QString failure;
    const QStringList paths = arguments.mid(1);
    // The main program the drop handler starts is taken up here once its starter has ended, so
    // that a fax whose documents it refused ends this program with 1 as well.
    (void)platform::windows::TakeUpStartedPrograms();
    if (platform::shell::SendTo(arguments.first(), paths, &failure) != 0) {
        // The file manager starts this program without a terminal: the person who chose the
        // files learns in a window why nothing was faxed, a script on standard error.
        SayOnStandardError(failure, paths);
        platform::forms::MessageBoxRequest box;
        box.prompt = QStringLiteral("Nothing was faxed: ") + failure + QStringLiteral(".\n\n")
            + platform::shell::PathsForMessage(paths);
        box.title = QFileInfo(arguments.first()).completeBaseName();
        box.style = platform::forms::kMbOk | platform::forms::kMbIconExclamation;
        (void)platform::forms::Dialogs().MessageBox(box);
        platform::forms::SetDialogService(nullptr);
        return 1;
    }
    platform::forms::SetDialogService(nullptr);
    // Until the wizard opens or the main program ends: a main program that refused the
    // documents has said why in its own message.
    const platform::windows::ProgramStart start = platform::windows::WaitUntilShownOrEnded(
        platform::windows::TakenUpProgram(QStringLiteral("QvilWzrd")), {});
    if (!start.failed)
        return 0;
    const QString why = QStringLiteral(
        "the main program refused the documents (the message shown and the log say why)");
    platform::log::Write(platform::log::Kind::Error, 0, QStringLiteral("QvilSendTo"),
        u"nothing was faxed: " + why + u": " + platform::shell::PathsForLog(paths));
    SayOnStandardError(why, paths);
    return 1;
}
