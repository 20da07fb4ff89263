/*
 * Writes time-stamped entries to a program log, a shared error log and, when switched on, stderr.
 * Init works out the level and the paths and hands them to Open, which trims the program log,
 * stores the settings and writes the start entry. Error and Log both end in Write, which formats
 * an entry once and appends it to each destination in use. The settings are plain members without
 * a lock, so Init or Open should finish before other threads log.
 */
#include "app_log/CAppLog.h"

#include "platform/core/FileVersion.h"
#include "platform/core/SpecialFolders.h"
#include "platform/core/Text.h"
#include "platform/core/WholeFile.h"
#include "platform/log/Log.h"
#include "platform/registry/Registry.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <cstdio>

namespace {

const QString kSettingsKey = QStringLiteral("Software\\Korvane\\QvilOffice");
constexpr qsizetype kFieldBytes = 511; // each formatted part fits a 512-byte buffer

// Reads "LogLevel" as four bytes whatever its type; false when there is none.
bool ReadLevel(platform::registry::Key root, std::uint32_t* level)
{
    namespace reg = platform::registry;
    reg::Key key = 0;
    if (reg::OpenKey(root, kSettingsKey, reg::kKeyQueryValue, &key) != 0)
        return false;
    QByteArray data;
    std::uint32_t size = 4;
    // The size check matters because the conversion below reads four bytes from the buffer; a
    // shorter value counts as missing.
    const bool ok = reg::QueryValue(key, QStringLiteral("LogLevel"), nullptr, &data, &size) == 0
        && data.size() >= 4;
    reg::CloseKey(key);
    if (ok)
        *level = qFromLittleEndian<quint32>(data.constData());
    return ok;
}

// The limit counts bytes after the conversion, not characters of the text.
QByteArray Bounded(const QString& text)
{
    QByteArray bytes = platform::ToAnsi(text);
    if (bytes.size() > kFieldBytes)
        bytes.truncate(kFieldBytes);
    return bytes;
}

void Append(const QString& path, const QByteArray& line)
{
    // Append creates a missing file but not a missing folder. Without the Text flag the line ends
    // go out exactly as given, and the destructor closes the file, so no handle stays open between
    // entries.
    QFile file(path);
    if (file.open(QIODevice::Append))
        file.write(line);
}

} // namespace

CAppLog& AppLog()
{
    // Built on the first call, and the language makes that first construction safe between
    // threads.
    static CAppLog log;
    return log;
}

void CAppLog::Init(const QString& name, bool perUser)
{
    std::uint32_t level = 0;
    bool found = false;
    if (perUser)
        found = ReadLevel(platform::registry::kCurrentUser, &level);
    if (!found)
        found = ReadLevel(platform::registry::kLocalMachine, &level);
    // The level is unsigned, so a stored -1 reads as 4294967295 and falls back to 2 just as 7
    // does.
    if (!found || level > 3)
        level = 2;
    const QString base = platform::SpecialFolderPath(
        perUser ? platform::SpecialFolder::AppData : platform::SpecialFolder::CommonAppData);
    const QString logs = base + QStringLiteral("/Korvane/QvilOffice/Logs");
    // The folder has to exist before Open, since appending cannot create it and the first entries
    // would be lost.
    QDir().mkpath(logs);
    Open(logs + QStringLiteral("/Errors.log"), logs + u'/' + name + QStringLiteral(".log"), false,
        int(level));
}

void CAppLog::Open(
    const QString& errorLogPath, const QString& programLogPath, bool debugOutput, int logLevel)
{
    m_errorLogPath = errorLogPath;
    m_programLogPath = programLogPath;
    m_debugOutput = debugOutput;
    m_logLevel = logLevel;
    if (!m_programLogPath.isEmpty())
        TrimFile(m_programLogPath, kTrimLimit);
    m_exeFileName = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    // The suite's one version text, as every other program's log names it.
    m_versionText = platform::ProgramVersionText();
    // An empty line sets this run apart from the last one. It bypasses Write, so it appears even
    // at level 0, where the start entry is dropped.
    if (!m_programLogPath.isEmpty())
        Append(m_programLogPath, "\r\n");
    Log(1, QStringLiteral("InitLog"), QStringLiteral("Version = ") + m_versionText);
}

void CAppLog::Error(const QString& location, const QString& message)
{
    Write(kErr, location, message);
}

void CAppLog::Log(int level, const QString& location, const QString& message)
{
    // At level 2, messages of level 1 and 2 are written and those of level 3 are dropped.
    if (level <= m_logLevel)
        Write(kInf, location, message);
}

void CAppLog::Write(Kind kind, const QString& location, const QString& message)
{
    if (!m_debugOutput && m_programLogPath.isEmpty() && m_errorLogPath.isEmpty())
        return;
    // Indexed by Kind, so the order must follow the enum's values.
    static const char* const kWords[] = { "Inf", "War", "Err" };
    const QByteArray prefix
        = Bounded(QDateTime::currentDateTime().toString(QStringLiteral("MM/dd/yy HH:mm:ss")) + u' '
            + QString::fromLatin1(kWords[kind]));
    // One entry is one line, whatever the message holds.
    const QByteArray text = Bounded(platform::log::EscapeControls(message));
    // A line end in the location would split the entry just as one in the message would, so it is
    // escaped too.
    const QByteArray where = platform::ToAnsi(platform::log::EscapeControls(location));
    if (m_debugOutput)
        std::fprintf(
            stderr, "%s in %s:%s\n", prefix.constData(), where.constData(), text.constData());
    if (!m_programLogPath.isEmpty())
        Append(m_programLogPath, prefix + " in " + where + ": " + text + "\r\n");
    // Several programs share this file, so each entry names its executable and version.
    // Informational entries stay out.
    if (!m_errorLogPath.isEmpty() && kind != kInf)
        Append(m_errorLogPath,
            prefix + " in (" + platform::ToAnsi(m_exeFileName) + '_'
                + platform::ToAnsi(m_versionText) + ')' + where + ": " + text + "\r\n");
}

void CAppLog::TrimFile(const QString& path, qint64 limit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const qint64 size = file.size();
    if (size <= limit)
        return;
    // With a limit of 102400 and a size of 102401, the cut falls at 51201. If the first CR LF lies
    // 100 bytes further on, the kept text starts at 51303.
    const qint64 cut = size - limit / 2;
    file.seek(cut);
    const QByteArray head = file.read(4095);
    // CR LF is looked for first and wins even over an earlier bare LF. With neither in the block,
    // the whole block is dropped and the text may start in the middle of a line.
    qsizetype keep = head.indexOf("\r\n");
    if (keep >= 0) {
        keep += 2;
    } else if ((keep = head.indexOf('\n')) >= 0) {
        keep += 1;
    } else {
        keep = head.size();
    }
    file.seek(cut + keep);
    // The kept part is read into memory and the file closed before the path is replaced, because
    // Windows does not let a file be replaced while it is open this way.
    const QByteArray rest = file.readAll();
    file.close();
    // The copy replaces the log in one rename, so a crash leaves the old log or the new one,
    // and a full disk the old one.
    (void)platform::WriteWholeFile(path, rest);
}
