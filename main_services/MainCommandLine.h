#pragma once

#include "platform/core/Types.h"

#include <QString>
#include <QStringList>

/// The main program's command line: six fields separated by ";" (verb, argument, names,
/// numbers, files, window handle); names, numbers and files are lists whose items each end in
/// "#". There is no quoting: writers escape "&", "#" and ";" inside items as "&amp", "&slash"
/// and "&semi" (EncodeListItem), and the main program decodes them. A ";" that a writer left
/// in a document's path stays in it: the files field runs to its last "#".
struct MainCommandLine {
    /// The fields as cut at ";" (none for an empty line; beyond the sixth ignored).
    QStringList fields;
    /// 1-based lists (element 0 empty); only read when the line has enough fields.
    QStringList names { QString() };
    QStringList numbers { QString() };
    QStringList files { QString() };
    /// Field 6 as a number; -1 when missing, empty, not a number or -1 itself.
    qint64 windowField = -1;
    /// The "@@" list files of the files field: read, and to be deleted by the run once their
    /// documents are taken (DeleteListFiles).
    QStringList listFilesToDelete;
    /// The list file ("@path") of the files field that could not be read, which left the files
    /// list empty; "" when every one was read.
    QString unreadableListFile;
    /// Why it could not be read, as the log says it.
    QString unreadableListReason;

    /// Splits a command line; list files named in the files field are read here.
    static MainCommandLine Parse(const QString& line);
    /// Deletes the "@@" list files that Parse read.
    void DeleteListFiles() const;

    /// A field, or "" when the line does not have it.
    QString Field(int number) const { return fields.value(number - 1); }
    QString Verb() const { return Field(1); }
    QString Argument() const { return Field(2); }

    /// Writes a command line for the main program from its parts (lists 1-based).
    static QString Compose(const QString& verb, const QString& argument, const QStringList& names,
        const QStringList& numbers, const QStringList& files, platform::Hwnd window = 0,
        bool withWindow = false);
    /// Escapes "&", "#" and ";" so an item survives the line's separators.
    static QString EncodeListItem(const QString& item);
};
