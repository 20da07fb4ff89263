// Window localisation and form dumps of CLang.
#include "foundation/CLang.h"
#include "foundation/mFileUtils.h"
#include "foundation/mLogger.h"
#include "platform/core/Text.h"
#include "platform/core/WorldRoot.h"
#include "platform/forms/Controls.h"

#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QWidget>
#include <cmath>
#include <exception>
#include <expected>
#include <limits>

namespace {

namespace forms = platform::forms;

// Replaces each "%s" with the next argument, left to right. Inserted text is not scanned again, so
// a path or key that itself contains "%s" comes out unchanged. Once the arguments run out, further
// "%s" are copied as they stand, and there is no escape for a literal "%s".
QString FmtStrings(const char* format, std::initializer_list<QString> args)
{
    const QString text = QString::fromLatin1(format);
    QString out;
    auto next = args.begin();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'%' && i + 1 < text.size() && text[i + 1] == u's' && next != args.end()) {
            out += *next++;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// A number of a window section: a whole 32-bit number, rounded; std::nullopt otherwise.
std::optional<int> ToInt32(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok)
        return std::nullopt;
    // rint rounds a half to the even neighbour in the default rounding mode: "12.6" gives 13,
    // "2.5" gives 2 and "3.5" gives 4.
    const double rounded = std::rint(value);
    // The test is negated so that NaN, for which both comparisons are false, is rejected too. It
    // must come before the cast, because casting a double outside the range of int is undefined.
    if (!(rounded >= std::numeric_limits<std::int32_t>::min()
            && rounded <= std::numeric_limits<std::int32_t>::max()))
        return std::nullopt;
    return static_cast<int>(rounded);
}

// A control's name as sections and dumps write it: "name" or "name(index)".
QString FullName(const QObject* control)
{
    // An array element's object name already has the form "name(index)", which ArrayElement splits
    // again, so nothing is added here.
    return control->objectName();
}

// The element of a control array in a collection; the failure's number and text otherwise.
std::expected<QObject*, std::pair<int, QString>> ArrayElement(
    const QList<QObject*>& controls, const QString& name, int index)
{
    // These record near misses for the failure text: the name exists as an array without this
    // index (340), or only as a single control (343). If both occur, 340 is reported.
    bool array = false;
    bool plain = false;
    for (QObject* control : controls) {
        const forms::ControlName split = forms::SplitControlName(control->objectName());
        if (split.name.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (!split.index) {
            plain = true;
            continue;
        }
        array = true;
        if (*split.index == index)
            return control;
    }
    if (array)
        return std::unexpected(std::pair<int, QString> {
            340, u"Control array element '" + QString::number(index) + u"' doesn't exist" });
    if (plain)
        return std::unexpected(
            std::pair<int, QString> { 343, QStringLiteral("Object not an array") });
    return std::unexpected(std::pair<int, QString> { 730, QStringLiteral("Control not found") });
}

// Compares the whole object name without regard to case, so "cmd" does not find an element named
// "cmd(0)"; those are reached through ArrayElement. The first match wins, and null means that
// there is none.
QObject* PlainControl(const QList<QObject*>& controls, const QString& name)
{
    for (QObject* control : controls) {
        if (control->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return control;
    }
    return nullptr;
}

} // namespace

void CLang::LocalizeForm(QWidget* form)
{
    if (form)
        LocalizeUserControl(form->objectName(), form, forms::Controls(form));
    mLogger::ClearLastError();
}

void CLang::LocalizeUserControl(
    const QString& name, QWidget* userControl, const QList<QObject*>& controls)
{
    if (userControl) {
        // The dump has to come first, so that it records the texts the window had before this call
        // replaces them.
        if (m_dumpMode != 0)
            DumpUserControl(name, userControl, controls);
        LocalizeControls(name, userControl, controls);
    }
    mLogger::ClearLastError();
}

void CLang::DumpForm(QWidget* form)
{
    if (form)
        DumpControls(form->objectName(), form, forms::Controls(form));
    mLogger::ClearLastError();
}

void CLang::DumpUserControl(
    const QString& name, QWidget* userControl, const QList<QObject*>& controls)
{
    if (userControl)
        DumpControls(name, userControl, controls);
    mLogger::ClearLastError();
}

void CLang::ReloadIfChanged()
{
    if (m_path.isEmpty())
        return;
    QDateTime written;
    // A file whose time can't be read counts as unchanged, so the texts already loaded stay in
    // use.
    if (!mFileUtils::GetFileLastModificationTime(m_path, written) || written <= m_loadTime)
        return;
    mLogger::LogWarning(QStringLiteral("CLang.LocalizeControls"),
        FmtStrings(
            "last modification time of file '%s' was changed, reloading file...", { m_path }),
        0);
    // Init takes its arguments by reference, and loading replaces the members they would refer to.
    // The copies keep the path and section intact during the reload.
    const QString path = m_path;
    const QString mainSection = m_mainSection;
    Init(path, mainSection);
}

// Walks the section's key list and applies one entry at a time: split the key into control, index
// and property, find the target, then set the property. An entry that fails is logged or skipped
// and the following ones still run.
void CLang::LocalizeControls(
    const QString& section, QWidget* window, const QList<QObject*>& controls)
{
    const QString source = QStringLiteral("CLang.LocalizeControls");
    // This must stay ahead of the look-up below: a reload changes m_keyLists and would invalidate
    // the iterator.
    ReloadIfChanged();
    const auto keys = m_keyLists.constFind(section.toLower());
    if (keys == m_keyLists.constEnd()) {
        mLogger::LogWarning(source, FmtStrings("Locale for '%s' form not exists", { section }), 0);
        return;
    }
    for (const QString& entry : *keys) {
        // The first dot separates control and property: "cmd(2).ToolTipText" gives "cmd(2)" and
        // "ToolTipText". A key without a dot means the caption, and one that starts with a dot,
        // such as ".Caption", has an empty control part and addresses the window itself.
        const qsizetype dot = entry.indexOf(u'.');
        const QString controlPart = dot < 0 ? entry : entry.left(dot);
        const QString property = dot < 0 ? QStringLiteral("caption") : entry.mid(dot + 1);

        QString name = controlPart;
        std::optional<int> index;
        if (const qsizetype open = controlPart.indexOf(u'('); open >= 0) {
            name = controlPart.left(open);
            const QString indexText = controlPart.mid(open + 1);
            // The number is parsed only when the closing bracket is the last character. Spaces
            // inside the brackets are accepted, so "cmd( 2 )" means element 2.
            bool ok = indexText.endsWith(u')');
            const int value = ok ? indexText.chopped(1).trimmed().toInt(&ok) : 0;
            if (ok && !name.isEmpty())
                index = value;
            else
                mLogger::LogError(
                    0, FmtStrings("invalid key '%s' for form '%s'", { entry, section }), source);
        }

        QObject* target = nullptr;
        if (name.isEmpty()) {
            target = window;
        } else if (index) {
            // A failed array look-up is logged here with its own number, then again below with the
            // section and the full control name.
            const auto element = ArrayElement(controls, name, *index);
            if (element)
                target = *element;
            else
                mLogger::LogError(element.error().first, element.error().second, source);
        } else {
            target = PlainControl(controls, name);
        }
        if (!target) {
            const QString indexText = index ? u'(' + QString::number(*index) + u')' : QString();
            mLogger::LogError(0,
                FmtStrings(
                    "'%s%s' control does not exist on '%s' form", { name, indexText, section }),
                source);
            continue;
        }

        // The keys of m_texts are the lower-case section directly followed by the entry exactly as
        // the key list holds it, so only the section is lowered here. Property names are compared
        // in lower case, which makes them case-insensitive.
        const QString value = sprintf2(m_texts.value(section.toLower() + entry));
        const QString key = property.toLower();
        if (key == u"caption") {
            forms::SetCaption(target, value);
        } else if (key == u"tooltiptext") {
            forms::SetToolTip(target, value);
        } else if (key == u"left" || key == u"top" || key == u"width" || key == u"height") {
            const forms::GeometryPart part = key == u"left" ? forms::GeometryPart::Left
                : key == u"top"                             ? forms::GeometryPart::Top
                : key == u"width"                           ? forms::GeometryPart::Width
                                                            : forms::GeometryPart::Height;
            // A value that is not a 32-bit number is skipped without a log entry, and that part of
            // the geometry stays as it was.
            if (const std::optional<int> number = ToInt32(value))
                forms::SetGeometryPart(target, part, *number);
        } else if (key == u"picture") {
            // Pictures come from the program folder only; an absolute path is refused.
            if (value.contains(u':') || value.startsWith(u'/') || value.startsWith(u'\\')) {
                mLogger::LogError(0,
                    FmtStrings("You should specify a relative file path for %s.%s.%s",
                        { section, controlPart, property }),
                    source);
            } else {
                // Backslashes become slashes, so "img\logo.bmp" is loaded from "img/logo.bmp"
                // under the program folder.
                forms::LoadPicture(
                    target, platform::InstallDir() + u'/' + QString(value).replace(u'\\', u'/'));
            }
        } else {
            mLogger::LogError(
                0, FmtStrings("'%s' property does not supported", { property }), source);
        }
    }
}

QString CLang::EscapeString(const QString& text)
{
    QString out = text;
    // Backslashes must be doubled first; later on, this would also double the ones that the
    // following replacements insert.
    out.replace(u"\\"_qs, u"\\\\"_qs);
    // The pair has to go before the single characters, or one CR LF would turn into two "\n"
    // escapes.
    out.replace(u"\r\n"_qs, u"\\n"_qs);
    // Qt's widgets break lines with LF alone; a raw line break would split the dump line.
    out.replace(u"\n"_qs, u"\\n"_qs);
    out.replace(u"\r"_qs, u"\\n"_qs);
    out.replace(u"\t"_qs, u"\\t"_qs);
    out.replace(u"\""_qs, u"\"\""_qs);
    return out;
}

// Expects no tabs before the "=". With the default of 4, "cmdOk=" has its "=" at index 5, so
// position is 6, (6 + 7) / 8 is 1 and 4 tabs move the "=" to column 32. With 8 characters before
// it, position is 9 and 3 tabs are enough. From 31 characters on, the line is returned unpadded.
QString CLang::PadToTab(const QString& line, int tabColumns)
{
    const qsizetype equals = line.indexOf(u'=');
    if (equals < 0)
        return line;
    const qsizetype position = equals + 1;
    if (position >= 8 * tabColumns)
        return line;
    const qsizetype tabs = tabColumns - (position + 7) / 8 + 1;
    return line.left(equals) + QString(tabs, u'\t') + line.mid(equals);
}

void CLang::DumpControls(const QString& name, QWidget* window, const QList<QObject*>& controls)
{
    const QString folder = platform::InstallDir() + QStringLiteral("/Dump");
    QFile file(folder + u'/' + name + QStringLiteral(".txt"));
    try {
        mFileUtils::MkDirRecursive(folder);
        // The file is opened without the Text flag because the line ends are written as explicit
        // CR LF; on Windows that flag would add a second CR.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            mLogger::LogError(static_cast<std::int32_t>(file.error()), file.errorString(),
                QStringLiteral("CLang.DumpControls"), file.fileName());
            return;
        }
        file.write(platform::ToAnsi(u'[' + m_mainSection + u'.' + name + QStringLiteral("]\r\n")));
        const QString pictureFolder = folder + u'/' + name;
        // The empty name makes the window's own entries start with a dot, the form
        // LocalizeControls reads as the window itself.
        DumpControl(window, QString(), file, pictureFolder);
        for (QObject* control : controls)
            DumpControl(control, FullName(control), file, pictureFolder);
    } catch (const std::exception& e) {
        mLogger::LogError(
            0, QString::fromLocal8Bit(e.what()), QStringLiteral("CLang.DumpControls"));
    }
    // Reached after an exception as well, so the lines written before it are kept.
    file.close();
}

void CLang::DumpControl(
    QObject* control, const QString& name, QFile& file, const QString& pictureFolder)
{
    // A direct dump with dumping switched off writes like mode 2 without comment lines.
    const int mode = m_dumpMode == 0 ? 2 : m_dumpMode;
    const bool comments = m_dumpMode == 2 || m_dumpMode == 3;
    QStringList lines;
    const auto quoted
        = [](const QString& text) -> QString { return u'"' + EscapeString(text) + u'"'; };

    const QString caption = forms::Caption(control).value_or(QString());
    // Modes 1 and 2 write a caption line even when the caption is empty, so that each control
    // appears in the dump; higher modes list only captions with text. A control's caption is
    // written under its bare name, without a property.
    if (mode <= 2 || !caption.isEmpty())
        lines.append(name.isEmpty() ? QString(u".Caption=" + quoted(caption))
                                    : QString(name + u'=' + quoted(caption)));
    // Only mode 1 adds geometry and pictures, and only for controls that report them.
    if (mode == 1) {
        if (const std::optional<QRect> rect = forms::Geometry(control)) {
            lines.append(name + u".Left=\"" + QString::number(rect->left()) + u'"');
            lines.append(name + u".Top=\"" + QString::number(rect->top()) + u'"');
            lines.append(name + u".Width=\"" + QString::number(rect->width()) + u'"');
            lines.append(name + u".Height=\"" + QString::number(rect->height()) + u'"');
        }
        if (const std::optional<QPixmap> picture = forms::Picture(control)) {
            const QString path = pictureFolder + u'/' + name + QStringLiteral(".bmp");
            // The picture folder is created only once a control has a picture. After a failed save
            // it is removed again, unless earlier pictures are already in it.
            if (mFileUtils::MkDirRecursive(pictureFolder) && picture->save(path, "BMP")) {
                lines.append(name + u".Picture= " + quoted(path));
            } else {
                mLogger::LogError(
                    0, u"Cannot save the picture " + path, QStringLiteral("CLang.DumpControl"));
                QDir().rmdir(pictureFolder); // only when empty
            }
        }
    }
    const QString toolTip = forms::ToolTip(control).value_or(QString());
    if (!toolTip.isEmpty())
        lines.append(name + u".ToolTipText=" + quoted(toolTip));
    // Returning here also leaves out the comment line, so a control without texts puts nothing in
    // the file in mode 3.
    if (lines.isEmpty())
        return;

    QString out;
    if (comments)
        out += u"; " + name + u'(' + forms::TypeName(control) + QStringLiteral(")\r\n");
    for (const QString& line : lines)
        out += PadToTab(line) + QStringLiteral("\r\n");
    file.write(platform::ToAnsi(out));
}
