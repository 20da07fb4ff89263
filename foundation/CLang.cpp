/*
 * Loads the texts of one language file into a table, finds that file through registry settings or
 * a folder search, and hands the texts out formatted. InitEx chooses a file and passes it to Init,
 * which guards LoadFile; LoadFile collects the sections through ReadSection and stores the result
 * in the members only when the whole file has been accepted. Item then looks a text up by its
 * lower-case key and expands it with sprintf2 or sprintf1. Before a successful load the table is
 * empty, and Item falls back to the key itself. Failures are logged and reported by return value.
 */
#include "foundation/CLang.h"

#include "foundation/CWinReg.h"
#include "foundation/mFileUtils.h"
#include "foundation/mLogger.h"
#include "platform/core/Text.h"
#include "platform/core/WorldRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <cmath>
#include <exception>
#include <limits>
#include <utility>

namespace {

const QString kLangSettingsKey = QStringLiteral("Software\\Korvane\\QvilOffice");
const QString kSignature = QStringLiteral("Korvane.LangLngFile");

// A language file is a small text file; anything far larger is not one and is not read
// into memory.
constexpr qint64 kMaxLanguageFileSize = 16 * 1024 * 1024;

// The failures this class reports with a number of their own.
struct Failure {
    std::int32_t number;
    QString description;
};
const Failure kKeyMissing { 5, QStringLiteral("Invalid procedure call or argument") };
const Failure kOverflow { 6, QStringLiteral("Overflow") };
const Failure kTooFewArguments { 9, QStringLiteral("Subscript out of range") };
const Failure kTypeMismatch { 13, QStringLiteral("Type mismatch") };
const Failure kDuplicateSection { 457,
    QStringLiteral("This key is already associated with an element of this collection") };

// Fills "%s" and "%d" of a log message in one pass, so that a "%" inside a filled-in text
// (a path, a line of the file) is never read as a placeholder.
QString Fmt(const char* format, std::initializer_list<QString> args)
{
    const QString text = QString::fromLatin1(format);
    QString out;
    auto next = args.begin();
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Both placeholders are filled alike, in order, from texts prepared by the caller. Once
        // the arguments run out, a placeholder stays in the message as written.
        if (text[i] == u'%' && i + 1 < text.size() && (text[i + 1] == u's' || text[i + 1] == u'd')
            && next != args.end()) {
            out += *next++;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

QString Num(qint64 value)
{
    return QString::number(value);
}

bool IsBlank(QChar c)
{
    return c == u' ' || c == u'\t';
}

QString TrimBlanks(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

bool IsCommentStart(QChar c)
{
    return c == u';' || c == u'\'';
}

// Cuts the text before the first ";" or "'" outside double quotes.
QString StripComment(const QString& text)
{
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A doubled quote flips the flag twice and so leaves it unchanged. In "it's" ; note the
        // apostrophe lies inside the quotes, so the cut falls at the semicolon, and the blank left
        // before it is trimmed by the caller.
        if (text[i] == u'"')
            quoted = !quoted;
        else if (!quoted && IsCommentStart(text[i]))
            return text.left(i);
    }
    return text;
}

// The value without its outer quotes and with doubled quotes made single; the error text
// when the value is not a well-formed quoted string.
std::optional<QString> UnquoteString(const QString& value, QString& error)
{
    // The length test stops a single quote from serving as both ends. A bare pair "" passes and
    // gives an empty text, which is how a file can define one.
    if (value.size() < 2 || !value.startsWith(u'"') || !value.endsWith(u'"')) {
        error = QStringLiteral("The string should be in quotes");
        return std::nullopt;
    }
    QString out;
    for (qsizetype i = 1; i < value.size() - 1; ++i) {
        if (value[i] == u'"') {
            // A quote inside must have a partner before the closing quote. In "a""b" the quotes at
            // 2 and 3 become one, giving a"b; in """ the middle quote has no partner and the value
            // is refused.
            if (i + 1 >= value.size() - 1 || value[i + 1] != u'"') {
                error = QStringLiteral("quoted string has unary quotes");
                return std::nullopt;
            }
            ++i;
        }
        out += value[i];
    }
    return out;
}

// The file's lines. CR LF, CR and - so that a file saved by a Linux editor is not one long
// line - LF end a line. A leading UTF-8 byte order mark is dropped.
std::optional<QStringList> ReadLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxLanguageFileSize)
        return std::nullopt;
    // Read as far as the file goes, a piece at a time: a buffer of the largest size allowed
    // would be filled for every section looked up.
    QByteArray bytes;
    char piece[64 * 1024];
    for (;;) {
        const qint64 got = file.read(piece, sizeof piece);
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        bytes.append(piece, qsizetype(got));
        // The size reported at opening need not match what is then read, so the limit is tested
        // again on the bytes received.
        if (bytes.size() > kMaxLanguageFileSize)
            return std::nullopt;
    }
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r' && bytes[i] != '\n')
            continue;
        // Blank lines are kept in the list, because ReadSection counts its items to give the line
        // numbers in its messages.
        lines.append(platform::FromAnsi(bytes.mid(start, i - start)));
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    // Takes a last line that has no line end. After a final line end, start equals the size and no
    // extra empty line is added.
    if (start < bytes.size())
        lines.append(platform::FromAnsi(bytes.mid(start)));
    return lines;
}

// The leading decimal number of a text, as a basic reader of numbers takes it ("2.6x" is
// 2.6, "x" is 0).
double LeadingNumber(const QString& text)
{
    const QString trimmed = text.trimmed();
    qsizetype end = 0;
    if (end < trimmed.size() && (trimmed[end] == u'+' || trimmed[end] == u'-'))
        ++end;
    while (end < trimmed.size() && trimmed[end].isDigit())
        ++end;
    if (end < trimmed.size() && trimmed[end] == u'.') {
        ++end;
        while (end < trimmed.size() && trimmed[end].isDigit())
            ++end;
    }
    // A prefix without digits, such as "" or "-", does not convert and counts as 0. Exponents are
    // not collected above, so "1e2" reads as 1.
    bool ok = false;
    const double value = trimmed.left(end).toDouble(&ok);
    return ok ? value : 0.0;
}

// Type code and name of an argument, as the warnings of the formatter report them.
std::pair<int, QString> TypeOf(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        return { 0, QStringLiteral("Empty") };
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return { 2, QStringLiteral("Integer") };
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
        return { 3, QStringLiteral("Long") };
    case QMetaType::Float:
        return { 4, QStringLiteral("Single") };
    case QMetaType::Double:
        return { 5, QStringLiteral("Double") };
    case QMetaType::QDate:
    case QMetaType::QDateTime:
        return { 7, QStringLiteral("Date") };
    case QMetaType::QString:
        return { 8, QStringLiteral("String") };
    case QMetaType::Bool:
        return { 11, QStringLiteral("Boolean") };
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return { 20, QStringLiteral("LongLong") };
    // Code 9 is not among those IsNumberType accepts, and neither is 7, so dates and types that
    // land here have no value for "%d".
    default:
        return { 9, QString::fromLatin1(value.typeName()) };
    }
}

bool IsNumberType(const QVariant& value)
{
    const int code = TypeOf(value).first;
    return code == 2 || code == 3 || code == 4 || code == 5 || code == 11 || code == 20;
}

QString ArgumentText(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Float:
    case QMetaType::Double:
        // Fifteen significant digits hide the rounding noise of a double: 0.1 + 0.2 gives "0.3".
        return QString::number(value.toDouble(), 'g', 15);
    default:
        return value.toString();
    }
}

// The argument as a whole number for "%d": rounded to the nearest, halves to the even one.
std::optional<double> NumericValue(const QVariant& value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? -1.0 : 0.0;
    if (IsNumberType(value))
        return value.toDouble();
    if (value.typeId() == QMetaType::QString) {
        bool ok = false;
        // The conversion follows the C locale, so "1.5" is a number and "1,5" is not. The value
        // leaves here unrounded; sprintf1 rounds it and checks its range.
        const double number = value.toString().trimmed().toDouble(&ok);
        if (ok)
            return number;
    }
    return std::nullopt;
}

} // namespace

CLang::CLang() = default;

CLang::~CLang() = default;

CLang& Lang()
{
    static CLang lang;
    return lang;
}

// Returns the object to the state without a language. The file name found by InitEx and the lines
// kept during a load are left alone, because their own methods manage them.
void CLang::Reset()
{
    m_texts.clear();
    m_keyLists.clear();
    m_path.clear();
    m_langId.clear();
    m_langName.clear();
    m_mainSection.clear();
    m_loadTime = {};
    m_dumpMode = 0;
}

// Adds the constants of one section to the table and returns whether the section was read without
// a syntax error. Headers are checked from the top of the file, so a malformed one before the
// wanted section fails the call, while constants of other sections are skipped unchecked. A
// failure can come after some entries were inserted, so the caller must discard the table on
// false.
bool CLang::ReadSection(const QString& path, const QString& section, Table& table,
    const QString& prefix, QStringList* keyList)
{
    const QString source = QStringLiteral("CLang.ReadSection");
    // During LoadFile the kept lines serve every section of that file; for another path, or
    // outside a load, the file is read from disk.
    const std::optional<QStringList> lines
        = m_readingLines && path == m_readingPath ? m_readingLines : ReadLines(path);
    if (!lines) {
        mLogger::LogError(0, path, source);
        return false;
    }
    const auto fail = [&](const QString& message) {
        mLogger::LogError(0, message, source);
        return false;
    };
    bool found = false;
    int number = 0;
    for (const QString& raw : *lines) {
        ++number;
        const QString line = TrimBlanks(raw);
        if (line.isEmpty() || IsCommentStart(line[0]))
            continue;
        if (line[0] == u'[') {
            const qsizetype close = line.indexOf(u']', 1);
            if (close < 0)
                return fail(
                    Fmt("symbol ']' is absent, line = %d, file = '%s'", { Num(number), path }));
            // The name is not trimmed: "[ version ]" is compared with its blanks included.
            const QString name = line.mid(1, close - 1);
            if (name.isEmpty())
                return fail(
                    Fmt("empty section name, line - %d, file = '%s'", { Num(number), path }));
            const QString rest = TrimBlanks(line.mid(close + 1));
            if (!rest.isEmpty() && !IsCommentStart(rest[0])) {
                return fail(Fmt("'%s' is not the comment, line - %d, file = '%s'",
                    { rest, Num(number), path }));
            }
            // The next header ends the section, but only after passing the checks above. A second
            // section of the same name is therefore never read.
            if (found)
                return true;
            found = platform::EqualsNoCase(name, section);
            continue;
        }
        if (!found)
            continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0)
            return fail(Fmt("symbol '=' is absent, line = %d, file = '%s'", { Num(number), path }));
        const QString name = TrimBlanks(line.left(equals));
        if (name.isEmpty()) {
            return fail(
                Fmt("Const's name does not exist, line - %d, file = '%s'", { Num(number), path }));
        }
        // The comment has to go before the second trim, because UnquoteString expects the closing
        // quote to be the last character. For "Open" ; menu the cut leaves a blank behind the
        // quote, and the outer trim removes it.
        const QString value = TrimBlanks(StripComment(TrimBlanks(line.mid(equals + 1))));
        if (value.isEmpty()) {
            return fail(
                Fmt("Const's value does not exist, line - %d, file = '%s'", { Num(number), path }));
        }
        QString error;
        const std::optional<QString> text = UnquoteString(value, error);
        if (!text) {
            return fail(Fmt(
                "Syntactic error - '%s', line - %d, file = '%s'", { error, Num(number), path }));
        }
        // Prefix and name are joined without a separator: prefix "Main" and name "Title" give
        // "maintitle". Lower case here matches the lookup in Item. When a key repeats, the first
        // text stays and the repetition is only logged, also across sections that share the table.
        const QString key = (prefix + name).toLower();
        if (table.contains(key)) {
            mLogger::LogError(0,
                Fmt("declaration of constant '%s' repeats in a line %d of '%s' file",
                    { name, Num(number), path }),
                source);
        } else {
            table.insert(key, *text);
        }
        // The list holds names without the prefix, each once, and includes a name whose text was
        // passed over as a repetition.
        if (keyList && !keyList->contains(name.toLower()))
            keyList->append(name.toLower());
    }
    // Reached at the end of the file, so this is true when the wanted section is the last one and
    // false when it never appeared.
    return found;
}

// Reads a section into a table of its own, without a prefix, so its keys are plain lower-case
// names. A section with a header and no constants gives an empty table, not nullopt.
std::optional<CLang::Table> CLang::GetSection(const QString& path, const QString& section)
{
    Table table;
    if (!ReadSection(path, section, table, QString(), nullptr))
        return std::nullopt;
    return table;
}

// A failed call also drops the language loaded before, since LoadFile resets the object first. The
// Reset below runs after an exception and clears whatever had been assigned by then.
bool CLang::Init(const QString& path, const QString& mainSection)
{
    try {
        return LoadFile(path, mainSection);
    } catch (const std::exception& e) {
        mLogger::LogError(0, QString::fromLocal8Bit(e.what()) + u"; file = '" + path + u'\'',
            QStringLiteral("CLang.Init"));
    }
    Reset();
    return false;
}

bool CLang::LoadFile(const QString& path, const QString& mainSection)
{
    const QString source = QStringLiteral("CLang.Init");
    Reset();
    // Each section is looked up from the file's start: the file is read once for all of them.
    m_readingPath = path;
    m_readingLines = ReadLines(path);
    // Runs on every way out, exceptions included. Without it a later ReadSection of the same path
    // would get the old lines instead of the file's current content.
    const auto forget = qScopeGuard([this] {
        m_readingPath.clear();
        m_readingLines.reset();
    });
    const std::optional<Table> version = GetSection(path, QStringLiteral("version"));
    if (!version) {
        mLogger::LogError(0, Fmt("file '%s' has no version section", { path }), source);
        return false;
    }
    const QString langId = version->value(QStringLiteral("langid"));
    const QString langName = version->value(QStringLiteral("lang"));
    // A missing constant comes back from value() as an empty text, so absent and empty entries are
    // refused alike. The signature must match exactly, including case.
    if (version->value(QStringLiteral("signature")) != kSignature || langId.isEmpty()
        || langName.isEmpty()) {
        mLogger::LogError(0,
            Fmt("file '%s' has no(or wrong) signature or lang or langid in [version] section",
                { path }),
            source);
        return false;
    }
    const std::optional<Table> main = GetSection(path, mainSection);
    if (!main) {
        mLogger::LogError(0, Fmt("file '%s' has no [%s] section", { path, mainSection }), source);
        return false;
    }
    const QString globals = main->value(QStringLiteral("globals"));
    const QString forms = main->value(QStringLiteral("forms"));
    if (globals.isEmpty()) {
        mLogger::LogError(
            0, Fmt("file '%s' has no (or empty) [%s].texts", { path, mainSection }), source);
    }
    if (forms.isEmpty()) {
        mLogger::LogWarning(
            source, Fmt("file '%s' has no (or empty) [%s].forms", { path, mainSection }), 0);
    }
    int dumpMode = 0;
    // The number is rounded before the range test, so "2.6x" gives mode 3 and "0.5" gives 0.
    // Comparing while it is still a double keeps a huge number from reaching the cast.
    const double dump = std::rint(LeadingNumber(main->value(QStringLiteral("dumpforms"))));
    if (dump >= 1 && dump <= 4) {
        dumpMode = static_cast<int>(dump);
        mLogger::LogWarning(
            source, QStringLiteral("The forms will be dumped when they will appear"));
    }

    Table texts;
    QHash<QString, QStringList> keyLists;
    struct List {
        const QString& items;
        bool windows;
        const char* emptyItemError;
    };
    // Global sections are read first and without a prefix, then the form sections with their item
    // name as prefix. Both fill the same table, so a global text wins over a form text with the
    // same full key.
    for (const List& list : { List { globals, false, "file '%s' has error in [%s].texts" },
             List { forms, true, "file '%s' has error in [%s].forms" } }) {
        if (list.items.isEmpty())
            continue;
        for (const QString& raw : list.items.split(u',')) {
            const QString item = TrimBlanks(raw);
            // An empty item, as in "a,,b" or after a trailing comma, refuses the whole file,
            // whereas an entirely empty list is skipped above.
            if (item.isEmpty()) {
                mLogger::LogError(0, Fmt(list.emptyItemError, { path, mainSection }), source);
                return false;
            }
            QStringList keys;
            // Main section "App" and item "common" lead to the section [App.common].
            const QString sectionName = mainSection + u'.' + item;
            if (!ReadSection(path, sectionName, texts, list.windows ? item : QString(), &keys)) {
                mLogger::LogError(0,
                    Fmt("Error readig section [%s] in file '%s'", { sectionName, path }), source);
                return false;
            }
            // Globals and forms share these lists, so an item named twice, in either or both and
            // in any case of letters, refuses the file.
            if (keyLists.contains(item.toLower())) {
                mLogger::LogError(kDuplicateSection.number,
                    kDuplicateSection.description + u"; file = '" + path + u'\'', source);
                return false;
            }
            keyLists.insert(item.toLower(), keys);
        }
    }

    // Nothing is stored in the members until every section has been read. The failures above
    // therefore leave the object as Reset left it, not half loaded.
    m_texts = std::move(texts);
    m_keyLists = std::move(keyLists);
    m_path = path;
    m_langId = langId;
    m_langName = langName;
    m_mainSection = mainSection;
    m_dumpMode = dumpMode;
    QDateTime written;
    // This is the time the file was last modified, not the moment of loading. If it cannot be
    // obtained, the null time set by Reset stays.
    if (mFileUtils::GetFileLastModificationTime(path, written))
        m_loadTime = written;
    return true;
}

// Tries the registered file first and accepts it only if its language is the wanted one. Otherwise
// it searches the installation folder for the first file of that language, passing over the one
// already tried.
bool CLang::InitEx(const QString& mainSection, Remember remember)
{
    const QString source = QStringLiteral("CLang.InitEx");
    // Forgets the result of an earlier search, so that KeepFoundFile cannot store a file this call
    // did not choose.
    m_foundFile.clear();
    try {
        const QString folder = platform::InstallDir();
        const QString wanted = RegLangID();
        QString candidate = RegLangFile();
        QString skip;
        if (!candidate.isEmpty()) {
            if (Init(folder + u'/' + candidate, mainSection)) {
                if (platform::EqualsNoCase(m_langId, wanted))
                    return true;
                // The file loaded well but holds another language. Its texts must go, or they
                // would remain in use if the search below finds nothing.
                Reset();
            }
            skip = candidate;
        }
        for (const QString& item : GetAvailableLangs(folder, skip)) {
            // Splits the record built by GetAvailableLangs: language id, language name, file name.
            const QStringList parts = item.split(QStringLiteral("\r\n"));
            if (parts.size() != 3 || parts[0] != wanted)
                continue;
            // The first match decides. If it does not load, the call fails without trying further
            // files of that language.
            if (!Init(folder + u'/' + parts[2], mainSection))
                return false;
            // Only the name is kept, because the folder is put in front again when the setting is
            // read. Unless it is stored at once, it waits here for KeepFoundFile.
            m_foundFile = parts[2];
            if (remember == Remember::Now)
                KeepFoundFile();
            return true;
        }
        mLogger::LogError(0, u"Cant find lang file by langID=" + wanted, source);
    } catch (const std::exception& e) {
        mLogger::LogError(0, QString::fromLocal8Bit(e.what()), source);
    }
    return false;
}

void CLang::KeepFoundFile()
{
    // The exchange empties the member, so a second call writes nothing until InitEx has found
    // another file.
    if (!m_foundFile.isEmpty())
        SetRegLangFile(std::exchange(m_foundFile, QString()));
}

// Returns one record for each usable file, with id, name and file name separated by CR LF, the
// form InitEx takes apart. Files that fail the [version] checks are left out with a warning. After
// an exception the records gathered so far are still returned.
QStringList CLang::GetAvailableLangs(const QString& folder, const QString& skipFile)
{
    const QString source = QStringLiteral("CLang.GetAvailableLangs");
    QStringList result;
    try {
        // Name order, so that the first matching file is the same on every machine.
        const QFileInfoList entries = QDir(folder).entryInfoList({ QStringLiteral("*.lng") },
            QDir::Files | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase);
        for (const QFileInfo& entry : entries) {
            const QString name = entry.fileName();
            // An empty skipFile matches no file name, so nothing is skipped.
            if (platform::EqualsNoCase(name, skipFile))
                continue;
            const QString shown = folder + u'/' + name;
            const std::optional<Table> version
                = GetSection(entry.filePath(), QStringLiteral("version"));
            if (!version) {
                mLogger::LogWarning(
                    source, Fmt("ignoring file '%s', coz no [version] section", { shown }), 0);
                continue;
            }
            const QString langId = version->value(QStringLiteral("langid"));
            const QString langName = version->value(QStringLiteral("lang"));
            if (version->value(QStringLiteral("signature")) != kSignature || langId.isEmpty()
                || langName.isEmpty()) {
                mLogger::LogWarning(source,
                    Fmt("ignoring file '%s', coz in section [version] no(or wrong) signature or "
                        "lang or langid",
                        { shown }),
                    0);
                continue;
            }
            result.append(
                langId + QStringLiteral("\r\n") + langName + QStringLiteral("\r\n") + name);
        }
    } catch (const std::exception& e) {
        mLogger::LogError(0, QString::fromLocal8Bit(e.what()), source);
    }
    return result;
}

// An empty value counts as missing and gives the default, just as a key that cannot be opened
// does. An empty keyPath selects the class's own settings key.
QString CLang::GetRegString(
    const QString& name, const QString& defaultText, bool perUser, const QString& keyPath)
{
    CWinReg reg;
    if (!reg.InitForRead(perUser ? CWinReg::HKEY_CURRENT_USER : CWinReg::HKEY_LOCAL_MACHINE,
            keyPath.isEmpty() ? kLangSettingsKey : keyPath))
        return defaultText;
    const QString value = reg.GetString(name, defaultText);
    reg.CloseKey();
    return value.isEmpty() ? defaultText : value;
}

bool CLang::SetRegString(
    const QString& name, const QString& value, bool perUser, const QString& keyPath)
{
    CWinReg reg;
    if (!reg.InitForWrite(perUser ? CWinReg::HKEY_CURRENT_USER : CWinReg::HKEY_LOCAL_MACHINE,
            keyPath.isEmpty() ? kLangSettingsKey : keyPath, true))
        return false;
    const bool written = reg.SetString(name, value);
    reg.CloseKey();
    return written;
}

// The user's setting goes before the machine's, and "EN" stands in when neither has text. The
// result is never empty, because GetRegString replaces an empty value by the default.
QString CLang::RegLangID()
{
    QString id = GetRegString(QStringLiteral("LANG"), QString(), true);
    if (id.isEmpty())
        id = GetRegString(QStringLiteral("LANG"), QStringLiteral("EN"), false);
    return id;
}

// Changes the user's setting only; the texts in memory stay until the next load. The registered
// file may then belong to the old language, which InitEx notices by comparing ids before it
// searches.
void CLang::SetRegLangID(const QString& value)
{
    SetRegString(QStringLiteral("LANG"), value, true);
}

QString CLang::RegLangFile()
{
    const QString file = GetRegString(QStringLiteral("LANG_"), QString(), true);
    if (!file.isEmpty())
        return file;
    // The machine's file only fits when the machine's language is also the user's.
    if (GetRegString(QStringLiteral("LANG"), QString(), true)
        == GetRegString(QStringLiteral("LANG"), QString(), false))
        return GetRegString(QStringLiteral("LANG_"), QString(), false);
    return {};
}

void CLang::SetRegLangFile(const QString& value)
{
    SetRegString(QStringLiteral("LANG_"), value, true);
}

// A missing key is logged and the key itself is formatted in place of the text, so the caller
// still has something to show.
QString CLang::Item(const QString& key, const QVariantList& args)
{
    QString text = key;
    const auto found = m_texts.constFind(key.toLower());
    if (found != m_texts.constEnd()) {
        text = *found;
    } else {
        mLogger::LogError(kKeyMissing.number, kKeyMissing.description, QStringLiteral("CLang.Item"),
            u"Key '" + key + u"' not exists in " + m_path);
    }
    // Without arguments "%" is an ordinary character, and "%%" stays doubled. With arguments "%%"
    // becomes "%", so how a text must be written depends on how it is called.
    return args.isEmpty() ? sprintf2(text) : sprintf1(text, args);
}

QString CLang::sprintf2(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'\\') {
            out += text[i];
            continue;
        }
        const QChar next = i + 1 < text.size() ? text[i + 1] : QChar();
        // Letters match in either case, so "\N" works like "\n". A backslash at the very end gives
        // a null character, which is not the digit '0' and falls to the default branch.
        switch (next.toLower().unicode()) {
        case u'\\':
            out += u'\\';
            break;
        case u'n':
            out += QStringLiteral("\r\n");
            break;
        case u't':
            out += u'\t';
            break;
        case u'"':
            out += u'"';
            break;
        case u'0':
            out += QChar(0);
            break;
        default:
            mLogger::LogError(0,
                u"Invalid format specificator '\\" + (next.isNull() ? QString() : QString(next))
                    + u'\'' + text,
                QStringLiteral("CLang::sprintf2"));
            out += u'\\';
            continue; // the character after the backslash is copied as it stands
        }
        // Steps over the character just used. Two backslashes followed by n thus give one
        // backslash and a plain n, not a line break.
        ++i;
    }
    return out;
}

QString CLang::sprintf1(const QString& format, const QVariantList& args)
{
    const QString source = QStringLiteral("CLang::sprintf1");
    // Escapes are expanded before the arguments go in, so a backslash in an argument, such as a
    // path with "\n" in it, is left as it is.
    const QString text = sprintf2(format);
    // A failure gives up the partly built output and returns the text with its escapes expanded
    // but its placeholders unfilled.
    const auto fail = [&](const Failure& failure) {
        mLogger::LogError(failure.number, failure.description + u"; " + text, source);
        return text;
    };
    QString out;
    qsizetype next = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'%') {
            out += text[i];
            continue;
        }
        const QChar c = i + 1 < text.size() ? text[i + 1] : QChar();
        ++i;
        if (c == u'%') {
            out += u'%';
        } else if (c == u's') {
            if (next >= args.size())
                return fail(kTooFewArguments);
            const QVariant& arg = args[next++];
            // A non-text argument for "%s" only causes a warning and is still filled in, unlike a
            // non-numeric one for "%d", which ends the formatting.
            if (arg.typeId() != QMetaType::QString) {
                const auto [code, name] = TypeOf(arg);
                mLogger::LogWarning(source,
                    u"VarType(" + Num(code) + QStringLiteral(") <> vbString, Typename = ") + name,
                    0);
            }
            out += ArgumentText(arg);
        } else if (c == u'd') {
            if (next >= args.size())
                return fail(kTooFewArguments);
            const QVariant& arg = args[next++];
            const std::optional<double> number = NumericValue(arg);
            if (!number) {
                const auto [code, name] = TypeOf(arg);
                mLogger::LogWarning(source,
                    u"Not IsNumeric(" + Num(code) + QStringLiteral("), Typename = ") + name, 0);
                return fail(kTypeMismatch);
            }
            // Under the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5
            // gives 4.
            const double rounded = std::rint(*number);
            // The negated form also catches NaN, for which both comparisons are false. The test
            // must come before the cast, since converting a double outside the range of the
            // integer type is undefined.
            if (!(rounded >= std::numeric_limits<std::int32_t>::min()
                    && rounded <= std::numeric_limits<std::int32_t>::max()))
                return fail(kOverflow);
            out += Num(static_cast<std::int32_t>(rounded));
        } else {
            // An unknown specifier is dropped together with its "%" and uses up no argument, so
            // the next placeholder still gets the next one.
            mLogger::LogError(0,
                u"Invalid format specificator(" + (c.isNull() ? QString() : QString(c)) + u')',
                source);
            if (c.isNull())
                break;
        }
    }
    // Arguments left over at this point are ignored without a message.
    return out;
}
