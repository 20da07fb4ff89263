/*
 * Builds the built-in command bars of explorer and inspector windows for a given version, and
 * connects their controls to a window's code. A bar set comes from one of the two builders;
 * ControlsWithId then collects controls from it by id, and the resulting list can go to
 * HideControls or to AnswerClicks. The id ties the steps together: the builder puts it on the
 * control, the search matches it, and a click hands it to the window's callback. AnswerClicks
 * records its sinks in a list the caller owns, and StopAnswering needs that same list to undo
 * them.
 */
#include "outside/outlook/HostBars.h"

#include "outside/office/CommandBars.h"

#include <QPointer>
#include <QStringList>
#include <QTimer>

namespace outlook {

namespace {

struct BuiltIn {
    const char* caption;
    int id;
};

// List order becomes control order on the bar, so moving an entry in a caller's list changes the
// positions that HostBars.h promises.
void AddButtons(office::CommandBar& bar, std::initializer_list<BuiltIn> buttons)
{
    for (const BuiltIn& b : buttons) {
        auto control = bar.Add(office::kMsoControlButton, b.id, 0, false);
        control->SetBuiltIn(QString::fromUtf8(b.caption), b.id);
    }
}

// Returns the pop-up's own bar, so a submenu is filled with the same helpers as a top-level bar; a
// caller that wants an empty menu drops the result.
office::CommandBarPtr AddPopup(office::CommandBar& bar, const char* caption, int id)
{
    auto popup = bar.Add(office::kMsoControlPopup, id, 0, false);
    popup->SetBuiltIn(QString::fromUtf8(caption), 0);
    return popup->PopupBar();
}

} // namespace

std::shared_ptr<office::CommandBars> NewExplorerBars(int version)
{
    auto bars = std::make_shared<office::CommandBars>(version);
    auto menu = bars->AddBar(QStringLiteral("Menu Bar"), office::kMsoBarTypeMenuBar);
    auto file = AddPopup(*menu, "&File", 30002);
    auto fresh = AddPopup(*file, "Ne&w", 30037);
    AddButtons(*fresh,
        { { "&Mail Message", 1757 }, { "&Post in This Folder", 1758 }, { "Fold&er...", 1759 },
            { "Navigation Pane Shortc&ut...", 1760 }, { "&Appointment", 1106 },
            { "Meeting Re&quest", 1107 }, { "&Contact", 1099 }, { "&Distribution List", 1100 },
            { "&Task", 1101 }, { "Task &Request", 1102 }, { "&Journal Entry", 1103 },
            { "&Note", 1104 }, { "Internet Fa&x", 1105 }, { "Choose &Form...", 1910 },
            { "Data &File...", 1911 } });
    // The search folders came with version 11.
    if (version >= 11)
        fresh->Add(office::kMsoControlButton, 1761, 4, false)
            ->SetBuiltIn(QStringLiteral("Search Fol&der..."), 1761);
    AddButtons(*file,
        { { "&Open", 1762 }, { "&Close All Items", 1763 }, { "Save &As...", 748 },
            { "&Print...", kIdPrint }, { "E&xit", 752 } });
    AddPopup(*menu, "&Edit", 30003);
    AddPopup(*menu, "&View", 30004);
    if (version >= 11)
        AddPopup(*menu, "&Go", 30011);
    auto tools = AddPopup(*menu, "&Tools", 30007);
    AddButtons(*tools, { { "Send/Re&ceive", kIdSendReceive } });
    AddPopup(*menu, "&Actions", 30131);
    AddPopup(*menu, "&Help", 30010);

    auto standard = bars->AddBar(QStringLiteral("Standard"), office::kMsoBarTypeNormal);
    // These seven come first at every version, which keeps Print seventh. Find is then eighth, or
    // ninth at version 9, where Send/Receive goes in between.
    AddButtons(*standard,
        { { "&New", 1838 }, { "Move to Folder", 1679 }, { "&Delete", 478 }, { "&Reply", 354 },
            { "Reply to A&ll", 355 }, { "For&ward", 356 }, { "&Print", kIdPrint } });
    // Send/Receive sat on the Standard bar only at version 9; later it has a bar of its own.
    if (version <= 9)
        AddButtons(*standard, { { "Send/Re&ceive", kIdSendReceive } });
    AddButtons(*standard, { { "Fin&d", 1657 }, { "Address &Book", 353 } });
    return bars;
}

std::shared_ptr<office::CommandBars> NewInspectorBars(int version, bool contact)
{
    auto bars = std::make_shared<office::CommandBars>(version);
    auto menu = bars->AddBar(QStringLiteral("Menu Bar"), office::kMsoBarTypeMenuBar);
    auto file = AddPopup(*menu, "&File", 30002);
    AddButtons(*file, { { "&Save", 3 }, { "&Print...", kIdPrint }, { "&Close", 106 } });
    auto standard = bars->AddBar(QStringLiteral("Standard"), office::kMsoBarTypeNormal);
    // Only the contact set has Insert File, so a search for kIdInsertFile on the other set finds
    // nothing.
    if (contact)
        AddButtons(*standard,
            { { "Save and Close", 1976 }, { "Save and New", 1975 },
                { "Insert File", kIdInsertFile }, { "&Print", kIdPrint }, { "&Delete", 478 },
                { "Previous Item", 1674 }, { "Next Item", 1675 } });
    else
        AddButtons(*standard,
            { { "&Reply", 354 }, { "Reply to A&ll", 355 }, { "For&ward", 356 },
                { "&Print", kIdPrint }, { "&Delete", 478 }, { "Previous Item", 1674 },
                { "Next Item", 1675 } });
    return bars;
}

// Walks depth first, testing a pop-up itself before its contents. It appends without clearing or
// checking for duplicates, so one list can gather several bars: kIdPrint on both explorer bars
// gives the File menu's entry and the Standard button.
void ControlsWithId(const office::CommandBar& bar, std::int32_t id,
    std::vector<office::CommandBarControlPtr>& found)
{
    for (const office::CommandBarControlPtr& control : bar.Controls()) {
        if (control->Id() == id)
            found.push_back(control);
        if (control->PopupBar())
            ControlsWithId(*control->PopupBar(), id, found);
    }
}

void HideControls(const std::vector<office::CommandBarControlPtr>& controls)
{
    for (const office::CommandBarControlPtr& control : controls) {
        std::vector<platform::com::Variant> off { platform::com::Variant(false) };
        (void)control->InvokeByName(
            QStringLiteral("Visible"), platform::com::InvokeKind::PropertyPut, off);
    }
}

// Adds to sinks without removing earlier ones; connecting the same controls again without
// StopAnswering first would run the command twice per click.
void AnswerClicks(const std::vector<office::CommandBarControlPtr>& controls, QObject* window,
    const std::function<void(std::int32_t)>& run, CommandSinks& sinks)
{
    for (const office::CommandBarControlPtr& control : controls) {
        if (!control->Events())
            continue;
        QPointer<QObject> alive(window);
        // Copied out so that the sink need not hold a reference to the control it sits on.
        const std::int32_t id = control->Id();
        // The second event argument is the cancel flag; when it is missing or not convertible to a
        // boolean, the click counts as not cancelled.
        const std::uint32_t cookie
            = control->Events()->Advise([alive, run, id](const platform::com::EventInfo&,
                                            std::vector<platform::com::Variant>& args) {
                  // An add-in may have cancelled the command before us.
                  if (!alive || (args.size() > 1 && args[1].ToBool().value_or(false)))
                      return;
                  QTimer::singleShot(0, alive.data(), [alive, run, id] {
                      if (alive)
                          run(id);
                  });
              });
        // The stored pointer keeps the control alive until its cookie is given back.
        sinks.emplace_back(control, cookie);
    }
}

// Clearing the list makes a second call harmless. A click already queued on the event loop still
// runs afterwards if the window lives, since it carries its own copy of the callback and id.
void StopAnswering(CommandSinks& sinks)
{
    for (const auto& [control, cookie] : sinks) {
        if (platform::com::ConnectionPoint* events = control->Events())
            events->Unadvise(cookie);
    }
    sinks.clear();
}

} // namespace outlook
