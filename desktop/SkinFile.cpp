#include "desktop/SkinFile.h"

#include "desktop/CSkinIni.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <limits>

namespace desktop {

namespace {

// A flag that is a whole word, "TRUE" in any case.
bool IsTrueWord(const QString& field)
{
    return field.compare(u"TRUE", Qt::CaseInsensitive) == 0;
}

// A flag read from its first character only, compared exactly.
bool StartsWithLetter(const QString& field, char16_t letter)
{
    return !field.isEmpty() && field.front() == QChar(letter);
}

} // namespace

QString NextSkinField(QString& line)
{
    const qsizetype comma = line.indexOf(u',');
    if (comma < 0) {
        QString field = line;
        line.clear();
        return field;
    }
    QString field = line.left(comma);
    line = line.mid(comma + 1).trimmed();
    return field;
}

QRect NextSkinRect(QString& line)
{
    // Far beyond any screen, yet a corner (x + width) still fits an int; rectangles are
    // clipped to the window later anyway.
    static constexpr int kLimit = 1 << 24;
    const auto next
        = [&line] { return std::clamp(SkinInteger(NextSkinField(line)), -kLimit, kLimit); };
    const int x = next();
    const int y = next();
    const int width = next();
    const int height = next();
    return QRect(x, y, width, height);
}

int SkinInteger(const QString& field)
{
    qsizetype i = 0;
    while (i < field.size() && (field[i] == u' ' || field[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < field.size() && (field[i] == u'-' || field[i] == u'+'))
        negative = field[i++] == u'-';
    qint64 value = 0;
    for (; i < field.size() && field[i] >= u'0' && field[i] <= u'9'; ++i) {
        value = value * 10 + (field[i].unicode() - u'0');
        // Past the int bounds the value stays at them.
        if (value > qint64(std::numeric_limits<int>::max()) + 1)
            value = qint64(std::numeric_limits<int>::max()) + 1;
    }
    value = negative ? -value : value;
    return int(std::clamp<qint64>(
        value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

QRgb SkinColour(const QString& field)
{
    const auto value = std::uint32_t(SkinInteger(field));
    return qRgb(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

QString GetSkinFolder(const QString& skinPath)
{
    QString folder = QFileInfo(skinPath).absolutePath();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

QString ResolveSkinText(const QString& text, const std::function<QString(const QString&)>& lookup)
{
    const QString trimmed = text.trimmed();
    if (trimmed.size() >= 3 && trimmed.startsWith(u'%') && trimmed.endsWith(u'%'))
        return lookup ? lookup(trimmed.mid(1, trimmed.size() - 2)) : QString();
    return text;
}

namespace {

// The section's lines under the keys 1, 2, ... as many as it has keys; empty ones left out.
QStringList SkinSectionLines(const CSkinIni& ini, const QString& section)
{
    QStringList keys;
    ini.GetKeys(section, keys);
    QStringList lines;
    for (qsizetype k = 1; k <= keys.size(); ++k) {
        const QString line = ini.GetString(section, QString::number(k), QString());
        if (!line.isEmpty())
            lines << line;
    }
    return lines;
}

template <typename Line>
std::vector<Line> ParseSkinSection(
    const CSkinIni& ini, const char* section, Line (*parse)(QString line))
{
    std::vector<Line> parsed;
    for (const QString& line : SkinSectionLines(ini, QLatin1StringView(section)))
        parsed.push_back(parse(line));
    return parsed;
}

} // namespace

QStringList ReadSkinLines(const QString& skinPath, const QString& section)
{
    return SkinSectionLines(CSkinIni(skinPath), section);
}

SkinButtonLine ParseButtonLine(QString line)
{
    SkinButtonLine button;
    button.name = NextSkinField(line);
    button.rect = NextSkinRect(line);
    button.tooltip = NextSkinField(line);
    button.fixedLook = StartsWithLetter(NextSkinField(line), u'T');
    button.mask = NextSkinField(line);
    button.font.face = NextSkinField(line);
    button.hasCaption = !button.font.face.isEmpty();
    if (!button.hasCaption)
        return button;
    button.font.bold = IsTrueWord(NextSkinField(line));
    button.font.italic = IsTrueWord(NextSkinField(line));
    button.font.size = SkinInteger(NextSkinField(line));
    button.textColour = SkinColour(NextSkinField(line));
    button.textRect = NextSkinRect(line);
    button.caption = NextSkinField(line);
    return button;
}

SkinButton2Line ParseButton2Line(QString line)
{
    SkinButton2Line button;
    button.name = NextSkinField(line);
    button.rect = NextSkinRect(line);
    const QString visible = NextSkinField(line);
    button.visible = visible.isEmpty() || IsTrueWord(visible);
    button.normal = NextSkinField(line);
    button.over = NextSkinField(line);
    button.down = NextSkinField(line);
    button.disabled = NextSkinField(line);
    button.mask = NextSkinField(line);
    return button;
}

SkinTextLine ParseTextLine(QString line)
{
    SkinTextLine text;
    text.name = NextSkinField(line);
    text.font.face = NextSkinField(line);
    text.font.bold = StartsWithLetter(NextSkinField(line), u'T');
    // Italic is the letter F, as the skins are written; a T is upright.
    text.font.italic = StartsWithLetter(NextSkinField(line), u'F');
    text.font.size = SkinInteger(NextSkinField(line));
    text.textColour = SkinColour(NextSkinField(line));
    text.rect = NextSkinRect(line);
    text.text = NextSkinField(line);
    text.tooltip = NextSkinField(line);
    return text;
}

SkinTrackbarLine ParseTrackbarLine(QString line)
{
    SkinTrackbarLine trackbar;
    trackbar.name = NextSkinField(line);
    trackbar.thumb = NextSkinField(line);
    trackbar.pressedThumb = NextSkinField(line);
    trackbar.rect = NextSkinRect(line);
    trackbar.horizontal = StartsWithLetter(NextSkinField(line), u'H');
    trackbar.position = SkinInteger(NextSkinField(line));
    return trackbar;
}

SkinProgressLine ParseProgressLine(QString line)
{
    SkinProgressLine progress;
    progress.name = NextSkinField(line);
    progress.tooltip = NextSkinField(line);
    progress.rect = NextSkinRect(line);
    progress.horizontal = StartsWithLetter(NextSkinField(line), u'H');
    return progress;
}

SkinFile ReadSkinFile(const QString& skinPath)
{
    SkinFile skin;
    const CSkinIni ini(skinPath);
    const QString screen = QStringLiteral("Screen");
    skin.screen.main = ini.GetString(screen, QStringLiteral("Main"), QString());
    skin.screen.mask = ini.GetString(screen, QStringLiteral("Mask"), skin.screen.main);
    skin.screen.over = ini.GetString(screen, QStringLiteral("Over"), skin.screen.main);
    skin.screen.down = ini.GetString(screen, QStringLiteral("Down"), skin.screen.main);
    skin.screen.disabled = ini.GetString(screen, QStringLiteral("Disabled"), skin.screen.main);
    skin.buttons = ParseSkinSection(ini, "BUTTONINFO", &ParseButtonLine);
    skin.buttons2 = ParseSkinSection(ini, "BUTTONINFO2", &ParseButton2Line);
    skin.texts = ParseSkinSection(ini, "TEXTINFO", &ParseTextLine);
    skin.trackbars = ParseSkinSection(ini, "TRACKBARINFO", &ParseTrackbarLine);
    skin.progress = ParseSkinSection(ini, "PROGRESSINFO", &ParseProgressLine);
    return skin;
}

namespace {

// The file's lines as the INI reader takes them: any of CR, LF or CR LF ends one.
QStringList SkinFileLines(const QByteArray& bytes)
{
    QString text = QString::fromUtf8(bytes);
    text.replace(u"\r\n"_qs, u"\n"_qs);
    text.replace(u'\r', u'\n');
    return text.split(u'\n');
}

} // namespace

int SkinKeyLine(const QString& skinPath, const QString& section, const QString& key)
{
    QFile file(skinPath);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QStringList lines = SkinFileLines(file.readAll());
    bool inSection = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.startsWith(u'[')) {
            const qsizetype close = line.indexOf(u']');
            const QString name = (close < 0 ? line.mid(1) : line.mid(1, close - 1)).trimmed();
            inSection = name.compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection || line.startsWith(u';'))
            continue;
        if (line.section(u'=', 0, 0).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return int(i + 1);
    }
    return 0;
}

QString SkinFileProblem(const QString& skinPath)
{
    const QFileInfo info(skinPath);
    if (!info.exists())
        return QStringLiteral("Skin file \"%1\" not found").arg(skinPath);
    if (!info.isFile())
        return QStringLiteral("Skin file \"%1\" is no file").arg(skinPath);
    QFile file(skinPath);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("Skin file \"%1\" cannot be read: %2")
            .arg(skinPath, file.errorString());
    // The INI reader stops a line at a NUL: such a file is no text the skin was written as.
    const QByteArray head = file.read(1 << 20);
    if (head.contains('\0'))
        return QStringLiteral("Skin file \"%1\" is not a text file").arg(skinPath);
    const CSkinIni ini(skinPath);
    if (ini.GetString(QStringLiteral("Screen"), QStringLiteral("Main"), QString()).isEmpty())
        return QStringLiteral("Skin file \"%1\" names no [Screen] \"Main\" image").arg(skinPath);
    return {};
}

} // namespace desktop
