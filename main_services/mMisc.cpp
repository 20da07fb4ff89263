#include "main_services/mMisc.h"

#include "foundation/mCommon.h"
#include "foundation/mLogger.h"
#include "platform/core/WinError.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace mMisc {

QString NewUniqueKey()
{
    return mCommon::NewUniqueKey();
}

QString TrimEx(const QString& text, const QString& characters)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && characters.contains(text.at(begin)))
        ++begin;
    while (end > begin && characters.contains(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

QString DecodeListItem(const QString& item)
{
    if (!item.contains(u'&'))
        return item;
    static const struct {
        QLatin1StringView escape;
        QChar character;
    } kEscapes[] = {
        { QLatin1StringView("&amp"), u'&' },
        { QLatin1StringView("&slash"), u'#' },
        { QLatin1StringView("&semi"), u';' },
    };
    QString decoded;
    decoded.reserve(item.size());
    for (qsizetype i = 0; i < item.size();) {
        bool matched = false;
        if (item.at(i) == u'&') {
            for (const auto& e : kEscapes) {
                if (QStringView(item).mid(i).startsWith(e.escape)) {
                    decoded += e.character;
                    i += e.escape.size();
                    matched = true;
                    break;
                }
            }
        }
        if (!matched)
            decoded += item.at(i++);
    }
    return decoded;
}

namespace {

// A list file bigger than this is refused: no document list comes near it.
constexpr qint64 kMaxListFileSize = 16 * 1024 * 1024;

// *error gets why the list cannot be read, without its path, and *number the system's code for
// that cause (0 where it has none).
bool ReadListFile(const QString& path, QStringList* items, QString* error, std::int32_t* number)
{
    *number = 0;
    // The toolkit would say "file to open is a directory", which no user asked about.
    if (QFileInfo(path).isDir()) {
        *error = QStringLiteral("it is a folder, not a list of documents");
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        if (!file.exists())
            *number = platform::kErrorFileNotFound;
        return false;
    }
    if (file.size() > kMaxListFileSize) {
        *error = QStringLiteral("it is larger than %1 MB, more than any list of documents")
                     .arg(kMaxListFileSize / (1024 * 1024));
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        return true;
    QList<QByteArray> lines = bytes.split('\n');
    // A final line end does not start another entry.
    if (lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray& line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        *items << QString::fromUtf8(line).trimmed();
    }
    return true;
}

// A quoted path becomes the bare path. A file name may hold a double quote itself: when the
// path without its enclosing quotes names a file and the path without any quote names none,
// the quotes inside are the name's own.
QString Unquoted(const QString& item)
{
    QString own = item;
    if (own.size() >= 2 && own.startsWith(u'"') && own.endsWith(u'"'))
        own = own.mid(1, own.size() - 2);
    if (!own.contains(u'"'))
        return own;
    QString bare = own;
    bare.remove(u'"');
    return QFileInfo::exists(own) && !QFileInfo::exists(bare) ? own : bare;
}

} // namespace

QStringList ParseFilesArg(
    const QString& field, QStringList* toDelete, QString* unreadable, QString* unreadableReason)
{
    QStringList items;
    const QStringList pieces = field.split(u'#');
    for (const QString& raw : pieces) {
        const QString piece = raw.trimmed();
        if (!piece.startsWith(u'@')) {
            items << DecodeListItem(piece);
            continue;
        }
        const bool deleteAfter = piece.startsWith(QStringLiteral("@@"));
        const QString path = DecodeListItem(piece.mid(deleteAfter ? 2 : 1));
        QString error;
        std::int32_t number = 0;
        if (!ReadListFile(path, &items, &error, &number)) {
            mLogger::LogError(number, error + u": " + path, QStringLiteral("mMain.ParseFilesArg"));
            if (unreadable)
                *unreadable = path;
            if (unreadableReason)
                *unreadableReason = error;
            return {};
        }
        if (deleteAfter && toDelete)
            toDelete->append(path);
        else if (deleteAfter)
            QFile::remove(path);
    }
    for (QString& item : items)
        item = Unquoted(item);
    return items;
}

QStringList NormalizeArgList(const QStringList& pieces)
{
    QStringList list { QString() };
    for (qsizetype i = 0; i + 1 < pieces.size(); ++i)
        list << pieces.at(i);
    return list;
}

QStringList ParseListArg(const QString& field)
{
    QStringList list = NormalizeArgList(field.split(u'#'));
    for (qsizetype i = 1; i < list.size(); ++i)
        list[i] = DecodeListItem(list.at(i));
    return list;
}

} // namespace mMisc
