#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

/// The icon of a program in the desktop's notification area, with its tooltip and its balloons.
/// The icon is shown with the panel's tray when the desktop offers one; balloons go to the
/// desktop's notification service. Where either is missing (a headless session, a test), every
/// call is appended instead to RecordPath(), one line a call, so nothing blocks and every call
/// can be checked:
///   "add", "remove", "icon <file name>", "tip <text>", "balloon <flags> <title>|<text>",
///   "hide-balloon", and "end-balloon" when a balloon's time is over.
/// Mouse actions on the icon and clicks on a balloon come back through the event handler as
/// the window messages' mouse codes (TrayCode).
namespace platform::tray {

/// The message that the icon's owner window gets for a mouse action on the icon, its TrayCode
/// in lParam; a driver posts it to that window to act as a person's click.
constexpr std::uint32_t kWmTrayIcon = 0x0400 + 1;

enum TrayCode : int {
    kLeftButtonDown = 513,
    kLeftButtonUp = 514,
    kLeftDoubleClick = 515,
    kRightButtonUp = 517,
    kBalloonClicked = 1029,
};

/// The file the calls are recorded in: "<root>/run/NotificationArea.txt".
QString RecordPath();

/// How long a balloon shows.
constexpr int kBalloonMs = 10000;

class NotificationArea {
public:
    /// balloonMs: how long each of the tray's own balloons shows (no notification service).
    explicit NotificationArea(std::function<void(int code)> onEvent, int balloonMs = kBalloonMs);
    ~NotificationArea();
    NotificationArea(const NotificationArea&) = delete;
    NotificationArea& operator=(const NotificationArea&) = delete;

    /// Adds the icon; nothing when it is present already.
    void Add();
    /// Removes the icon and any balloon; nothing when it is absent.
    void Remove();
    bool IsPresent() const;
    /// The icon's picture from an image file; a file that cannot be read keeps the current
    /// picture and returns false.
    bool SetIcon(const QString& file);
    /// SetIcon for the next frame of a blinking icon: where the calls are recorded, it is not,
    /// so the record holds the changes of state, not a line per frame.
    bool SetAnimationFrame(const QString& file);
    void SetToolTip(const QString& text);
    /// Where a new balloon goes: in place of the last one (on show or waiting its turn), or
    /// beside the ones on show (which stay until they time out or are hidden). The service shows
    /// balloons beside each other; without one (the tray's own message, the record) one balloon
    /// shows at a time, for its time, and a balloon put beside it waits its turn.
    enum class Place { Replace, Beside };
    /// How long a balloon stays: until it is hidden or replaced, or its whole time (news that
    /// something did not happen, which the user must be able to read): neither HideBalloon nor a
    /// balloon put in its place closes it then, and one put in its place goes beside it.
    enum class Stay { UntilHidden, ItsTime };
    /// Shows a balloon; flags is the balloon's icon kind (1 information, 2 warning, 3 error).
    /// A notification service that fails is logged as a warning and the balloon is recorded.
    /// Returns the balloon's number (counted from 1 in this object), which ClickedBalloon names.
    /// onShown runs once, when the balloon is put on show where the user can see it: the
    /// service took it (or it was recorded in its place), the tray's own message showed it, or
    /// its line was recorded; at once when nothing is before it, later when it waits its turn,
    /// never when it goes before its turn came (the icon removed, the program's end).
    std::uint32_t ShowBalloon(const QString& title, const QString& text, int flags,
        Place place = Place::Replace, Stay stay = Stay::UntilHidden,
        std::function<void()> onShown = {});
    /// Whether the balloon of that number is on show or waits its turn: not replaced, hidden,
    /// past its time, or closed by the service (its time-out, the person's close).
    bool IsBalloonShown(std::uint32_t number) const;
    /// Whether the balloon of that number waits its turn behind the one on show: nobody has
    /// seen it yet.
    bool IsBalloonWaiting(std::uint32_t number) const;
    /// Gives a balloon that waits its turn another text (news of the same kind folded into it);
    /// false, and nothing changed, when it does not wait.
    bool ChangeWaitingBalloon(std::uint32_t number, const QString& title, const QString& text);
    /// While a balloon click is delivered (kBalloonClicked): the number of the balloon clicked;
    /// 0 outside a click.
    std::uint32_t ClickedBalloon() const;
    /// Closes every balloon on show, if any, but those that stay their time; the first of those
    /// waiting their turn shows in place of a closed one, as none of them has been seen.
    void HideBalloon();
    /// A mouse action on the icon (a TrayCode of the buttons), delivered the way the desktop's
    /// click reaches it: through the icon's own window where the tray embeds one, else through
    /// its activation; without an icon in a tray, straight to the event handler. For drivers
    /// that cannot click a panel.
    void DeliverClick(int code);

    /// True when the desktop offers a tray to show the icon in.
    static bool TrayAvailable();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace platform::tray
