// "QvilBrowse <qvilfax:link>": what the browser does when a page's link of ours is opened: the
// desktop file the set-up writes makes it the scheme's handler. It runs the fax command on the
// page's address and ends when the command's wait box has gone.
#include "outside/browser/Browser.h"
#include "platform/core/WorldRoot.h"
#include "platform/forms/DialogScript.h"
#include "platform/log/Log.h"
#include "platform/process/StandardStreams.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <optional>

namespace {

bool AnyWindowShown()
{
    for (const QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible())
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    platform::process::KeepStandardStreamsOpen();
    if (!platform::InitWorldRootForProgram())
        return 1;
    QApplication app(argc, argv);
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
        platform::log::Write(
            platform::log::Kind::Error, 0, QStringLiteral("QvilBrowse"), address.error());
        std::fprintf(stderr, "QvilBrowse: %s\n", qPrintable(address.error()));
        return 1;
    }
    platform::com::HResult exec = platform::com::kEFail;
    const auto command = browser::RunCommand(browser::MakeBrowserSite(*address, 0), &exec);
    if (!command)
        return 1;
    // The command's wait box stays until the main program shows a window (the wizard, or a
    // message that says why there is none) or ends; the site goes after it.
    QTimer poll;
    poll.setInterval(100);
    QObject::connect(&poll, &QTimer::timeout, &app, [&app] {
        if (!AnyWindowShown())
            app.quit();
    });
    if (AnyWindowShown()) {
        poll.start();
        app.exec();
    }
    browser::EndCommand(*command);
    return exec == platform::com::kOk ? 0 : 1;
}
