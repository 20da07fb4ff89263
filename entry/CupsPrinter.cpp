#include "entry/CupsPrinter.h"

#include "platform/core/WholeFile.h"
#include "platform/print/CupsClient.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace cupsprinter {

namespace {

// CUPS's backend exit codes.
constexpr int kBackendOk = 0;
constexpr int kBackendFailed = 1;
constexpr int kCommandTimeoutMs = 30000;
// The longest a job may take to reach the fax printer (a few hundred pages).
constexpr auto kPrintTimeout = std::chrono::minutes(30);
// The environment entry that gives a user's world root when it is not the default one.
constexpr char kRootVariablePrefix[] = "QVIL_CUPS_ROOT_";

struct CommandResult {
    bool ran = false;
    int exitCode = -1;
    QString output;
};

CommandResult RunCommand(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    CommandResult result;
    if (!process.waitForStarted(kCommandTimeoutMs))
        return result;
    if (!process.waitForFinished(kCommandTimeoutMs)) {
        process.kill();
        process.waitForFinished(kCommandTimeoutMs);
        result.output = program + QStringLiteral(" did not end in time");
        return result;
    }
    result.ran = process.exitStatus() == QProcess::NormalExit;
    result.exitCode = process.exitCode();
    result.output = QString::fromLocal8Bit(process.readAll()).trimmed();
    return result;
}

QString ShellQuoted(const QString& text)
{
    QString quoted = text;
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

// The scheduler takes up changed settings once its jobs are done (30 s at most by default).
constexpr int kReloadTimeoutMs = 90000;
constexpr int kReloadPollMs = 200;

// The policy of the queue: CUPS's stock one for authenticated printing, named for the suite.
// "AuthType Default" makes CUPS verify the user of every job operation: a local program's
// peer credentials on CUPS's socket (a name that is not the caller's own is refused), a
// password otherwise; only the administrator and the job's owner may act on a job.
constexpr char kPolicyText[] = R"(
# QvilOffice: the fax queue "QvilOutlook" takes jobs of verified users only.
<Policy qviloffice>
  JobPrivateAccess default
  JobPrivateValues default
  SubscriptionPrivateAccess default
  SubscriptionPrivateValues default
  <Limit Create-Job Print-Job Print-URI Validate-Job>
    AuthType Default
    Order deny,allow
  </Limit>
  <Limit Send-Document Send-URI Hold-Job Release-Job Restart-Job Purge-Jobs Set-Job-Attributes Create-Job-Subscription Renew-Subscription Cancel-Subscription Get-Notifications Reprocess-Job Cancel-Current-Job Suspend-Current-Job Resume-Job Cancel-My-Jobs Close-Job CUPS-Move-Job CUPS-Get-Document>
    AuthType Default
    Require user @OWNER @SYSTEM
    Order deny,allow
  </Limit>
  <Limit CUPS-Add-Modify-Printer CUPS-Delete-Printer CUPS-Add-Modify-Class CUPS-Delete-Class CUPS-Set-Default>
    AuthType Default
    Require user @SYSTEM
    Order deny,allow
  </Limit>
  <Limit Pause-Printer Resume-Printer Enable-Printer Disable-Printer Pause-Printer-After-Current-Job Hold-New-Jobs Release-Held-New-Jobs Deactivate-Printer Activate-Printer Restart-Printer Shutdown-Printer Startup-Printer Promote-Job Schedule-Job-After Cancel-Jobs CUPS-Accept-Jobs CUPS-Reject-Jobs>
    AuthType Default
    Require user @SYSTEM
    Order deny,allow
  </Limit>
  <Limit Cancel-Job CUPS-Authenticate-Job>
    AuthType Default
    Require user @OWNER @SYSTEM
    Order deny,allow
  </Limit>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
)";

QString SchedulerSettingsFile()
{
    const QString serverRoot = qEnvironmentVariable("CUPS_SERVERROOT");
    return (serverRoot.isEmpty() ? QStringLiteral("/etc/cups") : serverRoot)
        + QStringLiteral("/cupsd.conf");
}

// Adds the queue's policy to the scheduler's settings when they lack it and has the
// scheduler read them again; nothing changes when it is there.
std::expected<bool, QString> AddPolicy()
{
    const QString file = SchedulerSettingsFile();
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return std::unexpected(
            QStringLiteral("cannot read CUPS's settings %1 (%2)").arg(file, in.errorString()));
    const QByteArray settings = in.readAll();
    in.close();
    const QByteArray opening = "<Policy " + QString::fromUtf16(kPolicy).toUtf8() + ">";
    for (const QByteArray& line : settings.split('\n'))
        if (line.trimmed().compare(opening, Qt::CaseInsensitive) == 0)
            return false;

    struct stat info { };
    ::stat(QFile::encodeName(file).constData(), &info);
    QByteArray changed = settings;
    if (!changed.isEmpty() && !changed.endsWith('\n'))
        changed += '\n';
    changed += kPolicyText;
    const auto written = platform::WriteWholeFile(file, changed, [&info](int fd) {
        return ::fchown(fd, info.st_uid, info.st_gid) == 0
            && ::fchmod(fd, info.st_mode & 07777) == 0;
    });
    if (!written)
        return std::unexpected(
            QStringLiteral("cannot add the policy \"%1\" to CUPS's settings %2 (%3)")
                .arg(QString::fromUtf16(kPolicy), file, written.error()));

    // The scheduler reads its settings again on a hang-up signal.
    QFile pidFile(QStringLiteral("/run/cups/cupsd.pid"));
    const pid_t pid = pidFile.open(QIODevice::ReadOnly) ? pidFile.readAll().trimmed().toInt() : 0;
    if (pid <= 0 || ::kill(pid, SIGHUP) != 0)
        return std::unexpected(QStringLiteral("added the policy \"%1\" to %2, but CUPS could not "
                                              "be told: restart it and run the set-up again")
                                   .arg(QString::fromUtf16(kPolicy), file));
    return true;
}

QString BackendFile()
{
    return BackendFolder() + u'/' + QString::fromUtf16(kScheme);
}

// One message a line: CUPS reads each line of a backend's standard error as a message of its
// own, so a user name or a helper's output must not start another. Control characters are
// written as the suite's logs write them; plain bytes only, since children of a fork call it.
void Say(const char* level, const std::string& text)
{
    std::string line;
    line.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\r')
            line += "\\r";
        else if (byte == '\n')
            line += "\\n";
        else if (byte == '\t')
            line += "\\t";
        else if (byte < 0x20 || byte == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            line += escaped;
        } else {
            line += c;
        }
    }
    std::fprintf(stderr, "%s: %s\n", level, line.c_str());
    std::fflush(stderr);
}

bool WriteAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t put = ::write(fd, data, size);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        data += put;
        size -= size_t(put);
    }
    return true;
}

// Copies the job into a new private file; true only when all of it is on the disk.
bool CopyJob(int in, const std::string& path)
{
    const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0)
        return false;
    char buffer[64 * 1024];
    bool ok = true;
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            ok = false;
        if (got <= 0)
            break;
        if (!WriteAll(out, buffer, size_t(got))) {
            ok = false;
            break;
        }
    }
    ok = ::fsync(out) == 0 && ok;
    ok = ::close(out) == 0 && ok;
    return ok;
}

// The job's title as a file name: what the user printed, as the suite names documents by their
// files. One name, never a path; a title that gives none is the job's number.
std::string JobFileName(const std::string& title, const std::string& jobId)
{
    QString name = QString::fromUtf8(title.c_str()).simplified().left(100);
    for (QChar& c : name)
        if (c == u'/' || c.category() == QChar::Other_Control)
            c = u'_';
    if (name.isEmpty() || name == u"." || name == u"..")
        name = QStringLiteral("job %1").arg(QString::fromStdString(jobId));
    if (!name.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
        name += QStringLiteral(".pdf");
    return name.toStdString();
}

// Runs in a child that is already the printing user: copies the job into the user's world
// root, prints it onto the fax printer there, and relays what went wrong to CUPS's log.
[[noreturn]] void PrintAsUser(
    int job, const std::string& root, const std::string& jobFile, const std::string& printTo)
{
    // The job's own folder: its file carries the job's title, which names the fax's document.
    const std::string folder = jobFile.substr(0, jobFile.rfind('/'));
    if (::mkdir(folder.c_str(), 0700) != 0 || !CopyJob(job, jobFile)) {
        Say("ERROR", "the job cannot be written to " + jobFile + ": " + std::strerror(errno));
        ::unlink(jobFile.c_str());
        ::rmdir(folder.c_str());
        std::_Exit(kBackendFailed);
    }
    ::close(job);
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        std::_Exit(kBackendFailed);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], STDERR_FILENO);
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::setenv("QVIL_ROOT", root.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::unsetenv("XDG_RUNTIME_DIR");
        const std::string printer = QString::fromUtf16(kQueue).toStdString();
        ::execl(printTo.c_str(), printTo.c_str(), jobFile.c_str(), printer.c_str(),
            static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    ::close(pipeFds[1]);
    std::string output;
    char buffer[4096];
    // A print helper that hangs must not hold the queue for ever: CUPS gets a failed job.
    const auto deadline = std::chrono::steady_clock::now() + kPrintTimeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd readable { pipeFds[0], POLLIN, 0 };
        const int ready = left.count() > 0 ? ::poll(&readable, 1, int(left.count())) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            ::kill(pid, SIGKILL);
            output += "QvilPrintTo: did not end in time\n";
            break;
        }
        const ssize_t got = ::read(pipeFds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        output.append(buffer, size_t(got));
    }
    int status = 0;
    while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    ::unlink(jobFile.c_str());
    ::rmdir(folder.c_str());
    const bool printed = pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // The print helper's own complaint is what CUPS shows for a failed job; the rest of
    // what it wrote is for the debug log.
    std::string reason;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        const std::string line = output.substr(start, end - start);
        if (!printed && line.starts_with("QvilPrintTo: "))
            reason = line.substr(13);
        else if (!line.empty())
            Say("DEBUG", line);
        start = end + 1;
    }
    if (!printed)
        Say("ERROR",
            (reason.empty() ? std::string("the print helper failed") : reason)
                + "; the job was not handed to the fax printer of " + root);
    std::_Exit(printed ? kBackendOk : kBackendFailed);
}

} // namespace

QString BackendFolder()
{
    const QString serverBin = qEnvironmentVariable("CUPS_SERVERBIN");
    return (serverBin.isEmpty() ? QStringLiteral("/usr/lib/cups") : serverBin)
        + QStringLiteral("/backend");
}

bool CupsRunning()
{
    const CommandResult result = RunCommand(QStringLiteral("lpstat"), { QStringLiteral("-r") });
    return result.ran && result.exitCode == 0
        && result.output.contains(QStringLiteral("scheduler is running"));
}

std::expected<QString, QString> RegisterQueue(
    const QString& installDir, const QString& user, const QString& worldRoot)
{
    if (!CupsRunning())
        return std::unexpected(QStringLiteral("CUPS is not running"));
    const QString ppd = installDir + u'/' + QString::fromUtf16(kPpdFile);
    if (!QFileInfo(ppd).isFile())
        return std::unexpected(QStringLiteral("the printer description %1 is missing").arg(ppd));

    QString launcher = QStringLiteral("#!/bin/sh\n# QvilOffice: hands the jobs of the queue "
                                      "\"%1\" to the printing user's fax printer.\nexec ")
                           .arg(QString::fromUtf16(kQueue));
    const passwd* account = ::getpwnam(user.toLocal8Bit().constData());
    const QString defaultRoot = account == nullptr
        ? QString()
        : QString::fromLocal8Bit(account->pw_dir) + QStringLiteral("/.local/share/qviloffice");
    if (!worldRoot.isEmpty() && QDir::cleanPath(worldRoot) != QDir::cleanPath(defaultRoot))
        launcher += QStringLiteral("env ")
            + ShellQuoted(QString::fromLatin1(kRootVariablePrefix) + user + u'=' + worldRoot)
            + u' ';
    launcher += ShellQuoted(installDir + u'/' + QString::fromUtf16(kBackendProgram))
        + QStringLiteral(" \"$@\"\n");

    // CUPS runs a backend that only its owner, the administrator, may run as the
    // administrator: the backend needs that to become the printing user.
    const QString file = BackendFile();
    const auto written = platform::WriteWholeFile(
        file, launcher.toLocal8Bit(), [](int fd) { return ::fchmod(fd, 0700) == 0; });
    if (!written)
        return std::unexpected(
            QStringLiteral("cannot write the backend %1 (%2); run the set-up as an administrator")
                .arg(file, written.error()));

    const auto policyAdded = AddPolicy();
    if (!policyAdded)
        return std::unexpected(policyAdded.error());
    const QStringList arguments = { QStringLiteral("-p"), QString::fromUtf16(kQueue),
        QStringLiteral("-E"), QStringLiteral("-v"),
        QString::fromUtf16(kScheme) + QStringLiteral(":/"), QStringLiteral("-P"), ppd,
        QStringLiteral("-D"), QStringLiteral("QvilOffice fax printer"), QStringLiteral("-o"),
        QStringLiteral("printer-error-policy=abort-job"), QStringLiteral("-o"),
        QStringLiteral("printer-op-policy=") + QString::fromUtf16(kPolicy) };
    CommandResult added = RunCommand(QStringLiteral("lpadmin"), arguments);
    // A scheduler told to read its settings again knows the policy once it has.
    QDeadlineTimer reloaded(*policyAdded ? kReloadTimeoutMs : 0);
    while ((!added.ran || added.exitCode != 0) && !reloaded.hasExpired()) {
        QThread::msleep(kReloadPollMs);
        added = RunCommand(QStringLiteral("lpadmin"), arguments);
    }
    if (!added.ran || added.exitCode != 0)
        return std::unexpected(QStringLiteral("lpadmin refused the queue \"%1\": %2")
                                   .arg(QString::fromUtf16(kQueue), added.output));
    return QStringLiteral("CUPS queue \"%1\" (backend %2)").arg(QString::fromUtf16(kQueue), file);
}

std::expected<QString, QString> UnregisterQueue()
{
    if (!CupsRunning())
        return std::unexpected(QStringLiteral("CUPS is not running"));
    const CommandResult removed = RunCommand(
        QStringLiteral("lpadmin"), { QStringLiteral("-x"), QString::fromUtf16(kQueue) });
    const bool known = removed.ran && removed.exitCode == 0;
    if (!known && !removed.output.contains(QStringLiteral("not exist"), Qt::CaseInsensitive))
        return std::unexpected(QStringLiteral("lpadmin could not remove the queue \"%1\": %2")
                                   .arg(QString::fromUtf16(kQueue), removed.output));
    if (QFile::exists(BackendFile()) && !QFile::remove(BackendFile()))
        return std::unexpected(QStringLiteral("cannot remove the backend %1").arg(BackendFile()));
    return QStringLiteral("CUPS queue \"%1\" removed").arg(QString::fromUtf16(kQueue));
}

int RunBackend(int argc, char** argv)
{
    if (argc == 1) {
        std::printf("direct %s \"Unknown\" \"QvilOffice fax printer\"\n",
            QString::fromUtf16(kScheme).toUtf8().constData());
        return kBackendOk;
    }
    if (argc != 6 && argc != 7) {
        Say("ERROR", "usage: job-id user title copies options [file]");
        return kBackendFailed;
    }
    const std::string jobId = argv[1];
    const std::string user = argv[2];
    const passwd* account = ::getpwnam(user.c_str());
    if (account == nullptr) {
        Say("ERROR", "the user \"" + user + "\" is not known on this machine; job not faxed");
        return kBackendFailed;
    }
    const uid_t uid = account->pw_uid;
    const gid_t gid = account->pw_gid;
    const std::string home = account->pw_dir;

    std::string root;
    if (const char* given = std::getenv((kRootVariablePrefix + user).c_str()))
        root = given;
    else
        root = home + "/.local/share/qviloffice";
    // Only a root the user owns and has set up is used: the job is theirs to fax.
    struct stat info { };
    const std::string registry = root + "/registry/machine.db";
    if (::stat(registry.c_str(), &info) != 0 || info.st_uid != uid) {
        Say("ERROR",
            "the user \"" + user + "\" has no QvilOffice world root (" + root
                + "); run QvilSetup as that user first. Job not faxed");
        return kBackendFailed;
    }

    // The user name is the one CUPS verified only under the queue's policy.
    const char* queue = std::getenv("PRINTER");
    const QString queueName = queue == nullptr ? QString() : QString::fromLocal8Bit(queue);
    const auto policy = platform::print::cups::OperationPolicy(queueName);
    if (!policy || *policy != QString::fromUtf16(kPolicy)) {
        Say("ERROR",
            "the queue \"" + queueName.toStdString() + "\" does not make CUPS verify who prints ("
                + (policy ? "its policy is \"" + policy->toStdString() + "\""
                          : "CUPS cannot tell its policy")
                + ", not \"" + QString::fromUtf16(kPolicy).toStdString()
                + "\"), so the job may not be the user \"" + user
                + "\"'s; run QvilSetup --cups again. Job not faxed");
        return kBackendFailed;
    }

    int job = STDIN_FILENO;
    if (argc == 7) {
        job = ::open(argv[6], O_RDONLY | O_CLOEXEC);
        if (job < 0) {
            Say("ERROR", std::string("the job file cannot be read: ") + std::strerror(errno));
            return kBackendFailed;
        }
    }
    // CUPS passes the device address as argv[0]; the install folder is this program's.
    const std::string install
        = QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
    const std::string printTo = install + "/QvilPrintTo";
    const std::string jobFile = root + "/temp/cups-job-" + jobId + "-" + std::to_string(::getpid())
        + "/" + JobFileName(argv[3], jobId);

    const pid_t pid = ::fork();
    if (pid < 0) {
        Say("ERROR", "cannot start the hand-over");
        return kBackendFailed;
    }
    if (pid == 0) {
        // The rest runs with the user's rights only, in the user's world root.
        if (::getuid() != uid
            && (::setgroups(0, nullptr) != 0 || ::initgroups(user.c_str(), gid) != 0
                || ::setgid(gid) != 0 || ::setuid(uid) != 0)) {
            Say("ERROR", "cannot become the user \"" + user + "\"");
            std::_Exit(kBackendFailed);
        }
        ::umask(077);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("USER", user.c_str(), 1);
        ::setenv("LOGNAME", user.c_str(), 1);
        ::mkdir((root + "/temp").c_str(), 0700);
        PrintAsUser(job, root, jobFile, printTo);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    if (WIFEXITED(status) && WEXITSTATUS(status) == kBackendOk) {
        Say("INFO", "the job is with the fax printer of " + root);
        return kBackendOk;
    }
    return kBackendFailed;
}

} // namespace cupsprinter
