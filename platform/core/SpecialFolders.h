#pragma once

#include <QString>

namespace platform {

/// The shell's special folders that the suite asks for.
enum class SpecialFolder {
    AppData, ///< the per-user application data folder
    CommonAppData, ///< the all-users application data folder
    Personal, ///< the user's documents folder
    System, ///< the system folder
    Temp, ///< the user's temporary folder
    SendTo, ///< the user's Send To entries (the file manager offers each as a target)
};

/// The current path of a special folder, without trailing separator; the folder exists when
/// the call returns. Returns "" when the folder cannot be made.
QString SpecialFolderPath(SpecialFolder folder);

} // namespace platform
