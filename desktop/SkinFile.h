#pragma once

#include <QRect>
#include <QRgb>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

/// The skin file ("Skin/Skin.ini" of the install folder): its sections, control lines and
/// fields, read into plain values. Reading never fails: a missing file, key or field gives the
/// empty value (0 for numbers, flags off, no image), a missing or empty line is skipped.
namespace desktop {

/// Takes the next field off the front of a control line: the text before the next comma as it
/// stands (blanks before the comma stay), after which the rest of the line is trimmed; without
/// a comma the whole line, which then becomes empty.
QString NextSkinField(QString& line);
/// Four fields x, y, width and height.
QRect NextSkinRect(QString& line);
/// A number as the C library's atoi reads it (blanks and a sign, then digits up to the first
/// other character); 0 for none, and the int bounds for numbers beyond them.
int SkinInteger(const QString& field);
/// A colour field: red + 256 × green + 65536 × blue.
QRgb SkinColour(const QString& field);
/// The folder of the skin file's path, ending in "/".
QString GetSkinFolder(const QString& skinPath);
/// A tooltip or caption field: a trimmed text of at least 3 characters between two "%" is a
/// key of the language file, looked up with lookup; any other text stands as written.
QString ResolveSkinText(const QString& text, const std::function<QString(const QString&)>& lookup);

struct SkinScreen {
    QString main;
    QString mask; ///< each of these four defaults to main
    QString over;
    QString down;
    QString disabled;
};

struct SkinFont {
    QString face; ///< empty: none
    bool bold = false;
    bool italic = false;
    int size = 0; ///< the character cell height in skin pixels; 0: the face's default
};

/// A [BUTTONINFO] line: a button cut out of the screen images.
struct SkinButtonLine {
    QString name;
    QRect rect;
    QString tooltip; ///< a skin text
    bool fixedLook = false;
    QString mask; ///< an image name; empty: none
    bool hasCaption = false; ///< a font face was given
    SkinFont font;
    QRgb textColour = 0;
    QRect textRect; ///< in the button's own coordinates
    QString caption; ///< a skin text
};

/// A [BUTTONINFO2] line: a button with images of its own.
struct SkinButton2Line {
    QString name;
    QRect rect;
    bool visible = true;
    QString normal;
    QString over;
    QString down;
    QString disabled;
    QString mask;
};

/// A [TEXTINFO] line.
struct SkinTextLine {
    QString name;
    SkinFont font;
    QRgb textColour = 0;
    QRect rect;
    QString text; ///< literal
    QString tooltip; ///< a skin text
};

/// A [TRACKBARINFO] line.
struct SkinTrackbarLine {
    QString name;
    QString thumb;
    QString pressedThumb;
    QRect rect;
    bool horizontal = false;
    int position = 0;
};

/// A [PROGRESSINFO] line.
struct SkinProgressLine {
    QString name;
    QString tooltip; ///< literal
    QRect rect;
    bool horizontal = false;
};

struct SkinFile {
    SkinScreen screen;
    std::vector<SkinButtonLine> buttons;
    std::vector<SkinButton2Line> buttons2;
    std::vector<SkinTextLine> texts;
    std::vector<SkinTrackbarLine> trackbars;
    std::vector<SkinProgressLine> progress;
};

/// The control lines of a section: with N keys of any names, the values of the keys "1" to
/// "N" in that order, missing and empty ones left out (so numbering must not leave gaps).
QStringList ReadSkinLines(const QString& skinPath, const QString& section);

/// Reads the whole skin file.
SkinFile ReadSkinFile(const QString& skinPath);

/// Where a key of a section is written in the skin file: its line number from 1, as the INI
/// reader finds it (the first such line); 0 when it is not there.
int SkinKeyLine(const QString& skinPath, const QString& section, const QString& key);

/// Why the skin file cannot be read as a skin, naming it: missing, no file, unreadable, not
/// text, or without the [Screen] "Main" image every skin needs; empty when none of these.
QString SkinFileProblem(const QString& skinPath);

/// One line of each kind, as the readers above take it apart.
SkinButtonLine ParseButtonLine(QString line);
SkinButton2Line ParseButton2Line(QString line);
SkinTextLine ParseTextLine(QString line);
SkinTrackbarLine ParseTrackbarLine(QString line);
SkinProgressLine ParseProgressLine(QString line);

} // namespace desktop
