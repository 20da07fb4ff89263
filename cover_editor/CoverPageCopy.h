#pragma once

#include <QString>
#include <expected>

namespace coverdraft {

/// Writes a cover page anew under another path, as the editor saves it: its background image
/// goes next to the copy (under a name of its own when one of that name is there already, never
/// over another file), so the copy shows what the page shows and changes to it never reach the
/// page. An existing file at copy is replaced. On failure nothing is written at copy and the
/// error says why.
[[nodiscard]] std::expected<void, QString> CopyCoverPage(const QString& page, const QString& copy);

} // namespace coverdraft
