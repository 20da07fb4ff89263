// The office hosts: "OfficeHost --word|--excel [--version 9..12] [--none|--new|--changed] [file]"
// opens a word processor or spreadsheet window of ours with its add-ins loaded.
#include "outside/office/OfficeHost.h"
#include "platform/core/WorldRoot.h"
#include "platform/forms/DialogScript.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Form.h"
#include "platform/forms/WindowedApplication.h"
#include "platform/process/StandardStreams.h"

#include <QApplication>
#include <QMainWindow>
#include <cstdio>
#include <optional>

constexpr char kUsage[]
    = R"(usage: OfficeHost --word|--excel [--version 9..12] [--none|--new|--changed] [FILE]

The word processor and spreadsheet windows with the fax add-ins loaded: New fax and the fax
menu (up to version 11) or tab (from 12) fax the open document.

  --word, --excel   which of the two
  --version N       the version the host reports: command bars up to 11, a ribbon from 12
  --none            open no document
  --new             open a new document, never saved (without FILE, the default)
  --changed         with FILE: the document counts as changed since it was saved
)";

int main(int argc, char** argv)
{
    platform::process::KeepStandardStreamsOpen();
    platform::process::QuietToolkitNotices();
    if (platform::process::AnswerHelp(argc, argv, kUsage))
        return 0;
    if (!platform::InitWorldRootForProgram())
        return 1;
    platform::forms::WindowedApplication app(argc, argv);
    auto options = office::ParseHostArguments(QApplication::arguments().mid(1));
    if (!options) {
        std::fprintf(stderr,
            "OfficeHost: %s\nusage: OfficeHost --word|--excel [--version 9..12] "
            "[--none|--new|--changed] [file]\n",
            qPrintable(options.error()));
        return 2;
    }
    QApplication::setApplicationName(options->kind == office::HostKind::Word
            ? QStringLiteral("WordHost")
            : QStringLiteral("ExcelHost"));
    // The host's window is the run: one nobody could answer is refused before the add-ins load.
    if (!platform::forms::RefuseWindowNobodyCanAnswer(u"window '"_qs
                + (options->kind == office::HostKind::Word ? u"Word"_qs : u"Excel"_qs)
                + u" host'"_qs,
            QStringLiteral("OfficeHost"))
             .isEmpty())
        return 1;
    // Unattended runs answer the add-ins' message boxes from a script.
    std::optional<platform::forms::DialogScript> script;
    if (qEnvironmentVariableIsSet("QVIL_DIALOG_SCRIPT")) {
        script.emplace(qEnvironmentVariable("QVIL_DIALOG_SCRIPT"));
        platform::forms::SetDialogService(&*script);
    }
    office::OfficeHost host(*options);
    QMainWindow* window = host.Window();
    host.Start();
    platform::forms::Form::SetLastFormUnloadedHandler([] { QApplication::quit(); });
    window->show();
    const int rc = QApplication::exec();
    host.Shutdown();
    return rc;
}
