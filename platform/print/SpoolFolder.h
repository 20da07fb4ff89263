#pragma once

#include <QString>

namespace platform::print {

/// The suite's spool folder, where the fax printer's pages and the fax images of a run lie:
/// the machine value "QvilSpool" of "Software\Korvane\QvilOffice" (doubled separators made
/// single) when that folder exists, else the default folder "Korvane/QvilOffice/QvilSpool"
/// under the all-users application data folder. Always ends in "/"; the folder is not created.
/// *fromSetting (when given) tells whether the value was used, so callers can report a
/// missing or stale setting.
QString SpoolFolder(bool* fromSetting = nullptr);

} // namespace platform::print
