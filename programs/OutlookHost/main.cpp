// The mail program: "OutlookHost /a <file>" hands a copy of the file to the user's own mail
// program as a new message's attachment.
#include "outside/outlook/Application.h"
#include "outside/outlook/MailStore.h"
#include "platform/core/WorldRoot.h"
#include "platform/forms/DialogScript.h"
#include "platform/forms/Dialogs.h"

#include <QApplication>
#include <cstdio>
#include <optional>

int main(int argc, char** argv)
{
    if (!platform::InitWorldRootForProgram())
        return 1;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(outlook::kOutlookHostProgram));
    const QStringList args = QApplication::arguments().mid(1);
    if (args.size() != 2 || args[0].compare(QStringLiteral("/a"), Qt::CaseInsensitive) != 0) {
        std::fprintf(stderr, "usage: OutlookHost /a <file>\n");
        return 2;
    }
    // Unattended runs answer the message boxes from a script.
    std::optional<platform::forms::DialogScript> script;
    if (qEnvironmentVariableIsSet("QVIL_DIALOG_SCRIPT")) {
        script.emplace(qEnvironmentVariable("QVIL_DIALOG_SCRIPT"));
        platform::forms::SetDialogService(&*script);
    }
    const auto mailed = outlook::MailFileAsAttachment(args[1], outlook::AttachmentCopiesDir());
    if (mailed)
        return 0;
    outlook::LogLine(QStringLiteral("OutlookHost"), mailed.error());
    platform::forms::Dialogs().MessageBox({ mailed.error(), QStringLiteral("Mail"),
        platform::forms::kMbOk | platform::forms::kMbIconExclamation, 0 });
    return 1;
}
