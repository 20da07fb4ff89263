// Sends one document as a fax with the main program's "sendnow" verb from the root's first
// virtual modem to its second, waits for the reception and prints where the sent and the
// received fax images are, with their page counts and the times taken. Runs headless.
//
//   QvilFirstFax [document] [number]
//
// The root ($QVIL_ROOT) must have been set up with QvilSetup. Exit code 0 when the fax
// arrived with as many pages as were sent.
#include "foundation/CWinReg.h"
#include "foundation/mLogger.h"
#include "outside/telvox/EngineClient.h"
#include "outside/telvox/EngineProtocol.h"
#include "outside/telvox/TelvoxControl.h"
#include "outside/telvox/TiffPages.h"
#include "platform/core/FileVersion.h"
#include "platform/core/WorldRoot.h"
#include "platform/process/Process.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTextStream>
#include <QTimer>

namespace {

template <typename Done> bool PumpUntil(Done done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired()) {
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

void StopEngine()
{
    telvox::EngineClient client;
    if (client.Connect(telvox::EngineClient::StartServer::No, 1000))
        (void)client.Request({ { QStringLiteral("op"), QStringLiteral("shutdown") } });
}

qsizetype PageCount(const QString& path)
{
    const auto pages = telvox::ReadFaxPages(path);
    return pages ? qsizetype(pages->size()) : -1;
}

int Run(QTextStream& out, const QStringList& args);

} // namespace

int main(int argc, char** argv)
{
    // The suite's programs (the engine's server among them) are found in the install folder.
    if (!qEnvironmentVariableIsSet("QVIL_INSTALL_DIR"))
        qputenv("QVIL_INSTALL_DIR", QVIL_STAGE_DIR);
    QGuiApplication app(argc, argv);
    QTextStream out(stdout);
    const int result = Run(out, app.arguments());
    // The engine's objects go before the application object does.
    platform::com::ClearFactories();
    return result;
}

namespace {

int Run(QTextStream& out, const QStringList& args)
{
    const QString install = platform::InstallDir();
    const QString document = args.value(1, install + QStringLiteral("/Samples/FirstFax.txt"));
    const QString number = args.value(2, QStringLiteral("555-0102"));

    // As a user who ticked "Do not show this dialog next time" in the first-use choice.
    {
        CWinReg key;
        if (!key.InitForWrite(CWinReg::HKEY_CURRENT_USER,
                QStringLiteral("Software\\Korvane\\QvilOffice"), true)) {
            out << "QvilFirstFax: cannot write the user settings of " << platform::WorldRoot()
                << " (run QvilSetup first)\n";
            return 2;
        }
        key.SetString(QStringLiteral("frmSendnowFirstTime.Show"), platform::ProgramVersionText());
    }

    telvox::RegisterTelvoxClasses();
    auto control = platform::com::CreateObject(QStringLiteral("TelvoxCtrl.Telvox"));
    if (!control) {
        out << "QvilFirstFax: the fax-modem engine cannot be reached\n";
        return 2;
    }
    platform::com::DispatchPtr ctl = *control;
    int receivedId = 0;
    QElapsedTimer clock;
    qint64 receivedAt = 0;
    qint64 lineStartAt = -1; // the engine's first device status change: the call begins
    ctl->Events()->Advise(
        [&](const platform::com::EventInfo& e, std::vector<platform::com::Variant>& a) {
            if (e.position == telvox::kEventFaxStatus && lineStartAt < 0)
                lineStartAt = clock.elapsed();
            if (e.position == telvox::kEventFaxLogAdd
                && a[0].ToInt32().value() == telvox::kAddReceived && receivedId == 0) {
                receivedId = a[1].ToInt32().value();
                receivedAt = clock.elapsed();
            }
        });

    const QString dialogs = platform::WorldRoot() + QStringLiteral("/temp/firstfax-dialogs");
    QFile::remove(dialogs + QStringLiteral(".shown"));
    const QString line
        = QStringLiteral("sendnow;;Demo recipient#;") + number + u"#;" + document + u'#';
    out << "QvilWzrd \"" << line << "\"\n";
    out.flush();
    QProcess wizard;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QVIL_DIALOG_SCRIPT"), dialogs);
    wizard.setProcessEnvironment(env);
    clock.start();
    wizard.start(install + QStringLiteral("/QvilWzrd"), { line });
    if (!PumpUntil([&] { return wizard.state() == QProcess::NotRunning; }, 120000)) {
        wizard.kill();
        out << "QvilFirstFax: QvilWzrd did not end within two minutes\n";
        StopEngine();
        return 1;
    }
    const qint64 queuedAt = clock.elapsed();
    QFile shown(dialogs + QStringLiteral(".shown"));
    if (shown.open(QIODevice::ReadOnly) && shown.size() > 0) {
        out << "QvilWzrd said: " << QString::fromUtf8(shown.readAll());
        out << "Details: " << mLogger::GetLogFolder() << "/Errors.log\n";
        StopEngine();
        return 1;
    }

    const bool arrived = PumpUntil([&] { return receivedId != 0; }, 120000);
    // The engine keeps the fax it was given in its outbox under "Fax<time>...".
    QString sentFile;
    QDirIterator it(platform::WorldRoot(), { QStringLiteral("Fax*.tif") }, QDir::Files,
        QDirIterator::Subdirectories);
    while (it.hasNext() && sentFile.isEmpty())
        sentFile = it.next();
    const qsizetype sentPages = PageCount(sentFile);
    out << "Sent fax:     " << sentFile << " (" << sentPages << " pages)\n";
    if (!arrived) {
        out << "QvilFirstFax: no fax arrived within two minutes\n";
        StopEngine();
        return 1;
    }
    auto fax = ctl->Get(48, { platform::com::Variant(std::int32_t { receivedId }) });
    const QString receivedFile = fax && fax->ToObject()
        ? fax->ToObject()->Get(7).value().ToText().value_or(QString())
        : QString();
    const qsizetype receivedPages = PageCount(receivedFile);
    out << "Received fax: " << receivedFile << " (" << receivedPages << " pages)\n";
    const qint64 onLine = lineStartAt < 0 ? 0 : receivedAt - lineStartAt;
    out << "Times: sendnow to received " << receivedAt << " ms; QvilWzrd ran " << queuedAt
        << " ms; on the simulated line " << onLine << " ms; outside it " << (receivedAt - onLine)
        << " ms (" << (receivedAt > 0 ? 100 * (receivedAt - onLine) / receivedAt : 0) << " %)\n";
    out.flush();
    StopEngine();
    return sentPages > 0 && receivedPages == sentPages ? 0 : 1;
}

} // namespace
