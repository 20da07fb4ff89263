/*
 * Drives the controls of form windows by message and defines the JSON form in which requests and
 * replies travel. Most driver calls go through Send, which turns a refusal in the reply's status
 * into an error, and then take the one part of the reply they need. Each encoder has a decoder
 * that must change with it: parts an encoder leaves out are read back as defaults, and a part of
 * the wrong shape makes the whole decode fail. The two waits are separate from this and look at
 * the window table again and again, sleeping between looks. No state is kept between calls, so
 * their order matters only to the receiving window.
 */
#include "platform/windows/ControlMessages.h"

#include "platform/core/ChangeWatch.h"
#include "platform/windows/WindowTable.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <optional>
#include <poll.h>

namespace platform::windows {

namespace {

// How often a wait looks at the window table again.
constexpr int kWaitSliceMs = 20;

// Optional parts are left out rather than written as a placeholder, because FromJson takes the
// presence of a field as its meaning.
QJsonObject ToJson(const ControlInfo& info)
{
    QJsonObject json;
    json[u"name"] = info.name;
    json[u"type"] = info.type;
    json[u"text"] = info.text;
    json[u"enabled"] = info.enabled;
    json[u"visible"] = info.visible;
    // An absent check means the control has no check state at all, which differs from 0, the
    // unchecked state.
    if (info.check)
        json[u"check"] = qint64(*info.check);
    json[u"geometry"] = QJsonArray { info.geometry.x(), info.geometry.y(), info.geometry.width(),
        info.geometry.height() };
    // Items and current are left out together for a control with neither. An empty list with no
    // selection therefore reads back the same as a control that is no list; FromJson gives both no
    // items and kLbErr.
    if (!info.items.isEmpty() || info.current != kLbErr) {
        json[u"items"] = QJsonArray::fromStringList(info.items);
        json[u"current"] = qint64(info.current);
    }
    return json;
}

// Insists only on a name and a geometry of four entries. The other fields fall back quietly when
// absent or of another type: texts to empty, flags to false.
std::optional<ControlInfo> FromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject json = value.toObject();
    if (!json[u"name"].isString() || !json[u"geometry"].isArray())
        return std::nullopt;
    ControlInfo info;
    info.name = json[u"name"].toString();
    info.type = json[u"type"].toString();
    info.text = json[u"text"].toString();
    info.enabled = json[u"enabled"].toBool();
    info.visible = json[u"visible"].toBool();
    // The test for presence keeps "no check state" apart from "unchecked"; toInteger alone would
    // give 0 for both.
    if (json.contains(u"check"))
        info.check = json[u"check"].toInteger();
    const QJsonArray geometry = json[u"geometry"].toArray();
    // Reading past the end of a const QJsonArray gives an undefined value, which toInt turns into
    // 0, so a short array would otherwise pass as a plausible but wrong rectangle.
    if (geometry.size() != 4)
        return std::nullopt;
    info.geometry
        = QRect(geometry[0].toInt(), geometry[1].toInt(), geometry[2].toInt(), geometry[3].toInt());
    for (const QJsonValue& item : json[u"items"].toArray())
        info.items << item.toString();
    // The default has to be kLbErr: with the usual 0, a control sent without a current index would
    // seem to have its first item selected.
    info.current = json[u"current"].toInteger(kLbErr);
    return info;
}

// Rows of report lists take this form, and so do tabs and text runs, which GetTabs and GetTextRuns
// unpack from key, cells, tag, check and selected. A changed field here affects all three.
QJsonObject RowToJson(const ListRowInfo& row)
{
    QJsonObject json;
    json[u"key"] = row.key;
    json[u"cells"] = QJsonArray::fromStringList(row.cells);
    json[u"cellTags"] = QJsonArray::fromStringList(row.cellTags);
    json[u"tag"] = row.tag;
    if (row.check)
        json[u"check"] = qint64(*row.check);
    json[u"bold"] = row.bold;
    json[u"selected"] = row.selected;
    return json;
}

// Key and cells are required; missing cell tags give an empty list, so cellTags may be shorter
// than cells and needs a bounds-checked read.
std::optional<ListRowInfo> RowFromJson(const QJsonValue& value)
{
    if (!value.isObject() || !value[u"key"].isString() || !value[u"cells"].isArray())
        return std::nullopt;
    ListRowInfo row;
    row.key = value[u"key"].toString();
    for (const QJsonValue& cell : value[u"cells"].toArray())
        row.cells << cell.toString();
    for (const QJsonValue& tag : value[u"cellTags"].toArray())
        row.cellTags << tag.toString();
    row.tag = value[u"tag"].toString();
    // As for controls, a row without a check field belongs to a list without check boxes, and its
    // check stays unset instead of becoming 0.
    if (value.toObject().contains(u"check"))
        row.check = value[u"check"].toInteger();
    row.bold = value[u"bold"].toBool();
    row.selected = value[u"selected"].toBool();
    return row;
}

QJsonObject ColumnToJson(const ListColumnInfo& column)
{
    QJsonObject json;
    json[u"key"] = column.key;
    json[u"caption"] = column.caption;
    json[u"width"] = column.widthTwips;
    json[u"position"] = column.position;
    return json;
}

// Position is required because its fallback, 0, is a real value, the leftmost column. Caption and
// width may be missing and become empty and 0.
std::optional<ListColumnInfo> ColumnFromJson(const QJsonValue& value)
{
    if (!value.isObject() || !value[u"key"].isString() || !value[u"position"].isDouble())
        return std::nullopt;
    return ListColumnInfo { value[u"key"].toString(), value[u"caption"].toString(),
        value[u"width"].toDouble(), value[u"position"].toInt() };
}

// The keyed views' parts of a reply, apart from the rest of the wire form.
void EncodeViewParts(const ControlReply& reply, QJsonObject& json)
{
    // Empty vectors are not written, which keeps replies to other messages small. DecodeViewParts
    // reads a missing array as an empty one, so nothing is lost.
    if (!reply.rows.empty()) {
        QJsonArray rows;
        for (const ListRowInfo& row : reply.rows)
            rows.append(RowToJson(row));
        json[u"rows"] = rows;
    }
    if (!reply.columns.empty()) {
        QJsonArray columns;
        for (const ListColumnInfo& column : reply.columns)
            columns.append(ColumnToJson(column));
        json[u"columns"] = columns;
    }
    if (!reply.selected.empty()) {
        QJsonArray selected;
        for (const std::int64_t index : reply.selected)
            selected.append(qint64(index));
        json[u"selected"] = selected;
    }
}

// Appends to the reply as it goes, so after a false return the reply may hold some of the parts.
// DecodeControlReply then drops it whole.
bool DecodeViewParts(const QJsonObject& json, ControlReply& reply)
{
    for (const QJsonValue& value : json[u"rows"].toArray()) {
        auto row = RowFromJson(value);
        if (!row)
            return false;
        reply.rows.push_back(std::move(*row));
    }
    for (const QJsonValue& value : json[u"columns"].toArray()) {
        auto column = ColumnFromJson(value);
        if (!column)
            return false;
        reply.columns.push_back(std::move(*column));
    }
    for (const QJsonValue& value : json[u"selected"].toArray()) {
        // A value that is no number would turn into 0, which is a valid index, so it is refused
        // instead.
        if (!value.isDouble())
            return false;
        reply.selected.push_back(value.toInteger());
    }
    return true;
}

// Lets the caller's own windows and sockets work until the table changes, or for a slice at
// most (a stop condition is looked at between slices).
void WaitSlice(ChangeWatch& watch)
{
    // A nested event loop is run only on the application's own thread, where blocking would freeze
    // the caller's windows. Other threads, and programs without an application object, have
    // nothing to keep alive here and simply sleep.
    QCoreApplication* app = QCoreApplication::instance();
    if (app && app->thread() == QThread::currentThread()) {
        QEventLoop loop;
        // The notifier exists only when there is a descriptor to watch. It is declared after the
        // loop and so is destroyed before it.
        std::optional<QSocketNotifier> changed;
        if (watch.Descriptor() >= 0) {
            changed.emplace(watch.Descriptor(), QSocketNotifier::Read);
            QObject::connect(&*changed, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
        }
        // The time limit is what ends the loop when no change is signalled. With the loop as its
        // context object, a timer still pending after an early quit is dropped along with the
        // loop.
        QTimer::singleShot(kWaitSliceMs, &loop, &QEventLoop::quit);
        loop.exec();
    } else if (watch.Descriptor() >= 0) {
        // The result of poll is ignored on purpose: a change, a time-out and an interrupted call
        // all lead to the same next step, another look by the caller.
        pollfd changed { watch.Descriptor(), POLLIN, 0 };
        (void)::poll(&changed, 1, kWaitSliceMs);
    } else {
        QThread::msleep(kWaitSliceMs);
    }
    // Done after each kind of wait and before the caller looks at the table again. Draining after
    // that look instead could discard the notice of a change the look had not seen.
    watch.Drain();
}

// Gives callers a single failure path: a transport error passes through, and a non-zero status
// becomes the error, so a reply that is returned has status 0. The text of a refused reply is lost
// here; a caller that needs it, such as the name of the window to answer first, must use
// SendControlMessage itself. The default time-out applies.
std::expected<ControlReply, std::int32_t> Send(Hwnd window, const QString& control,
    std::uint32_t message, std::int64_t wParam = 0, const QString& text = {})
{
    auto reply = SendControlMessage(window, { control, message, wParam, text });
    if (reply && reply->status != 0)
        return std::unexpected(reply->status);
    return reply;
}

// For calls that have nothing to return: drops the reply and keeps the error.
std::expected<void, std::int32_t> Done(const std::expected<ControlReply, std::int32_t>& reply)
{
    if (!reply)
        return std::unexpected(reply.error());
    return {};
}

// The range runs from 0x0201 to 0x0205: left down, up and double click, then right down and up. A
// right double click, 0x0206, lies outside it and is refused.
bool IsMouseMessage(std::uint32_t message)
{
    return message == kWmMouseMove || (message >= kWmLButtonDown && message <= kWmRButtonUp);
}

} // namespace

// The message number is not part of the JSON. It travels beside these bytes, and
// DecodeControlRequest has to be given it.
QByteArray EncodeControlRequest(const ControlRequest& request)
{
    QJsonObject json;
    json[u"control"] = request.control;
    json[u"wParam"] = qint64(request.wParam);
    json[u"text"] = request.text;
    if (request.point) {
        json[u"x"] = request.point->x();
        json[u"y"] = request.point->y();
    }
    return QJsonDocument(json).toJson(QJsonDocument::Compact);
}

// Control, text and wParam must all be present with the right type, even when the message uses
// none of them. The encoder writes them each time, as "" or 0 if need be.
std::optional<ControlRequest> DecodeControlRequest(std::uint32_t message, const QByteArray& bytes)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject json = document.object();
    if (!json[u"control"].isString() || !json[u"text"].isString() || !json[u"wParam"].isDouble())
        return std::nullopt;
    ControlRequest request { json[u"control"].toString(), message, json[u"wParam"].toInteger(),
        json[u"text"].toString() };
    // A point is both coordinates or neither. With x alone the request is refused, since a y of 0
    // would send the mouse to the control's top edge; with neither, the point stays unset and
    // means the centre.
    if (json.contains(u"x") || json.contains(u"y")) {
        if (!json[u"x"].isDouble() || !json[u"y"].isDouble())
            return std::nullopt;
        request.point = QPoint(json[u"x"].toInt(), json[u"y"].toInt());
    }
    return request;
}

QByteArray EncodeControlReply(const ControlReply& reply)
{
    QJsonObject json;
    json[u"status"] = reply.status;
    json[u"result"] = qint64(reply.result);
    json[u"text"] = reply.text;
    // Unlike the view parts, this array is written even when empty; the decoder accepts it either
    // way.
    QJsonArray controls;
    for (const ControlInfo& info : reply.controls)
        controls.append(ToJson(info));
    json[u"controls"] = controls;
    EncodeViewParts(reply, json);
    return QJsonDocument(json).toJson(QJsonDocument::Compact);
}

std::optional<ControlReply> DecodeControlReply(const QByteArray& bytes)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject json = document.object();
    // Both numbers are required, as a missing status would read as 0 and make a damaged reply look
    // like success.
    if (!json[u"status"].isDouble() || !json[u"result"].isDouble())
        return std::nullopt;
    ControlReply reply;
    reply.status = json[u"status"].toInt();
    reply.result = json[u"result"].toInteger();
    reply.text = json[u"text"].toString();
    // One malformed control fails the whole reply, so a caller does not mistake a partial list for
    // the complete one.
    for (const QJsonValue& value : json[u"controls"].toArray()) {
        auto info = FromJson(value);
        if (!info)
            return std::nullopt;
        reply.controls.push_back(std::move(*info));
    }
    if (!DecodeViewParts(json, reply))
        return std::nullopt;
    return reply;
}

std::expected<QString, std::int32_t> GetControlText(Hwnd window, const QString& control)
{
    auto reply = Send(window, control, kWmGetText);
    if (!reply)
        return std::unexpected(reply.error());
    return reply->text;
}

std::expected<void, std::int32_t> SetControlText(
    Hwnd window, const QString& control, const QString& text)
{
    return Done(Send(window, control, kWmSetText, 0, text));
}

std::expected<void, std::int32_t> ClickControl(Hwnd window, const QString& control)
{
    return Done(Send(window, control, kBmClick));
}

// Returns the BST_ state as a number, which can also be 2 (indeterminate), so it should not be
// treated as a plain yes or no.
std::expected<std::int64_t, std::int32_t> GetControlCheck(Hwnd window, const QString& control)
{
    auto reply = Send(window, control, kBmGetCheck);
    if (!reply)
        return std::unexpected(reply.error());
    return reply->result;
}

std::expected<void, std::int32_t> SetControlCheck(
    Hwnd window, const QString& control, std::int64_t state)
{
    return Done(Send(window, control, kBmSetCheck, state));
}

std::expected<void, std::int32_t> SelectControlItem(
    Hwnd window, const QString& control, std::int64_t index)
{
    // One message serves list and combo boxes alike: the receiver knows which it has.
    auto reply = Send(window, control, kLbSetCurSel, index);
    // Clearing the selection with index -1 also answers -1, the same number as kLbErr, so that
    // answer is a failure only for another index. Index 7 in a list of three answers -1 and
    // becomes 87; index -1 answers -1 and succeeds.
    if (reply && reply->result == kLbErr && index != -1)
        return std::unexpected(kErrorInvalidParameter);
    return Done(reply);
}

std::expected<std::int64_t, std::int32_t> SelectControlItemByText(
    Hwnd window, const QString& control, const QString& text)
{
    // The -1 is the start position and makes the search cover all items.
    auto reply = Send(window, control, kLbSelectString, -1, text);
    if (!reply)
        return std::unexpected(reply.error());
    // A text that matches nothing is still a reply with status 0, so Send lets it through and the
    // result has to be tested here.
    if (reply->result == kLbErr)
        return std::unexpected(kErrorInvalidParameter);
    return reply->result;
}

std::expected<std::vector<ControlInfo>, std::int32_t> ListControls(Hwnd window)
{
    // The empty control name addresses the window itself, as it does for the focus and close
    // messages.
    auto reply = Send(window, QString(), kWmListControls);
    if (!reply)
        return std::unexpected(reply.error());
    return std::move(reply->controls);
}

std::expected<QString, std::int32_t> GetFocusedControl(Hwnd window)
{
    auto reply = Send(window, QString(), kWmGetFocusName);
    if (!reply)
        return std::unexpected(reply.error());
    return std::move(reply->text);
}

std::expected<void, std::int32_t> CloseWindow(Hwnd window)
{
    return Done(Send(window, QString(), kWmClose));
}

// Builds its request by hand because Send has no way to carry a point; the status is therefore
// checked here as Send would do it.
std::expected<void, std::int32_t> SendMouseMessage(Hwnd window, const QString& control,
    std::uint32_t message, std::optional<QPoint> point, std::int64_t keysHeld)
{
    if (!IsMouseMessage(message))
        return std::unexpected(kErrorInvalidParameter);
    ControlRequest request { control, message, keysHeld, {} };
    request.point = point;
    const auto reply = SendControlMessage(window, request);
    if (!reply)
        return std::unexpected(reply.error());
    if (reply->status != 0)
        return std::unexpected(reply->status);
    return {};
}

std::expected<void, std::int32_t> SendKeyMessage(
    Hwnd window, const QString& control, std::uint32_t message, std::int64_t virtualKey)
{
    // Refused before anything is sent. Valid codes run from 1 to 0xFE, so the 0 that VirtualKeyOf
    // returns for an unknown name ends as 87 here and presses no key.
    if ((message != kWmKeyDown && message != kWmKeyUp) || virtualKey <= 0 || virtualKey > 0xFE)
        return std::unexpected(kErrorInvalidParameter);
    return Done(Send(window, control, message, virtualKey));
}

std::expected<void, std::int32_t> TypeText(Hwnd window, const QString& control, const QString& text)
{
    // The whole text goes in one message rather than one for each character.
    return Done(Send(window, control, kWmChar, 0, text));
}

// Tries the names, then a single letter or digit, then the function keys, then a number. The order
// decides the ambiguous cases: "7" is the key 7 with code 0x37, not code 7, which has to be
// written "0x07".
std::int64_t VirtualKeyOf(const QString& name)
{
    // Entries must be in lower case, because the name is lowered before it is compared. Several
    // names may share a code, as "esc" and "escape" do.
    static const struct {
        const char* name;
        std::int64_t key;
    } names[] = { { "back", 0x08 }, { "backspace", 0x08 }, { "tab", 0x09 }, { "return", 0x0D },
        { "enter", 0x0D }, { "shift", 0x10 }, { "control", 0x11 }, { "ctrl", 0x11 },
        { "menu", 0x12 }, { "alt", 0x12 }, { "escape", 0x1B }, { "esc", 0x1B }, { "space", 0x20 },
        { "pageup", 0x21 }, { "prior", 0x21 }, { "pagedown", 0x22 }, { "next", 0x22 },
        { "end", 0x23 }, { "home", 0x24 }, { "left", 0x25 }, { "up", 0x26 }, { "right", 0x27 },
        { "down", 0x28 }, { "insert", 0x2D }, { "delete", 0x2E }, { "del", 0x2E } };
    // Trimming makes a lone blank empty, which yields 0; the space bar has to be asked for as
    // "space".
    const QString key = name.trimmed().toLower();
    if (key.isEmpty())
        return 0;
    for (const auto& entry : names) {
        if (key == QLatin1StringView(entry.name))
            return entry.key;
    }
    // For ASCII letters and digits the virtual-key code equals the upper-case character, so "a"
    // gives 0x41. Other letters, such as "é", have no such match and go on to the number test,
    // which fails.
    if (key.size() == 1 && key.at(0).isLetterOrNumber() && key.at(0).unicode() < 0x80)
        return key.at(0).toUpper().unicode();
    // "f5" gives 0x70 + 5 - 1 = 0x74, and "f12" gives 0x7B. "f13" falls through to the number test
    // and returns 0. A lone "f" was already taken as the letter.
    if (key.size() >= 2 && key.size() <= 3 && key.at(0) == u'f') {
        bool ok = false;
        const int n = key.mid(1).toInt(&ok);
        if (ok && n >= 1 && n <= 12)
            return 0x70 + n - 1;
    }
    bool ok = false;
    // Base 0 lets the prefix choose the base: "0x0d" and "13" both give 13, but a leading zero
    // means octal, so "013" gives 11. Numbers outside 1 to 0xFE give 0, the range SendKeyMessage
    // accepts.
    const qlonglong code = key.toLongLong(&ok, 0);
    return ok && code > 0 && code <= 0xFE ? code : 0;
}

std::expected<std::vector<ListRowInfo>, std::int32_t> GetListRows(
    Hwnd window, const QString& control)
{
    auto reply = Send(window, control, kLvmGetRows);
    if (!reply)
        return std::unexpected(reply.error());
    return std::move(reply->rows);
}

std::expected<std::vector<ListColumnInfo>, std::int32_t> GetListColumns(
    Hwnd window, const QString& control)
{
    auto reply = Send(window, control, kLvmGetColumns);
    if (!reply)
        return std::unexpected(reply.error());
    return std::move(reply->columns);
}

std::expected<void, std::int32_t> SelectListRows(
    Hwnd window, const QString& control, const QStringList& keys, RowSelect how)
{
    // Keys "a" and "b" travel as one text of two lines, so a key must not itself contain a line
    // break. The cast sends the RowSelect value as wParam, which ties the enum's numbers to the
    // protocol.
    return Done(Send(window, control, kLvmSelectKeys, std::int64_t(how), keys.join(u'\n')));
}

std::expected<void, std::int32_t> SetListRowCheck(
    Hwnd window, const QString& control, const QString& key, std::int64_t state)
{
    return Done(Send(window, control, kLvmSetRowCheck, state, key));
}

std::expected<QString, std::int32_t> GetSelectedTreeNode(Hwnd window, const QString& control)
{
    auto reply = Send(window, control, kTvmGetSelection);
    if (!reply)
        return std::unexpected(reply.error());
    return reply->text;
}

std::expected<void, std::int32_t> SelectTreeNode(
    Hwnd window, const QString& control, const QString& key)
{
    return Done(Send(window, control, kTvmSelectKey, 0, key));
}

std::expected<std::vector<std::int64_t>, std::int32_t> GetSelectedItems(
    Hwnd window, const QString& control)
{
    auto reply = Send(window, control, kLbGetSelItems);
    if (!reply)
        return std::unexpected(reply.error());
    return std::move(reply->selected);
}

std::expected<void, std::int32_t> SetItemSelected(
    Hwnd window, const QString& control, std::int64_t index, bool selected)
{
    // The flag takes up wParam, so the index travels as text: selecting item 3 sends wParam 1 and
    // "3".
    auto reply = Send(window, control, kLbSetSel, selected ? 1 : 0, QString::number(index));
    // No exception for -1 is needed, unlike in SelectControlItem: success answers 0 here, even for
    // all items, so kLbErr can only mean a bad index.
    if (reply && reply->result == kLbErr)
        return std::unexpected(kErrorInvalidParameter);
    return Done(reply);
}

std::expected<std::vector<TabInfo>, std::int32_t> GetTabs(Hwnd window, const QString& control)
{
    auto reply = Send(window, control, kTcmGetTabs);
    if (!reply)
        return std::unexpected(reply.error());
    std::vector<TabInfo> tabs;
    // Unpacks the row form: caption from the first cell, display row from the tag. A row without
    // cells gives an empty caption, and a tag that is no number gives row 0.
    for (const ListRowInfo& row : reply->rows)
        tabs.push_back({ row.key, row.cells.value(0), row.tag.toInt(), row.selected });
    return tabs;
}

std::expected<std::vector<TextRunInfo>, std::int32_t> GetTextRuns(
    Hwnd window, const QString& control)
{
    auto reply = Send(window, control, kEmGetTextRuns);
    if (!reply)
        return std::unexpected(reply.error());
    std::vector<TextRunInfo> runs;
    // Underline is carried as the row's check. A missing check counts as not underlined, and so
    // does any state other than kBstChecked.
    for (const ListRowInfo& row : reply->rows)
        runs.push_back(
            { row.cells.value(0), row.tag, row.check.value_or(kBstUnchecked) == kBstChecked });
    return runs;
}

std::expected<std::int64_t, std::int32_t> SelectTabByKey(
    Hwnd window, const QString& control, const QString& key)
{
    // An empty text tells the receiver to go by index, and wParam is 0 here, so an empty key would
    // select the first tab instead of failing.
    if (key.isEmpty())
        return std::unexpected(kErrorInvalidParameter);
    auto reply = Send(window, control, kTcmSelectTab, 0, key);
    if (!reply)
        return std::unexpected(reply.error());
    return reply->result;
}

std::expected<std::int64_t, std::int32_t> SelectTabByIndex(
    Hwnd window, const QString& control, std::int64_t index)
{
    // The text is left empty, which is what makes the receiver read wParam as an index.
    auto reply = Send(window, control, kTcmSelectTab, index);
    if (!reply)
        return std::unexpected(reply.error());
    return reply->result;
}

Hwnd WaitForWindow(const QString& className, const QString& caption, int timeoutMs,
    Visibility visibility, const std::function<bool()>& stop)
{
    const QDeadlineTimer deadline(timeoutMs);
    ChangeWatch watch;
    // Watching starts before the first look, so a window that appears between that look and the
    // wait still ends the wait early.
    WatchWindows(watch);
    for (;;) {
        // The look comes before the deadline test, so a time-out of 0 still makes one look, and a
        // window that came during the last slice is found. A time-out of -1 never expires, leaving
        // stop as the only way to give up.
        if (const Hwnd window = FindWindow(className, caption)) {
            // The window may go between the two calls, leaving no info. When it must be shown,
            // that counts as not yet found and the wait goes on; otherwise the handle is returned
            // regardless.
            const auto info = GetWindowInfo(window);
            if (visibility == Visibility::Any || (info && info->visible))
                return window;
        }
        if (deadline.hasExpired() || (stop && stop()))
            return 0;
        WaitSlice(watch);
    }
}

bool WaitForWindowEnd(Hwnd window, int timeoutMs, WaitUntil until)
{
    const QDeadlineTimer deadline(timeoutMs);
    ChangeWatch watch;
    WatchWindows(watch);
    for (;;) {
        const auto info = GetWindowInfo(window);
        // A window that no longer exists satisfies both modes, so waiting for Hidden also ends
        // when the window is destroyed without being hidden first.
        if (!info || (until == WaitUntil::Hidden && !info->visible))
            return true;
        if (deadline.hasExpired())
            return false;
        WaitSlice(watch);
    }
}

QString ControlErrorText(std::int32_t error)
{
    switch (error) {
    case kErrorInvalidWindowHandle:
        return QStringLiteral("no such window (or its program has ended)");
    case kErrorControlIdNotFound:
        return QStringLiteral("the window has no control of that name");
    case kErrorNotSupported:
        return QStringLiteral("the control does not answer this message");
    // This is the general access-denied code under another name, so that error is described as a
    // disabled control wherever it came from.
    case kErrorControlDisabled:
        return QStringLiteral("the control is disabled");
    case kErrorWindowHeld:
        return QStringLiteral("the window waits until a message box or another window of its "
                              "program is answered");
    case kErrorTimeout:
        return QStringLiteral("the window did not answer in time");
    case kErrorBusy:
        return QStringLiteral("the window's program is too deep in nested messages");
    // One text for several causes, since 87 is also the error the calls above give for a missing
    // item, an empty tab key or a bad key code.
    case kErrorInvalidParameter:
        return QStringLiteral("no such item, or a malformed request");
    }
    // Codes without a text of their own are shown by number, so an unexpected error can still be
    // identified.
    return QStringLiteral("error %1").arg(error);
}

} // namespace platform::windows
