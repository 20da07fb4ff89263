/*
 * Drives the command bar model through by-name calls, as an add-in would, and checks the outcome
 * in returned values, in the model itself and in the text of Dump(). The helpers Get, Obj, Put and
 * Call wrap InvokeByName for the kinds of call, and WordLikeBars supplies the same small set of
 * built-in bars to each test. The tests cover building and finding controls, refused calls, faces
 * by host version, and events. Faces pass through the clipboard, which is shared state, so the
 * test that uses it empties it at its end.
 */
#include "outside/office/CommandBars.h"

#include "platform/com/Picture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <gtest/gtest.h>

namespace office {
namespace {

using platform::com::DispatchPtr;
using platform::com::InvokeKind;
using platform::com::Variant;

// Late-bound calls, as an add-in makes them.
Variant Get(const DispatchPtr& o, const char* name, std::vector<Variant> args = {})
{
    // A failed read is recorded here and then yields an empty Variant, so the test goes on. An
    // empty result without a recorded failure therefore means that the call worked and found
    // nothing.
    auto r = o->InvokeByName(QString::fromUtf8(name), InvokeKind::PropertyGet, args);
    EXPECT_TRUE(r.has_value()) << name;
    return r.value_or(Variant());
}

DispatchPtr Obj(const DispatchPtr& o, const char* name, std::vector<Variant> args = {})
{
    return Get(o, name, std::move(args)).ToObject();
}

// Returns whether the put was accepted instead of asserting it, because some tests expect a
// refusal.
bool Put(const DispatchPtr& o, const char* name, Variant value)
{
    std::vector<Variant> args { std::move(value) };
    return o->InvokeByName(QString::fromUtf8(name), InvokeKind::PropertyPut, args).has_value();
}

// Hands back the raw result, so that a caller can tell a failed call from one that returned an
// empty value.
platform::com::InvokeResult Call(
    const DispatchPtr& o, const char* name, std::vector<Variant> args = {})
{
    return o->InvokeByName(QString::fromUtf8(name), InvokeKind::Method, args);
}

// Builds a tool bar of four buttons and a menu bar with one popup. The controls are added as not
// temporary, so they are what remains after DropTemporary(). Each button's id is passed twice,
// once as the control's id and once to SetBuiltIn, where it becomes the face number seen in the
// dump; the popup passes 0 there and shows no face.
std::shared_ptr<CommandBars> WordLikeBars(int version)
{
    auto bars = std::make_shared<CommandBars>(version);
    auto standard = bars->AddBar(QStringLiteral("Standard"), kMsoBarTypeNormal);
    const std::pair<const char*, std::int32_t> builtIns[] = { { "&New", kIdNew },
        { "&Print", kIdPrint }, { "Print Pre&view", kIdPrintPreview }, { "&Save", kIdSave } };
    for (const auto& [caption, id] : builtIns)
        standard->Add(kMsoControlButton, id, 0, false)->SetBuiltIn(QString::fromUtf8(caption), id);
    auto menu = bars->AddBar(QStringLiteral("Menu Bar"), kMsoBarTypeMenuBar);
    menu->Add(kMsoControlPopup, 30002, 0, false)->SetBuiltIn(QStringLiteral("&File"), 0);
    return bars;
}

TEST(CommandBarsTest, AddInBuildsBarsLateBoundAndTheDumpShowsThem)
{
    auto bars = WordLikeBars(11);
    const DispatchPtr all = bars;
    // The bar is called "Standard", so this lookup also shows that names match without regard to
    // case.
    const DispatchPtr standard = Obj(all, "Item", { Variant("standard") });
    ASSERT_TRUE(standard);
    const DispatchPtr tools = Obj(standard, "Controls");
    EXPECT_EQ(Get(tools, "Count").ToInt32().value(), 4);
    // A button inserted before position 3, temporary, found again by its tag.
    auto button = Call(tools, "Add",
        { Variant(kMsoControlButton), Variant(), Variant(), Variant(3), Variant(true) });
    // The empty Variants stand for optional arguments left out: here the id and the parameter
    // between the control type and the position.
    ASSERT_TRUE(button.has_value());
    const DispatchPtr b = button->ToObject();
    EXPECT_TRUE(Put(b, "Style", Variant(kMsoButtonIcon)));
    EXPECT_TRUE(Put(b, "TooltipText", Variant("New fax")));
    EXPECT_TRUE(Put(b, "FaceId", Variant(1707)));
    EXPECT_TRUE(Put(b, "Tag", Variant("Fax.New")));
    // Inserting before position 3 gives the new button index 3 and moves Print Preview to 4 and
    // Save to 5.
    EXPECT_EQ(Get(b, "Index").ToInt32().value(), 3);
    // No id was given to Add, and the button reads back the custom id, which the dump shows as 1.
    EXPECT_EQ(Get(b, "Id").ToInt32().value(), kIdCustom);
    // Arguments left empty do not narrow the search, so the tag alone decides. The pointers are
    // compared because the search must return the very control, not another object for it.
    EXPECT_EQ(Obj(all, "FindControl", { Variant(), Variant(), Variant("Fax.New") }).get(), b.get());
    EXPECT_FALSE(Put(b, "Id", Variant(5))) << "the id is read-only";

    const DispatchPtr menuBar = Obj(all, "ActiveMenuBar");
    ASSERT_TRUE(menuBar);
    EXPECT_EQ(Get(menuBar, "Name").ToText().value(), QStringLiteral("Menu Bar"));
    auto popup = Call(Obj(menuBar, "Controls"), "Add",
        { Variant(kMsoControlPopup), Variant(), Variant(), Variant(), Variant(true) });
    ASSERT_TRUE(popup.has_value());
    EXPECT_TRUE(Put(popup->ToObject(), "Caption", Variant("Fa&x")));
    // A popup holds its items on a command bar of its own, so the way to them is popup,
    // CommandBar, Controls.
    const DispatchPtr items = Obj(Obj(popup->ToObject(), "CommandBar"), "Controls");
    // This item is not marked temporary; it goes later only because the popup holding it does.
    auto item = Call(items, "Add", { Variant(kMsoControlButton), Variant(1) });
    ASSERT_TRUE(item.has_value());
    EXPECT_TRUE(Put(item->ToObject(), "Caption", Variant("Sender \"me\"")));
    EXPECT_TRUE(Put(item->ToObject(), "BeginGroup", Variant(true)));
    // A popup's items are found by a recursive search only.
    EXPECT_TRUE(Put(item->ToObject(), "Tag", Variant("Fax.Sender")));
    EXPECT_TRUE(
        Get(menuBar, "FindControl", { Variant(), Variant(), Variant("Fax.Sender") }).IsEmpty());
    EXPECT_FALSE(Get(menuBar, "FindControl",
        { Variant(), Variant(), Variant("Fax.Sender"), Variant(), Variant(true) })
                     .IsEmpty());

    // Positions count from 1 and a popup's items are indented one step further. Tag, tooltip,
    // style and group appear only where they were set, while an empty caption is still written,
    // and quotes inside a text are escaped.
    EXPECT_EQ(bars->Dump(),
        QStringLiteral(
            "bar \"Standard\" toolbar\n"
            "  1 button id=2520 caption=\"&New\" face=2520\n"
            "  2 button id=2521 caption=\"&Print\" face=2521\n"
            "  3 button id=1 caption=\"\" tag=\"Fax.New\" tooltip=\"New fax\" style=1 "
            "face=1707 temporary\n"
            "  4 button id=109 caption=\"Print Pre&view\" face=109\n"
            "  5 button id=3 caption=\"&Save\" face=3\n"
            "bar \"Menu Bar\" menubar\n"
            "  1 popup id=30002 caption=\"&File\"\n"
            "  2 popup id=1 caption=\"Fa&x\" temporary\n"
            "    1 button id=1 caption=\"Sender \\\"me\\\"\" tag=\"Fax.Sender\" group\n"));

    // The host closes: temporary controls go, with what they hold.
    bars->DropTemporary();
    // Standard drops from five controls to four and the menu bar from two to one.
    EXPECT_EQ(bars->Bar(QStringLiteral("Standard"))->Controls().size(), 4u);
    EXPECT_EQ(bars->ActiveMenuBar()->Controls().size(), 1u);
}

TEST(CommandBarsTest, BadCallsFailWithoutChangingTheBars)
{
    auto bars = WordLikeBars(11);
    const DispatchPtr all = bars;
    // Taken once for all cases: they share the same bars, so a change made by one refused call
    // would also show up in the next.
    const QString before = bars->Dump();
    const DispatchPtr tools = Obj(all, "Item", { Variant("Standard") });
    struct Case {
        const char* what;
        DispatchPtr object;
        const char* member;
        std::vector<Variant> args;
    };
    // Standard has four controls, so position 7 lies beyond even the place after the last one.
    // Indexes start at 1, which makes 0 invalid, and only two bars exist for index 9.
    const Case cases[] = {
        { "an unknown bar", all, "Item", { Variant("Formatting") } },
        { "a bar index past the end", all, "Item", { Variant(9) } },
        { "a kind of control no host offers", Obj(tools, "Controls"), "Add", { Variant(4) } },
        { "a position past the end", Obj(tools, "Controls"), "Add",
            { Variant(1), Variant(), Variant(), Variant(7) } },
        { "a control index of 0", Obj(tools, "Controls"), "Item", { Variant(0) } },
        { "a control by a caption nobody has", Obj(tools, "Controls"), "Item",
            { Variant("Mail") } },
        { "a bar whose name is taken", all, "Add", { Variant("standard") } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(Call(c.object, c.member, c.args).has_value());
        EXPECT_EQ(bars->Dump(), before);
    }
    // A deleted control is gone from its bar, and a second delete fails.
    const DispatchPtr print = Obj(Obj(tools, "Controls"), "Item", { Variant("&print") });
    ASSERT_TRUE(print);
    EXPECT_TRUE(Call(print, "Delete").has_value());
    EXPECT_FALSE(Call(print, "Delete").has_value());
    // The test's own pointer keeps the deleted control alive, so it still answers calls; index 0
    // says that it is on no bar.
    EXPECT_EQ(Get(print, "Index").ToInt32().value(), 0);
    // Finding nothing is a successful call with an empty value, since Get would record a failed
    // one.
    EXPECT_TRUE(Get(tools, "FindControl", { Variant(), Variant(kIdPrint) }).IsEmpty());
}

TEST(CommandBarsTest, FacesArePicturesFromTenAndPastedBefore)
{
    QImage face(16, 16, QImage::Format_ARGB32);
    face.fill(qRgba(0, 0, 255, 255));
    struct Case {
        int version;
        bool pictureMember;
    };
    for (const Case c : { Case { 9, false }, Case { 10, true }, Case { 12, true } }) {
        SCOPED_TRACE(c.version);
        auto bars = WordLikeBars(c.version);
        const DispatchPtr b
            = bars->Bar(QStringLiteral("Standard"))->Add(kMsoControlButton, 1, 0, true);
        // At version 9 the names themselves are unknown, so the test asks for their ids rather
        // than trying a put.
        EXPECT_EQ(b->GetIdOfName(QStringLiteral("Picture")).has_value(), c.pictureMember);
        EXPECT_EQ(b->GetIdOfName(QStringLiteral("Mask")).has_value(), c.pictureMember);
        if (c.pictureMember) {
            EXPECT_TRUE(Put(b, "Picture", platform::com::PictureToVariant(face)));
            EXPECT_TRUE(Put(b, "Mask", platform::com::PictureToVariant(face)));
            EXPECT_FALSE(Put(b, "Picture", Variant("not a picture")));
            // The refused put just before must not have disturbed the picture, so its size still
            // reads 16x16.
            EXPECT_EQ(platform::com::PictureFromVariant(Get(b, "Picture")).size(), face.size());
            EXPECT_TRUE(bars->Dump().contains(u"picture=16x16 mask=16x16 temporary"));
        }
        // A clipboard that holds only text has no face to give, and PasteFace must then fail.
        QGuiApplication::clipboard()->setText(QStringLiteral("no picture"));
        EXPECT_FALSE(Call(b, "PasteFace").has_value());
        QGuiApplication::clipboard()->setImage(face);
        EXPECT_TRUE(Call(b, "PasteFace").has_value());
        EXPECT_TRUE(bars->Dump().contains(u"pasted=16x16 temporary"));
        // A face number puts the built-in face back.
        EXPECT_TRUE(Put(b, "FaceId", Variant(459)));
        // The match wants the face number directly before "temporary", so a pasted entry left
        // between the two would fail it.
        EXPECT_TRUE(bars->Dump().contains(u"face=459 temporary"));
    }
    QGuiApplication::clipboard()->clear();
}

TEST(CommandBarsTest, ClickReachesTheSinksWhichMayCancelOrDeleteTheControl)
{
    auto bars = WordLikeBars(11);
    auto standard = bars->Bar(QStringLiteral("Standard"));
    auto button = standard->Add(kMsoControlButton, 1, 0, true);
    int clicks = 0;
    button->Events()->Advise([&](const platform::com::EventInfo& e, std::vector<Variant>& args) {
        EXPECT_EQ(e.name, QStringLiteral("Click"));
        ASSERT_EQ(args.size(), 2u);
        EXPECT_EQ(args[0].ToObject().get(), button.get());
        ++clicks;
        // The second argument carries the cancel flag back to Click(). The first click writes
        // false and Click() returns true; the second writes true and Click() returns false.
        args[1] = Variant(clicks == 2); // the second click cancels
    });
    EXPECT_TRUE(button->Click());
    EXPECT_FALSE(button->Click());
    EXPECT_EQ(clicks, 2);
    // A sink that deletes its own control during the click.
    auto self = standard->Add(kMsoControlButton, 1, 0, true);
    // The sink reaches its control through the event's first argument. Capturing the shared
    // pointer by value instead would let the control keep itself alive.
    self->Events()->Advise([&](const platform::com::EventInfo&, std::vector<Variant>& args) {
        EXPECT_TRUE(Call(args[0].ToObject(), "Delete").has_value());
    });
    const std::weak_ptr<CommandBarControl> watch = self;
    self.reset();
    // The pointer from lock() lives to the end of this statement, so the control outlasts its own
    // deletion until Click() returns. Right after that nothing may hold it any more.
    EXPECT_TRUE(watch.lock()->Click());
    EXPECT_TRUE(watch.expired());
    // The four built-in buttons and the first test button remain.
    EXPECT_EQ(standard->Controls().size(), 5u);

    int updates = 0;
    bars->Events()->Advise([&](const platform::com::EventInfo& e, std::vector<Variant>& args) {
        EXPECT_EQ(e.name, QStringLiteral("OnUpdate"));
        EXPECT_TRUE(args.empty());
        ++updates;
    });
    bars->FireOnUpdate();
    EXPECT_EQ(updates, 1);
}

} // namespace
} // namespace office
