/*
 * Keeps a tree of command bars and their controls and offers it to add-ins as automation objects
 * whose properties and methods are registered by name in the constructors. CommandBars owns the
 * bars, a bar owns its controls, and a popup control owns a further bar for its items; the links
 * back up are weak, so removing a control from its bar releases the branch below it unless someone
 * else still holds it. The objects share one CommandBarsShared block, which carries the host
 * version, the list of followers and the Changed() call through which edits are reported. A bar
 * has to be made by make_shared and then given Init() before use, since its Controls collection
 * needs a weak pointer to the bar. Clicks travel the other way, from CommandBarControl::Click()
 * out to the event sinks.
 */
#include "outside/office/CommandBars.h"

#include "platform/com/Picture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <limits>

namespace office {

using platform::com::ComError;
using platform::com::DispatchPtr;
using platform::com::InvokeKind;
using platform::com::InvokeResult;
using platform::com::Variant;

namespace {

// Reading past the end gives an empty Variant, so callers treat an argument left off the end and
// one passed as empty alike.
Variant BarArg(const std::vector<Variant>& args, std::size_t i)
{
    return i < args.size() ? args[i] : Variant();
}

// Used for failures that carry a readable reason; arguments that don't convert are mostly reported
// as a type mismatch or with the conversion's own error instead.
InvokeResult BarFailure(const QString& text)
{
    return std::unexpected(ComError { platform::com::kDispEException, text });
}

// An optional number: missing or empty gives the default.
std::expected<std::int32_t, ComError> OptInt(
    const std::vector<Variant>& args, std::size_t i, std::int32_t fallback)
{
    const Variant v = BarArg(args, i);
    return v.IsEmpty() ? std::expected<std::int32_t, ComError>(fallback) : v.ToInt32();
}

// The same rule as OptInt, for flags: a value that is present but does not convert is an error and
// does not fall back to the default.
std::expected<bool, ComError> OptBool(
    const std::vector<Variant>& args, std::size_t i, bool fallback)
{
    const Variant v = BarArg(args, i);
    return v.IsEmpty() ? std::expected<bool, ComError>(fallback) : v.ToBool();
}

// The collection a bar's Controls property hands out; it holds the bar only weakly, so an add-in
// that keeps it does not keep a deleted popup alive.
class ControlsObject : public platform::com::NamedObject {
public:
    explicit ControlsObject(std::weak_ptr<CommandBar> bar)
        : m_bar(std::move(bar))
    {
        // A deleted bar counts as 0 controls, whereas Item and Add report a failure for it.
        AddProperty(QStringLiteral("Count"), [this](std::vector<Variant>&) -> InvokeResult {
            auto bar = m_bar.lock();
            return Variant(std::int32_t(bar ? bar->Controls().size() : 0));
        });
        AddMethod(
            QStringLiteral("Item"), [this](std::vector<Variant>& args) { return Item(args); });
        AddMethod(QStringLiteral("Add"), [this](std::vector<Variant>& args) { return Add(args); });
    }

private:
    // The kind of the key decides the search, not its content: the text "2" is looked up as a
    // caption, the number 2 as a position. With several equal captions the first one on the bar
    // wins.
    InvokeResult Item(const std::vector<Variant>& args) const
    {
        auto bar = m_bar.lock();
        if (!bar)
            return BarFailure(QStringLiteral("the bar was deleted"));
        const Variant key = BarArg(args, 0);
        // By caption, as the hosts allow, or by position counted from 1.
        if (std::holds_alternative<QString>(key.Raw())) {
            const QString caption = key.ToText().value_or(QString());
            for (const auto& control : bar->Controls()) {
                if (control->Caption().compare(caption, Qt::CaseInsensitive) == 0)
                    return Variant(DispatchPtr(control));
            }
            return BarFailure(QStringLiteral("no control ") + caption);
        }
        auto index = key.ToInt32();
        if (!index)
            return std::unexpected(index.error());
        // Index 1 is element 0. On a bar of three controls 1 to 3 are accepted, while 0 and 4
        // fail. The test for < 1 comes first because a negative number cast to size_t would turn
        // into a huge one.
        if (*index < 1 || std::size_t(*index) > bar->Controls().size())
            return BarFailure(QStringLiteral("the index is out of range"));
        return Variant(DispatchPtr(bar->Controls()[std::size_t(*index) - 1]));
    }

    // Add (Type, Id, Parameter, Before, Temporary).
    InvokeResult Add(const std::vector<Variant>& args) const
    {
        auto bar = m_bar.lock();
        if (!bar)
            return BarFailure(QStringLiteral("the bar was deleted"));
        // The arguments are converted and checked before the bar is touched, so a call that fails
        // leaves the bar as it was.
        auto type = OptInt(args, 0, kMsoControlButton);
        auto id = OptInt(args, 1, kIdCustom);
        auto before = OptInt(args, 3, 0);
        auto temporary = OptBool(args, 4, false);
        if (!type || !id || !before || !temporary)
            return std::unexpected(ComError { platform::com::kDispETypeMismatch, {} });
        if (*type != kMsoControlButton && *type != kMsoControlPopup)
            return BarFailure(QStringLiteral("this kind of control is not offered"));
        // Before counts from 1 and 0 stands for "not given". With three controls, 2 puts the new
        // one between the first and the second, 0 and 4 both append, and 5 is refused.
        // CommandBar::Add would quietly append for 5, so the range has to be checked here.
        if (*before < 0 || std::size_t(*before) > bar->Controls().size() + 1)
            return BarFailure(QStringLiteral("the position is out of range"));
        auto control = bar->Add(*type, *id, *before, *temporary);
        // Goes through the control's own property put, so the value gets the same conversion and
        // change report as when an add-in sets Parameter later.
        if (auto parameter = BarArg(args, 2); !parameter.IsEmpty()) {
            std::vector<Variant> put { parameter };
            (void)control->InvokeByName(QStringLiteral("Parameter"), InvokeKind::PropertyPut, put);
        }
        return Variant(DispatchPtr(control));
    }

    std::weak_ptr<CommandBar> m_bar;
};

// A text or number property of a control, kept in a member.
template <typename T> T FromVariant(const Variant& v, bool* ok);

// The specialisations share one contract: ok tells whether the conversion worked, and on failure a
// neutral value comes back that the caller must not store.
template <> QString FromVariant<QString>(const Variant& v, bool* ok)
{
    auto t = v.ToText();
    *ok = t.has_value();
    return t.value_or(QString());
}

template <> std::int32_t FromVariant<std::int32_t>(const Variant& v, bool* ok)
{
    auto t = v.ToInt32();
    *ok = t.has_value();
    return t.value_or(0);
}

template <> bool FromVariant<bool>(const Variant& v, bool* ok)
{
    auto t = v.ToBool();
    *ok = t.has_value();
    return t.value_or(false);
}

// Backslashes are doubled before quotes are escaped; in the other order the backslash added for a
// quote would itself be doubled. The text a"b becomes "a\"b".
QString Quoted(const QString& text)
{
    QString out = text;
    out.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
    return u'"' + out + u'"';
}

// Writes one line for the control and then, indented two spaces deeper, the lines of a popup's
// items. The second control of a bar, a button with id 7, reads: 2 button id=7 caption="Save",
// with two spaces in front at depth 1. The optional parts appear just when they differ from the
// plain case, which keeps dumps short and easy to compare.
QString DumpControl(const CommandBarControl& c, int depth)
{
    QString line = QString(depth * 2, u' ') + QString::number(c.Index())
        + (c.Type() == kMsoControlPopup ? QStringLiteral(" popup") : QStringLiteral(" button"))
        + u" id=" + QString::number(c.Id()) + u" caption=" + Quoted(c.Caption());
    if (!c.Tag().isEmpty())
        line += u" tag=" + Quoted(c.Tag());
    if (!c.TooltipText().isEmpty())
        line += u" tooltip=" + Quoted(c.TooltipText());
    if (c.Style() != kMsoButtonAutomatic)
        line += u" style=" + QString::number(c.Style());
    // A picture takes precedence over the face number, which may still be set underneath it; the
    // mask is mentioned only along with a picture.
    if (!c.Face().isNull()) {
        line += (c.FacePasted() ? QStringLiteral(" pasted=") : QStringLiteral(" picture="))
            + QString::number(c.Face().width()) + u'x' + QString::number(c.Face().height());
        if (!c.FaceMask().isNull())
            line += u" mask=" + QString::number(c.FaceMask().width()) + u'x'
                + QString::number(c.FaceMask().height());
    } else if (c.FaceId() != 0) {
        line += u" face=" + QString::number(c.FaceId());
    }
    if (c.BeginGroup())
        line += QStringLiteral(" group");
    if (!c.Visible())
        line += QStringLiteral(" hidden");
    if (!c.Enabled())
        line += QStringLiteral(" disabled");
    if (c.Temporary())
        line += QStringLiteral(" temporary");
    line += u'\n';
    if (c.PopupBar()) {
        for (const auto& child : c.PopupBar()->Controls())
            line += DumpControl(*child, depth + 1);
    }
    return line;
}

} // namespace

// Registers the control's properties and methods. The stored lambdas hold this and pointers to its
// members, so the object must stay at one address for life; it is created by make_shared and
// passed around by pointer. Which members exist depends on the type and the host version, both
// fixed by this point.
CommandBarControl::CommandBarControl(CommandBarsSharedPtr shared, std::weak_ptr<CommandBar> parent,
    std::int32_t type, std::int32_t id, bool temporary)
    : m_shared(std::move(shared))
    , m_parent(std::move(parent))
    , m_type(type)
    , m_id(id)
    , m_temporary(temporary)
{
    AddEvent(QStringLiteral("Click"), kEventClick);
    // Registers a readable and writable property on top of a member; T follows from the member's
    // type and picks the FromVariant conversion. The inner lambdas copy the member pointer and
    // this, not this local helper, so they stay valid after the constructor ends.
    const auto field = [this](const QString& name, auto* member) {
        using T = std::remove_pointer_t<decltype(member)>;
        AddProperty(
            name, [member](std::vector<Variant>&) -> InvokeResult { return Variant(*member); },
            [this, member](const Variant& value, std::vector<Variant>&) -> InvokeResult {
                bool ok = false;
                T v = FromVariant<T>(value, &ok);
                // The member is written after a successful conversion, so a value of the wrong
                // kind leaves the old one in place.
                if (!ok)
                    return std::unexpected(ComError { platform::com::kDispETypeMismatch, {} });
                // Setting what is already there changes nothing, so it reports no change.
                if (*member == v)
                    return Variant();
                *member = v;
                m_shared->Changed();
                return Variant();
            });
    };
    field(QStringLiteral("Caption"), &m_caption);
    field(QStringLiteral("Tag"), &m_tag);
    field(QStringLiteral("TooltipText"), &m_tooltip);
    field(QStringLiteral("Parameter"), &m_parameter);
    field(QStringLiteral("Style"), &m_style);
    field(QStringLiteral("BeginGroup"), &m_beginGroup);
    field(QStringLiteral("Visible"), &m_visible);
    field(QStringLiteral("Enabled"), &m_enabled);
    field(QStringLiteral("State"), &m_state);
    // A face number replaces a picture set before.
    AddProperty(
        QStringLiteral("FaceId"), [this](std::vector<Variant>&) { return InvokeResult(m_faceId); },
        [this](const Variant& value, std::vector<Variant>&) -> InvokeResult {
            auto id = value.ToInt32();
            if (!id)
                return std::unexpected(id.error());
            // There is no early return for an equal number, unlike in the properties above:
            // putting the same FaceId again still has to drop a picture or pasted face that covers
            // it.
            m_faceId = *id;
            m_face = m_mask = QImage();
            m_pasted = false;
            m_shared->Changed();
            return Variant();
        });
    AddProperty(QStringLiteral("Id"), [this](std::vector<Variant>&) { return InvokeResult(m_id); });
    AddProperty(
        QStringLiteral("Type"), [this](std::vector<Variant>&) { return InvokeResult(m_type); });
    // Worked out on each read from the place on the bar, so it stays right when controls before
    // this one are added or removed.
    AddProperty(QStringLiteral("Index"),
        [this](std::vector<Variant>&) { return InvokeResult(Variant(Index())); });
    AddProperty(QStringLiteral("Parent"), [this](std::vector<Variant>&) -> InvokeResult {
        auto parent = m_parent.lock();
        if (!parent)
            return BarFailure(QStringLiteral("the control was deleted"));
        return Variant(DispatchPtr(parent));
    });
    // Pictures set directly came with the hosts of version 10; before, faces were pasted.
    if (m_shared->version >= 10) {
        const auto picture = [this](const QString& name, QImage* image) {
            AddProperty(
                name,
                [image](std::vector<Variant>&) -> InvokeResult {
                    return platform::com::PictureToVariant(*image);
                },
                [this, image](const Variant& value, std::vector<Variant>&) -> InvokeResult {
                    // A null image means the value could not be read as a picture, and the current
                    // one is kept. Picture and Mask are set independently, so a new Picture leaves
                    // an earlier Mask in force until that is replaced or FaceId or PasteFace
                    // clears it.
                    QImage read = platform::com::PictureFromVariant(value);
                    if (read.isNull())
                        return std::unexpected(ComError { platform::com::kDispETypeMismatch,
                            QStringLiteral("the value is no picture") });
                    *image = std::move(read);
                    m_pasted = false;
                    m_shared->Changed();
                    return Variant();
                });
        };
        picture(QStringLiteral("Picture"), &m_face);
        picture(QStringLiteral("Mask"), &m_mask);
    }
    AddMethod(QStringLiteral("PasteFace"), [this](std::vector<Variant>&) -> InvokeResult {
        // The clipboard belongs to QGuiApplication. In a process with a plain QCoreApplication, or
        // with no application object, the cast gives null and the call ends in the same failure as
        // an empty clipboard.
        const QClipboard* clipboard = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
            ? QGuiApplication::clipboard()
            : nullptr;
        const QImage image = clipboard ? clipboard->image() : QImage();
        if (image.isNull())
            return BarFailure(QStringLiteral("the clipboard holds no picture"));
        m_face = image;
        // An old mask was made for the old picture and would cut wrong parts out of the pasted
        // one. The pasted flag lets the view treat a face without a mask differently from a
        // picture that was set.
        m_mask = QImage();
        m_pasted = true;
        m_shared->Changed();
        return Variant();
    });
    AddMethod(QStringLiteral("Delete"), [this](std::vector<Variant>&) -> InvokeResult {
        auto parent = m_parent.lock();
        // Remove() gives up the bar's reference to this control, which may have been the last one,
        // so nothing after it may use this. A second Delete fails, as the bar no longer lists the
        // control.
        if (!parent || !parent->Remove(this))
            return BarFailure(QStringLiteral("the control was deleted"));
        return Variant();
    });
    AddMethod(QStringLiteral("Execute"), [this](std::vector<Variant>&) -> InvokeResult {
        Click();
        return Variant();
    });
    // A popup control carries a whole CommandBar for its items, which is what makes nested menus
    // possible. That bar has no name and is not in the list of CommandBars, so it is reached
    // through this control. It gets the same shared block, so edits inside a menu are reported
    // like those on a toolbar.
    if (m_type == kMsoControlPopup) {
        m_popup = std::make_shared<CommandBar>(m_shared, QString(), kMsoBarTypePopup);
        m_popup->Init();
        AddProperty(QStringLiteral("CommandBar"),
            [this](std::vector<Variant>&) { return InvokeResult(Variant(DispatchPtr(m_popup))); });
        AddProperty(QStringLiteral("Controls"), [this](std::vector<Variant>&) -> InvokeResult {
            return Variant(DispatchPtr(std::make_shared<ControlsObject>(m_popup)));
        });
    }
}

// The position on the bar counted from 1, or 0 once the bar is gone or no longer lists this
// control. It walks the bar's controls, so the cost grows with their number.
std::int32_t CommandBarControl::Index() const
{
    auto parent = m_parent.lock();
    if (!parent)
        return 0;
    const auto& controls = parent->Controls();
    for (std::size_t i = 0; i < controls.size(); ++i) {
        if (controls[i].get() == this)
            return std::int32_t(i + 1);
    }
    return 0;
}

// Fires Click with the control and a flag that starts as False. A sink that sets the flag to True
// makes this return false, telling the caller to skip what it would do by default; a flag left as
// something that is no truth value counts as False. The control must be owned by a shared_ptr, or
// shared_from_this() throws.
bool CommandBarControl::Click()
{
    // The sinks may delete this control: keep it alive until they are done.
    auto self = shared_from_this();
    std::vector<Variant> args { Variant(DispatchPtr(self)), Variant(false) };
    FireEvent(QStringLiteral("Click"), args);
    return !args[1].ToBool().value_or(false);
}

// Writes the members directly and reports no change, unlike the Caption and FaceId properties. A
// picture set earlier stays in place, since just the number is replaced.
void CommandBarControl::SetBuiltIn(const QString& caption, std::int32_t faceId)
{
    m_caption = caption;
    m_faceId = faceId;
}

// Registers what needs no pointer to the bar's own shared_ptr. weak_from_this() is still empty
// while the constructor runs, so the Controls collection has to wait for Init().
CommandBar::CommandBar(CommandBarsSharedPtr shared, QString name, std::int32_t type)
    : m_shared(std::move(shared))
    , m_name(std::move(name))
    , m_type(type)
{
    AddProperty(
        QStringLiteral("Name"), [this](std::vector<Variant>&) { return InvokeResult(m_name); });
    AddProperty(QStringLiteral("NameLocal"),
        [this](std::vector<Variant>&) { return InvokeResult(m_name); });
    AddProperty(
        QStringLiteral("Type"), [this](std::vector<Variant>&) { return InvokeResult(m_type); });
    // Registers a whole number limited to low..high, both ends included. A value outside is
    // refused rather than clamped, and an equal one is accepted without a change report.
    const auto number = [this](const QString& name, std::int32_t* member, std::int32_t low,
                            std::int32_t high) {
        AddProperty(
            name, [member](std::vector<Variant>&) { return InvokeResult(*member); },
            [this, member, low, high](const Variant& value, std::vector<Variant>&) -> InvokeResult {
                auto v = value.ToInt32();
                if (!v)
                    return std::unexpected(v.error());
                if (*v < low || *v > high)
                    return BarFailure(QStringLiteral("the value is out of range"));
                if (*member == *v)
                    return Variant();
                *member = *v;
                m_shared->Changed();
                return Variant();
            });
    };
    // Left and Top may be negative, so the lower end is -kAny. That is -2147483647, one above the
    // smallest 32-bit number, which is therefore refused.
    constexpr std::int32_t kAny = std::numeric_limits<std::int32_t>::max();
    // A toolbar docks on a side or floats; the menu bar and popups have places of their own.
    number(QStringLiteral("Position"), &m_position, kMsoBarLeft, kMsoBarFloating);
    number(QStringLiteral("Left"), &m_left, -kAny, kAny);
    number(QStringLiteral("Top"), &m_top, -kAny, kAny);
    number(QStringLiteral("RowIndex"), &m_rowIndex, -1, kAny);
    AddProperty(
        QStringLiteral("Visible"),
        [this](std::vector<Variant>&) { return InvokeResult(m_visible); },
        [this](const Variant& value, std::vector<Variant>&) -> InvokeResult {
            auto v = value.ToBool();
            if (!v)
                return std::unexpected(v.error());
            if (m_visible == *v)
                return Variant();
            m_visible = *v;
            m_shared->Changed();
            return Variant();
        });
}

// Call once, right after make_shared. Called on a bar that no shared_ptr owns, it would capture an
// empty weak pointer, and the Controls collection would report the bar as deleted.
void CommandBar::Init()
{
    std::weak_ptr<CommandBar> self = weak_from_this();
    AddProperty(QStringLiteral("Controls"), [self](std::vector<Variant>&) -> InvokeResult {
        // Each read of Controls makes a new collection object. They hold no copy of the list, so
        // two of them for the same bar show the same controls at any time.
        return Variant(DispatchPtr(std::make_shared<ControlsObject>(self)));
    });
    // FindControl (Type, Id, Tag, Visible, Recursive).
    AddMethod(QStringLiteral("FindControl"), [this](std::vector<Variant>& args) -> InvokeResult {
        auto type = OptInt(args, 0, 0);
        auto id = OptInt(args, 1, 0);
        auto tag = BarArg(args, 2).ToText();
        auto visible = OptBool(args, 3, false);
        auto recursive = OptBool(args, 4, false);
        if (!type || !id || !tag || !visible || !recursive)
            return std::unexpected(ComError { platform::com::kDispETypeMismatch, {} });
        auto found = Find(*type, *id, *tag, *visible, *recursive);
        // Finding nothing is no error: the caller gets an empty value and has to test for it.
        return found ? Variant(DispatchPtr(found)) : Variant();
    });
}

// Inserts in front of the 1-based position before; other numbers append. With three controls, 1
// gives index 0 and 3 gives index 2, while 0, 4 or a negative number gives index 3, the end. The
// bar holds the control strongly and the control knows the bar weakly, which avoids a cycle that
// would keep both alive.
CommandBarControlPtr CommandBar::Add(
    std::int32_t type, std::int32_t id, std::int32_t before, bool temporary)
{
    auto control
        = std::make_shared<CommandBarControl>(m_shared, weak_from_this(), type, id, temporary);
    const std::size_t at = before >= 1 && std::size_t(before) <= m_controls.size()
        ? std::size_t(before) - 1
        : m_controls.size();
    m_controls.insert(m_controls.begin() + std::ptrdiff_t(at), control);
    m_shared->Changed();
    return control;
}

// Compares addresses, so a control with the same caption or id is not mistaken for this one.
// Returns false, with no change reported, when the control is not directly on this bar; items
// inside its popups are not searched.
bool CommandBar::Remove(const CommandBarControl* control)
{
    for (auto it = m_controls.begin(); it != m_controls.end(); ++it) {
        if (it->get() != control)
            continue;
        // The caller may be the control itself: it lives on until its call returns.
        CommandBarControlPtr keep = *it;
        m_controls.erase(it);
        m_shared->Changed();
        return true;
    }
    return false;
}

// Type 0, id 0 and an empty tag each match anything; the conditions given must hold together. The
// search goes in bar order and depth first, testing a popup before its items: on a bar with File
// (holding Open) and then Save, the order is File, Open, Save. visibleOnly tests a control's own
// flag, so items of a hidden popup can still be found.
CommandBarControlPtr CommandBar::Find(
    std::int32_t type, std::int32_t id, const QString& tag, bool visibleOnly, bool recursive) const
{
    for (const auto& c : m_controls) {
        const bool match = (type == 0 || c->Type() == type) && (id == 0 || c->Id() == id)
            && (tag.isEmpty() || c->Tag() == tag) && (!visibleOnly || c->Visible());
        if (match)
            return c;
        if (recursive && c->PopupBar()) {
            if (auto inner = c->PopupBar()->Find(type, id, tag, visibleOnly, true))
                return inner;
        }
    }
    return nullptr;
}

// Removes the temporary controls here first, so a temporary popup goes with its whole content and
// the recursion visits just the menus that stay. It reports no change itself;
// CommandBars::DropTemporary does so once for the lot.
void CommandBar::DropTemporary()
{
    std::erase_if(m_controls, [](const CommandBarControlPtr& c) { return c->Temporary(); });
    for (const auto& c : m_controls) {
        if (c->PopupBar())
            c->PopupBar()->DropTemporary();
    }
}

CommandBars::CommandBars(int version)
    : m_shared(std::make_shared<CommandBarsShared>())
{
    // Must come before the first bar is added, because controls read the version while they are
    // being constructed.
    m_shared->version = version;
    AddEvent(QStringLiteral("OnUpdate"), kEventOnUpdate);
    AddMethod(QStringLiteral("Item"), [this](std::vector<Variant>& args) -> InvokeResult {
        const Variant key = BarArg(args, 0);
        // As with controls, text selects by name and a number by position from 1, here in the
        // order the bars were added.
        if (std::holds_alternative<QString>(key.Raw())) {
            auto bar = Bar(key.ToText().value_or(QString()));
            if (!bar)
                return BarFailure(QStringLiteral("no bar ") + key.ToText().value_or(QString()));
            return Variant(DispatchPtr(bar));
        }
        auto index = key.ToInt32();
        if (!index)
            return std::unexpected(index.error());
        if (*index < 1 || std::size_t(*index) > m_bars.size())
            return BarFailure(QStringLiteral("the index is out of range"));
        return Variant(DispatchPtr(m_bars[std::size_t(*index) - 1]));
    });
    AddProperty(QStringLiteral("Count"),
        [this](std::vector<Variant>&) { return InvokeResult(std::int32_t(m_bars.size())); });
    AddProperty(QStringLiteral("ActiveMenuBar"), [this](std::vector<Variant>&) -> InvokeResult {
        auto bar = ActiveMenuBar();
        if (!bar)
            return BarFailure(QStringLiteral("the host has no menu bar"));
        return Variant(DispatchPtr(bar));
    });
    // Add (Name, Position, MenuBar, Temporary): a new toolbar of an add-in's own.
    AddMethod(QStringLiteral("Add"), [this](std::vector<Variant>& args) -> InvokeResult {
        auto name = BarArg(args, 0).ToText();
        // Bar() ignores case, so with a bar "Tools" present the name "TOOLS" is refused too;
        // otherwise the second one could not be reached by name.
        if (!name || name->isEmpty() || Bar(*name))
            return BarFailure(QStringLiteral("a bar needs a new name"));
        auto position = OptInt(args, 1, kMsoBarTop);
        // Checked before AddBar(), so that a bad position does not leave a half-made bar in the
        // list.
        if (!position || *position < kMsoBarLeft || *position > kMsoBarFloating)
            return BarFailure(QStringLiteral("the position is out of range"));
        auto bar = AddBar(*name, kMsoBarTypeNormal);
        // AddBar() takes no position, so it is set afterwards through the bar's own property,
        // which reports a change if the value differs from the one the bar started with.
        std::vector<Variant> put { Variant(*position) };
        (void)bar->InvokeByName(QStringLiteral("Position"), InvokeKind::PropertyPut, put);
        return Variant(DispatchPtr(bar));
    });
    AddMethod(QStringLiteral("FindControl"), [this](std::vector<Variant>& args) -> InvokeResult {
        auto type = OptInt(args, 0, 0);
        auto id = OptInt(args, 1, 0);
        auto tag = BarArg(args, 2).ToText();
        auto visible = OptBool(args, 3, false);
        if (!type || !id || !tag || !visible)
            return std::unexpected(ComError { platform::com::kDispETypeMismatch, {} });
        // Bars are searched in the order they were added, popups included, and the first hit ends
        // the search. There is no Recursive argument here, unlike on a single bar.
        for (const auto& bar : m_bars) {
            if (auto found = bar->Find(*type, *id, *tag, *visible, true))
                return Variant(DispatchPtr(found));
        }
        return Variant();
    });
}

// Appends, so the positions of the bars before it do not shift. It does not check the name: the
// Add method does that for add-ins, while callers in the host must pick distinct names themselves,
// as Bar() returns the first match.
CommandBarPtr CommandBars::AddBar(const QString& name, std::int32_t type)
{
    auto bar = std::make_shared<CommandBar>(m_shared, name, type);
    bar->Init();
    m_bars.push_back(bar);
    m_shared->Changed();
    return bar;
}

// The callback stays in the shared list until StopFollowing() is called with the returned token,
// so an object captured in it must stop following before it goes away. Tokens count upwards and
// are not handed out again, so a stale one cannot remove a later follower.
int CommandBars::FollowChanges(std::function<void()> changed)
{
    const int token = ++m_shared->lastToken;
    m_shared->followers.emplace_back(token, std::move(changed));
    return token;
}

// A token that is unknown or already removed does nothing.
void CommandBars::StopFollowing(int token)
{
    std::erase_if(m_shared->followers, [token](const auto& f) { return f.first == token; });
}

CommandBarPtr CommandBars::Bar(const QString& name) const
{
    for (const auto& bar : m_bars) {
        if (bar->Name().compare(name, Qt::CaseInsensitive) == 0)
            return bar;
    }
    return nullptr;
}

// The first bar of the menu bar type, whether visible or not; null when the host added none.
CommandBarPtr CommandBars::ActiveMenuBar() const
{
    for (const auto& bar : m_bars) {
        if (bar->BarType() == kMsoBarTypeMenuBar)
            return bar;
    }
    return nullptr;
}

void CommandBars::FireOnUpdate()
{
    std::vector<Variant> none;
    FireEvent(QStringLiteral("OnUpdate"), none);
}

// Clears temporary controls out of the bars and their menus; the bars themselves stay, even if
// left empty. The change is reported once at the end, and also when nothing was removed.
void CommandBars::DropTemporary()
{
    for (const auto& bar : m_bars)
        bar->DropTemporary();
    m_shared->Changed();
}

// A text picture of the whole model: a line for each bar in order, followed by its controls from
// DumpControl at depth 1. A visible toolbar in the default place gives just: bar "Tools" toolbar.
// Once one of position, row, left or top differs, the four are written together.
QString CommandBars::Dump() const
{
    QString out;
    for (const auto& bar : m_bars) {
        out += u"bar " + Quoted(bar->Name())
            + (bar->BarType() == kMsoBarTypeMenuBar ? QStringLiteral(" menubar")
                                                    : QStringLiteral(" toolbar"))
            + (bar->Visible() ? QString() : QStringLiteral(" hidden"));
        // A toolbar's place, once it is not the first row on top.
        if (bar->BarType() != kMsoBarTypeMenuBar
            && (bar->Position() != kMsoBarTop || bar->RowIndex() != 1 || bar->Left() != 0
                || bar->Top() != 0))
            out += u" position=" + QString::number(bar->Position()) + u" row="
                + QString::number(bar->RowIndex()) + u" left=" + QString::number(bar->Left())
                + u" top=" + QString::number(bar->Top());
        out += u'\n';
        for (const auto& c : bar->Controls())
            out += DumpControl(*c, 1);
    }
    return out;
}

} // namespace office
