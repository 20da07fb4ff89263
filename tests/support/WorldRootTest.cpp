#include "tests/support/WorldRootTest.h"

#include "platform/core/WorldRoot.h"
#include "platform/process/Process.h"
#include "platform/tray/NotificationArea.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvil::test {

void WorldRootTest::SetUp()
{
    ASSERT_TRUE(m_root.isValid());
    m_rootPath = m_root.path();
    if (m_rootLength > 0) {
        qsizetype left = m_rootLength - m_rootPath.size();
        ASSERT_GE(left, 2) << "a root of " << m_rootLength << " characters cannot be had";
        // Folders of at most 101 characters, well below any file system's limit for a name.
        for (; left > 102; left -= 101)
            m_rootPath += u'/' + QString(100, u'r');
        m_rootPath += u'/' + QString(left - 1, u'r');
        ASSERT_TRUE(QDir().mkpath(m_rootPath));
    }
    m_previousRoot = qgetenv("QVIL_ROOT");
    qputenv("QVIL_ROOT", QFile::encodeName(m_rootPath));
    // A scheduler socket that is not there: CUPS gives no printers, at once.
    m_previousCupsServer = qgetenv("CUPS_SERVER");
    qputenv("CUPS_SERVER", QFile::encodeName(m_rootPath + u"/run/no-cups.sock"));
}

void WorldRootTest::UseMachineCups()
{
    if (m_previousCupsServer.isNull())
        qunsetenv("CUPS_SERVER");
    else
        qputenv("CUPS_SERVER", m_previousCupsServer);
}

void WorldRootTest::TearDown()
{
    // Windows of unloaded forms are deleted later, by the event loop; without one they would
    // outlive the test and keep their entries in its world root's window table.
    if (QCoreApplication::instance())
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A program the test started in its root (a server, the print watcher, a viewer) must not
    // outlive it: it would act on a root that is gone and hold the test runner's output open.
    // A program ending at that moment may still start another (a wizard's run its engine
    // server): the sweep goes on until a pass finds none.
    const QString root = QDir::cleanPath(m_rootPath);
    for (int pass = 0; pass < 50; ++pass) {
        bool found = false;
        for (const platform::process::ProcessEntry& process : platform::process::ListProcesses()) {
            if (process.pid != static_cast<platform::ProcessId>(::getpid())
                && platform::process::ProcessWorldRoot(process.pid) == root) {
                ::kill(static_cast<pid_t>(process.pid), SIGKILL);
                found = true;
            }
        }
        if (!found)
            break;
        QThread::msleep(50);
    }
    // The sockets live outside the root; their folder goes with it.
    if (const auto sockets = platform::SocketFolder())
        QDir(*sockets).removeRecursively();
    UseMachineCups();
    if (m_previousRoot.isNull())
        qunsetenv("QVIL_ROOT");
    else
        qputenv("QVIL_ROOT", m_previousRoot);
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

std::string FilesText(const QString& folder)
{
    std::string text;
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files))
        text += "\n--- " + name.toStdString() + "\n" + ReadFile(dir.filePath(name)).toStdString();
    return text;
}

QStringList RecordedBalloons()
{
    QStringList balloons;
    for (const QString& line :
        QString::fromUtf8(ReadFile(platform::tray::RecordPath())).split(u'\n', Qt::SkipEmptyParts))
        if (line.startsWith(u"balloon "))
            balloons << line;
    return balloons;
}

QStringList OpenToOthers(const QString& folder)
{
    QStringList open;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat info { };
        if (::lstat(QFile::encodeName(path).constData(), &info) == 0 && !S_ISLNK(info.st_mode)
            && (info.st_mode & 077) != 0)
            open << QStringLiteral("%1 %2").arg(info.st_mode & 0777, 0, 8).arg(path);
    }
    return open;
}

void RunInstalledSetup()
{
    QProcess setup;
    setup.start(qEnvironmentVariable("QVIL_INSTALL_DIR") + u"/QvilSetup", {});
    ASSERT_TRUE(setup.waitForFinished(60000)) << "the set-up did not end";
    ASSERT_EQ(setup.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(setup.exitCode(), 0) << setup.readAllStandardError().toStdString();
}

} // namespace qvil::test
