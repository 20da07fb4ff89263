#pragma once

#include <QString>

/// The page files of the spool folder, as both their writers (the spool copier, the pipeline)
/// and their readers name them: eight decimal digits and ".emf". Writers always write the
/// lower-case ".emf" that readers build; readers that list the folder compare names without
/// regard to case, so a page written elsewhere as ".EMF" is still seen.
namespace SpoolPages {

/// folder (with or without trailing "/") + "%08d.emf".
QString PageFileName(const QString& folder, int number);
/// True for eight decimal digits and ".emf" in any case; *number gets the digits' value.
bool IsPageFileName(const QString& fileName, int* number = nullptr);
/// The highest page number among the folder's page files; -1 when it holds none.
int HighestPageNumber(const QString& folder);

} // namespace SpoolPages
