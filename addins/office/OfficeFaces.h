#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>

namespace addins {

/// One picture of the add-ins' own: the command-bar faces (16 × 16, each with a mask named
/// after it with "_MASK") and the ribbon icons (32 × 32), drawn by tools/draw_addin_faces.py.
struct OfficeFace {
    const char* name;
    const unsigned char* png;
    std::size_t size;
};
extern const OfficeFace kOfficeFaces[];
extern const int kOfficeFaceCount;

/// The PNG bytes of a picture by its resource name ("BTN_FAXSENDER", "BTN_FAXSENDER_MASK",
/// "ICO_FAXNEW"); empty for a name the add-ins do not carry.
QByteArray OfficeFacePng(const QString& name);

} // namespace addins
