/*
 * Runs a second process that takes an SQLite transaction or a lock file and keeps it, so that a
 * test meets a lock held by a real other process. The holder prints "held" once it has the lock,
 * and only then does the parent go on, for the stopped kinds after /proc shows the stop as well.
 * To end it, LetGo continues the process and closes its input, which the holders that read it take
 * as the sign to roll back.
 */
#include "tests/support/StoreHolder.h"

#include "platform/core/FileLock.h"
#include "tests/support/ChildProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <sqlite3.h>

namespace qvil::test {

namespace {

constexpr int kHolderTimeoutMs = 60000;

// Output to a pipe is buffered, so without the flush the word would stay inside a process that
// stops itself next, and the parent would wait out its whole timeout.
void SayHeld()
{
    std::printf("held\n");
    std::fflush(stdout);
}

// Holds the store in a write transaction, says so, stops itself there when asked, and lets go
// once its standard input closes.
QVIL_TEST_CHILD(HoldStore)
{
    sqlite3* db = nullptr;
    // IMMEDIATE takes the write lock at once; a plain BEGIN would take none until the first
    // statement needs it.
    if (sqlite3_open(QFile::encodeName(args.value(0)).constData(), &db) != SQLITE_OK
        || sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return 1;
    SayHeld();
    if (args.value(1) == u"stop")
        ::raise(SIGSTOP);
    char buffer[16];
    // Blocks until the parent closes the pipe, where fread returns 0; whatever arrives before is
    // dropped.
    while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) { }
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return 0;
}

// Takes its turn by the lock file, says so and stops itself there.
QVIL_TEST_CHILD(StopInATurn)
{
    QLockFile turn(args.value(0));
    // Does not wait: a lock already taken ends the child without "held". Once taken, it belongs to
    // the local object, so it lasts through the stop and is freed by the return after SIGCONT.
    if (!turn.tryLock(0))
        return 1;
    SayHeld();
    ::raise(SIGSTOP);
    return 0;
}

// Takes the lock file as the suite's programs do for a moment (platform::FileLock), says so
// and stops itself there.
QVIL_TEST_CHILD(StopInALock)
{
    const platform::FileLock lock(args.value(0));
    if (!lock.IsHeld())
        return 1;
    SayHeld();
    ::raise(SIGSTOP);
    return 0;
}

// With isolation_level=None the Python module opens no transactions by itself, so the BEGIN and
// ROLLBACK written here are the only ones.
constexpr char kShell[] = R"(
import sqlite3, sys
db = sqlite3.connect(sys.argv[1], isolation_level=None)
db.execute("BEGIN EXCLUSIVE")
print("held", flush=True)
sys.stdin.read()
db.execute("ROLLBACK")
)";

// The file reads like "4711 (sh) T 1 ...", with the state two characters after the closing
// parenthesis: here ')' is at 8 and 'T' at 10. The search runs from the end because a program's
// name may contain parentheses itself. A process that is gone counts as not stopped.
bool IsStopped(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype end = text.lastIndexOf(')');
    return end >= 0 && end + 2 < text.size() && text.at(end + 2) == 'T';
}

} // namespace

StoreHolder::~StoreHolder()
{
    LetGo();
}

bool StoreHolder::ShellAvailable()
{
    return !QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty();
}

bool StoreHolder::Hold(Kind kind, const QString& path, QString* why)
{
    switch (kind) {
    case Kind::StoppedInItsWrite:
        return HoldByStoppedChild(
            QStringLiteral("HoldStore"), { path, QStringLiteral("stop") }, why);
    case Kind::StoppedInItsTurn:
        return HoldByStoppedChild(QStringLiteral("StopInATurn"), { path }, why);
    case Kind::StoppedInItsLock:
        return HoldByStoppedChild(QStringLiteral("StopInALock"), { path }, why);
    case Kind::KeepsItsWrite: {
        QStringList command = ChildCommand(QStringLiteral("HoldStore"), { path });
        // start() takes the list by reference, so it sees the arguments left after takeFirst() has
        // removed the program.
        m_process.start(command.takeFirst(), command);
        return Started(why);
    }
    case Kind::Shell:
    case Kind::StoppedShell:
        break;
    }
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) {
        *why = QStringLiteral("python3 is not installed");
        return false;
    }
    m_process.start(python, { QStringLiteral("-c"), QString::fromLatin1(kShell), path });
    if (!Started(why))
        return false;
    // The shell does not stop itself as the children do, so the signal is sent from here, after
    // "held", when the transaction is surely open.
    if (kind == Kind::Shell)
        return true;
    ::kill(pid_t(Pid()), SIGSTOP);
    return Stopped(why);
}

bool StoreHolder::HoldByStoppedChild(const QString& child, const QStringList& args, QString* why)
{
    QStringList command = ChildCommand(child, args);
    m_process.start(command.takeFirst(), command);
    return Started(why) && Stopped(why);
}

bool StoreHolder::Started(QString* why)
{
    if (m_process.waitForReadyRead(kHolderTimeoutMs) && m_process.readLine().startsWith("held"))
        return true;
    *why = QStringLiteral("the holder did not take what it holds: ")
        + QString::fromUtf8(m_process.readAllStandardError());
    return false;
}

bool StoreHolder::Stopped(QString* why)
{
    // "held" is printed just before the stop, so the process may still be running when the parent
    // has read it; hence the polling.
    for (const QDeadlineTimer deadline(kHolderTimeoutMs);
         !IsStopped(Pid()) && !deadline.hasExpired();)
        QThread::msleep(10);
    if (IsStopped(Pid()))
        return true;
    *why = QStringLiteral("the holder did not stop");
    return false;
}

QString StoreHolder::ProgramName() const
{
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(Pid()))).fileName();
}

QString StoreHolder::Label() const
{
    return QStringLiteral("process %1 (%2)").arg(Pid()).arg(ProgramName());
}

// The order matters: a stopped process cannot notice that its input has closed, so SIGCONT goes
// first; a running one is not disturbed by it. False means the holder had to be killed. A second
// call finds no process and returns true, so the destructor may follow an explicit call.
bool StoreHolder::LetGo()
{
    if (m_process.state() == QProcess::NotRunning)
        return true;
    ::kill(pid_t(Pid()), SIGCONT);
    m_process.closeWriteChannel();
    if (m_process.waitForFinished(kHolderTimeoutMs))
        return true;
    m_process.kill();
    m_process.waitForFinished(kHolderTimeoutMs);
    return false;
}

} // namespace qvil::test
