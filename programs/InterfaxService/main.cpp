// The internet fax web service's stand-in and the commands that feed its store.
#include "outside/interfax_service/InterfaxService.h"
#include "platform/core/WorldRoot.h"
#include "platform/process/StandardStreams.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

namespace {

constexpr char kUsage[]
    = "usage: InterfaxService serve [--http-port N] [--https-port N] [--cert-dir DIR]\n"
      "                             [--list-limit N] [--queued-ms N] [--sending-ms N]"
      " [--journal]\n"
      "                             [--idle-seconds N] [--exit-with-stdin]\n"
      "       InterfaxService add-account USER PASSWORD\n"
      "       InterfaxService drop-inbound USER IMAGE [CALLER-ID] [REMOTE-CSID]\n"
      "       InterfaxService misbehave OPERATION MODE [COUNT]\n"
      "       InterfaxService make-certificates DIR [NOT-BEFORE-DAYS NOT-AFTER-DAYS]\n"
      "\n"
      "The internet fax web service on loopback, and the commands that feed its store: an\n"
      "account, a fax received for an account, a failure to play.\n";

int Usage()
{
    QTextStream(stderr) << kUsage;
    return 2;
}

int Fail(const QString& text)
{
    QTextStream(stderr) << "InterfaxService: " << text << "\n";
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
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return Usage();
    const QString command = args[0];
    namespace svc = interfax_service;

    if (command == QLatin1String("serve")) {
        svc::ServeOptions options;
        for (qsizetype i = 1; i < args.size(); ++i) {
            const QString& a = args[i];
            if (a == QLatin1String("--journal")) {
                options.journal = true;
                continue;
            }
            if (a == QLatin1String("--exit-with-stdin")) {
                options.exitWithStdin = true;
                continue;
            }
            if (i + 1 >= args.size())
                return Usage();
            const QString value = args[++i];
            bool ok = true;
            if (a == QLatin1String("--http-port"))
                options.httpPort = value.toInt(&ok);
            else if (a == QLatin1String("--https-port"))
                options.httpsPort = value.toInt(&ok);
            else if (a == QLatin1String("--cert-dir"))
                options.certFolder = value;
            else if (a == QLatin1String("--list-limit"))
                options.listLimit = value.toInt(&ok);
            else if (a == QLatin1String("--queued-ms"))
                options.queuedMs = value.toInt(&ok);
            else if (a == QLatin1String("--sending-ms"))
                options.sendingMs = value.toInt(&ok);
            else if (a == QLatin1String("--idle-seconds")) {
                options.idleSeconds = value.toInt(&ok);
                ok = ok && options.idleSeconds > 0;
            } else
                return Usage();
            if (!ok)
                return Usage();
        }
        return svc::Serve(options);
    }
    if (command == QLatin1String("add-account") && args.size() == 3) {
        auto added = svc::AddAccount(args[1], args[2]);
        return added ? 0 : Fail(added.error());
    }
    if (command == QLatin1String("drop-inbound") && args.size() >= 3 && args.size() <= 5) {
        QFile image(args[2]);
        if (!image.open(QIODevice::ReadOnly))
            return Fail(QStringLiteral("cannot read %1").arg(args[2]));
        svc::InboundFax fax;
        fax.username = args[1];
        fax.image = image.readAll();
        fax.callerId = args.value(3);
        fax.remoteCsid = args.value(4);
        auto id = svc::DropInbound(fax);
        if (!id)
            return Fail(id.error());
        QTextStream(stdout) << *id << "\n";
        return 0;
    }
    if (command == QLatin1String("misbehave") && (args.size() == 3 || args.size() == 4)) {
        auto done = svc::Misbehave(args[1], args[2], args.size() == 4 ? args[3].toInt() : 1);
        return done ? 0 : Fail(done.error());
    }
    if (command == QLatin1String("make-certificates") && (args.size() == 2 || args.size() == 4)) {
        auto made = args.size() == 4
            ? svc::MakeCertificates(args[1], args[2].toInt(), args[3].toInt())
            : svc::MakeCertificates(args[1]);
        return made ? 0 : Fail(made.error());
    }
    return Usage();
}
