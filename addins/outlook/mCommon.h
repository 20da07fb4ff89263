#pragma once

#include "platform/com/Com.h"

#include <QString>
#include <expected>

/// The Office add-ins' own small functions: the host's major version, the core object, file
/// and folder tests, and the system, temporary and install folders. Inside namespace addins,
/// apart from the main program's module of the same name.
namespace addins::mCommon {

/// The leading number of the host's Version property ("11.0.5608" gives 11, "12" gives 12);
/// 0 when it cannot be read or has no leading digits.
int GetOfficeMajorVersion(const platform::com::DispatchPtr& application);
/// The running core object of this process when there is one, else a new one made by its
/// ProgID; an information line says which. A failure to make one goes to the caller.
std::expected<platform::com::DispatchPtr, platform::com::ComError> GetCoreObject();
/// True for a regular file that is not hidden; false for folders, hidden files and errors.
bool FileExists(const QString& path);
/// True for an existing folder, empty or not; false for a file.
bool FolderExists(const QString& path);
/// The system folder ending in a separator; "" with an error line on failure.
QString GetSystemDir();
/// The temporary folder ending in a separator; with a prefix, a new empty folder inside it
/// whose name starts with the prefix, made atomically (two calls never share one). "" with an
/// error line on failure.
QString GetTempDir(const QString& prefix);
/// The folder of the module that holds this code, without a trailing separator; "" on failure.
QString GetInstallDir();

} // namespace addins::mCommon
