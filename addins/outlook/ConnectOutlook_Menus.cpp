// The explorer's fax controls: built when the explorer opens, given their faces, put right
// when the host rebuilds its bars, and the toolbar "Fax" of version 9 kept in its place.
#include "addins/office/OfficeFaces.h"
#include "addins/outlook/ConnectOutlookObj.h"
#include "foundation/CWinReg.h"
#include "platform/print/Spooler.h"

#include <QClipboard>
#include <QImage>

namespace addins::outlook_addin {

int ExplorerMenu::FindPrint() const
{
    const DispatchPtr controls = OlObject(
        OlObject(m_bars, QStringLiteral("Item"), { Variant(QStringLiteral("Standard")) }),
        QStringLiteral("Controls"));
    const int count = OlInt(controls, QStringLiteral("Count"));
    for (int i = 1; i <= count; ++i) {
        const DispatchPtr c = OlItem(controls, i);
        const auto caption = OlInvoke(c, QStringLiteral("Caption"), InvokeKind::PropertyGet);
        const auto id = OlInvoke(c, QStringLiteral("Id"), InvokeKind::PropertyGet);
        // A control that cannot be read counts as found, as the search always took it.
        if (!caption || !id)
            return i;
        if (caption->ToText().value_or(QString()).contains(QStringLiteral("Print"))
            || id->ToInt32().value_or(0) == 4)
            return i;
    }
    return 0;
}

DispatchPtr ExplorerMenu::AddButton(const DispatchPtr& controls, std::vector<Variant> args)
{
    return OlCall(controls, QStringLiteral("Add"), std::move(args));
}

void ExplorerMenu::Create(const DispatchPtr& explorer)
{
    m_explorer = explorer;
    OnBeforeFolderSwitch(explorer);
    m_bars = OlObject(explorer, QStringLiteral("CommandBars"));
    std::weak_ptr<ExplorerMenu> weak = shared_from_this();
    m_barsSink = std::make_unique<OlSink>(
        m_bars, [weak](const platform::com::EventInfo&, std::vector<Variant>&) {
            if (auto self = weak.lock())
                self->OnUpdate();
        });
    m_printNotFound = true;
    int p = FindPrint();
    if (p > 0)
        m_printNotFound = false;
    const DispatchPtr standard
        = OlObject(m_bars, QStringLiteral("Item"), { Variant(QStringLiteral("Standard")) });
    if (p == 0)
        p = OlInt(OlObject(standard, QStringLiteral("Controls")), QStringLiteral("Count")) + 1;
    PlaceStandardButton(p);
    if (Version() >= 10)
        PlaceSwitchViewButton(p + 1);

    // Faces are pasted only before 10, and the user's clipboard, every format of it, comes
    // back afterwards.
    std::unique_ptr<ClipboardKeeper> keeper;
    if (Version() <= 9)
        keeper = std::make_unique<ClipboardKeeper>();
    DispatchPtr menuBar;
    if (Version() <= 9) {
        m_faxBar = OlCall(m_bars, QStringLiteral("Add"),
            { Variant(QStringLiteral("Fax")), Variant(std::int32_t(1)), Variant(false),
                Variant(true) });
        RestoreToolbarPosition();
        Put(m_faxBar, "Visible", Variant(true));
        m_faxNew4 = AddButton(OlObject(m_faxBar, QStringLiteral("Controls")),
            { Variant(kTypeButton), Variant(std::int32_t(1)), Variant(), Variant(),
                Variant(true) });
        Put(m_faxNew4, "TooltipText", Variant(Text("LID_NEW_FAX_TT")));
        Put(m_faxNew4, "Style", Variant(std::int32_t(1)));
        Put(m_faxNew4, "FaceId", Variant(kFaceNewFax));
        OnClick(m_faxNew4, Click::NewFax);
        menuBar = m_faxBar;
    } else {
        AddFileNew();
        menuBar = OlObject(m_bars, QStringLiteral("Item"), { Variant(QStringLiteral("Menu Bar")) });
    }
    m_faxMenu = AddButton(OlObject(menuBar, QStringLiteral("Controls")),
        { Variant(kTypePopup), Variant(), Variant(), Variant(), Variant(true) });
    Put(m_faxMenu, "Caption", Variant(Text("LID_MENU")));
    const DispatchPtr items = OlObject(m_faxMenu, QStringLiteral("Controls"));
    struct Item {
        DispatchPtr* member;
        const char* caption; // nullptr: set by the selection
        std::int32_t style;
        const char* face; // "1707": the built-in new-fax face; else our own; nullptr: none
        bool group;
        bool hidden;
        Click click;
        const char* core;
    };
    DispatchPtr fwdRules, sender, cover, console, config, help, about;
    const char* const newFax = "1707";
    const Item table[] = {
        { &m_fax1, nullptr, 0, newFax, false, true, Click::Fax1, nullptr },
        { &m_fax2, nullptr, 0, newFax, false, true, Click::Fax2, nullptr },
        { &m_fax3, nullptr, 0, newFax, false, true, Click::Fax3, nullptr },
        { &m_faxNew, "LID_NEW_FAX", 3, newFax, false, false, Click::NewFax, nullptr },
        { &m_switchView, "LID_SHOW_VIEW", 2, nullptr, true, true, Click::SwitchView, nullptr },
        { &fwdRules, "LID_FWD_RULES", 2, nullptr, true, false, Click::Core, "FwdRules" },
        { &sender, "LID_SENDER_INFO", 3, "BTN_FAXSENDER", false, false, Click::Core, "faxSender" },
        { &cover, "LID_COVER_PAGE", 3, "BTN_FAXCOVER", false, false, Click::Core, "FaxCover" },
        { &console, "LID_FAX_CONSOLE", 3, "BTN_FAXCONSOLE", false, false, Click::Core,
            "FaxConsole" },
        { &m_faxPrint, "LID_PRINT_FAX", 3, nullptr, false, false, Click::Print, nullptr },
        { &m_faxSubject, "LID_CHANGE_SUBJ", 3, nullptr, false, false, Click::Subject, nullptr },
        { &m_forwardFax, "LID_FORWARD_FAX", 3, nullptr, false, false, Click::Forward, nullptr },
        { &config, "LID_CONFIG", 3, "BTN_CONFIG", false, false, Click::Core, "FaxConfigure" },
        { &help, "LID_HELP", 3, "BTN_FAXHELP", true, false, Click::Core, "FaxHelp" },
        { &about, "LID_ABOUT", 3, "BTN_FAXABOUT", false, false, Click::Core, "FaxAbout" },
    };
    for (const Item& item : table) {
        if (item.member == &m_switchView && Version() < 10)
            continue;
        *item.member = AddButton(
            items, { Variant(kTypeButton), Variant(), Variant(), Variant(), Variant(true) });
        if (item.caption)
            Put(*item.member, "Caption", Variant(Text(item.caption)));
        Put(*item.member, "Style", Variant(item.style));
        if (item.face == newFax)
            Put(*item.member, "FaceId", Variant(kFaceNewFax));
        else if (item.face)
            SetButtonFace(*item.member, QString::fromLatin1(item.face));
        if (item.group)
            Put(*item.member, "BeginGroup", Variant(true));
        if (item.hidden)
            Put(*item.member, "Visible", Variant(false));
        OnClick(*item.member, item.click, item.core ? QString::fromLatin1(item.core) : QString());
    }
    keeper.reset();
    UpdateViewControls(explorer);
    OnExplorerSelectionChange(explorer);
}

// A button of ours on "Standard" before the position, an icon with its tooltip.
DispatchPtr ExplorerMenu::AddStandardButton(int position, const char* tooltip)
{
    const DispatchPtr standard
        = OlObject(m_bars, QStringLiteral("Item"), { Variant(QStringLiteral("Standard")) });
    const DispatchPtr button = AddButton(OlObject(standard, QStringLiteral("Controls")),
        { Variant(kTypeButton), Variant(), Variant(), Variant(std::int32_t(position)),
            Variant(true) });
    Put(button, "Style", Variant(std::int32_t(1)));
    Put(button, "TooltipText", Variant(Text(tooltip)));
    return button;
}

void ExplorerMenu::PlaceStandardButton(int position)
{
    m_faxNew3 = AddStandardButton(position, "LID_NEW_FAX_TT");
    Put(m_faxNew3, "FaceId", Variant(kFaceNewFax));
    Put(m_faxNew3, "Visible", Variant(false));
    Put(m_faxNew3, "Visible", Variant(true));
    OnClick(m_faxNew3, Click::NewFax);
}

void ExplorerMenu::PlaceSwitchViewButton(int position)
{
    m_switchView3 = AddStandardButton(position, "LID_SWITCH_VIEW_TT");
    Put(m_switchView3, "Visible", Variant(false));
    SetButtonFace(m_switchView3, QStringLiteral("BTN_SWITCHVIEW"));
    OnClick(m_switchView3, Click::SwitchView);
}

// Our own face and its mask: by name (late bound) as the hosts from 10 take them, pasted
// from the clipboard before (the caller keeps the user's clipboard around it).
void ExplorerMenu::SetButtonFace(const DispatchPtr& button, const QString& face) const
{
    if (!button)
        return;
    if (Version() >= 10) {
        Put(button, "Picture", Variant(OfficeFacePng(face)));
        Put(button, "Mask", Variant(OfficeFacePng(face + u"_MASK")));
        return;
    }
    QClipboard* clipboard = ClipboardKeeper::Clipboard();
    if (!clipboard)
        return;
    clipboard->setImage(QImage::fromData(OfficeFacePng(face), "PNG"));
    OlInvoke(button, QStringLiteral("PasteFace"), InvokeKind::Method);
    clipboard->clear();
}

// The toolbar "Fax" of version 9 keeps its place from one run to the next; the explorer that
// closes last decides it.
void ExplorerMenu::SaveToolbarPosition() const
{
    CWinReg reg;
    if (!reg.InitForWrite(CWinReg::HKEY_CURRENT_USER, kOlProductKey, true))
        return;
    for (const char* name : { "Left", "Top", "Position", "RowIndex" }) {
        const auto value = OlInvoke(m_faxBar, QString::fromLatin1(name), InvokeKind::PropertyGet);
        if (!value)
            continue;
        if (const auto number = value->ToInt32())
            reg.SetLong(u"ToolBar." + QLatin1StringView(name), *number);
    }
}

void ExplorerMenu::RestoreToolbarPosition() const
{
    if (!m_faxBar)
        return;
    CWinReg reg;
    if (!reg.InitForRead(CWinReg::HKEY_CURRENT_USER, kOlProductKey))
        return;
    const std::pair<const char*, std::int32_t> places[]
        = { { "Position", 1 }, { "RowIndex", 3 }, { "Left", 0 }, { "Top", 0 } };
    // A value the host refuses is left as it was.
    for (const auto& [name, fallback] : places)
        Put(m_faxBar, name, Variant(reg.GetLong(u"ToolBar." + QLatin1StringView(name), fallback)));
}

void ExplorerMenu::Done()
{
    if (m_faxBar)
        SaveToolbarPosition();
    m_faxBar.reset();
}

// File > New: the first control of the active menu bar, its first control's controls.
void ExplorerMenu::AddFileNew()
{
    const DispatchPtr file = OlItem(
        OlObject(OlObject(m_bars, QStringLiteral("ActiveMenuBar")), QStringLiteral("Controls")), 1);
    const DispatchPtr fresh = OlItem(OlObject(file, QStringLiteral("Controls")), 1);
    const DispatchPtr controls = OlObject(fresh, QStringLiteral("Controls"));
    const int count = OlInt(controls, QStringLiteral("Count"));
    m_faxNew2 = AddButton(controls,
        { Variant(kTypeButton), Variant(std::int32_t(1)), Variant(),
            count > 15 ? Variant(std::int32_t(15)) : Variant(), Variant(true) });
    Put(m_faxNew2, "Caption", Variant(Text("LID_NEW_FAX")));
    Put(m_faxNew2, "Style", Variant(std::int32_t(3)));
    Put(m_faxNew2, "FaceId", Variant(kFaceNewFax));
    OnClick(m_faxNew2, Click::NewFax);
}

// The bars changed or what they act on: put right what the build could not yet.
void ExplorerMenu::OnUpdate()
{
    if (m_faxNew) {
        if (Version() >= 10 && !m_faxNew2)
            AddFileNew();
        if (m_printNotFound) {
            if (const int p = FindPrint(); p > 0) {
                m_printNotFound = false;
                if (m_faxNew3)
                    OlInvoke(m_faxNew3, QStringLiteral("Delete"), InvokeKind::Method);
                m_faxNew3.reset();
                if (m_switchView3)
                    OlInvoke(m_switchView3, QStringLiteral("Delete"), InvokeKind::Method);
                m_switchView3.reset();
                PlaceStandardButton(p);
                if (Version() >= 10) {
                    PlaceSwitchViewButton(p + 1);
                    UpdateViewControls(m_explorer);
                }
            }
        }
    }
    // The printer is recorded only once the print item exists, so its caption is set then.
    if (!m_faxPrint)
        return;
    QString printer;
    if (platform::print::GetDefaultPrinter(&printer) != 0 || printer == m_defPrinter)
        return;
    m_defPrinter = printer;
    Put(m_faxPrint, "Caption",
        Variant(Text("LID_PRINT_FAX")
            + (printer.isEmpty() ? QString() : QStringLiteral(" (") + printer + u')')));
}

} // namespace addins::outlook_addin
