#pragma once

#include "outside/faxtiff/FaxTiff.h"

#include <QString>
#include <QStringList>
#include <expected>
#include <map>
#include <vector>

class QPainter;

/// The fax service's cover pages (".cov" files): a small text format of our own, UTF-8, one
/// item a line. The first line is "QVIL-COV 1"; lines that are empty or begin with ";" are
/// comments. The page is a US letter page (8.5 x 11 inches); positions and sizes are in points
/// (1/72 inch) from the page's top left corner:
///
///     text  <x> <y> <size> <bold 0|1> <the text to the end of the line>
///     field <x> <y> <size> <bold 0|1> <field name>
///     line  <x1> <y1> <x2> <y2> <pen width>
///     box   <x> <y> <width> <height> <pen width>
///
/// A field is drawn with the value the sender gives it (CovFieldNames lists the names; an
/// unknown name is an error, a field without a value is left blank). Texts are drawn black on
/// white in a sans-serif font; nothing is clipped to the page but what falls off it.
namespace msfax {

/// The merge fields a cover page may name, in the order the fax client fills them.
const QStringList& CovFieldNames();

using CovFields = std::map<QString, QString>;

struct CovItem {
    enum class Kind { Text, Field, Line, Box };
    Kind kind = Kind::Text;
    double x = 0, y = 0, w = 0, h = 0; ///< a line's end point is (w, h)
    double size = 10; ///< font size, or pen width of a line or box
    bool bold = false;
    QString text; ///< the text, or the field name
};

struct CovPage {
    std::vector<CovItem> items;
};

/// Reads a cover page; an error text (with the line number) for a missing file, one larger
/// than 1 MB, a wrong first line, an unknown item or field, or a number that does not read.
std::expected<CovPage, QString> ReadCovFile(const QString& path);

/// Draws the page onto a painter whose device spans the page at the given resolution.
void DrawCovPage(
    const CovPage& page, const CovFields& fields, QPainter& painter, double xDpi, double yDpi);

/// The page as one fax page (1728 pixels wide, 11 inches long) at fine or standard
/// resolution.
faxtiff::FaxPage RenderCovPage(const CovPage& page, const CovFields& fields, bool fine);

} // namespace msfax
