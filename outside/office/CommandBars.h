#pragma once

#include "platform/com/NamedObject.h"

#include <QImage>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

/// The command bars of an office host, as its add-ins reach them late bound: bars by name, the
/// active menu bar, controls added, found and deleted, their properties, faces and clicks. The
/// hosts show the model (CommandBarView) and dump it as text.
namespace office {

class CommandBar;
class CommandBarControl;
class CommandBars;
using CommandBarPtr = std::shared_ptr<CommandBar>;
using CommandBarControlPtr = std::shared_ptr<CommandBarControl>;

enum ControlType : std::int32_t {
    kMsoControlButton = 1,
    kMsoControlPopup = 10,
};

enum ButtonStyle : std::int32_t {
    kMsoButtonAutomatic = 0,
    kMsoButtonIcon = 1,
    kMsoButtonCaption = 2,
    kMsoButtonIconAndCaption = 3,
};

/// Where a bar is docked (msoBarLeft … msoBarFloating).
enum BarPosition : std::int32_t {
    kMsoBarLeft = 0,
    kMsoBarTop = 1,
    kMsoBarRight = 2,
    kMsoBarBottom = 3,
    kMsoBarFloating = 4,
};

enum BarType : std::int32_t {
    kMsoBarTypeNormal = 0,
    kMsoBarTypeMenuBar = 1,
    kMsoBarTypePopup = 2,
};

/// The built-in controls that the hosts place on their bars and add-ins search for.
enum BuiltInId : std::int32_t {
    kIdCustom = 1,
    kIdOpen = 23,
    kIdSave = 3,
    kIdPrintPreview = 109,
    kIdNew = 2520,
    kIdPrint = 2521,
};

/// What every bar and control of one host shares: the host's version (Picture and Mask exist
/// from 10 on), and who follows their changes (the view, the host's OnUpdate).
struct CommandBarsShared {
    int version = 12;
    std::vector<std::pair<int, std::function<void()>>> followers;
    int lastToken = 0;
    void Changed() const
    {
        // A copy: a follower may stop following, or start, while it hears of the change.
        const auto now = followers;
        for (const auto& [token, changed] : now)
            changed();
    }
};
using CommandBarsSharedPtr = std::shared_ptr<CommandBarsShared>;

/// One control: a button or a popup (which owns a bar of its own). Its Click event passes
/// (the control, the cancel flag by reference).
class CommandBarControl : public platform::com::NamedObject,
                          public std::enable_shared_from_this<CommandBarControl> {
public:
    static constexpr platform::com::DispId kEventClick = 1;

    CommandBarControl(CommandBarsSharedPtr shared, std::weak_ptr<CommandBar> parent,
        std::int32_t type, std::int32_t id, bool temporary);

    std::int32_t Type() const { return m_type; }
    std::int32_t Id() const { return m_id; }
    const QString& Caption() const { return m_caption; }
    const QString& Tag() const { return m_tag; }
    const QString& TooltipText() const { return m_tooltip; }
    std::int32_t Style() const { return m_style; }
    std::int32_t FaceId() const { return m_faceId; }
    bool BeginGroup() const { return m_beginGroup; }
    bool Visible() const { return m_visible; }
    bool Enabled() const { return m_enabled; }
    /// -1 pressed, 0 up (msoButtonDown, msoButtonUp).
    std::int32_t State() const { return m_state; }
    bool Temporary() const { return m_temporary; }
    /// The face set as a picture or pasted; null when the control shows its FaceId.
    const QImage& Face() const { return m_face; }
    const QImage& FaceMask() const { return m_mask; }
    /// The face came from the clipboard (PasteFace).
    bool FacePasted() const { return m_pasted; }
    /// The popup's own bar; nullptr for a button.
    const CommandBarPtr& PopupBar() const { return m_popup; }
    /// Position in its bar, counted from 1; 0 once deleted.
    std::int32_t Index() const;
    CommandBarPtr Parent() const { return m_parent.lock(); }

    /// The user's click: fires Click to the advised sinks; true when none cancelled it.
    bool Click();
    /// Sets the built-in caption and face of a host's own control.
    void SetBuiltIn(const QString& caption, std::int32_t faceId);

private:
    CommandBarsSharedPtr m_shared;
    std::weak_ptr<CommandBar> m_parent;
    std::int32_t m_type;
    std::int32_t m_id;
    bool m_temporary;
    QString m_caption;
    QString m_tag;
    QString m_tooltip;
    QString m_parameter;
    std::int32_t m_style = kMsoButtonAutomatic;
    std::int32_t m_faceId = 0;
    bool m_beginGroup = false;
    bool m_visible = true;
    bool m_enabled = true;
    std::int32_t m_state = 0;
    QImage m_face;
    QImage m_mask;
    bool m_pasted = false;
    CommandBarPtr m_popup;
};

/// One bar: a toolbar, a menu bar or a popup's item list.
class CommandBar : public platform::com::NamedObject,
                   public std::enable_shared_from_this<CommandBar> {
public:
    CommandBar(CommandBarsSharedPtr shared, QString name, std::int32_t type);

    /// Members that need the bar's own pointer; called once right after it is made.
    void Init();

    const QString& Name() const { return m_name; }
    std::int32_t BarType() const { return m_type; }
    bool Visible() const { return m_visible; }
    /// The docking side (BarPosition), the row among the bars of that side (counted from 1)
    /// and the place in it, as the add-ins set and save them.
    std::int32_t Position() const { return m_position; }
    std::int32_t RowIndex() const { return m_rowIndex; }
    std::int32_t Left() const { return m_left; }
    std::int32_t Top() const { return m_top; }
    const std::vector<CommandBarControlPtr>& Controls() const { return m_controls; }

    /// Adds a control before a position counted from 1 (0 or past the end: at the end).
    CommandBarControlPtr Add(
        std::int32_t type, std::int32_t id, std::int32_t before, bool temporary);
    /// Takes a control off the bar; false when it is not on it.
    bool Remove(const CommandBarControl* control);
    /// The first control (searched depth first when recursive) with these values; a value of
    /// 0 or an empty tag matches anything.
    CommandBarControlPtr Find(std::int32_t type, std::int32_t id, const QString& tag,
        bool visibleOnly, bool recursive) const;
    /// Removes every temporary control, here and in popups (the host closing).
    void DropTemporary();

private:
    CommandBarsSharedPtr m_shared;
    QString m_name;
    std::int32_t m_type;
    bool m_visible = true;
    std::int32_t m_position = kMsoBarTop;
    std::int32_t m_left = 0;
    std::int32_t m_top = 0;
    std::int32_t m_rowIndex = 1;
    std::vector<CommandBarControlPtr> m_controls;
};

/// The host's collection of bars ("CommandBars"). Its OnUpdate event has no arguments.
class CommandBars : public platform::com::NamedObject,
                    public std::enable_shared_from_this<CommandBars> {
public:
    static constexpr platform::com::DispId kEventOnUpdate = 1;

    explicit CommandBars(int version);

    /// Adds a bar of the host's; the first menu bar added is the active one.
    CommandBarPtr AddBar(const QString& name, std::int32_t type);
    /// The bar of a name (without regard to case); nullptr when there is none.
    CommandBarPtr Bar(const QString& name) const;
    CommandBarPtr ActiveMenuBar() const;
    const std::vector<CommandBarPtr>& Bars() const { return m_bars; }
    int Version() const { return m_shared->version; }
    /// Calls changed after every change of a bar or control, until StopFollowing with the
    /// token returned (the view rebuilds; the mail program's explorer fires OnUpdate).
    int FollowChanges(std::function<void()> changed);
    void StopFollowing(int token);
    /// The host's state changed: fires OnUpdate.
    void FireOnUpdate();
    /// The host closes: temporary controls go.
    void DropTemporary();
    /// Every bar and control, one line each, for tests and the host's --dump.
    QString Dump() const;

private:
    CommandBarsSharedPtr m_shared;
    std::vector<CommandBarPtr> m_bars;
};

} // namespace office
