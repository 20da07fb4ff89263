#pragma once

#include "cover_editor/LytObj.h"

#include <memory>
#include <vector>

class ObjColl;

/// The editor's own clipboard of page objects, one per process, so objects move between open
/// pages. What it holds belongs to no page: a paste works after the page the objects came
/// from was closed.
class ObjClipboard {
public:
    ObjClipboard() = default;
    virtual ~ObjClipboard();
    ObjClipboard(const ObjClipboard&) = delete;
    ObjClipboard& operator=(const ObjClipboard&) = delete;

    /// 1 when a selected object allows it (a text box being edited only with a selection).
    int CanCopy(ObjColl& collection) const;
    int CanCut(ObjColl& collection) const;
    /// 1 when a selected object takes the paste itself, or something is held.
    int CanPaste(ObjColl& collection) const;
    /// Replaces what is held by copies of the selected objects, in page order.
    void Copy(ObjColl& collection);
    /// Replaces what is held by the selected objects themselves, taken off the page, topmost
    /// first. 1 when something was cut.
    int Cut(ObjColl& collection);
    /// Copies of what is held are added on top of the page, selected, where the originals
    /// lay. 1 when something was pasted.
    int Paste(LytViewContext* context, platform::gdi::DeviceContext& dc);
    void Clear();
    int HeldCount() const { return int(m_held.size()); }

private:
    std::vector<std::unique_ptr<LytObj>> m_held;
};
