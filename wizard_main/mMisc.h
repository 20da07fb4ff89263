#pragma once

#include <QString>
#include <QStringList>

/// General services of the main program: the unique record key, trimming, and the lists of the
/// main command line. Lists handed between modules are 1-based: element 0 exists and is empty.
namespace mMisc {

/// Eight digits 0 to 8, "-", and the local date and time as yyyyMMddhhmmss (23 characters).
QString NewUniqueKey();

/// The text without any of the given characters at its front and back.
QString TrimEx(const QString& text, const QString& characters);

/// Splits the files field at "#" into items (the piece after the last "#" included): blanks
/// trimmed, "@path" replaced by the lines of that list file, "@@path" likewise and the list
/// file deleted afterwards, double quotes removed. A list file that cannot be read is logged
/// and gives an empty list.
QStringList ParseFilesArg(const QString& field);

/// Drops the last piece and makes the rest a 1-based list.
QStringList NormalizeArgList(const QStringList& pieces);

/// Splits a names or numbers field into its 1-based list, decoding each item.
QStringList ParseListArg(const QString& field);

/// Undoes the escapes the suite's writers put into list items, in one left-to-right pass:
/// "&amp" is "&", "&slash" is "#" and "&semi" is ";" (neither may stand in a field as it is).
QString DecodeListItem(const QString& item);

} // namespace mMisc
