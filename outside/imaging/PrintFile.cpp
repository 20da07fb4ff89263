#include "outside/imaging/PrintFile.h"

#include "outside/imaging/Renderer.h"
#include "platform/core/WholeFile.h"
#include "platform/core/WorldRoot.h"
#include "platform/log/Log.h"
#include "platform/process/Process.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringList>
#include <QUrl>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace imaging {

namespace {

const QString kWorkFolderPrefix = QStringLiteral("QvilPrintTo-");

// Whether a process of the user runs the print helper with the system's temporary folder as
// its own (an older version made its work folders there).
bool PrintHelperUsesTempFolder(const QString& temp)
{
    for (const platform::ProcessId pid :
        platform::process::FindProcessesByName(QStringLiteral("QvilPrintTo"))) {
        if (pid == platform::ProcessId(::getpid()))
            continue;
        const auto environment = platform::process::ProcessEnvironment(pid);
        // One that cannot be read might use it, unless it has ended meanwhile.
        if (!environment) {
            if (!platform::process::ProcessRuns(pid))
                continue;
            return true;
        }
        const QByteArray tmpdir = environment->value("TMPDIR");
        const QString its = tmpdir.isEmpty() ? QStringLiteral("/tmp") : QFile::decodeName(tmpdir);
        if (QDir::cleanPath(its) == QDir::cleanPath(temp))
            return true;
    }
    return false;
}

} // namespace

std::unique_ptr<QTemporaryDir> MakeWorkFolder()
{
    return std::make_unique<QTemporaryDir>(platform::RootFolderPath(platform::RootFolder::Temp)
        + u'/' + kWorkFolderPrefix + QString::number(::getpid()) + QStringLiteral("-XXXXXX"));
}

void RemoveEndedWorkFolders()
{
    static const QRegularExpression ours(QStringLiteral("^QvilPrintTo-(\\d+)-[A-Za-z0-9]{6}$"));
    const QDir root(platform::RootFolderPath(platform::RootFolder::Temp));
    for (const QString& name : root.entryList({ kWorkFolderPrefix + u'*' }, QDir::Dirs)) {
        const QRegularExpressionMatch match = ours.match(name);
        bool number = false;
        const qint64 pid = match.hasMatch() ? match.captured(1).toLongLong(&number) : 0;
        if (number && pid > 0 && !platform::process::ProcessRuns(platform::ProcessId(pid)))
            QDir(root.filePath(name)).removeRecursively();
    }
    // An older version's names say nothing of their process: they go only while no helper
    // could be working in one, and only empty, as a killed helper left them.
    static const QRegularExpression older(QStringLiteral("^QvilPrintTo-[A-Za-z0-9]{6}$"));
    const QDir system(QDir::tempPath());
    QStringList left;
    for (const QString& name : system.entryList({ kWorkFolderPrefix + u'*' }, QDir::Dirs)) {
        struct stat info { };
        if (older.match(name).hasMatch()
            && ::lstat(QFile::encodeName(system.filePath(name)).constData(), &info) == 0
            && S_ISDIR(info.st_mode) && info.st_uid == ::getuid())
            left << name;
    }
    if (left.isEmpty() || PrintHelperUsesTempFolder(system.path()))
        return;
    for (const QString& name : std::as_const(left))
        (void)::rmdir(QFile::encodeName(system.filePath(name)).constData());
}

bool IsWebAddress(const QString& location)
{
    if (!location.contains(QStringLiteral("://")))
        return false;
    const QString scheme = QUrl(location).scheme().toLower();
    return scheme == u"http" || scheme == u"https";
}

QString DocumentTypeByContent(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The start tells the type; text is judged on as much as this, not on a file of any size.
    const QByteArray head = file.read(64 * 1024);
    const struct {
        QByteArray magic;
        const char* type;
    } kinds[] = {
        { QByteArrayLiteral("%PDF-"), ".pdf" },
        { QByteArrayLiteral("\x89PNG\r\n\x1a\n"), ".png" },
        { QByteArrayLiteral("\xff\xd8\xff"), ".jpg" },
        { QByteArrayLiteral("GIF87a"), ".gif" },
        { QByteArrayLiteral("GIF89a"), ".gif" },
        { QByteArrayLiteral("II*\0"), ".tif" },
        { QByteArrayLiteral("MM\0*"), ".tif" },
        { QByteArrayLiteral("\0\0\1\0"), ".ico" },
    };
    for (const auto& kind : kinds) {
        if (head.startsWith(kind.magic))
            return QString::fromLatin1(kind.type);
    }
    // A bitmap file: "BM", then its size and a data offset inside the header's reach.
    if (head.size() >= 26 && head.startsWith("BM"))
        return QStringLiteral(".bmp");
    if (head.isEmpty())
        return {};
    QString text;
    // Text saved as "Unicode" on Windows is UTF-16 after a byte order mark, which names it.
    if (const auto marked = QStringConverter::encodingForData(head);
        marked && *marked != QStringConverter::Utf8) {
        // Not stateless: a character cut at the end of the piece read waits in the decoder
        // and is no fault of the text.
        QStringDecoder unicode(*marked);
        text = unicode.decode(head);
        if (unicode.hasError())
            return {};
    } else {
        if (head.contains('\0'))
            return {};
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QByteArray whole = head;
        // A character cut at the end of the piece read is not a fault of the text.
        if (file.bytesAvailable() > 0) {
            qsizetype cut = whole.size();
            while (cut > 0 && whole.size() - cut < 3 && (quint8(whole.at(cut - 1)) & 0xC0) == 0x80)
                --cut;
            if (cut > 0 && (quint8(whole.at(cut - 1)) & 0xC0) == 0xC0)
                --cut;
            whole.truncate(cut);
        }
        text = utf8.decode(whole);
        if (utf8.hasError())
            return {};
    }
    for (const QChar c : text) {
        if (c.unicode() < 0x20 && c != u'\t' && c != u'\r' && c != u'\n' && c != u'\f')
            return {};
    }
    return QStringLiteral(".txt");
}

DocumentType TypeOfDocument(const QString& path)
{
    if (IsWebAddress(path))
        return DocumentType::Web;
    QString suffix = QFileInfo(path).suffix().toLower();
    // A document without an extension prints by what its content is.
    if (suffix.isEmpty())
        suffix = DocumentTypeByContent(path).mid(1);
    if (suffix == u"pdf")
        return DocumentType::Pdf;
    // ".rle" is a run-length coded bitmap, read by its content.
    if (QStringList { QStringLiteral("tif"), QStringLiteral("tiff"), QStringLiteral("png"),
            QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("bmp"),
            QStringLiteral("gif"), QStringLiteral("ico"), QStringLiteral("rle") }
            .contains(suffix))
        return DocumentType::Picture;
    if (suffix == u"txt" || suffix == u"text" || suffix == u"log")
        return DocumentType::Text;
    if (QStringList { QStringLiteral("doc"), QStringLiteral("docx"), QStringLiteral("rtf"),
            QStringLiteral("odt"), QStringLiteral("xls"), QStringLiteral("xlsx"),
            QStringLiteral("ods") }
            .contains(suffix))
        return DocumentType::Office;
    if (suffix == u"htm" || suffix == u"html")
        return DocumentType::Web;
    return DocumentType::Unknown;
}

std::expected<QString, QString> PrintableLocation(const QString& location)
{
    // A file address names a local file, which prints by its own type.
    const QString path = location.startsWith(QStringLiteral("file:"), Qt::CaseInsensitive)
        ? QUrl(location).toLocalFile()
        : location;
    if (!IsWebAddress(path)) {
        const QFileInfo info(path);
        if (!info.isFile())
            return std::unexpected(QStringLiteral("%1 does not exist").arg(location));
        if (info.size() == 0)
            return std::unexpected(QStringLiteral("%1 is empty").arg(location));
    }
    return path;
}

std::expected<int, QString> PrintFile(const QString& location, const QString& printer, int maxPages)
{
    const auto printable = PrintableLocation(location);
    if (!printable)
        return std::unexpected(printable.error());
    const Renderer* renderer = LoadPrinterFor(*printable);
    if (!renderer)
        return std::unexpected(PrinterMissingText(*printable));
    return renderer->printFileToPrinter(location, printer, maxPages);
}

namespace {

// A reason longer than this is cut: the note is read into a message. A note made with room
// before a helper starts has this size, of NULs, until a reason is written into it.
constexpr qsizetype kMaxReasonBytes = 4096;

QString PrintFailureKey(const QString& location)
{
    return IsWebAddress(location) ? location : QFileInfo(location).absoluteFilePath();
}

QString PrintFailureNote(const QString& location)
{
    return platform::RootFolderPath(platform::RootFolder::Run) + QStringLiteral("/PrintFailures/")
        + QString::fromLatin1(
            QCryptographicHash::hash(PrintFailureKey(location).toUtf8(), QCryptographicHash::Sha1)
                .toHex());
}

// Reasons this process could not write down, by document: the run that printed them asks this
// process, so they are not lost with the note.
QHash<QString, QString>& KeptReasons()
{
    static QHash<QString, QString> reasons;
    return reasons;
}

QString ErrnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Makes the note's folder where it is missing. mkpath says only that it failed: the first
// level that is missing, made itself, gives the system's reason ("Read-only file system"),
// where the note's own open would say only that the folder is not there.
std::expected<void, QString> MakeNoteFolder(const QString& note)
{
    const QString folder = QFileInfo(note).path();
    if (QDir().mkpath(folder))
        return {};
    QString level = folder;
    while (!QFileInfo::exists(QFileInfo(level).path()) && QFileInfo(level).path() != level)
        level = QFileInfo(level).path();
    if (::mkdir(QFile::encodeName(level).constData(), 0700) == 0 || errno == EEXIST)
        return QDir().mkpath(folder) ? std::expected<void, QString>()
                                     : std::unexpected(u"cannot make the folder " + folder);
    return std::unexpected(ErrnoText(errno));
}

// Writes the reason into a note made with room for it: the blocks are there, so a full disk
// does not stop it. nullopt when there is no such note.
std::optional<std::expected<void, QString>> WriteIntoRoom(
    const QString& note, const QByteArray& bytes)
{
    const int fd = ::open(QFile::encodeName(note).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info { };
    std::optional<std::expected<void, QString>> result;
    if (::fstat(fd, &info) != 0 || info.st_size != kMaxReasonBytes) {
        result = std::nullopt;
    } else if (::pwrite(fd, bytes.constData(), std::size_t(bytes.size()), 0) != bytes.size()
        || ::ftruncate(fd, bytes.size()) != 0 || ::fsync(fd) != 0) {
        result = std::unexpected(ErrnoText(errno));
    } else {
        result = std::expected<void, QString>();
    }
    ::close(fd);
    return result;
}

} // namespace

PrintFailureRoom::PrintFailureRoom(const QString& location)
    : m_note(PrintFailureNote(location))
{
    if (auto folder = MakeNoteFolder(m_note); !folder) {
        m_made = std::unexpected(folder.error());
        return;
    }
    const QByteArray path = QFile::encodeName(m_note);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        m_made = std::unexpected(ErrnoText(errno));
        return;
    }
    if (const int reserved = ::posix_fallocate(fd, 0, kMaxReasonBytes); reserved != 0) {
        m_made = std::unexpected(ErrnoText(reserved));
        ::close(fd);
        ::unlink(path.constData());
        return;
    }
    ::close(fd);
}

namespace {

// A note made with room for a reason that nobody wrote into.
bool RoomUnwritten(const QString& path)
{
    if (QFileInfo(path).size() != kMaxReasonBytes)
        return false;
    QFile file(path);
    return file.open(QIODevice::ReadOnly)
        && file.read(kMaxReasonBytes).count('\0') == kMaxReasonBytes;
}

} // namespace

PrintFailureRoom::~PrintFailureRoom()
{
    // A note that no helper wrote into says nothing: it goes with its room.
    if (m_made && RoomUnwritten(m_note))
        QFile::remove(m_note);
}

bool PrintFailureRoom::Untouched() const
{
    return m_made && RoomUnwritten(m_note);
}

void RecordPrinted(const QString& location)
{
    const QString note = PrintFailureNote(location);
    if (RoomUnwritten(note))
        QFile::remove(note);
}

void KeepPrintFailure(const QString& location, const QString& reason)
{
    KeptReasons().insert(PrintFailureKey(location), reason);
}

void RecordPrintFailure(const QString& location, const QString& reason)
{
    const QString note = PrintFailureNote(location);
    const QByteArray bytes = reason.toUtf8().left(kMaxReasonBytes);
    std::expected<void, QString> written;
    if (auto intoRoom = WriteIntoRoom(note, bytes)) {
        written = *intoRoom;
    } else {
        written = MakeNoteFolder(note);
        if (written)
            written = platform::WriteWholeFile(note, bytes);
    }
    if (written)
        return;
    // The program that asked for the print cannot read it now: it is told where this process
    // can tell it.
    KeepPrintFailure(location, reason);
    const QString text = QStringLiteral("why %1 was not printed (%2) cannot be written to %3: %4")
                             .arg(location, reason, note, written.error());
    platform::log::Write(
        platform::log::Kind::Error, 0, QStringLiteral("imaging::RecordPrintFailure"), text);
    std::fprintf(stderr, "%s: %s\n", qUtf8Printable(platform::ProgramName()),
        qUtf8Printable(platform::log::EscapeControls(text)));
    std::fflush(stderr);
}

QString TakePrintFailure(const QString& location)
{
    if (const auto kept = KeptReasons().take(PrintFailureKey(location)); !kept.isEmpty()) {
        QFile::remove(PrintFailureNote(location));
        return kept;
    }
    const QString note = PrintFailureNote(location);
    QFile file(note);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.read(kMaxReasonBytes);
    file.close();
    QFile::remove(note);
    // A note made with room and never written into holds no reason.
    while (bytes.endsWith('\0'))
        bytes.chop(1);
    return QString::fromUtf8(bytes);
}

} // namespace imaging
