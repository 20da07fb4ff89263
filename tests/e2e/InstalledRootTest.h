#pragma once

#include "platform/com/Com.h"
#include "platform/process/Process.h"
#include "tests/support/WorldRootTest.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QList>
#include <QMap>
#include <QProcessEnvironment>
#include <QTimer>
#include <QVariant>
#include <string>
#include <vector>
class QProcess;

namespace qvil::test {

/// A world root as an installation leaves it: the real one-time set-up has run in it. An engine
/// server a test started there is shut down afterwards, so no test leaves one running.
class InstalledRootTest : public WorldRootTest {
protected:
    void SetUp() override;
    void TearDown() override;

    /// Writes a value under HKEY_CURRENT_USER (an int as a DWORD, else as text), failing the
    /// test when it cannot.
    static void SetUserValue(const QString& path, const QString& name, const QVariant& value);
    /// The registry path of the user's default sending profile.
    static QString DefaultProfilePath();
    /// The processes that run in this test's root, this one aside.
    static std::vector<platform::process::ProcessEntry> RootProcesses();
    /// What cron gives a job of this root: a home (below the root), the root, a search path and
    /// no display (QT_QPA_PLATFORM=offscreen); nothing else of a session.
    QProcessEnvironment CronEnvironment() const;
    /// Runs "sendnow" of the document to Bob (5550102), its boxes scripted by the root's empty
    /// "dialogs"; false when it did not end within timeoutMs (it is killed then).
    bool SendNowToBob(QProcess& run, const QString& document, int timeoutMs) const;
    /// Starts the root's fax-modem engine server through its control, which makes the engine's
    /// store (an EngineRefusal is written into it); fails the test when it cannot.
    static void StartEngine(platform::com::DispatchPtr& engine);
    /// The log folder's files, for a failure's message.
    static std::string Logs();
};

/// Starts the install folder's main program with a command line, its message boxes scripted
/// by the file dialogScript ($QVIL_DIALOG_SCRIPT: answers in, "<file>.shown" out).
void StartMainProgram(QProcess& program, const QString& commandLine, const QString& dialogScript);

/// The environment StartMainProgram gives a run (its message boxes scripted by dialogScript),
/// with the library preloaded that stops a program at the step of its send the root's
/// "run/send-step" names (tests/e2e/programs/SendStepPause.cpp).
QProcessEnvironment SendStepPauseEnvironment(const QString& dialogScript);

/// The documents the wizard's cover page lists (its "lvAttaches"), read through the window
/// table; none when the page cannot be read.
QStringList ListedDocuments(platform::Hwnd page);

/// The recipients the wizard's send page lists (its "lvRecipients"); none when the page
/// cannot be read.
QStringList ListedRecipients(platform::Hwnd sendPage);

/// Types a recipient into the wizard's send page and adds it, as a user does; true once the
/// page lists one more recipient (a click is handled in its turn), within timeoutMs.
bool AddRecipient(
    platform::Hwnd sendPage, const QString& name, const QString& number, int timeoutMs);

/// The faxes the fax-modem engine holds in each of its lists, by the name they are sent to,
/// each by its number of pages, each fax once; none when no engine of the root answers.
QMap<QString, QList<int>> EngineFaxesByName();

/// A PDF of the given pages, each with its number as text ("Page 1"); 0 gives a document
/// without a page.
QByteArray PagesPdf(int pages);

/// Runs the test's event loop until done() holds or timeoutMs pass; whether it held. The
/// answer is the one that ended the wait: done() is not asked again after it, so a state that
/// changes just then cannot turn the wait's result around.
template <typename Done> bool PumpUntil(Done done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (done())
            return true;
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

} // namespace qvil::test
