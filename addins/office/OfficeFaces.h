#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <memory>

class QClipboard;
class QMimeData;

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

/// The clipboard as it was, every format of it, put back when the keeper goes: the hosts
/// before version 10 take a face only pasted from the clipboard.
class ClipboardKeeper {
public:
    ClipboardKeeper();
    ~ClipboardKeeper();
    ClipboardKeeper(const ClipboardKeeper&) = delete;
    ClipboardKeeper& operator=(const ClipboardKeeper&) = delete;

    /// The application's clipboard; nullptr in a program without a GUI.
    static QClipboard* Clipboard();

private:
    std::unique_ptr<QMimeData> m_saved;
};

} // namespace addins
