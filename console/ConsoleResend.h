#pragma once

#include <QString>
#include <QStringList>
#include <optional>

/// The copies a re-send of an engine fax makes of its documents.
namespace ConsoleResend {

/// The name a copy of the file gets beside it with the number n: the folder, the base name
/// without a trailing "[number]", "[n]" and the extension ("report.tif", 1: "report[1].tif").
QString CopyName(const QString& file, int n);
/// The number counting starts from: that of a trailing "[number]" of the base name (0 when it
/// is negative), else 0.
int FirstCopyNumber(const QString& file);
/// Copies each file beside itself under the first free copy name; a name taken meanwhile
/// moves on to the next number, nothing is overwritten. The copies in order, or std::nullopt
/// with every copy made removed again when one cannot be made.
std::optional<QStringList> CopyBeside(const QStringList& files, QString* error = nullptr);

} // namespace ConsoleResend
