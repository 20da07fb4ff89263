/*
 * Exercises line, rectangle and text objects, the collection that owns them, the clipboard and the
 * undo manager on in-memory device contexts, then checks geometry, selection and order. Each test
 * works on a Page, whose helpers attach a new object to the page's view context, hand it to the
 * collection and return a plain pointer. Those pointers own nothing, so one must not be used once
 * its object has left the collection. Index 0 is the background, so the first added object has
 * index 1 and the count is one more than the objects added.
 */
#include "cover_editor/LytBitmap.h"
#include "cover_editor/LytLine.h"
#include "cover_editor/LytRect.h"
#include "cover_editor/LytText.h"
#include "cover_editor/ObjClipboard.h"
#include "cover_editor/ObjColl.h"
#include "cover_editor/UndoMgr.h"
#include "tests/support/WorldRootTest.h"

#include <QFont>
#include <QPlainTextEdit>
#include <QWidget>

using namespace platform::gdi;

namespace {

// One page as a view holds it: back buffer, handle pattern, dirty rectangle and a window
// for the in-place edit control.
struct Page {
    // The view context stores addresses of this Page's own members, so a Page has to stay at one
    // address for as long as its objects are in use.
    Page()
    {
        back = DeviceContext::CreateMemoryDC();
        back->SelectObject(CreateBitmap(816, 1056, 1));
        handles = DeviceContext::CreateMemoryDC();
        handles->SelectObject(CreateBitmap(6, 6, 1));
        screen = DeviceContext::CreateMemoryDC();
        screen->SelectObject(CreateBitmap(816, 1056, 1));
        context = { &window, back.get(), handles.get(), &objects, &dirty, PageMetrics {}, {} };
        // Loading an empty list leaves just the background, which is why later counts start from
        // 1.
        objects.Load({}, QString(), PageMetrics {});
        objects.AttachView(&context);
    }
    template <typename T> T* Add(std::unique_ptr<T> object)
    {
        // Taken before the move below, which leaves the unique_ptr empty.
        T* raw = object.get();
        object->AttachView(&context);
        objects.Add(std::move(object));
        return raw;
    }
    LytLine* Line(int x1, int y1, int x2, int y2)
    {
        return Add(std::make_unique<LytLine>(LineAttributes { 1, 0, 0 }, x1, y1, x2, y2));
    }
    LytRect* Rect(int l, int t, int r, int b)
    {
        return Add(std::make_unique<LytRect>(RectAttributes { 0, 0, kWhite, 1, 0 }, l, t, r, b));
    }
    LytText* Text(const QByteArray& text, int l, int t, int r, int b)
    {
        return Add(
            std::make_unique<LytText>(TextAttributes {}, text, platform::gdi::Rect { l, t, r, b }));
    }
    // Empty is stored inside out, with left and top at the far edges and right and bottom at 0, so
    // a min/max union with a first box gives exactly that box.
    void ResetDirty() { dirty = { 816, 1056, 0, 0 }; }
    // The objects above the background, described by class and left edge.
    QStringList Describe() const
    {
        QStringList out;
        for (std::int16_t i = 1; i < objects.GetCount(); ++i) {
            LytObj* o = objects.GetAt(i);
            // Edge 2 is the left one, and passing -1 reads it instead of moving the object. A
            // selected rectangle at 10 comes out as "Rect@10*", and the list runs from the bottom
            // object to the top.
            const int left = o->AlignEdge(-1, 2);
            out << QStringLiteral("%1@%2%3")
                       .arg(o->GetClassName().mid(3))
                       .arg(left)
                       .arg(o->IsSelected(1) ? QStringLiteral("*") : QString());
        }
        return out;
    }

    // Members are destroyed in reverse order, so the collection, declared after the window and the
    // device contexts, goes before them.
    QWidget window;
    std::unique_ptr<DeviceContext> back, handles, screen;
    platform::gdi::Rect dirty { 816, 1056, 0, 0 };
    ObjColl objects;
    LytViewContext context;
};

class EditingTest : public qvil::test::WorldRootTest { };

TEST_F(EditingTest, ObjectsAreKeptHitAndAlignedByTheirGeometry)
{
    Page page;
    struct Keep {
        const char* what;
        std::function<LytObj*(Page&)> make;
        bool kept;
    };
    // A line needs only one long enough side: 2x3 is dropped but 4x0 stays. A rectangle needs
    // both, so 10x3 is dropped and 4x4 stays.
    for (const Keep& c : {
             Keep { "line 2x3", [](Page& p) { return p.Line(10, 10, 12, 13); }, false },
             Keep { "line 4 wide", [](Page& p) { return p.Line(10, 10, 14, 10); }, true },
             Keep { "rect 10x3", [](Page& p) { return p.Rect(10, 10, 20, 13); }, false },
             Keep { "rect 4x4", [](Page& p) { return p.Rect(10, 10, 14, 14); }, true },
             Keep { "text 6 wide", [](Page& p) { return p.Text("a", 10, 10, 16, 40); }, true },
         }) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.make(page)->IsKept(), c.kept);
    }

    struct Hit {
        const char* what;
        LytObj* object;
        int x, y;
        std::int16_t code;
    };
    LytLine* horizontal = page.Line(10, 50, 100, 50);
    LytLine* tiny = page.Line(200, 200, 203, 201);
    LytRect* hollow = page.Rect(300, 300, 400, 380);
    // Where the end squares of a short line overlap, the second end wins. The handle at (401, 299)
    // lies outside the box, so handles reach past it, while (400, 340), halfway down the right
    // side, hits nothing.
    for (const Hit& c : {
             Hit { "on the line's neighbour row", horizontal, 50, 49, kHitBody },
             Hit { "two rows off the line", horizontal, 50, 48, kHitNothing },
             Hit { "short line: both squares", tiny, 201, 200, kHitBottomRight },
             Hit { "inside a hollow rectangle", hollow, 350, 340, kHitBody },
             Hit { "the right edge is outside", hollow, 400, 340, kHitNothing },
             Hit { "the top-right handle", hollow, 401, 299, kHitTopRight },
         }) {
        SCOPED_TRACE(c.what);
        // Starts as true so that the check below proves HitTest writes the flag for an unselected
        // object.
        bool selected = true;
        EXPECT_EQ(c.object->HitTest(c.x, c.y, &selected), c.code);
        EXPECT_FALSE(selected);
    }

    LytLine* slanted = page.Line(0, 50, 100, 20);
    // Edge 0 is the top, here y2 = 20. Moving it to 10 shifts both ends by -10, so 50 becomes 40
    // and the slope is kept.
    slanted->AlignEdge(10, 0);
    EXPECT_EQ((std::array { slanted->x1, slanted->y1, slanted->x2, slanted->y2 }),
        (std::array { 0, 40, 100, 10 }));
    LytRect* moved = page.Rect(40, 10, 90, 30);
    // Edge 3 is the right one. Going from 90 to 300 adds 210 to both sides, so left becomes 250
    // and the width stays 50.
    moved->AlignEdge(300, 3);
    EXPECT_EQ(moved->Box(), (platform::gdi::Rect { 250, 10, 300, 30 }));

    // Resizing by the top-left handle past the opposite corner ends normalised.
    LytRect* resized = page.Rect(100, 100, 150, 150);
    // The corner opposite the handle, (150, 150), stays fixed while the dragged one lands on (200,
    // 220), so the old bottom-right becomes the new top-left.
    resized->BeginResize(*page.screen, kHitTopLeft);
    resized->EndResize(*page.screen, 200, 220);
    EXPECT_EQ(resized->Box(), (platform::gdi::Rect { 150, 150, 200, 220 }));
}

TEST_F(EditingTest, TheCollectionHitsSelectedObjectsFirstAndAlignsTheSelection)
{
    Page page;
    LytRect* below = page.Rect(10, 10, 100, 100);
    LytRect* above = page.Rect(50, 50, 150, 150);
    std::int16_t index = -1;
    bool selected = true;
    EXPECT_EQ(page.objects.HitTest(60, 60, &selected, &index), kHitBody);
    EXPECT_EQ(index, 2); // the topmost of two unselected objects
    // The point lies in both rectangles, so from here on selection outranks stacking order.
    below->SetSelected(*page.screen, true);
    EXPECT_EQ(page.objects.HitTest(60, 60, &selected, &index), kHitBody);
    EXPECT_EQ(index, 1);
    EXPECT_TRUE(selected);
    EXPECT_EQ(page.objects.HitTest(500, 500, &selected, &index), kHitNothing);
    EXPECT_EQ(index, 0); // the background is never hit

    above->SetSelected(*page.screen, true);
    below->AlignEdge(40, 2);
    above->AlignEdge(70, 2);
    page.objects.Align(2);
    EXPECT_EQ(below->left, 40);
    EXPECT_EQ(above->left, 40);

    // Nudging stops before the page edge.
    page.objects.SetAllSelected(*page.screen, false);
    LytRect* edge = page.Rect(5, 500, 40, 540);
    edge->SetSelected(*page.screen, true);
    // The dirty rectangle, not the object's own left edge, decides whether a nudge is stopped. One
    // left over from earlier drawing would change the result, so it is reset before each call.
    page.ResetDirty();
    page.objects.Nudge(*page.screen, 0x25);
    EXPECT_EQ(edge->left, 5); // the dirty rectangle already starts at 0
    page.ResetDirty();
    page.objects.Nudge(*page.screen, 0x27);
    EXPECT_EQ(edge->left, 6);
}

// The editor's clipboard and undo, step by step: each row is one command and the page it
// leaves.
TEST_F(EditingTest, CutPasteAndUndoFollowTheirRecord)
{
    Page page;
    ObjClipboard clipboard;
    UndoMgr undo;
    LytRect* a = page.Rect(10, 10, 50, 50);
    page.Line(20, 100, 80, 100);
    LytText* c = page.Text("%d", 30, 200, 130, 230);
    a->SetSelected(*page.screen, true);
    c->SetSelected(*page.screen, true);

    struct Step {
        const char* command;
        QStringList page;
        int held;
    };
    const auto run = [&](const QString& command) {
        page.ResetDirty();
        if (command == u"cut") {
            undo.Clear();
            // Copies must be recorded before the cut, which takes the selected objects off the
            // page.
            undo.RecordCopies(page.objects);
            clipboard.Cut(page.objects);
        } else if (command == u"paste") {
            undo.Clear();
            // The old count is the index of the first pasted object. With the background and one
            // line it is 2, and pasting two objects makes the recorded range 2 to 3.
            const int before = page.objects.GetCount();
            clipboard.Paste(&page.context, *page.screen);
            undo.RecordPositions(page.objects, before, page.objects.GetCount() - 1);
        } else if (command == u"undo") {
            undo.Undo(page.objects);
            // Clearing the record makes a second undo in a row do nothing.
            undo.Clear();
        } else if (command == u"copy") {
            clipboard.Copy(page.objects);
        }
    };
    // A cut pastes back in reverse stacking order, a copy in the same order. Copy replaces what
    // was held, so the count stays 2, and undo leaves the clipboard alone. Pasting does not
    // deselect what was selected before, so the last cut takes all four objects.
    for (const Step& s : {
             Step { "cut", { u"Line@20"_qs }, 2 },
             Step { "paste", { u"Line@20"_qs, u"Text@30*"_qs, u"Rect@10*"_qs }, 2 },
             Step { "undo", { u"Line@20"_qs }, 2 }, // only the pasted copies go
             Step { "undo", { u"Line@20"_qs }, 2 }, // nothing left to undo
             Step { "paste", { u"Line@20"_qs, u"Text@30*"_qs, u"Rect@10*"_qs }, 2 },
             Step { "copy", { u"Line@20"_qs, u"Text@30*"_qs, u"Rect@10*"_qs }, 2 },
             Step { "paste",
                 { u"Line@20"_qs, u"Text@30*"_qs, u"Rect@10*"_qs, u"Text@30*"_qs, u"Rect@10*"_qs },
                 2 },
             Step { "cut", { u"Line@20"_qs }, 4 },
             Step { "undo", // the cut objects come back on top, reversed, unselected
                 { u"Line@20"_qs, u"Rect@10"_qs, u"Text@30"_qs, u"Rect@10"_qs, u"Text@30"_qs }, 4 },
         }) {
        SCOPED_TRACE(s.command);
        run(QString::fromLatin1(s.command));
        EXPECT_EQ(page.Describe(), s.page);
        EXPECT_EQ(clipboard.HeldCount(), s.held);
    }
}

TEST_F(EditingTest, APasteWorksAfterTheSourcePageClosed)
{
    ObjClipboard clipboard;
    {
        auto source = std::make_unique<Page>();
        source->Rect(10, 20, 60, 70)->SetSelected(*source->screen, true);
        source->Text("%r", 100, 100, 200, 130)->SetSelected(*source->screen, true);
        clipboard.Copy(source->objects);
    } // the page, its view context and its window are gone
    Page target;
    // Two objects are pasted and the result is 1, so it is not the number of pasted objects.
    ASSERT_EQ(clipboard.Paste(&target.context, *target.screen), 1);
    EXPECT_EQ(target.Describe(), (QStringList { u"Rect@10*"_qs, u"Text@100*"_qs }));
    for (std::int16_t i = 1; i < target.objects.GetCount(); ++i)
        EXPECT_EQ(target.objects.GetAt(i)->ViewContext(), &target.context);
    target.objects.Draw(*target.screen, 1, 0); // draws through the target's context only
}

TEST_F(EditingTest, AnEmptiedTextBoxLeavesDuringDeselectAllWithoutSkippingTheNext)
{
    Page page;
    LytText* box = page.Text("%r", 10, 10, 110, 40);
    LytRect* after = page.Rect(200, 200, 300, 300);
    after->SetSelected(*page.screen, true);
    box->BeginEdit(*page.screen, 0, 0, 0);
    ASSERT_TRUE(box->EditBox());
    box->EditBox()->clear();

    // Deselecting the box ends its edit, and being empty it leaves the collection in the middle of
    // the walk. The rectangle then slides from index 2 to 1, where a plain index loop would step
    // over it.
    page.objects.SetAllSelected(*page.screen, false);
    EXPECT_EQ(page.Describe(), (QStringList { u"Rect@200"_qs })); // deselected, not skipped
}

TEST_F(EditingTest, NewAttributesNeverLandInATextBoxThatRemovedItself)
{
    Page page;
    LytText* box = page.Text("old", 10, 10, 110, 40);
    box->BeginEdit(*page.screen, 0, 0, 0);
    box->EditBox()->clear();
    TextAttributes bold;
    bold.font.weight = 700;
    {
        // The property command's walk: new attributes, then the box is marked dirty.
        ObjColl::WalkGuard walk(&page.objects);
        box->SetProperties(LytProperties(bold));
        box->MarkDirty();
        EXPECT_EQ(page.objects.GetCount(), 2); // still there until the walk ends
    }
    EXPECT_EQ(page.objects.GetCount(), 1);
    // Alone, the call is as safe: the box goes when it returns.
    LytText* alone = page.Text("x", 10, 10, 110, 40);
    alone->BeginEdit(*page.screen, 0, 0, 0);
    alone->EditBox()->clear();
    // No walk is open here, so the box is gone on return and the pointer must not be used again.
    alone->SetProperties(bold);
    EXPECT_EQ(page.objects.GetCount(), 1);
}

TEST_F(EditingTest, UndoNeverRemovesObjectsItDidNotRecord)
{
    Page page;
    UndoMgr undo;
    page.Rect(10, 10, 50, 50);
    LytText* box = page.Text("%d", 100, 10, 200, 40);
    LytRect* moved = page.Rect(300, 300, 340, 340);
    LytRect* last = page.Rect(400, 400, 440, 440);
    // Drag the last two: copies before, positions 3 and 4 after.
    moved->SetSelected(*page.screen, true);
    last->SetSelected(*page.screen, true);
    undo.RecordCopies(page.objects);
    moved->DragTo(10, 0);
    last->DragTo(10, 0);
    // Called without a range, this takes the positions of the selected objects, so it has to come
    // before the deselection below.
    undo.RecordPositions(page.objects);
    page.objects.SetAllSelected(*page.screen, false);
    // The text box is emptied and leaves: positions 3 and 4 now name one object and none.
    box->BeginEdit(*page.screen, 0, 0, 0);
    box->EditBox()->clear();
    // Ends the edit and removes the empty box, so the dragged rectangles slide from 3 and 4 to 2
    // and 3.
    box->SetSelected(*page.screen, false);
    ASSERT_EQ(page.objects.GetCount(), 4);

    // The whole undo is refused. Following the stale positions would delete the rectangle now at 3
    // and leave the other one beside its restored copy. The record is dropped all the same.
    EXPECT_FALSE(undo.Undo(page.objects));
    EXPECT_EQ(page.Describe(), (QStringList { u"Rect@10"_qs, u"Rect@310"_qs, u"Rect@410"_qs }));
    EXPECT_TRUE(undo.IsEmpty());
}

// The in-place edit shows the box's text in the font the page draws it with (a bold box stays
// bold, an italic one italic) and starts with the caret after the last character.
TEST_F(EditingTest, TheInPlaceEditShowsTheBoxsFontAndStartsAtTheEndOfItsText)
{
    Page page;
    // A weight of 0 counts as regular.
    const struct {
        const char* what;
        std::int32_t weight;
        std::uint8_t italic;
        QFont::Weight shown;
    } cases[] = {
        { "regular", 400, 0, QFont::Normal },
        { "bold", 700, 0, QFont::Bold },
        { "heavy italic", 900, 1, QFont::Black },
        { "no weight given", 0, 0, QFont::Normal },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TextAttributes attributes;
        attributes.font.height = -16;
        attributes.font.weight = c.weight;
        attributes.font.italic = c.italic;
        LytText* box = page.Add(std::make_unique<LytText>(
            attributes, QByteArray("Dear Ann,\r\nyours"), platform::gdi::Rect { 10, 10, 300, 80 }));
        box->BeginEdit(*page.screen, 0, 0, 0);
        QPlainTextEdit* edit = box->EditBox();
        ASSERT_TRUE(edit);
        EXPECT_EQ(edit->font().weight(), c.shown);
        EXPECT_EQ(edit->font().italic(), c.italic != 0);
        EXPECT_EQ(edit->font(), platform::gdi::FontOf(attributes.font)) << "as the page draws it";
        // The document counts its closing paragraph mark as a character, so the end of the text is
        // one less. Here 9 characters, a line break and 5 more make 15 of 16.
        EXPECT_EQ(edit->textCursor().position(), edit->document()->characterCount() - 1);
        EXPECT_FALSE(edit->textCursor().hasSelection());
        // Ends this edit before the next case puts its box in the same place.
        box->SetSelected(*page.screen, false);
    }
}

} // namespace
