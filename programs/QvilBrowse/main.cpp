// "QvilBrowse <qvilfax:link>": what the browser does when a page's link of ours is opened: the
// desktop file the set-up writes makes it the scheme's handler. It runs the fax command on the
// page's address and ends when the command's wait box has gone and the main program has opened
// the wizard or ended: with 1 when the page was refused or not faxed.
#include "outside/browser/Browser.h"
#include "platform/core/WorldRoot.h"
#include "platform/forms/DialogScript.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/WindowedApplication.h"
#include "platform/log/Log.h"
#include "platform/process/StandardStreams.h"
#include "platform/windows/StartedProgram.h"

#include <QApplication>
#include <QWidget>
#include <cstdio>
#include <optional>

constexpr char kUsage[] = R"(usage: QvilBrowse qvilfax:ADDRESS

Faxes the web page at ADDRESS, as the browser's fax command does: the page is printed to the
fax printer and the fax wizard opens with it. Ends with 1 and the reason when the page was
refused or not faxed.
)";

namespace {

const QString kTitle = QStringLiteral("Fax Web Page");

bool AnyWindowShown()
{
    for (const QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible())
            return true;
    }
    return false;
}

// A person started this program without a terminal: a refusal is a window as well as a line
// on standard error and in the log.
int Refuse(const QString& why)
{
    platform::log::Write(platform::log::Kind::Error, 0, QStringLiteral("QvilBrowse"), why);
    std::fprintf(stderr, "QvilBrowse: %s\n", qPrintable(platform::log::EscapeControls(why)));
    std::fflush(stderr);
    platform::forms::MessageBoxRequest box;
    box.prompt = QStringLiteral("The page cannot be faxed: ") + why + u'.';
    box.title = kTitle;
    box.style = platform::forms::kMbOk | platform::forms::kMbIconExclamation;
    (void)platform::forms::Dialogs().MessageBox(box);
    return 1;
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
    platform::forms::WindowedApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    // Unattended runs answer the command's error box from a script.
    std::optional<platform::forms::DialogScript> script;
    if (qEnvironmentVariableIsSet("QVIL_DIALOG_SCRIPT")) {
        script.emplace(qEnvironmentVariable("QVIL_DIALOG_SCRIPT"));
        platform::forms::SetDialogService(&*script);
    }
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.size() != 1) {
        std::fprintf(stderr, "usage: QvilBrowse <%s:address>\n", qPrintable(browser::kLinkScheme));
        return 2;
    }
    const auto address = browser::AddressFromLink(arguments.first());
    if (!address) {
        const int refused = Refuse(address.error());
        platform::forms::SetDialogService(nullptr);
        return refused;
    }
    // The page goes to the wizard's window: where nobody could answer it, the page is not handed
    // on and the run says so, naming the wizard.
    if (!platform::forms::RefuseWindowNobodyCanAnswer(
            QStringLiteral("wizard"), QStringLiteral("QvilBrowse"))
             .isEmpty()) {
        platform::forms::SetDialogService(nullptr);
        return 1;
    }
    // The main program the command starts is taken up here once its starter has ended, so its
    // exit code can be read.
    (void)platform::windows::TakeUpStartedPrograms();
    platform::com::HResult exec = platform::com::kEFail;
    const auto command = browser::RunCommand(browser::MakeBrowserSite(*address, 0), &exec);
    if (!command) {
        const int refused = Refuse(QStringLiteral("the fax command cannot be run (error 0x")
            + QString::number(std::uint32_t(command.error()), 16) + u')');
        platform::forms::SetDialogService(nullptr);
        return refused;
    }
    // The command's wait box stays until the main program shows a window or ends; this program
    // stays until the main program opens the wizard or ends, so that a page the main program
    // refused (its message says why) ends it with 1. The site goes after it.
    const platform::ProcessId wizard = exec == platform::com::kOk
        ? platform::windows::TakenUpProgram(QStringLiteral("QvilWzrd"))
        : 0;
    const platform::windows::ProgramStart start
        = platform::windows::WaitUntilShownOrEnded(wizard, AnyWindowShown);
    const bool wizardFailed = start.failed;
    const bool wizardShown = start.shown;
    browser::EndCommand(*command);
    platform::forms::SetDialogService(nullptr);
    if (exec == platform::com::kOk && !wizardFailed) {
        // What this run did, as every program's log says it.
        QString handed = u"the page " + *address + u" was handed to the main program";
        if (wizard != 0)
            handed += QStringLiteral(" (process %1)").arg(wizard);
        if (wizardShown)
            handed += QStringLiteral(", which opened the wizard with it");
        else if (wizard != 0)
            handed += QStringLiteral(", which ended without a failure");
        platform::log::Write(platform::log::Kind::Info, 0, QStringLiteral("QvilBrowse"), handed);
    }
    if (wizardFailed) {
        std::fprintf(stderr,
            "QvilBrowse: %s was not faxed (the message shown and the log say why)\n",
            qPrintable(platform::log::EscapeControls(*address)));
        std::fflush(stderr);
    }
    return exec == platform::com::kOk && !wizardFailed ? 0 : 1;
}
