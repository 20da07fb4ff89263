/*
 * Builds command lines that run a program where one folder is full or read-only, and reaches into
 * that private view while the program runs. The mounts live in a mount name space made by unshare,
 * so they vanish with the last process in it. Later helpers enter the same name space through the
 * program's process id with nsenter, to remove the filler, write it again or read files.
 */
#include "tests/support/FullFileSystem.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace qvil::test {

namespace {

constexpr int kToolTimeoutMs = 20000;
// Shared by the script that fills the file system and the helper that makes room, which must agree
// on it. It stands before kMountScript because that string is built from it during static
// initialisation.
const QString kFiller = QStringLiteral("filler");

// Mounts the file system over the folder, copies into it what the folder held (read through
// the working folder, which still is the folder below the mount), fills it and runs the command.
const QString kMountScript
    = QStringLiteral("here=$PWD; cd -- \"$1\" && mount -t tmpfs -o size=1m tmpfs \"$1\" "
                     "&& cp -R --preserve=mode,timestamps . \"$1/\" && chmod --reference=. \"$1\" "
                     "&& cd -- \"$here\" || exit 125; "
                     "cat /dev/zero > \"$1/%1\" 2>/dev/null; shift; exec \"$@\"")
          .arg(kFiller);

// Empty when the tool is not on the PATH, which FullFileSystemUnavailable relies on.
QString Tool(const QString& name)
{
    return QStandardPaths::findExecutable(name);
}

} // namespace

QStringList BesideTheFullFileSystem(qint64 pid, const QStringList& command)
{
    // The user name space is entered too, since unshare --map-root-user made one that owns the
    // mounts.
    return QStringList { Tool(QStringLiteral("nsenter")), QStringLiteral("--target"),
        QString::number(pid), QStringLiteral("--user"), QStringLiteral("--mount") }
    + command;
}

namespace {

// Starts command in the mount name space of the process pid.
void StartInItsNameSpace(QProcess& process, qint64 pid, const QStringList& command)
{
    const QStringList inside = BesideTheFullFileSystem(pid, command);
    process.start(inside.first(), inside.mid(1));
}

} // namespace

QString FullFileSystemUnavailable()
{
    if (Tool(QStringLiteral("unshare")).isEmpty() || Tool(QStringLiteral("nsenter")).isEmpty())
        return QStringLiteral("unshare and nsenter (util-linux) are not installed");
    QTemporaryDir folder;
    if (!folder.isValid())
        return QStringLiteral("no temporary folder: ") + folder.errorString();
    QProcess probe;
    // Only a real attempt shows whether the kernel permits the mounts, so the whole set-up runs on
    // a throwaway folder with a command that does nothing.
    const QStringList command = OnAFullFileSystem(folder.path(), { QStringLiteral("true") });
    probe.start(command.first(), command.mid(1));
    if (!probe.waitForFinished(kToolTimeoutMs) || probe.exitStatus() != QProcess::NormalExit
        || probe.exitCode() != 0)
        return QStringLiteral("no mount name space with a file system of its own can be made "
                              "here: ")
            + QString::fromLocal8Bit(probe.readAllStandardError()).trimmed();
    return {};
}

QStringList OnAFullFileSystem(const QString& folder, const QStringList& command)
{
    // The second "sh" becomes $0, so the folder is $1 and the command follows; the script's shift
    // drops the folder before exec "$@". Because unshare and the shell replace themselves by exec,
    // the process id the test started is the one nsenter can target.
    return QStringList { Tool(QStringLiteral("unshare")), QStringLiteral("--mount"),
        QStringLiteral("--map-root-user"), QStringLiteral("sh"), QStringLiteral("-c"), kMountScript,
        QStringLiteral("sh"), folder }
    + command;
}

QStringList OnAReadOnlyFolder(const QString& folder, const QStringList& command)
{
    // The folder is first bound onto itself because only a mount point can be remounted; read-only
    // then applies to that mount alone, not to the file system beneath it.
    return QStringList { Tool(QStringLiteral("unshare")), QStringLiteral("--mount"),
        QStringLiteral("--map-root-user"), QStringLiteral("sh"), QStringLiteral("-c"),
        QStringLiteral("mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\" || exit 125; "
                       "shift; exec \"$@\""),
        QStringLiteral("sh"), folder }
    + command;
}

void MakeRoomOnTheFullFileSystem(qint64 pid, const QString& folder)
{
    QProcess room;
    // With -f, a filler that is already gone does not count as a failure.
    StartInItsNameSpace(
        room, pid, { QStringLiteral("rm"), QStringLiteral("-f"), folder + u'/' + kFiller });
    ASSERT_TRUE(room.waitForFinished(kToolTimeoutMs));
    ASSERT_EQ(room.exitCode(), 0) << room.readAllStandardError().toStdString();
}

void FillTheFullFileSystemAgain(qint64 pid, const QString& folder)
{
    // The filler's write ends at the full disk, which is what it is for; the test of its work is
    // that nothing more fits.
    QProcess fill;
    // The probe's result is saved in full before rm overwrites $?. If the probe's write fails,
    // full is 1 and the script exits with 0; if it fits, full is 0 and the script exits with 1.
    StartInItsNameSpace(fill, pid,
        { QStringLiteral("sh"), QStringLiteral("-c"),
            QStringLiteral("cat /dev/zero > \"$1/%1\" 2>/dev/null; echo x > \"$1/.probe\" "
                           "2>/dev/null; full=$?; rm -f \"$1/.probe\"; [ $full -ne 0 ]")
                .arg(kFiller),
            QStringLiteral("sh"), folder });
    ASSERT_TRUE(fill.waitForFinished(kToolTimeoutMs));
    ASSERT_EQ(fill.exitCode(), 0) << "the file system is not full again: "
                                  << fill.readAllStandardError().toStdString();
}

QByteArray ReadFileOnTheFullFileSystem(qint64 pid, const QString& path)
{
    QProcess reader;
    StartInItsNameSpace(reader, pid, { QStringLiteral("cat"), QStringLiteral("--"), path });
    // An empty file gives the same result as a failed read, so callers cannot tell the two apart.
    if (!reader.waitForFinished(kToolTimeoutMs) || reader.exitStatus() != QProcess::NormalExit
        || reader.exitCode() != 0)
        return {};
    return reader.readAllStandardOutput();
}

} // namespace qvil::test
