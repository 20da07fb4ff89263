#include "outside/outlook/HostBars.h"

#include "outside/office/CommandBars.h"

#include <QStringList>

namespace outlook {

namespace {

struct BuiltIn {
    const char* caption;
    int id;
};

void AddButtons(office::CommandBar& bar, std::initializer_list<BuiltIn> buttons)
{
    for (const BuiltIn& b : buttons) {
        auto control = bar.Add(office::kMsoControlButton, b.id, 0, false);
        control->SetBuiltIn(QString::fromUtf8(b.caption), b.id);
    }
}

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

} // namespace outlook
