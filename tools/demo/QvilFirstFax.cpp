// Sends one document as a fax with the main program's "sendnow" verb from the root's first
// virtual modem to its second, waits for the reception and prints where the sent and the
// received fax images are, with their page counts and the times taken. Runs headless.
//
//   QvilFirstFax [document] [number]
//
// The root ($QVIL_ROOT) must have been set up with QvilSetup. A new user meets the first-use
// choice of "sendnow": the driver answers "Send fax now" in that window from outside, through
// its controls, as a person would. Exit code 0 when the fax arrived with as many pages as were
// sent; 1 when it did not (the reason is printed: what the main program said, or its errors),
// 2 when the root is not set up, 130 when interrupted. Whatever ends the driver, it leaves no
// server of the run behind: the engine server, the main program and a PDF viewer it started.
#include "foundation/CWinReg.h"
#include "foundation/mLogger.h"
#include "outside/imaging/PdfViewer.h"
#include "outside/telvox/EngineClient.h"
#include "outside/telvox/EngineProtocol.h"
#include "outside/telvox/TelvoxControl.h"
#include "outside/telvox/TiffPages.h"
#include "platform/core/FileVersion.h"
#include "platform/core/WorldRoot.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/WindowHandles.h"
#include "platform/process/Process.h"
#include "platform/process/StandardStreams.h"
#include "platform/windows/ControlMessages.h"
#include "platform/windows/WindowTable.h"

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
#include <algorithm>
#include <atomic>
#include <csignal>

namespace {

namespace win = platform::windows;

constexpr int kWindowTimeoutMs = 60000;
constexpr int kRunTimeoutMs = 120000;
constexpr int kInterrupted = 130;

std::atomic<bool> g_interrupted { false };

extern "C" void OnSignal(int)
{
    g_interrupted = true;
}

// Pumps events until done(), the deadline or an interruption. What done() looks at comes as
// an event (the program's end, the engine's), so each event is looked after at once; the
// slow timer only notices an interruption, which no event tells.
template <typename Done> bool PumpUntil(Done done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    QTimer look;
    look.start(std::min(timeoutMs, 250));
    while (!done() && !deadline.hasExpired() && !g_interrupted)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

qsizetype PageCount(const QString& path)
{
    const auto pages = telvox::ReadFaxPages(path);
    return pages ? qsizetype(pages->size()) : -1;
}

// The faxes the engine was given: it keeps each in its outbox under "Fax<time>...".
QStringList SentFaxFiles()
{
    QStringList files;
    QDirIterator it(platform::WorldRoot(), { QStringLiteral("Fax*.tif") }, QDir::Files,
        QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

QByteArray ErrorsLog()
{
    QFile file(mLogger::GetLogFolder() + QStringLiteral("/Errors.log"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The servers a run of the main program starts in the root, stopped when the driver ends,
// however it ends.
class RunServers {
public:
    explicit RunServers(QProcess& wizard)
        : m_wizard(wizard)
    {
    }
    ~RunServers()
    {
        if (m_wizard.state() != QProcess::NotRunning) {
            m_wizard.kill();
            m_wizard.waitForFinished(5000);
        }
        // A PDF document leaves the viewer that printed it open for the next one.
        if (const platform::Hwnd viewer = win::FindWindow(imaging::kPdfViewerClass, QString())) {
            if (win::SendCopyData(viewer, 0, imaging::kWmClose, {}, nullptr, 5000) == 0)
                win::WaitForWindowEnd(viewer, 5000);
        }
        telvox::StopEngineServer();
    }
    RunServers(const RunServers&) = delete;
    RunServers& operator=(const RunServers&) = delete;

private:
    QProcess& m_wizard;
};

int Run(QTextStream& out, const QStringList& args);

} // namespace

int main(int argc, char** argv)
{
    platform::process::KeepStandardStreamsOpen();
    platform::process::QuietToolkitNotices();
    // The suite's programs (the engine's server among them) are found in the install folder.
    if (!qEnvironmentVariableIsSet("QVIL_INSTALL_DIR"))
        qputenv("QVIL_INSTALL_DIR", QVIL_STAGE_DIR);
    if (!platform::InitWorldRootForProgram())
        return 1;
    QGuiApplication app(argc, argv);
    // Interrupted, the driver still stops what it started.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGHUP, OnSignal);
    QTextStream out(stdout);
    int result = Run(out, app.arguments());
    if (g_interrupted) {
        out << "QvilFirstFax: interrupted; the servers of the run were stopped\n";
        result = kInterrupted;
    }
    out.flush();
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

    {
        CWinReg machine;
        if (!machine.InitForRead(
                CWinReg::HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Korvane\\QvilOffice"))) {
            out << "QvilFirstFax: " << platform::WorldRoot()
                << " is not set up (run QvilSetup first)\n";
            return 2;
        }
    }

    QProcess wizard;
    const RunServers servers(wizard);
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

    // Message boxes are recorded, not shown: nobody sits in front of a headless run.
    const QString dialogs = platform::RootFolderPath(platform::RootFolder::Temp)
        + QStringLiteral("/firstfax-dialogs");
    QFile::remove(dialogs);
    QFile::remove(dialogs + QStringLiteral(".shown"));
    const qsizetype errorsBefore = ErrorsLog().size();
    const QStringList sentBefore = SentFaxFiles();
    const QString line
        = QStringLiteral("sendnow;;Demo recipient#;") + number + u"#;" + document + u'#';
    out << "QvilWzrd \"" << line << "\"\n";
    out.flush();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QVIL_DIALOG_SCRIPT"), dialogs);
    // This program answers the run's windows (the first-use choice) from outside, and says so.
    env.insert(QString::fromLatin1(platform::forms::kWindowDriverVariable), QStringLiteral("1"));
    wizard.setProcessEnvironment(env);
    clock.start();
    wizard.start(install + QStringLiteral("/QvilWzrd"), { line });

    // The first-use choice: shown unless the box was ticked in this root before.
    const platform::Hwnd choice
        = win::WaitForWindow(QString::fromLatin1(platform::forms::kFormWindowClass),
            QStringLiteral("QvilOffice"), kWindowTimeoutMs, win::Visibility::Shown,
            [&] { return g_interrupted || wizard.state() == QProcess::NotRunning; });
    if (g_interrupted)
        return 1;
    if (choice != 0) {
        out << "First-use choice: \"Send fax now\"\n";
        out.flush();
        const auto clicked = win::ClickControl(choice, QStringLiteral("btnSendNow"));
        if (!clicked) {
            out << "QvilFirstFax: cannot click \"Send fax now\": "
                << win::ControlErrorText(clicked.error()) << '\n';
            return 1;
        }
    }

    if (!PumpUntil([&] { return wizard.state() == QProcess::NotRunning; }, kRunTimeoutMs)) {
        if (!g_interrupted)
            out << "QvilFirstFax: QvilWzrd did not end within two minutes\n";
        return 1;
    }
    const qint64 queuedAt = clock.elapsed();
    QFile shown(dialogs + QStringLiteral(".shown"));
    const QByteArray said = shown.open(QIODevice::ReadOnly) ? shown.readAll() : QByteArray();
    QString sentFile;
    for (const QString& file : SentFaxFiles()) {
        if (!sentBefore.contains(file))
            sentFile = file;
    }
    if (wizard.exitStatus() != QProcess::NormalExit || wizard.exitCode() != 0 || sentFile.isEmpty()
        || !said.isEmpty()) {
        out << "QvilFirstFax: QvilWzrd ended without sending the fax";
        if (wizard.exitStatus() != QProcess::NormalExit)
            out << " (it crashed)";
        else if (wizard.exitCode() != 0)
            out << " (exit code " << wizard.exitCode() << ')';
        out << '\n';
        for (const QByteArray& message : said.split('\n')) {
            if (!message.isEmpty())
                out << "QvilWzrd said: " << QString::fromUtf8(message).section(u'\t', 1) << '\n';
        }
        const QByteArray errors = ErrorsLog().mid(errorsBefore);
        if (!errors.isEmpty())
            out << "Errors.log:\n" << QString::fromUtf8(errors);
        out << "Details: " << mLogger::GetLogFolder() << '\n';
        return 1;
    }

    const bool arrived = PumpUntil([&] { return receivedId != 0; }, kRunTimeoutMs);
    const qsizetype sentPages = PageCount(sentFile);
    out << "Sent fax:     " << sentFile << " (" << sentPages << " pages)\n";
    if (!arrived) {
        if (!g_interrupted)
            out << "QvilFirstFax: no fax arrived within two minutes\n";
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
    return sentPages > 0 && receivedPages == sentPages ? 0 : 1;
}

} // namespace
