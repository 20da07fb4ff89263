#pragma once

#include <QHash>
#include <QRegularExpression>
#include <QString>

namespace qvil::test {

/// Every match of the pattern in the program's C++ sources (".cpp" and ".h" files below the
/// source folder, without the folders that hold no program code: build, tests, data, bench,
/// tools, cmake and hidden ones), as the pattern's first group (the whole match when it has
/// none) → where it was found, "<path from the source folder>:<line>". A text found in several
/// places keeps the last in name order.
QHash<QString, QString> FindInProgramSources(
    const QString& sourceDir, const QRegularExpression& pattern);

} // namespace qvil::test
