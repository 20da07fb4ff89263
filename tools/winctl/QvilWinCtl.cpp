// Drives the suite's windows from outside, in the world root of $QVIL_ROOT: finds a window by
// class and caption (waiting for it with a bound), lists its controls and sends them the
// standard control messages by name.
//
//   QvilWinCtl [--class C] [--caption T] [--window H] [--wait MS] [--shown] [--timeout MS]
//              COMMAND ...
//
// Commands:
//   windows                   the window table: handle, process, visibility, class, caption
//   find                      the window's handle
//   dump                      the window's controls, one a line
//   focus                     the name of the control with the focus ("" when none has it)
//   text CONTROL              the control's text ("." is the window itself)
//   settext CONTROL TEXT      sets it
//   click CONTROL             clicks a button or menu entry
//   check CONTROL [STATE]     prints a check box's or option button's state, or sets it (0 1 2)
//   select CONTROL INDEX      selects an item of a list or combo box
//   selecttext CONTROL TEXT   selects the first item that begins with TEXT
//   press CONTROL [X Y]       presses the left mouse button on the control (at X Y in its
//                             pixels; else its centre) and holds it
//   release CONTROL [X Y]     releases it there (a point outside the control is allowed)
//   move CONTROL [X Y]        moves the mouse there
//   dblclick CONTROL [X Y]    a double click: press, release, double click, release
//   rclick CONTROL [X Y]      presses and releases the right button
//   key CONTROL KEY [down|up] a key ("Return", "Esc", "F5", "A", a code); both when not said.
//                             Shift, Ctrl and Alt sent down stay held for the keys after them
//                             until sent up ("key . ctrl down", "key . V", "key . ctrl up")
//   type CONTROL TEXT         types the text, character by character
//   rows LIST                 a report list's rows, one a line: key, selected, check, bold,
//                             tag and cells (tab-separated; line breaks written as \r \n)
//   columns LIST              its headers, one a line: key, position, width in twips, caption
//   selectrows LIST MODE KEY... selects the rows of those keys (MODE add, remove or only)
//   checkrow LIST KEY STATE   checks a row's check box (0 1)
//   node TREE [KEY]           prints the selected node's key, or clicks the node of KEY
//   selitems LIST             the selected items' indexes of a list box, one a line
//   setsel LIST INDEX 0|1     selects or deselects an item of a list box (-1 all)
//   tabs STRIP                a tab strip's tabs, one a line: key, row, selected, caption
//   tab [STRIP] KEY           clicks the tab of KEY, or, when no tab has that key, the tab of
//                             that index (0 the first); prints its index
//   tabat [STRIP] INDEX       clicks the tab of that index
//                             (STRIP may be left out when the window has one tab strip)
//   close                     asks the window to close, as its close button does
//   copydata TEXT             sends the window the text command TEXT (WM_COPYDATA, dwData 0, the
//                             text and one NUL, as the suite's programs send them); prints the
//                             handler's answer
//   waitgone                  waits (--wait MS) until the window has gone
//
// The window is --window (a handle, as "find" prints it) or the newest window of --class and
// --caption (either may be left out). --wait waits that long for it to appear (--shown: to be
// shown; a form is in the table from its load on, before it is shown). A window its program holds
// under a message box or another modal window takes only the commands that read (text, check,
// dump, focus, rows ...); the others fail and say which window to answer first. Exit codes:
// 0 done, 1 the window or control failed (the reason on stderr), 2 a wrong command line.
#include "platform/core/WorldRoot.h"
#include "platform/process/StandardStreams.h"
#include "platform/windows/ControlMessages.h"
#include "platform/windows/WindowTable.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <expected>
#include <optional>
#include <vector>

namespace {

namespace win = platform::windows;

QTextStream& Out()
{
    static QTextStream out(stdout);
    return out;
}

QTextStream& Err()
{
    static QTextStream err(stderr);
    return err;
}

int Fail(const QString& text)
{
    Err() << "QvilWinCtl: " << text << Qt::endl;
    return 1;
}

int Usage(const QString& text)
{
    Err() << "QvilWinCtl: " << text << " (QvilWinCtl --help)" << Qt::endl;
    return 2;
}

QString Hex(platform::Hwnd handle)
{
    return QStringLiteral("0x%1").arg(handle, 8, 16, QLatin1Char('0'));
}

// A text on one line: the dump and the window list are read line by line.
QString OneLine(QString text)
{
    return text.replace(u'\\', QStringLiteral("\\\\"))
        .replace(u'\n', QStringLiteral("\\n"))
        .replace(u'\r', QStringLiteral("\\r"))
        .replace(u'\t', QStringLiteral("\\t"));
}

QString ControlName(const QString& argument)
{
    return argument == u"." ? QString() : argument;
}

// Why the window refused a message: the window it waits for, when it named one.
QString RefusalText(const win::ControlReply& reply)
{
    if (reply.status == win::kErrorWindowHeld && !reply.text.isEmpty())
        return reply.text;
    return win::ControlErrorText(reply.status);
}

template <typename T> int Report(const std::expected<T, std::int32_t>& outcome, const QString& what)
{
    if (!outcome)
        return Fail(what + u": " + win::ControlErrorText(outcome.error()));
    return 0;
}

int ListWindows()
{
    for (const win::WindowInfo& info : win::EnumWindows()) {
        Out() << Hex(info.handle) << '\t' << info.process << '\t'
              << (info.visible ? "visible" : "hidden") << '\t' << info.className << '\t'
              << OneLine(info.caption) << '\n';
    }
    return 0;
}

int Dump(platform::Hwnd window)
{
    const auto controls = win::ListControls(window);
    if (!controls)
        return Report(controls, QStringLiteral("dump"));
    for (const win::ControlInfo& info : *controls) {
        QStringList states;
        states << (info.enabled ? QStringLiteral("enabled") : QStringLiteral("disabled"));
        states << (info.visible ? QStringLiteral("visible") : QStringLiteral("hidden"));
        if (info.check)
            states << QStringLiteral("check=%1").arg(*info.check);
        if (!info.items.isEmpty() || info.current != win::kLbErr)
            states << QStringLiteral("current=%1").arg(info.current)
                   << u"items=" + OneLine(info.items.join(u'|'));
        const QRect& g = info.geometry;
        Out() << info.name << '\t' << info.type << '\t'
              << QStringLiteral("%1,%2 %3x%4").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height())
              << '\t' << states.join(u' ') << '\t' << OneLine(info.text) << '\n';
    }
    return 0;
}

// The mouse and key messages of an input command (without the control's name); std::nullopt
// for a command that is not one, an error text for wrong arguments.
std::optional<std::expected<std::vector<win::ControlRequest>, QString>> InputMessages(
    const QString& command, const QStringList& rest)
{
    static const struct {
        const char* name;
        std::vector<std::uint32_t> messages;
    } mice[] = { { "press", { win::kWmLButtonDown } }, { "release", { win::kWmLButtonUp } },
        { "move", { win::kWmMouseMove } },
        { "dblclick",
            { win::kWmLButtonDown, win::kWmLButtonUp, win::kWmLButtonDblClk, win::kWmLButtonUp } },
        { "rclick", { win::kWmRButtonDown, win::kWmRButtonUp } } };
    std::vector<win::ControlRequest> requests;
    for (const auto& mouse : mice) {
        if (command != QLatin1StringView(mouse.name))
            continue;
        std::optional<QPoint> point;
        if (rest.size() == 2)
            return std::unexpected(QStringLiteral("a point is two numbers, X and Y"));
        if (rest.size() == 3) {
            bool okX = false;
            bool okY = false;
            point = QPoint(rest.at(1).toInt(&okX), rest.at(2).toInt(&okY));
            if (!okX || !okY)
                return std::unexpected(QStringLiteral("a point is two numbers, X and Y"));
        }
        for (const std::uint32_t message : mouse.messages) {
            win::ControlRequest request { {}, message, 0, {} };
            request.point = point;
            requests.push_back(request);
        }
        return requests;
    }
    if (command == u"key") {
        const std::int64_t key = win::VirtualKeyOf(rest.at(1));
        if (key == 0)
            return std::unexpected(u"no key is called \"" + rest.at(1) + u'"');
        const QString how = rest.value(2);
        if (!how.isEmpty() && how != u"down" && how != u"up")
            return std::unexpected(QStringLiteral("a key goes down or up"));
        if (how != u"up")
            requests.push_back({ {}, win::kWmKeyDown, key, {} });
        if (how != u"down")
            requests.push_back({ {}, win::kWmKeyUp, key, {} });
        return requests;
    }
    if (command == u"type") {
        requests.push_back({ {}, win::kWmChar, 0, rest.at(1) });
        return requests;
    }
    return std::nullopt;
}

// The name of the window's one tab strip; an error text when it has none or several.
std::expected<QString, QString> OnlyTabStrip(platform::Hwnd window)
{
    const auto controls = win::ListControls(window);
    if (!controls)
        return std::unexpected(win::ControlErrorText(controls.error()));
    QStringList strips;
    for (const win::ControlInfo& info : *controls) {
        if (info.type == u"platform::forms::TabStrip")
            strips << info.name;
    }
    if (strips.size() != 1)
        return std::unexpected(strips.isEmpty()
                ? QStringLiteral("the window has no tab strip")
                : u"say which tab strip: " + strips.join(QStringLiteral(", ")));
    return strips.first();
}

// The keyed views' commands: each one message, answered with rows, columns or indexes.
int ViewCommand(platform::Hwnd window, const QString& command, const QStringList& rest)
{
    const QString control = ControlName(rest.first());
    const QString what = command + u' ' + rest.first();
    if (command == u"rows") {
        const auto rows = win::GetListRows(window, control);
        if (!rows)
            return Report(rows, what);
        for (const win::ListRowInfo& row : *rows) {
            QStringList fields { OneLine(row.key),
                row.selected ? QStringLiteral("selected") : QStringLiteral("-"),
                row.check ? QString::number(*row.check) : QStringLiteral("-"),
                row.bold ? QStringLiteral("bold") : QStringLiteral("-"), OneLine(row.tag) };
            for (const QString& cell : row.cells)
                fields << OneLine(cell);
            Out() << fields.join(u'\t') << '\n';
        }
        return 0;
    }
    if (command == u"columns") {
        const auto columns = win::GetListColumns(window, control);
        if (!columns)
            return Report(columns, what);
        for (const win::ListColumnInfo& column : *columns)
            Out() << column.key << '\t' << column.position << '\t' << column.widthTwips << '\t'
                  << OneLine(column.caption) << '\n';
        return 0;
    }
    if (command == u"selectrows") {
        const QString mode = rest.at(1);
        const win::RowSelect how = mode == u"only" ? win::RowSelect::Only
            : mode == u"remove"                    ? win::RowSelect::Deselect
                                                   : win::RowSelect::Select;
        if (mode != u"only" && mode != u"remove" && mode != u"add")
            return Usage(QStringLiteral("selectrows wants add, remove or only"));
        return Report(win::SelectListRows(window, control, rest.mid(2), how), what);
    }
    if (command == u"checkrow") {
        bool ok = false;
        const int state = rest.at(2).toInt(&ok);
        if (!ok || state < 0 || state > 1)
            return Usage(QStringLiteral("a row's check state is 0 or 1"));
        return Report(win::SetListRowCheck(window, control, rest.at(1), state), what);
    }
    if (command == u"node") {
        if (rest.size() == 2)
            return Report(win::SelectTreeNode(window, control, rest.at(1)), what);
        const auto key = win::GetSelectedTreeNode(window, control);
        if (!key)
            return Report(key, what);
        Out() << *key << '\n';
        return 0;
    }
    if (command == u"selitems") {
        const auto items = win::GetSelectedItems(window, control);
        if (!items)
            return Report(items, what);
        for (const std::int64_t index : *items)
            Out() << index << '\n';
        return 0;
    }
    if (command == u"tabs") {
        const auto tabs = win::GetTabs(window, control);
        if (!tabs)
            return Report(tabs, what);
        for (const win::TabInfo& tab : *tabs)
            Out() << tab.key << '\t' << tab.row << '\t'
                  << (tab.selected ? QStringLiteral("selected") : QStringLiteral("-")) << '\t'
                  << OneLine(tab.caption) << '\n';
        return 0;
    }
    if (command == u"tab" || command == u"tabat") {
        bool isIndex = false;
        const std::int64_t at = rest.at(1).toLongLong(&isIndex);
        if (command == u"tabat" && (!isIndex || at < 0))
            return Usage(QStringLiteral("a tab's index is a number from 0 on"));
        auto index = command == u"tab" ? win::SelectTabByKey(window, control, rest.at(1))
                                       : win::SelectTabByIndex(window, control, at);
        // "tab 2" means the third tab unless a tab's key is "2".
        if (!index && index.error() == platform::kErrorInvalidParameter && command == u"tab"
            && isIndex && at >= 0)
            index = win::SelectTabByIndex(window, control, at);
        if (!index)
            return Report(index, what);
        Out() << *index << '\n';
        return 0;
    }
    bool ok = false;
    const std::int64_t index = rest.at(1).toLongLong(&ok);
    if (!ok || index < -1 || (rest.at(2) != u"0" && rest.at(2) != u"1"))
        return Usage(QStringLiteral("setsel wants an index from -1 on and 0 or 1"));
    return Report(win::SetItemSelected(window, control, index, rest.at(2) == u"1"), what);
}

int Run(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Drives the suite's windows in the world root of $QVIL_ROOT.\n\n"
        "Commands: windows, find, dump, text CONTROL, settext CONTROL TEXT,\n"
        "click CONTROL, check CONTROL [STATE], select CONTROL INDEX,\n"
        "selecttext CONTROL TEXT, press|release|move|dblclick|rclick CONTROL\n"
        "[X Y], key CONTROL KEY [down|up], type CONTROL TEXT, rows LIST, columns LIST,\n"
        "selectrows LIST add|remove|only KEY..., checkrow LIST KEY STATE,\n"
        "node TREE [KEY], selitems LIST, setsel LIST INDEX 0|1, tabs STRIP,\n"
        "tab [STRIP] KEY|INDEX, tabat [STRIP] INDEX, focus, close, copydata TEXT,\n"
        "waitgone. CONTROL \".\" is the window.\n\n"
        "A window under a message box or another modal window of its program takes only\n"
        "the commands that read (text, check, dump, focus, rows ...); the others fail and\n"
        "name the window to answer first.\n\n"
        "A program without a display (QT_QPA_PLATFORM=offscreen) waits for its windows\n"
        "to be answered only when started with QVIL_WINDOW_DRIVER=1; without it, its\n"
        "message boxes take their default buttons and its wizard does not open."));
    parser.addHelpOption();
    const QCommandLineOption classOption(
        QStringLiteral("class"), QStringLiteral("The window's class."), QStringLiteral("name"));
    const QCommandLineOption captionOption(QStringLiteral("caption"),
        QStringLiteral("The window's caption (whole, without regard to case)."),
        QStringLiteral("text"));
    const QCommandLineOption windowOption(QStringLiteral("window"),
        QStringLiteral("The window's handle, as \"find\" prints it."), QStringLiteral("handle"));
    const QCommandLineOption waitOption(QStringLiteral("wait"),
        QStringLiteral("Wait this long for the window to appear (or, for waitgone, to go)."),
        QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption shownOption(QStringLiteral("shown"),
        QStringLiteral("Wait for the window to be shown, not only loaded."));
    const QCommandLineOption timeoutOption(QStringLiteral("timeout"),
        QStringLiteral("How long a message waits for its answer."), QStringLiteral("ms"),
        QString::number(win::kDefaultControlTimeoutMs));
    parser.addOptions(
        { classOption, captionOption, windowOption, waitOption, shownOption, timeoutOption });
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("What to do."));
    if (!parser.parse(arguments))
        return Usage(parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        Out() << parser.helpText();
        return 0;
    }
    const QStringList args = parser.positionalArguments();
    if (args.isEmpty())
        return Usage(QStringLiteral("no command"));
    bool ok = false;
    const int waitMs = parser.value(waitOption).toInt(&ok);
    if (!ok || waitMs < 0)
        return Usage(QStringLiteral("--wait wants milliseconds"));
    const int timeoutMs = parser.value(timeoutOption).toInt(&ok);
    if (!ok || timeoutMs <= 0)
        return Usage(QStringLiteral("--timeout wants milliseconds"));
    const QString command = args.first();
    const QStringList rest = args.mid(1);

    struct Shape {
        const char* name;
        qsizetype minArgs;
        qsizetype maxArgs;
    };
    static const Shape shapes[] = { { "windows", 0, 0 }, { "find", 0, 0 }, { "dump", 0, 0 },
        { "text", 1, 1 }, { "settext", 2, 2 }, { "click", 1, 1 }, { "check", 1, 2 },
        { "select", 2, 2 }, { "selecttext", 2, 2 }, { "close", 0, 0 }, { "copydata", 1, 1 },
        { "waitgone", 0, 0 }, { "press", 1, 3 }, { "release", 1, 3 }, { "move", 1, 3 },
        { "dblclick", 1, 3 }, { "rclick", 1, 3 }, { "key", 2, 3 }, { "type", 2, 2 },
        { "rows", 1, 1 }, { "columns", 1, 1 }, { "selectrows", 3, 1000 }, { "checkrow", 3, 3 },
        { "node", 1, 2 }, { "selitems", 1, 1 }, { "setsel", 3, 3 }, { "tabs", 1, 1 },
        { "tab", 1, 2 }, { "tabat", 1, 2 }, { "focus", 0, 0 } };
    const Shape* shape = nullptr;
    for (const Shape& s : shapes) {
        if (command == QLatin1StringView(s.name))
            shape = &s;
    }
    if (!shape)
        return Usage(u"unknown command \"" + command + u'"');
    if (rest.size() < shape->minArgs || rest.size() > shape->maxArgs)
        return Usage(u"wrong number of arguments for " + command);
    if (command == u"windows")
        return ListWindows();

    platform::Hwnd window = 0;
    if (parser.isSet(windowOption)) {
        window = parser.value(windowOption).toUInt(&ok, 0);
        if (!ok || window == 0)
            return Usage(QStringLiteral("--window wants a handle"));
        if (command != u"waitgone" && !win::IsWindow(window))
            return Fail(
                Hex(window) + u": " + win::ControlErrorText(win::kErrorInvalidWindowHandle));
    } else {
        if (!parser.isSet(classOption) && !parser.isSet(captionOption))
            return Usage(QStringLiteral("say which window: --class, --caption or --window"));
        // A null text matches any class or caption.
        const QString className = parser.isSet(classOption) ? parser.value(classOption) : QString();
        const QString caption
            = parser.isSet(captionOption) ? parser.value(captionOption) : QString();
        window = command == u"waitgone"
            ? win::FindWindow(className, caption)
            : win::WaitForWindow(className, caption, waitMs,
                parser.isSet(shownOption) ? win::Visibility::Shown : win::Visibility::Any);
        if (window == 0 && command != u"waitgone")
            return Fail(
                QStringLiteral("no window of class \"%1\" and caption \"%2\"%3")
                    .arg(className, caption,
                        waitMs > 0 ? QStringLiteral(" came within %1 ms").arg(waitMs) : QString()));
    }

    if (command == u"find") {
        Out() << Hex(window) << '\n';
        return 0;
    }
    if (command == u"waitgone") {
        if (window != 0 && !win::WaitForWindowEnd(window, waitMs))
            return Fail(Hex(window) + QStringLiteral(" is still there after %1 ms").arg(waitMs));
        return 0;
    }
    if (command == u"dump")
        return Dump(window);
    if (command == u"copydata") {
        std::intptr_t answer = 0;
        const std::int32_t error
            = win::SendCopyData(window, 0, 0, rest.first().toUtf8() + '\0', &answer, timeoutMs);
        if (error != 0)
            return Fail(u"copydata: " + win::ControlErrorText(error));
        Out() << answer << '\n';
        return 0;
    }

    if (command == u"focus") {
        const auto focused = win::GetFocusedControl(window);
        if (!focused)
            return Report(focused, QStringLiteral("focus"));
        Out() << *focused << '\n';
        return 0;
    }
    if ((command == u"tab" || command == u"tabat") && rest.size() == 1) {
        const auto strip = OnlyTabStrip(window);
        if (!strip)
            return Fail(command + u' ' + rest.first() + u": " + strip.error());
        return ViewCommand(window, command, QStringList { *strip } + rest);
    }
    if (command == u"rows" || command == u"columns" || command == u"selectrows"
        || command == u"checkrow" || command == u"node" || command == u"selitems"
        || command == u"setsel" || command == u"tabs" || command == u"tab" || command == u"tabat")
        return ViewCommand(window, command, rest);

    // "close" names no control: it goes to the window.
    const QString control = rest.isEmpty() ? QString() : ControlName(rest.first());
    const QString what = rest.isEmpty() ? command : command + u' ' + rest.first();
    if (const auto input = InputMessages(command, rest)) {
        if (!*input)
            return Usage(input->error());
        for (const win::ControlRequest& message : **input) {
            win::ControlRequest request = message;
            request.control = control;
            const auto sent = win::SendControlMessage(window, request, timeoutMs);
            if (!sent)
                return Report(sent, what);
            if (sent->status != 0)
                return Fail(what + u": " + RefusalText(*sent));
        }
        return 0;
    }
    win::ControlRequest request { control, 0, 0, {} };
    if (command == u"close") {
        request = { QString(), win::kWmClose, 0, {} };
    } else if (command == u"text") {
        request.message = win::kWmGetText;
    } else if (command == u"settext") {
        request.message = win::kWmSetText;
        request.text = rest.at(1);
    } else if (command == u"click") {
        request.message = win::kBmClick;
    } else if (command == u"check") {
        request.message = rest.size() == 2 ? win::kBmSetCheck : win::kBmGetCheck;
        request.wParam = rest.value(1).toLongLong(&ok);
        if (rest.size() == 2 && (!ok || request.wParam < 0 || request.wParam > 2))
            return Usage(QStringLiteral("a check state is 0, 1 or 2"));
    } else if (command == u"select") {
        request.message = win::kLbSetCurSel;
        request.wParam = rest.at(1).toLongLong(&ok);
        if (!ok || request.wParam < -1)
            return Usage(QStringLiteral("an item index is a number from -1 on"));
    } else if (command == u"selecttext") {
        request.message = win::kLbSelectString;
        request.wParam = -1;
        request.text = rest.at(1);
    }
    const auto sent = win::SendControlMessage(window, request, timeoutMs);
    if (!sent)
        return Report(sent, what);
    if (sent->status != 0)
        return Fail(what + u": " + RefusalText(*sent));
    if (command == u"text")
        Out() << sent->text << '\n';
    else if (command == u"check" && rest.size() == 1)
        Out() << sent->result << '\n';
    else if ((command == u"select" && request.wParam >= 0) || command == u"selecttext") {
        if (sent->result == win::kLbErr)
            return Fail(what + u": " + win::ControlErrorText(platform::kErrorInvalidParameter));
        Out() << sent->result << '\n';
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    platform::process::KeepStandardStreamsOpen();
    platform::process::QuietToolkitNotices();
    if (!platform::InitWorldRootForProgram())
        return 1;
    QCoreApplication app(argc, argv);
    const int result = Run(app.arguments());
    Out().flush();
    return result;
}
