#pragma once

#include <QString>
#include <QStringList>

namespace qvil::test {

/// Why no full file system can be made on this machine (util-linux's unshare or nsenter is
/// missing, or no mount name space with a file system of its own may be made); empty when one
/// can. A test skips with it.
QString FullFileSystemUnavailable();

/// The command (program first) that runs command where folder is a small file system of its
/// own (a tmpfs of 1 MiB, in a mount name space of the command's): it holds a copy of what the
/// folder held and is then filled to the last byte by a file "filler", so that every write there
/// fails with "No space left on device". Other processes see the folder as it was. The command
/// keeps its process id; it ends with 125 before the command runs when the folder cannot be
/// made so, saying why on its standard error.
QStringList OnAFullFileSystem(const QString& folder, const QStringList& command);

/// The command (program first) that runs command where folder is read-only (a read-only bind
/// mount of itself, in a mount name space of the command's), so that every write there fails
/// with "Read-only file system", for root as for anyone; what it holds stays readable. Other
/// processes see the folder as it was. It ends with 125 before the command runs when the folder
/// cannot be made so. FullFileSystemUnavailable() says whether it can be made here.
QStringList OnAReadOnlyFolder(const QString& folder, const QStringList& command);

/// Gives room again on the full file system of a command that OnAFullFileSystem started and
/// that still runs (its process id): the filler goes. Call under ASSERT_NO_FATAL_FAILURE.
void MakeRoomOnTheFullFileSystem(qint64 pid, const QString& folder);

/// Fills the file system of a command that OnAFullFileSystem started, and that still runs, to
/// the last byte again (after MakeRoomOnTheFullFileSystem). Call under ASSERT_NO_FATAL_FAILURE.
void FillTheFullFileSystemAgain(qint64 pid, const QString& folder);

/// A file as a command that OnAFullFileSystem started and that still runs (its process id) sees
/// it; an empty array when it cannot be read.
QByteArray ReadFileOnTheFullFileSystem(qint64 pid, const QString& path);

/// The command (program first) that runs command where it sees the files as a command that
/// OnAFullFileSystem started, and that still runs (its process id), sees them.
QStringList BesideTheFullFileSystem(qint64 pid, const QStringList& command);

} // namespace qvil::test
