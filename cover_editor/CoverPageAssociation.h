#pragma once

#include <QString>
#include <cstdint>

/// The file type of the suite's cover pages (".pg") in HKEY_CLASSES_ROOT, written by the
/// one-time set-up: "open" and "edit" start the cover page editor of the install folder on
/// the page, so the cover page manager's "Edit..." and a double click in a file manager open
/// it there.
namespace coverdraft {

/// The class the ".pg" type names.
inline const QString kCoverPageClass = QStringLiteral("QvilOffice.CoverPage");

/// Writes the type and its two verbs for the editor in installDir. Returns 0, or the first
/// registry error; what was written before the error stays.
std::int32_t WriteCoverPageAssociation(const QString& installDir);

} // namespace coverdraft
