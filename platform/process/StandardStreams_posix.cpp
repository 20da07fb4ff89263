#include "platform/process/StandardStreams.h"

#include "platform/core/WorldRoot.h"
#include "platform/log/Log.h"

#include <QString>
#include <QtGlobal>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace platform::process {

namespace {

QtMessageHandler g_beforeQuiet = nullptr;

// Qt's warnings that tell of the session, not of the program's work. The runtime folder's is
// written at every start of a program with windows where XDG_RUNTIME_DIR is unset; the headless
// platform's each time a window is raised, sized or shaped.
bool IsToolkitNotice(QtMsgType type, const QString& message)
{
    return type == QtWarningMsg
        && (message.startsWith(u"QStandardPaths: XDG_RUNTIME_DIR not set")
            || message.startsWith(u"This plugin does not support "));
}

void PassOnButToolkitNotices(
    QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (IsToolkitNotice(type, message))
        return;
    if (g_beforeQuiet) {
        g_beforeQuiet(type, context, message);
        return;
    }
    // Not qt_message_output: that would come back here.
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    std::fflush(stderr);
}

} // namespace

void QuietToolkitNotices()
{
    static std::once_flag installed;
    std::call_once(
        installed, [] { g_beforeQuiet = qInstallMessageHandler(PassOnButToolkitNotices); });
}

bool KeepStandardStreamsOpen()
{
    bool ok = true;
    // In order: open() takes the lowest free descriptor, so a closed 0 is filled before 1 is
    // looked at, and no null device lands above 2.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened < 0) {
            ok = false;
            continue;
        }
        if (opened != fd) {
            ok = ::dup2(opened, fd) == fd && ok;
            ::close(opened);
        }
    }
    return ok;
}

namespace {

struct LastSaid {
    std::mutex mutex;
    QString text;
};

LastSaid& TheLastSaid()
{
    static LastSaid* last = new LastSaid;
    return *last;
}

// The words of a line, for telling whether two say the same.
QString Words(const QString& text)
{
    QString words = text.simplified();
    if (words.endsWith(u'.'))
        words.chop(1);
    return words;
}

} // namespace

void SayOnStandardError(const QString& text)
{
    {
        LastSaid& last = TheLastSaid();
        std::lock_guard lock(last.mutex);
        last.text = text;
    }
    std::fprintf(stderr, "%s: %s\n", qUtf8Printable(log::EscapeControls(ProgramName())),
        qUtf8Printable(log::EscapeControls(text.simplified())));
    std::fflush(stderr);
}

bool SaidLastOnStandardError(const QString& text)
{
    LastSaid& last = TheLastSaid();
    std::lock_guard lock(last.mutex);
    const QString said = Words(last.text);
    const QString words = Words(text);
    // A box's text says what failed before the reason: "The fax could not be sent: <reason>."
    return !said.isEmpty() && !words.isEmpty()
        && (said.compare(words, Qt::CaseInsensitive) == 0
            || said.endsWith(u": " + words, Qt::CaseInsensitive));
}

bool AnswerHelp(int argc, char** argv, const char* usage)
{
    if (argc != 2 || (std::strcmp(argv[1], "--help") != 0 && std::strcmp(argv[1], "-h") != 0))
        return false;
    std::fputs(usage, stdout);
    std::fflush(stdout);
    return true;
}

} // namespace platform::process
