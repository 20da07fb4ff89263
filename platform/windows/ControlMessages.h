#pragma once

#include "platform/core/Types.h"
#include "platform/core/WinError.h"

#include <QByteArray>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <vector>

/// The standard control messages, sent to a control of a form window by the control's name,
/// from another process as from the same one. This header is the protocol: the sender's calls
/// below and the form windows that answer (platform/forms) both use it.
///
/// A request travels to the window's process through the window table and is answered there
/// on the UI thread, inside whatever event loop runs (a modal form's included). It names the
/// control by its objectName, without regard to case ("" is the window itself), and carries
/// the message, a number (wParam) and a text (lParam's string). The answer is a status (0, or a
/// Windows error code), the message's result and, for some messages, a text or the form's
/// controls.
///
/// | message          | wParam          | text       | result                                 |
/// |------------------|-----------------|------------|----------------------------------------|
/// | WM_GETTEXT       |                 |            | length; the text in the answer         |
/// | WM_SETTEXT       |                 | new text   | 1                                      |
/// | BM_CLICK         |                 |            | 0; the click runs after the answer     |
/// | BM_GETCHECK      |                 |            | BST_UNCHECKED, _CHECKED, _INDETERMINATE|
/// | BM_SETCHECK      | BST_ state      |            | 0                                      |
/// | LB/CB_GETCURSEL  |                 |            | index, or LB_ERR when none             |
/// | LB/CB_SETCURSEL  | index (-1 none) |            | index, or LB_ERR when out of range     |
/// | LB/CB_SELECTSTRING| start (-1 all) | prefix     | index, or LB_ERR when no item matches  |
/// | WM_CLOSE         |                 |            | 0; the close runs after the answer     |
/// | kWmListControls  |                 |            | count; the controls in the answer      |
/// | kWmGetFocusName  |                 |            | 0; the name of the control with the    |
/// |                  |                 |            | focus in the answer ("" when none has) |
///
/// Keyed views (report lists, trees) and list boxes of several selected items:
///
/// | message          | wParam             | text            | result                          |
/// |------------------|--------------------|-----------------|---------------------------------|
/// | kLvmGetRows      |                    |                 | row count; rows in the answer   |
/// | kLvmSelectKeys   | kSelect/Deselect/Only | keys, a line each | rows found; 87 when one  |
/// |                  |                    |                 | is missing (the others are done)|
/// | kLvmSetRowCheck  | BST_ state         | row key         | 0; 87 when no row has the key   |
/// | kLvmGetColumns   |                    |                 | header count; columns in answer |
/// | kTvmGetSelection |                    |                 | 0; the selected node's key      |
/// | kTvmSelectKey    |                    | node key        | 0, as a click on the node; 87   |
/// |                  |                    |                 | when none has the key           |
/// | LB_GETSELITEMS   |                    |                 | count; the indexes in the answer|
/// | LB_SETSEL        | TRUE / FALSE       | index (-1 all)  | 0, or LB_ERR when out of range  |
///
/// Tab strips (the suite's own messages):
///
/// | message          | wParam             | text            | result                          |
/// |------------------|--------------------|-----------------|---------------------------------|
/// | kTcmGetTabs      |                    |                 | tab count; tabs in the answer   |
/// | kTcmSelectTab    | index (text empty) | key, or ""      | index, as a click on the tab;   |
/// |                  |                    |                 | 87 when there is no such tab    |
///
/// Rich text boxes (the suite's own message):
///
/// | message          | wParam             | text            | result                          |
/// |------------------|--------------------|-----------------|---------------------------------|
/// | kEmGetTextRuns   |                    |                 | run count; runs in the answer   |
///
/// Clicks and closes run after the answer, when the receiver's event loop next runs, as a
/// posted message would: a click that opens a modal window must not hold its sender until that
/// window goes. A driver that needs their effect waits for it (a text, the window's end). A
/// close goes through the form's own unload path, which may refuse it.
///
/// WM_SETTEXT and BM_SETCHECK act as a person's typing and click: a text box that changes runs
/// its edit handling as typing does, and a check box or option button that changes runs its
/// click handling after the answer, as a click does; its new state is read at once.
///
/// Mouse and key messages reach the widget under the point (mouse) or with the focus (keys), as
/// a person's mouse and keyboard would, and are delivered after the answer, as clicks are:
///
/// | message            | wParam          | text   | point (lParam)                      |
/// |--------------------|-----------------|--------|-------------------------------------|
/// | WM_MOUSEMOVE       | keys held:      |        | in the control's pixels; none: its  |
/// | WM_L/RBUTTONDOWN   | MK_SHIFT,       |        | centre. A point outside the control |
/// | WM_L/RBUTTONUP     | MK_CONTROL      |        | is allowed (a release outside)      |
/// | WM_LBUTTONDBLCLK   |                 |        |                                     |
/// | WM_KEYDOWN, _KEYUP | virtual-key code|        |                                     |
/// | WM_CHAR            |                 | text   |                                     |
///
/// A press and its release are two messages, so a hold, a drag out of the control and a
/// double click (down, up, double click, up) can be driven from another process. The keys sent
/// between the WM_KEYDOWN and the WM_KEYUP of Shift, Ctrl or Alt are pressed with it held (Ctrl
/// down, V down and up, Ctrl up is Ctrl+V); they stay held in the receiving process until
/// their WM_KEYUP. While a
/// button is held, moves and the release go to the widget that got the press, as the
/// platform's implicit grab does. The result is 0.
///
/// A window its program holds under a modal window (a message box, a picker, a modal form it
/// opened over it) takes no message that acts: clicks, checks, selections, text changes,
/// presses, keys, typing, mouse moves and closes are refused with 5023, as a person could not
/// make them either; the answer's text names the window to answer first. A key or button
/// released there is answered and reaches nothing (a person's release goes to the modal window,
/// which its press may have opened); it lets go of what its press held. Messages that only read
/// (texts, checks, selections, the controls, rows, columns, tabs, runs, the focus) are answered
/// as ever. A click, check click, input or close answered before such a window opened does not
/// run while it is up: it is left out, with a warning in the log, as a person's click is.
///
/// Statuses: 1400 no such window (or its process ended), 1421 no such control, 50 the control
/// does not answer this message, 5 the control is disabled (clicks, checks, selections and
/// text changes are refused, as a person could not make them either), 5023 the window waits
/// for a modal window of its program, 1460 no answer in time, 87 a malformed request.
namespace platform::windows {

constexpr std::uint32_t kWmSetText = 0x000C;
constexpr std::uint32_t kWmGetText = 0x000D;
constexpr std::uint32_t kWmClose = 0x0010;
constexpr std::uint32_t kBmGetCheck = 0x00F0;
constexpr std::uint32_t kBmSetCheck = 0x00F1;
constexpr std::uint32_t kBmClick = 0x00F5;
constexpr std::uint32_t kCbGetCurSel = 0x0147;
constexpr std::uint32_t kCbSelectString = 0x014D;
constexpr std::uint32_t kCbSetCurSel = 0x014E;
constexpr std::uint32_t kLbSetCurSel = 0x0186;
constexpr std::uint32_t kLbGetCurSel = 0x0188;
constexpr std::uint32_t kLbSelectString = 0x018C;
constexpr std::uint32_t kWmKeyDown = 0x0100;
constexpr std::uint32_t kWmKeyUp = 0x0101;
constexpr std::uint32_t kWmChar = 0x0102;
constexpr std::uint32_t kWmMouseMove = 0x0200;
constexpr std::uint32_t kWmLButtonDown = 0x0201;
constexpr std::uint32_t kWmLButtonUp = 0x0202;
constexpr std::uint32_t kWmLButtonDblClk = 0x0203;
constexpr std::uint32_t kWmRButtonDown = 0x0204;
constexpr std::uint32_t kWmRButtonUp = 0x0205;
/// Lists the form's controls (the suite's own message, in the application range).
constexpr std::uint32_t kWmListControls = 0x8000 + 0x0151;
/// Names the window's control that has the focus (the suite's own message).
constexpr std::uint32_t kWmGetFocusName = 0x8000 + 0x0169;
constexpr std::uint32_t kLbSetSel = 0x0185;
constexpr std::uint32_t kLbGetSelItems = 0x0191;
/// The keyed views' messages (the suite's own, in the application range).
constexpr std::uint32_t kLvmGetRows = 0x8000 + 0x0160;
constexpr std::uint32_t kLvmSelectKeys = 0x8000 + 0x0161;
constexpr std::uint32_t kLvmSetRowCheck = 0x8000 + 0x0162;
constexpr std::uint32_t kLvmGetColumns = 0x8000 + 0x0163;
constexpr std::uint32_t kTvmGetSelection = 0x8000 + 0x0164;
constexpr std::uint32_t kTvmSelectKey = 0x8000 + 0x0165;
/// The tab strips' messages (the suite's own, in the application range).
constexpr std::uint32_t kTcmGetTabs = 0x8000 + 0x0166;
constexpr std::uint32_t kTcmSelectTab = 0x8000 + 0x0167;
/// The rich text boxes' message (the suite's own, in the application range).
constexpr std::uint32_t kEmGetTextRuns = 0x8000 + 0x0168;

/// kLvmSelectKeys' wParam: add the rows to the selection, take them out of it, or select
/// them alone.
enum class RowSelect : std::int64_t { Select = 0, Deselect = 1, Only = 2 };

/// The keys held with a mouse message (its wParam).
constexpr std::int64_t kMkShift = 0x0004;
constexpr std::int64_t kMkControl = 0x0008;

constexpr std::int64_t kBstUnchecked = 0;
constexpr std::int64_t kBstChecked = 1;
constexpr std::int64_t kBstIndeterminate = 2;
constexpr std::int64_t kLbErr = -1;

constexpr std::int32_t kErrorNotSupported = 50;
constexpr std::int32_t kErrorControlIdNotFound = 1421;
constexpr std::int32_t kErrorControlDisabled = kErrorAccessDenied;
/// The window waits for a modal window of its program (ERROR_INVALID_STATE).
constexpr std::int32_t kErrorWindowHeld = 5023;

/// How long a control message waits for its answer by default.
constexpr int kDefaultControlTimeoutMs = 20000;

struct ControlRequest {
    QString control; ///< the control's name; "" for the window itself
    std::uint32_t message = 0;
    std::int64_t wParam = 0;
    QString text;
    /// Mouse messages: lParam's x and y, in the control's pixels; none: the control's centre.
    std::optional<QPoint> point;
};

/// One control of a form as kWmListControls reports it.
struct ControlInfo {
    QString name; ///< objectName, "name(index)" for an element of a control array
    QString type; ///< the widget's class ("QPushButton")
    QString text; ///< what WM_GETTEXT answers
    bool enabled = false;
    bool visible = false; ///< visible when its window is
    std::optional<std::int64_t> check; ///< check boxes and option buttons: a BST_ state
    QRect geometry; ///< relative to the window's client area, in pixels
    QStringList items; ///< list and combo boxes: their items
    std::int64_t current = kLbErr; ///< list and combo boxes: the selected index
};

/// One row of a report list as kLvmGetRows reports it.
struct ListRowInfo {
    QString key;
    QStringList cells; ///< by column index (creation order), the first column's text first
    QStringList cellTags; ///< the cells' tags as text, same indexes
    QString tag; ///< the row's tag
    std::optional<std::int64_t> check; ///< a BST_ state when the list has check boxes
    bool bold = false;
    bool selected = false;
};

/// One column header of a report list as kLvmGetColumns reports it.
struct ListColumnInfo {
    QString key;
    QString caption;
    double widthTwips = 0;
    int position = 0; ///< display position, 0 leftmost
};

/// One tab of a tab strip as kTcmGetTabs reports it (on the wire a row: key, the caption as
/// its only cell, the row as its tag).
struct TabInfo {
    QString key;
    QString caption;
    int row = 0; ///< the row it is shown in, 0 the top one
    bool selected = false;
};

/// One run of equally formatted text of a rich text box as kEmGetTextRuns reports it, in
/// document order; a run never spans a line break (on the wire a row: the text as its only
/// cell, the colour as its tag, underline as its check).
struct TextRunInfo {
    QString text;
    QString color; ///< "#rrggbb"; empty: the box's own text colour
    bool underline = false;
};

struct ControlReply {
    std::int32_t status = 0;
    std::int64_t result = 0;
    QString text;
    std::vector<ControlInfo> controls;
    std::vector<ListRowInfo> rows;
    std::vector<ListColumnInfo> columns;
    std::vector<std::int64_t> selected; ///< LB_GETSELITEMS: the selected items' indexes
};

/// The wire form of requests and replies (UTF-8 JSON); decoding refuses anything malformed.
QByteArray EncodeControlRequest(const ControlRequest& request);
std::optional<ControlRequest> DecodeControlRequest(std::uint32_t message, const QByteArray& bytes);
QByteArray EncodeControlReply(const ControlReply& reply);
std::optional<ControlReply> DecodeControlReply(const QByteArray& bytes);

/// Sends a control message to a form window and waits for the answer. The error is the
/// transport's (1400 no window, 1460 no answer in time, 87 malformed); a control's own
/// refusal comes back as the reply's status.
[[nodiscard]] std::expected<ControlReply, std::int32_t> SendControlMessage(
    Hwnd window, const ControlRequest& request, int timeoutMs = kDefaultControlTimeoutMs);

/// The calls a driver makes, each a SendControlMessage whose failure (transport or status) is
/// the error. Text is the control's caption or contents; an empty name is the window.
[[nodiscard]] std::expected<QString, std::int32_t> GetControlText(
    Hwnd window, const QString& control);
[[nodiscard]] std::expected<void, std::int32_t> SetControlText(
    Hwnd window, const QString& control, const QString& text);
/// Queues a click; it runs when the receiver's event loop next runs.
[[nodiscard]] std::expected<void, std::int32_t> ClickControl(Hwnd window, const QString& control);
[[nodiscard]] std::expected<std::int64_t, std::int32_t> GetControlCheck(
    Hwnd window, const QString& control);
[[nodiscard]] std::expected<void, std::int32_t> SetControlCheck(
    Hwnd window, const QString& control, std::int64_t state);
/// Selects the item of a list or combo box by index; 87 when there is no such item.
[[nodiscard]] std::expected<void, std::int32_t> SelectControlItem(
    Hwnd window, const QString& control, std::int64_t index);
/// Selects the first item whose text begins with the text (without regard to case) and
/// returns its index; 87 when none does.
[[nodiscard]] std::expected<std::int64_t, std::int32_t> SelectControlItemByText(
    Hwnd window, const QString& control, const QString& text);
[[nodiscard]] std::expected<std::vector<ControlInfo>, std::int32_t> ListControls(Hwnd window);
/// The name of the control that has the window's focus (the control a focused part of it,
/// such as a combo box's edit field, belongs to); "" when no control has it.
[[nodiscard]] std::expected<QString, std::int32_t> GetFocusedControl(Hwnd window);
/// Asks the window to close (its form may refuse); returns once the request is queued.
[[nodiscard]] std::expected<void, std::int32_t> CloseWindow(Hwnd window);

/// Sends a mouse message (kWmMouseMove, kWmLButtonDown ...) at a point of the control (none:
/// its centre), with the keys held (kMkShift, kMkControl); it is delivered after the answer. 87
/// for a message that is not a mouse one.
[[nodiscard]] std::expected<void, std::int32_t> SendMouseMessage(Hwnd window,
    const QString& control, std::uint32_t message, std::optional<QPoint> point = std::nullopt,
    std::int64_t keysHeld = 0);
/// Sends kWmKeyDown or kWmKeyUp with a virtual-key code to the control (or the window's focus,
/// for ""); 87 for another message or a code of no key.
[[nodiscard]] std::expected<void, std::int32_t> SendKeyMessage(
    Hwnd window, const QString& control, std::uint32_t message, std::int64_t virtualKey);
/// Types the text into the control (or the window's focus, for "") as kWmChar.
[[nodiscard]] std::expected<void, std::int32_t> TypeText(
    Hwnd window, const QString& control, const QString& text);
/// The virtual-key code of a key's name, without regard to case: "Return", "Esc", "Space",
/// "Tab", "Back", "Delete", "Left" ..., "Home", "End", "PageUp", "F1" to "F12", a letter or
/// digit, or a number ("0x0D", "13"); 0 for a name of no key.
std::int64_t VirtualKeyOf(const QString& name);
/// Keyed views and list boxes of several selected items (see the table above).
[[nodiscard]] std::expected<std::vector<ListRowInfo>, std::int32_t> GetListRows(
    Hwnd window, const QString& control);
[[nodiscard]] std::expected<std::vector<ListColumnInfo>, std::int32_t> GetListColumns(
    Hwnd window, const QString& control);
/// 87 when a key has no row (the rows of the other keys are done).
[[nodiscard]] std::expected<void, std::int32_t> SelectListRows(
    Hwnd window, const QString& control, const QStringList& keys, RowSelect how);
[[nodiscard]] std::expected<void, std::int32_t> SetListRowCheck(
    Hwnd window, const QString& control, const QString& key, std::int64_t state);
[[nodiscard]] std::expected<QString, std::int32_t> GetSelectedTreeNode(
    Hwnd window, const QString& control);
/// Selects the node as a click on it does (the tree's owner reacts); 87 when none has the key.
[[nodiscard]] std::expected<void, std::int32_t> SelectTreeNode(
    Hwnd window, const QString& control, const QString& key);
[[nodiscard]] std::expected<std::vector<std::int64_t>, std::int32_t> GetSelectedItems(
    Hwnd window, const QString& control);
/// Selects or deselects one item of a list box of several selected items (-1: all).
[[nodiscard]] std::expected<void, std::int32_t> SetItemSelected(
    Hwnd window, const QString& control, std::int64_t index, bool selected);

/// Tab strips (see the table above), tabs in their order.
[[nodiscard]] std::expected<std::vector<TabInfo>, std::int32_t> GetTabs(
    Hwnd window, const QString& control);
/// Selects the tab of that key (without regard to case) as a click on it does, and returns
/// its index; 87 when none has the key.
[[nodiscard]] std::expected<std::int64_t, std::int32_t> SelectTabByKey(
    Hwnd window, const QString& control, const QString& key);
/// The same by index, 0 the first tab.
[[nodiscard]] std::expected<std::int64_t, std::int32_t> SelectTabByIndex(
    Hwnd window, const QString& control, std::int64_t index);

/// The formatted runs of a rich text box (see the table above).
[[nodiscard]] std::expected<std::vector<TextRunInfo>, std::int32_t> GetTextRuns(
    Hwnd window, const QString& control);

/// Waits until a window of that class and caption exists (null texts match any, as for
/// FindWindow), and is shown when asked for, and returns it; 0 when none came within timeoutMs
/// or stop() said to give up (checked between looks, e.g. "the program that would show it has
/// ended"). A form is in the table from its load on: a driver that clicks waits for it shown.
enum class Visibility { Any, Shown };
Hwnd WaitForWindow(const QString& className, const QString& caption, int timeoutMs,
    Visibility visibility = Visibility::Any, const std::function<bool()>& stop = {});
/// Waits until the window is gone (or hidden, with untilHidden); false at the time-out.
enum class WaitUntil { Gone, Hidden };
bool WaitForWindowEnd(Hwnd window, int timeoutMs, WaitUntil until = WaitUntil::Gone);

/// A short English description of a status or transport error, for drivers' messages.
QString ControlErrorText(std::int32_t error);

} // namespace platform::windows
