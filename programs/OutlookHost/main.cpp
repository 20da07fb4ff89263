// The mail program: "OutlookHost [--version 9..12]" opens an explorer window on the Inbox of
// the mail store; "OutlookHost /a <file>" hands a copy of the file to the user's own mail
// program as a new message's attachment.
#include "outside/outlook/Application.h"
#include "outside/outlook/ExplorerWindow.h"
#include "outside/outlook/HostInstance.h"
#include "outside/outlook/InspectorWindow.h"
#include "outside/outlook/MailStore.h"
#include "outside/outlook/ObjectModel.h"
#include "platform/core/WorldRoot.h"
#include "platform/forms/DialogScript.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/WindowedApplication.h"
#include "platform/process/StandardStreams.h"

#include <QApplication>
#include <QFileInfo>
#include <cstdio>
#include <optional>

constexpr char kUsage[] = R"(usage: OutlookHost [--version 9..12]
       OutlookHost /a FILE

The mail program: windows on the suite's mail store (Inbox, Outbox, Sent Items, Contacts, the
view "Faxes"), with the fax add-in's menu and button. One a user: a second start brings the
running one to the front.

  --version N   the version the add-ins are told (9 to 12)
  /a FILE       hand a copy of FILE to the desktop's own mail program as a new message's
                attachment
)";

namespace {

// What a later start asks of this program, carried out in it.
void AnswerLaterStart(outlook::OutlookHost& host, const outlook::HostRequest& request)
{
    if (request.attach.isEmpty()) {
        host.BringToFront();
        return;
    }
    if (auto mailed = outlook::ComposeWithAttachment(host.Application(), request.attach); !mailed) {
        outlook::LogLine(QStringLiteral("OutlookHost"), mailed.error());
        platform::forms::Dialogs().MessageBox({ mailed.error(), QStringLiteral("Mail"),
            platform::forms::kMbOk | platform::forms::kMbIconExclamation, 0 });
    }
}

// A start that cannot run says why on standard error and as a window: a start from the
// applications menu has no terminal.
int CannotRun(const QString& why)
{
    std::fprintf(stderr, "OutlookHost: %s\n", qPrintable(why));
    platform::forms::Dialogs().MessageBox({ why, QStringLiteral("Mail"),
        platform::forms::kMbOk | platform::forms::kMbIconExclamation, 0 });
    return 1;
}

// The mail program's window is the run, here, in a copy that already runs or in the desktop's
// own mail program: one nobody could answer is refused before anything else.
bool Refused()
{
    return !platform::forms::RefuseWindowNobodyCanAnswer(
        QStringLiteral("mail program's window"), QStringLiteral("OutlookHost"))
                .isEmpty();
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
    QApplication::setApplicationName(QString::fromLatin1(outlook::kOutlookHostProgram));
    const auto args = outlook::ParseOutlookHostArguments(QApplication::arguments().mid(1));
    if (!args) {
        std::fprintf(stderr, "OutlookHost: %s\nusage: OutlookHost [--version 9..12] [/a <file>]\n",
            qPrintable(args.error()));
        return 2;
    }
    // Unattended runs answer the message boxes from a script.
    std::optional<platform::forms::DialogScript> script;
    if (qEnvironmentVariableIsSet("QVIL_DIALOG_SCRIPT")) {
        script.emplace(qEnvironmentVariable("QVIL_DIALOG_SCRIPT"));
        platform::forms::SetDialogService(&*script);
    }
    // The end of the session closes the windows as File > Exit does: nothing written is lost.
    outlook::EndWithTheSession(&app);
    // Every road of this program ends in a window, its own or the desktop mail program's
    // (which a run from cron would leave waiting, with the file's copy): one nobody could
    // answer is refused before anything is kept, opened or asked.
    if (Refused())
        return 1;
    if (!args->attach.isEmpty()) {
        // The desktop's own mail program takes the file first. Where it has none, or it did not
        // take the file, and the mail store is the user's mail program, a new mail of the
        // store takes it, in this program's window.
        const bool ownStore = outlook::StoreIsTheUsersMailProgram();
        std::expected<void, QString> mailed;
        if (!ownStore || !outlook::DesktopMailProgram().isEmpty()) {
            mailed = outlook::MailFileAsAttachment(args->attach, outlook::AttachmentCopiesDir());
            if (mailed)
                return 0;
            outlook::LogLine(QStringLiteral("OutlookHost"), mailed.error());
        }
        if (ownStore) {
            // One mail program a store: a running one opens the new mail.
            outlook::HostInstance instance({ QFileInfo(args->attach).absoluteFilePath() });
            if (instance.GetRole() == outlook::HostInstance::Role::HandedOver)
                return 0;
            if (instance.GetRole() == outlook::HostInstance::Role::Failed)
                return CannotRun(instance.Why());
            outlook::RegisterOutlookClasses();
            outlook::OutlookHost host(
                args->version != 0 ? args->version : outlook::RegisteredOutlookVersion());
            mailed = outlook::ComposeWithAttachment(host.Application(), args->attach);
            if (mailed) {
                (void)instance.Listen(
                    [&host](const outlook::HostRequest& r) { AnswerLaterStart(host, r); });
                const int rc = QApplication::exec();
                host.Shutdown();
                return rc;
            }
            outlook::LogLine(QStringLiteral("OutlookHost"), mailed.error());
        }
        platform::forms::Dialogs().MessageBox({ mailed.error(), QStringLiteral("Mail"),
            platform::forms::kMbOk | platform::forms::kMbIconExclamation, 0 });
        return 1;
    }
    // One mail program a store: a running one brings its explorer to the front.
    outlook::HostInstance instance({});
    if (instance.GetRole() == outlook::HostInstance::Role::HandedOver)
        return 0;
    if (instance.GetRole() == outlook::HostInstance::Role::Failed)
        return CannotRun(instance.Why());
    outlook::RegisterOutlookClasses();
    outlook::OutlookHost host(
        args->version != 0 ? args->version : outlook::RegisteredOutlookVersion());
    // A store held by another program is said, not only logged.
    if (auto started = host.Start(); !started)
        return CannotRun(started.error());
    (void)instance.Listen([&host](const outlook::HostRequest& r) { AnswerLaterStart(host, r); });
    // What the last session's end kept aside, in its windows again.
    outlook::OfferKeptItems(host.Application());
    const int rc = QApplication::exec();
    host.Shutdown();
    return rc;
}
