#include "platform/log/Log.h"

#include "platform/core/FileVersion.h"
#include "platform/core/SpecialFolders.h"
#include "platform/core/Text.h"
#include "platform/core/WorldRoot.h"
#include "platform/registry/Registry.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::log {

namespace {

// A program log above this size is renewed at the first line a process writes to it; the
// renewed one is kept aside, so the lines of a program's run before stay for a look.
constexpr qint64 kProgramLogLimit = 102400;

// What a process learns once and keeps. The log folders, the level and the first-line flag
// belong to one world root and are learnt again when the root changes (tests switch roots in
// one process); the tag is the process's own. One set per process, guarded by a mutex: the
// logger is linked into programs, and no host gives it threads of its own to keep apart.
struct State {
    QString root;
    std::optional<QString> logFolder;
    std::optional<QString> commonLogFolder;
    std::optional<std::int32_t> logLevel;
    bool programLogStarted = false;
};

struct Module {
    std::mutex mutex;
    State state;
    QString tag;
    QDateTime fixedTime;
};

// Never destroyed: destructors of other static objects may still log at exit.
Module& TheModule()
{
    static Module* module = new Module;
    return *module;
}

// The state of the current root; the caller holds the mutex.
State& Current(Module& module)
{
    const QString root = platform::WorldRoot();
    if (module.state.root != root) {
        module.state = State {};
        module.state.root = root;
    }
    return module.state;
}

QString WithoutTrailingSeparator(QString folder)
{
    if (folder.endsWith(u'/') || folder.endsWith(u'\\'))
        folder.chop(1);
    return folder;
}

bool DirExists(const QString& path)
{
    struct stat info;
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &info) == 0
        && S_ISDIR(info.st_mode);
}

QString LogFolderUnder(const QString& dataFolder)
{
    // Without a data folder there is no log folder: the lines are dropped rather than written
    // to a folder at the file system's root.
    if (dataFolder.isEmpty())
        return {};
    const QString folder = dataFolder + QStringLiteral("/Korvane/QvilOffice/Logs");
    if (!DirExists(folder))
        QDir().mkpath(folder);
    return folder;
}

QString LogFolder(State& state)
{
    if (!state.logFolder)
        state.logFolder = LogFolderUnder(AppDataFolder());
    return *state.logFolder;
}

// The number value "LogLevel" of the settings key under root; -1 when there is none.
std::int32_t ReadLogLevel(registry::Key root)
{
    registry::Key key = 0;
    if (registry::OpenKey(
            root, QStringLiteral("SOFTWARE\\Korvane\\QvilOffice"), registry::kKeyQueryValue, &key)
        != 0)
        return -1;
    std::uint32_t type = 0;
    std::uint32_t size = 4;
    QByteArray data;
    std::int32_t level = -1;
    if (registry::QueryValue(key, QStringLiteral("LogLevel"), &type, &data, &size) == 0
        && type == registry::kRegDword) {
        // Fewer stored bytes leave the rest of the number at zero.
        std::uint32_t u = 0;
        for (qsizetype i = 0; i < data.size() && i < 4; ++i)
            u |= std::uint32_t(std::uint8_t(data[i])) << (8 * i);
        level = std::int32_t(u);
    }
    registry::CloseKey(key);
    return level;
}

std::int32_t LogLevel(State& state)
{
    if (!state.logLevel) {
        std::int32_t level = ReadLogLevel(registry::kCurrentUser);
        if (level == -1)
            level = ReadLogLevel(registry::kLocalMachine);
        state.logLevel = level == -1 ? 1 : level;
    }
    return *state.logLevel;
}

const QString& ProcessTag(Module& module)
{
    // The global generator is seeded by the system, so copies of a program started in the same
    // second still draw different tags. 25 letters: "Z" never occurs.
    if (module.tag.isEmpty()) {
        for (int i = 0; i < 4; ++i)
            module.tag += QChar(u'A' + QRandomGenerator::global()->bounded(25));
    }
    return module.tag;
}

QString TwoDigits(int number)
{
    return QStringLiteral("%1").arg(number % 100, 2, 10, QLatin1Char('0'));
}

// "MM/DD/YY hh:mm:ss"; the separators are fixed, Linux has no regional ones to follow.
QString Stamp(const Module& module)
{
    const QDateTime now
        = module.fixedTime.isValid() ? module.fixedTime : QDateTime::currentDateTime();
    const QDate date = now.date();
    const QTime time = now.time();
    return TwoDigits(date.month()) + u'/' + TwoDigits(date.day()) + u'/' + TwoDigits(date.year())
        + u' ' + TwoDigits(time.hour()) + u':' + TwoDigits(time.minute()) + u':'
        + TwoDigits(time.second());
}

// One entry is one line, whatever the source and the text hold.
QString Message(const QString& source, const QString& text)
{
    return EscapeControls(text.isEmpty() ? source : source + QStringLiteral(": ") + text);
}

// Appends in one write() on an O_APPEND descriptor, so that a line of another process never
// lands inside this one. 0, or the system's error when the file cannot be opened or written.
int Append(const QString& path, const QByteArray& bytes)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno;
    qsizetype done = 0;
    int error = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        done += n;
    }
    ::close(fd);
    return error;
}

// Appends to a file of the log folder; a folder removed since it was made is made again once.
// 0, or the system's error for the line that could not be written (none without a folder).
int AppendToLog(const QString& folder, const QString& fileName, const QByteArray& bytes)
{
    if (folder.isEmpty())
        return 0;
    const QString path = folder + u'/' + fileName;
    const int error = Append(path, bytes);
    if (error == ENOENT && QDir().mkpath(folder))
        return Append(path, bytes);
    return error;
}

// An error or warning that "Errors.log" cannot take (a full disk, a read-only folder) is not
// lost without a word: it goes to standard error with the system's reason. The line starts
// with "log: ", not the program's name, so a caller that reads a program's own last line for
// its reason (the print queue's backend) still reads that one.
void TellUnwritten(int error, const QString& folder, const QString& kind, std::int32_t number,
    const QString& source, const QString& text) noexcept
{
    try {
        const QString line = QStringLiteral("log: %1/Errors.log cannot be written (%2): %3[%4] in ")
                                 .arg(folder, QString::fromLocal8Bit(std::strerror(error)), kind)
                                 .arg(number)
            + Message(source, text);
        std::fprintf(stderr, "%s\n", qUtf8Printable(EscapeControls(line)));
        std::fflush(stderr);
    } catch (...) {
    }
}

// Puts the log in the place of the one kept aside before, when it is larger than the limit.
void KeepAsideIfLarger(const QString& path, const QString& aside, qint64 limit)
{
    // The size is read in full: a log past 4 GB must not pass for a small one.
    struct stat info;
    const QByteArray native = QFile::encodeName(path);
    if (::stat(native.constData(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > limit)
        ::rename(native.constData(), QFile::encodeName(aside).constData());
}

QString KindText(Kind kind)
{
    switch (kind) {
    case Kind::Error:
        return QStringLiteral("Err");
    case Kind::Warning:
        return QStringLiteral("War");
    case Kind::Info:
        break;
    }
    return QStringLiteral("Inf");
}

// Each file is tried on its own: a failure in one must not cost the other its line.
void WriteErrorsLine(Module& module, const QString& kind, std::int32_t number,
    const QString& source, const QString& text) noexcept
{
    try {
        const QString line = Stamp(module) + u' ' + kind + u'[' + QString::number(number)
            + QStringLiteral("] in (") + EscapeControls(platform::ProgramName()) + u'_'
            + platform::ProgramVersionText() + u')' + Message(source, text)
            + QStringLiteral("\r\n");
        const QString folder = LogFolder(Current(module));
        if (const int error
            = AppendToLog(folder, QStringLiteral("Errors.log"), platform::ToAnsi(line));
            error != 0)
            TellUnwritten(error, folder, kind, number, source, text);
    } catch (...) {
    }
}

void WriteLogLine(Module& module, const QString& kind, std::int32_t number, const QString& source,
    const QString& text) noexcept
{
    try {
        State& state = Current(module);
        const QString folder = LogFolder(state);
        if (folder.isEmpty())
            return;
        const QString fileName = platform::ProgramName() + QStringLiteral(".log");
        const bool first = !state.programLogStarted;
        QByteArray bytes;
        if (first) {
            state.programLogStarted = true;
            KeepAsideIfLarger(folder + u'/' + fileName,
                folder + u'/' + platform::ProgramName() + QStringLiteral(".old.log"),
                kProgramLogLimit);
            // Each run of a program starts after an empty line.
            bytes = "\r\n";
        }
        const QString line = ProcessTag(module) + u' ' + Stamp(module) + u' ' + kind + u'['
            + QString::number(number) + QStringLiteral("] in ") + Message(source, text)
            + QStringLiteral("\r\n");
        bytes += platform::ToAnsi(line);
        AppendToLog(folder, fileName, bytes);
    } catch (...) {
    }
}

} // namespace

QString EscapeControls(const QString& text)
{
    // Besides the control characters, the marks that show nothing or turn the text round them
    // (a right-to-left mark in a number makes the line read in another order) and a half of
    // a surrogate pair without its other half.
    const auto needsEscape = [](QChar c) {
        const char16_t u = c.unicode();
        return u < 0x20 || (u >= 0x7F && u <= 0x9F) || c.isSurrogate()
            || c.category() == QChar::Other_Format || c.category() == QChar::Separator_Line
            || c.category() == QChar::Separator_Paragraph;
    };
    if (std::none_of(text.begin(), text.end(), needsEscape))
        return text;
    QString escaped;
    escaped.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const char16_t u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            const char32_t code = QChar::surrogateToUcs4(c, text[i + 1]);
            if (QChar::category(code) == QChar::Other_Format)
                escaped += QStringLiteral("\\U%1").arg(quint32(code), 8, 16, QLatin1Char('0'));
            else
                escaped += text.mid(i, 2);
            ++i;
        } else if (!needsEscape(c)) {
            escaped += c;
        } else if (u == u'\r') {
            escaped += QLatin1StringView("\\r");
        } else if (u == u'\n') {
            escaped += QLatin1StringView("\\n");
        } else if (u == u'\t') {
            escaped += QLatin1StringView("\\t");
        } else if (u < 0x20 || (u >= 0x7F && u <= 0x9F)) {
            escaped
                += QStringLiteral("\\x") + QString::number(u, 16).toUpper().rightJustified(2, u'0');
        } else {
            escaped += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
        }
    }
    return escaped;
}

void Write(Kind kind, std::int32_t number, const QString& source, const QString& text)
{
    try {
        Module& module = TheModule();
        const std::lock_guard lock(module.mutex);
        const QString kindText = KindText(kind);
        if (kind == Kind::Info) {
            if (LogLevel(Current(module)) > 0)
                WriteLogLine(module, kindText, number, source, text);
            return;
        }
        WriteErrorsLine(module, kindText, number, source, text);
        WriteLogLine(module, kindText, number, source, text);
    } catch (...) {
    }
}

QString LogFolder()
{
    try {
        Module& module = TheModule();
        const std::lock_guard lock(module.mutex);
        return LogFolder(Current(module));
    } catch (...) {
        return {};
    }
}

QString CommonLogFolder()
{
    try {
        Module& module = TheModule();
        const std::lock_guard lock(module.mutex);
        State& state = Current(module);
        if (!state.commonLogFolder)
            state.commonLogFolder = LogFolderUnder(CommonAppDataFolder());
        return *state.commonLogFolder;
    } catch (...) {
        return {};
    }
}

QString AppDataFolder()
{
    return WithoutTrailingSeparator(platform::SpecialFolderPath(platform::SpecialFolder::AppData));
}

QString CommonAppDataFolder()
{
    return WithoutTrailingSeparator(
        platform::SpecialFolderPath(platform::SpecialFolder::CommonAppData));
}

void SetTimeForTests(const QDateTime& now)
{
    Module& module = TheModule();
    const std::lock_guard lock(module.mutex);
    module.fixedTime = now;
}

} // namespace platform::log
