#pragma once

/// What the foundation asks about the installed mail program.
namespace mMailFuncs {

/// The major version of the installed Outlook: the digits after the last "." of the default
/// value of HKEY_CLASSES_ROOT "Outlook.Application\CurVer"; -1 when the key, the value or the
/// number is missing. Read once per process (per world root). Never fails.
int GetOutlookVersion();

/// True when GetOutlookVersion() is above 8.
bool IsOutlookInstalled();
/// Drops the program's cached connection to the mail store; safe to call without one.
void ReleaseRDOSession();

} // namespace mMailFuncs
