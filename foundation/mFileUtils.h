#pragma once

#include "platform/core/Types.h"

#include <QDateTime>
#include <QString>
#include <cstdint>

/// Simple questions to the file system, temporary files and folders, and the two standard
/// pickers. Nothing throws: failures answer False, 0, "" or leave an in/out value unchanged.
/// Both "\" and "/" count as separators where a path is split.
namespace mFileUtils {

QString GetSystemDir();
/// The temp folder with a trailing separator.
QString GetTempDir();
/// A new empty file ("tmp" prefix: first three characters, a hex number, ".TMP"); "" on failure.
QString GetTempFile(const QString& folder, const QString& prefix);
/// A new empty folder; "" when it cannot be created.
QString GetTempFolder(const QString& folder, const QString& prefix);
/// Linux has no short names: the path itself when it exists, else "".
QString GetShortPath(const QString& path);
/// True only when another program holds the file locked.
bool IsFileInUse(const QString& path);
void DeleteToRecycleBin(const QString& path);
/// True for an empty, missing or unreadable file.
bool IsFileEmpty(const QString& path);
/// The low 32 bits of the size; 0 when the file cannot be opened.
std::int32_t GetFileSize(const QString& path);
/// True for an existing file, False for a folder.
bool FileExists(const QString& path);
/// True when a file (not a folder) in the folder matches the mask.
bool FilesExist(const QString& folder, const QString& mask);
bool DirExists(const QString& path);
/// Creates a folder with its parents; True when it exists at the end.
bool MkDirRecursive(const QString& path);
QString GetFileName(const QString& path);
QString GetFileExt(const QString& path);
QString GetFileBaseName(const QString& path);
/// The folder picker; True and the chosen folder in path, else path unchanged.
bool BrowseForFolder(QString& path, platform::Hwnd owner);
/// The file-open picker; True with the path and title, else both unchanged. An empty filter
/// means all files described by allFilesDescription.
bool ShowOpenFileDialog(QString& filePath, QString& fileTitle, platform::Hwnd owner,
    const QString& filter, const QString& dialogTitle, const QString& allFilesDescription,
    bool hideReadOnly);
/// The last write time in local time, seconds precision; False and dateTime unchanged when
/// the file cannot be opened.
bool GetFileLastModificationTime(const QString& path, QDateTime& dateTime);

} // namespace mFileUtils
