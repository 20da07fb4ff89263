/*
 * Puts fax commands into Word and Excel, as toolbar and menu buttons before version 12 and as a
 * ribbon tab from then on. The host drives one late-bound object by method name: OnConnection
 * loads the texts and the core object, OnStartupComplete builds the buttons, and the Control_
 * callbacks answer the ribbon from kRibbon. Button events and ribbon clicks meet in Run, which
 * opens the new-fax wizard for the active document or passes a command name to the core object.
 * Texts and core object are shared by the module, so OnConnection has to come before any command.
 * The functions at the end register the class with COM.
 */
#include "addins/office/ConnectOffice.h"

#include "addins/office/OfficeFaces.h"
#include "addins/outlook/mCommon.h"
#include "foundation/CLang.h"
#include "foundation/mLogger.h"
#include "platform/com/NamedObject.h"
#include "platform/forms/Dialogs.h"
#include "platform/registry/Registry.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <atomic>
#include <memory>

namespace addins {

using platform::com::ComError;
using platform::com::DispatchPtr;
using platform::com::InvokeKind;
using platform::com::InvokeResult;
using platform::com::Variant;
using platform::com::VariantArray;

namespace {

// ModuleGetClassObject and the registry functions both read the class id from these records, so an
// id changed here is answered and registered alike.
constexpr OfficeAddinClass kWordClass { "ConnectWord", "QvilWord.ConnectWord",
    "{792966C5-3C0A-4A9A-8A99-9687EFC76FB8}", "QvilWord AddIn" };
constexpr OfficeAddinClass kExcelClass { "ConnectExcel", "QvilExcel.ConnectExcel",
    "{4DBC9D93-BAFD-41D0-B8EB-8D5EC892C6E4}", "QvilExcel Addin" };

constexpr std::int32_t kControlButton = 1;
constexpr std::int32_t kControlPopup = 10;
constexpr std::int32_t kStyleIcon = 1;
constexpr std::int32_t kStyleCaption = 2;
constexpr std::int32_t kStyleIconAndCaption = 3;
constexpr std::int32_t kNewFaxFace = 1707;
constexpr std::int32_t kHelpFace = 459;
constexpr std::int32_t kPrintId = 2521;
// "Object variable or With block variable not set": a call on an object never obtained.
constexpr std::int32_t kObjectNotSet = 91;

// Raised by the constructor and lowered by the destructor of ConnectOffice; ModuleCanUnloadNow
// answers kOk only at 0. Atomic, so that the count does not depend on which thread drops the last
// reference.
std::atomic<int> g_liveObjects { 0 };

// The add-in-wide values of this module; one add-in class a module, one instance a host.
std::unique_ptr<CLang> g_lang;
// Obtained in OnConnection and dropped in OnDisconnection. It stays null when the core could not
// be reached, and LateCall then turns each command into an error instead of a crash.
DispatchPtr g_core;
VariantArray g_faxNames;
VariantArray g_faxNumbers;

// Before OnConnection has loaded the texts, the key itself is returned, so a message shows its key
// rather than nothing.
QString Text(const char* key)
{
    return g_lang ? g_lang->Item(QLatin1StringView(key)) : QLatin1StringView(key).toString();
}

// Late-bound calls on the host's objects.
InvokeResult LateGet(const DispatchPtr& o, const QString& name, std::vector<Variant> args = {})
{
    // A null object gives error 91 as a value, so callers can chain calls without testing each
    // object, and a missing one shows up as a failed result.
    if (!o)
        return std::unexpected(ComError {
            kObjectNotSet, QStringLiteral("Object variable or With block variable not set") });
    return o->InvokeByName(name, InvokeKind::PropertyGet, args);
}

InvokeResult LatePut(const DispatchPtr& o, const QString& name, Variant value)
{
    if (!o)
        return std::unexpected(ComError {
            kObjectNotSet, QStringLiteral("Object variable or With block variable not set") });
    std::vector<Variant> args { std::move(value) };
    return o->InvokeByName(name, InvokeKind::PropertyPut, args);
}

InvokeResult LateCall(const DispatchPtr& o, const QString& name, std::vector<Variant> args = {})
{
    if (!o)
        return std::unexpected(ComError {
            kObjectNotSet, QStringLiteral("Object variable or With block variable not set") });
    return o->InvokeByName(name, InvokeKind::Method, args);
}

// Word ends its build at the first failure; Excel skips the failing step and goes on.
struct StepFailed {
    // Thrown by Need alone and caught in AddButtons. It is not a std::exception, so new code that
    // calls Need under Word has to run below AddButtons or catch it itself.
    ComError error;
};

// The ribbon's identifiers with their label keys, images and commands.
enum class Command { None, NewFax, FwdRules, Sender, Cover, Console, Config, Help, About };
struct RibbonEntry {
    const char* id;
    const char* label;
    const char* image;
    Command command;
};
// The ids have to match those in CustomUiXml letter for letter. An id missing here gets an empty
// label and no action, and each callback for it writes a log line.
constexpr RibbonEntry kRibbon[] = {
    { "Zendari.tabMain", "LID_MENU", nullptr, Command::None },
    { "Zendari.grpSend", "LID_GROUP2007_NEW_FAX", nullptr, Command::None },
    { "Zendari.btnFaxNew", "LID_NEW_FAX", "ICO_FAXNEW", Command::NewFax },
    { "Zendari.grpOptions", "LID_GROUP2007_CONFIG", nullptr, Command::None },
    { "Zendari.btnFwdRules", "LID_FWD_RULES", nullptr, Command::FwdRules },
    { "Zendari.btnFaxSender", "LID_SENDER_INFO", "ICO_FAXSENDER", Command::Sender },
    { "Zendari.btnFaxCover", "LID_COVER_PAGE", "ICO_FAXCOVER", Command::Cover },
    { "Zendari.btnFaxConsole", "LID_FAX_CONSOLE", "ICO_FAXCONSOLE", Command::Console },
    { "Zendari.btnConfig", "LID_CONFIG", "ICO_CONFIG", Command::Config },
    { "Zendari.grpHelp", "LID_GROUP2007_HELP", nullptr, Command::None },
    { "Zendari.btnFaxHelp", "LID_HELP", "ICO_FAXHELP", Command::Help },
    { "Zendari.btnFaxAbout", "LID_ABOUT", "ICO_FAXABOUT", Command::About },
};

// The host reaches this object by the method names that the constructor registers. One class
// serves both hosts; Word() picks the branch where their object models or the handling of failures
// differ.
class ConnectOffice : public platform::com::NamedObject {
public:
    explicit ConnectOffice(OfficeApp app)
        : m_app(app)
    {
        ++g_liveObjects;
        AddMethod(QStringLiteral("OnConnection"), [this](std::vector<Variant>& args) {
            OnConnection(args.empty() ? DispatchPtr() : args[0].ToObject());
            return InvokeResult(Variant());
        });
        AddMethod(QStringLiteral("OnDisconnection"), [this](std::vector<Variant>&) {
            OnDisconnection();
            return InvokeResult(Variant());
        });
        AddMethod(QStringLiteral("OnAddInsUpdate"),
            [](std::vector<Variant>&) { return InvokeResult(Variant()); });
        AddMethod(QStringLiteral("OnStartupComplete"), [this](std::vector<Variant>&) {
            // Version 12, Office 2007, brought the ribbon. Version 11 still gets its buttons here,
            // while version 12 and later get their controls through GetCustomUI.
            if (mCommon::GetOfficeMajorVersion(m_host) < 12)
                AddButtons();
            return InvokeResult(Variant());
        });
        AddMethod(QStringLiteral("OnBeginShutdown"), [this](std::vector<Variant>&) {
            // Word lets go of its control references at this point; Excel still needs them in
            // OnDisconnection, where it deletes the controls.
            if (Word())
                ReleaseControls();
            return InvokeResult(Variant());
        });
        AddMethod(QStringLiteral("GetCustomUI"),
            [](std::vector<Variant>&) { return InvokeResult(Variant(CustomUiXml())); });
        AddMethod(QStringLiteral("Control_Action"), [this](std::vector<Variant>& args) {
            // The last argument limits the search to entries with a command, so the id of a tab or
            // group is logged as unknown and runs nothing.
            const RibbonEntry* entry = Find(args, "Control_Action", true);
            if (entry)
                Run(entry->command);
            return InvokeResult(Variant());
        });
        AddMethod(QStringLiteral("Control_GetLabel"), [this](std::vector<Variant>& args) {
            const RibbonEntry* entry = Find(args, "Control_GetLabel", false);
            return InvokeResult(Variant(entry ? Text(entry->label) : QString()));
        });
        // The answer is an empty text for every control; the lookup serves only to log an id that
        // kRibbon does not have.
        AddMethod(QStringLiteral("Control_GetScreentip"), [this](std::vector<Variant>& args) {
            (void)Find(args, "Control_GetScreentip", false);
            return InvokeResult(Variant(QString()));
        });
        AddMethod(QStringLiteral("Control_GetImage"), [this](std::vector<Variant>& args) {
            const RibbonEntry* entry = Find(args, "Control_GetImage", false);
            if (!entry || !entry->image)
                return InvokeResult(Variant());
            // A picture that cannot be loaded gets the same empty Variant as an entry without an
            // image.
            const QByteArray png = OfficeFacePng(QLatin1StringView(entry->image));
            return InvokeResult(png.isEmpty() ? Variant() : Variant(QByteArray(png)));
        });
    }
    ~ConnectOffice() override { --g_liveObjects; }

private:
    // One menu item. The member pointer names the field that keeps the control, so the loop in
    // BuildBars can fill the fields and also tell the rows apart by it.
    struct Item {
        DispatchPtr* member;
        const char* caption;
        std::int32_t style;
        const char* face; ///< the resource, or nullptr for a face number
        const char* wordTag;
        const char* excelTag;
        bool group;
        Command command;
    };

    bool Word() const { return m_app == OfficeApp::Word; }
    QString Source(const char* procedure) const
    {
        return QLatin1StringView(ClassOf(m_app).className) + u'.' + QLatin1StringView(procedure);
    }

    void OnConnection(const DispatchPtr& application)
    {
        g_lang = std::make_unique<CLang>();
        g_lang->InitEx(QStringLiteral("QvilOfficeAddin"));
        // Excel does not go on without its application and leaves the host and core unset. Word
        // goes on with a null one, and NewFaxCommand then opens the wizard without a document.
        if (!Word() && !application) {
            mLogger::LogError(899, QStringLiteral("Application is nothing"),
                QStringLiteral("ConnectExcel.OnConnection"));
            return;
        }
        m_host = application;
        // Without the core object the add-in's commands do nothing; the host loads all the
        // same, and the log says why.
        auto core = mCommon::GetCoreObject();
        g_core = core ? *core : nullptr;
        if (!core)
            mLogger::LogError(core.error().code, core.error().description,
                QStringLiteral("ConnectOffice.OnConnection"), QStringLiteral("QvilOffice.Init"));
    }

    void OnDisconnection()
    {
        g_core.reset();
        if (Word()) {
            m_host.reset();
            return;
        }
        // Controls that were not built are null; LateCall returns an error for them, which is
        // dropped, so the list needs no checks. This also covers version 12 and later, where no
        // button is built.
        for (DispatchPtr* control : { &m_btnFaxCover, &m_btnFaxSender, &m_btnFaxConsole,
                 &m_btnFaxNew, &m_btnFaxAbout, &m_oFaxMenu, &m_btnNew, &m_btnFwdRules })
            (void)LateCall(*control, QStringLiteral("Delete"));
        m_btnNew.reset();
        m_oFaxMenu.reset();
        m_bars.reset();
        mLogger::ClearLastError();
    }

    // Only drops the references and deletes nothing in Word. The Word controls are added as
    // temporary, and RemoveWordButtons clears leftovers at the next build.
    void ReleaseControls()
    {
        for (DispatchPtr* control :
            { &m_bars, &m_btnNew, &m_oFaxMenu, &m_btnFaxNew, &m_btnFwdRules, &m_btnFaxSender,
                &m_btnFaxCover, &m_btnFaxConsole, &m_btnConfig, &m_btnFaxHelp, &m_btnFaxAbout })
            control->reset();
    }

    // Word stops at a failure; Excel skips the step.
    Variant Need(InvokeResult result)
    {
        // Meant for a required step. Under Excel a failure becomes an empty Variant and the later
        // steps run with whatever the earlier ones gave; under Word nothing after the failing step
        // runs.
        if (result)
            return *result;
        if (Word())
            throw StepFailed { result.error() };
        return {};
    }

    void AddButtons()
    {
        // Need throws only under Word, hence the fixed ConnectWord name in the log. Controls built
        // before the failure stay in place.
        try {
            BuildBars();
        } catch (const StepFailed& failed) {
            mLogger::LogError(failed.error.code, failed.error.description,
                QStringLiteral("ConnectWord.AddButtons"));
        }
    }

    // Failures are passed over here instead of going through Need: a bar that cannot be read gives
    // a count of 0, a control that cannot be read an empty text to compare, and the build goes on.
    void RemoveWordButtons()
    {
        const auto removeWhere = [](const DispatchPtr& bar, const QString& member,
                                     const QString& value) {
            const DispatchPtr controls
                = LateGet(bar, QStringLiteral("Controls")).value_or(Variant()).ToObject();
            const int count = LateGet(controls, QStringLiteral("Count"))
                                  .value_or(Variant())
                                  .ToInt32()
                                  .value_or(0);
            // From the end, so a deletion does not move the controls still to be looked at.
            for (int i = count; i >= 1; --i) {
                const DispatchPtr c = LateCall(controls, QStringLiteral("Item"), { Variant(i) })
                                          .value_or(Variant())
                                          .ToObject();
                if (LateGet(c, member).value_or(Variant()).ToText().value_or(QString()) == value)
                    (void)LateCall(c, QStringLiteral("Delete"));
            }
        };
        const DispatchPtr bars
            = LateGet(m_host, QStringLiteral("CommandBars")).value_or(Variant()).ToObject();
        // BuildBars gives the new button this same tag. The two texts have to stay equal, or the
        // button of an earlier run is left beside the new one.
        removeWhere(LateCall(bars, QStringLiteral("Item"), { Variant("Standard") })
                        .value_or(Variant())
                        .ToObject(),
            QStringLiteral("Tag"), QStringLiteral("QvilOffice.btnNewFax"));
        removeWhere(LateCall(bars, QStringLiteral("Item"), { Variant("Menu Bar") })
                        .value_or(Variant())
                        .ToObject(),
            QStringLiteral("Caption"), Text("LID_MENU"));
    }

    void BuildBars()
    {
        m_bars = Need(LateGet(m_host, QStringLiteral("CommandBars"))).ToObject();
        const DispatchPtr toolbar
            = Need(LateCall(m_bars, QStringLiteral("Item"), { Variant("Standard") })).ToObject();
        const DispatchPtr tools = Need(LateGet(toolbar, QStringLiteral("Controls"))).ToObject();
        // Leftovers of an earlier run.
        if (Word()) {
            RemoveWordButtons();
        } else {
            const int count
                = LateGet(tools, QStringLiteral("Count")).value_or(Variant()).ToInt32().value_or(0);
            // Excel recognizes its old button by the tooltip that is set on the new one below. The
            // loop ends at the first match, so the shift caused by the deletion does not matter.
            for (int i = 1; i <= count; ++i) {
                const DispatchPtr c = LateCall(tools, QStringLiteral("Item"), { Variant(i) })
                                          .value_or(Variant())
                                          .ToObject();
                if (LateGet(c, QStringLiteral("TooltipText"))
                        .value_or(Variant())
                        .ToText()
                        .value_or(QString())
                    == Text("LID_NEW_FAX_TT")) {
                    (void)LateCall(c, QStringLiteral("Delete"));
                    break;
                }
            }
        }
        // Right after the last print control, else at the end.
        const int count = Need(LateGet(tools, QStringLiteral("Count"))).ToInt32().value_or(0);
        // The count is read after the cleanup, since a deletion changes it. With 10 controls and
        // print controls at 4 and 5, before goes from 11 to 5 and then to 6, so the button lands
        // at position 6; with no print control it stays 11, which is the end. The id also finds a
        // print control whose caption does not contain "Print".
        int before = count + 1;
        for (int i = 1; i <= count; ++i) {
            const DispatchPtr c
                = Need(LateCall(tools, QStringLiteral("Item"), { Variant(i) })).ToObject();
            const QString caption
                = Need(LateGet(c, QStringLiteral("Caption"))).ToText().value_or(QString());
            const int id = Need(LateGet(c, QStringLiteral("Id"))).ToInt32().value_or(0);
            if (caption.contains(u"Print") || id == kPrintId)
                before = i + 1;
        }
        // The arguments go by position: type, id, parameter, before, temporary. Empty Variants
        // fill the places that are left to Office's defaults.
        m_btnNew = Need(
            LateCall(tools, QStringLiteral("Add"),
                { Variant(kControlButton), Variant(), Variant(), Variant(before), Variant(true) }))
                       .ToObject();
        Need(LatePut(m_btnNew, QStringLiteral("Style"),
            Variant(Word() ? kStyleIcon : kStyleIconAndCaption)));
        Need(LatePut(m_btnNew, QStringLiteral("TooltipText"), Variant(Text("LID_NEW_FAX_TT"))));
        if (Word())
            Need(LatePut(m_btnNew, QStringLiteral("Caption"), Variant(Text("LID_NEW_FAX"))));
        Need(LatePut(m_btnNew, QStringLiteral("FaceId"), Variant(kNewFaxFace)));
        if (Word())
            Need(LatePut(m_btnNew, QStringLiteral("Tag"), Variant("QvilOffice.btnNewFax")));
        Advise(m_btnNew, Command::NewFax);

        DispatchPtr menuBar;
        if (Word()) {
            menuBar = Need(LateCall(m_bars, QStringLiteral("Item"), { Variant("Menu Bar") }))
                          .ToObject();
        } else {
            menuBar = Need(LateGet(m_bars, QStringLiteral("ActiveMenuBar"))).ToObject();
            const DispatchPtr controls
                = LateGet(menuBar, QStringLiteral("Controls")).value_or(Variant()).ToObject();
            const int n = LateGet(controls, QStringLiteral("Count"))
                              .value_or(Variant())
                              .ToInt32()
                              .value_or(0);
            // Runs backwards and without a break, so each old menu with this caption is tried, and
            // a deletion only moves controls already looked at.
            for (int i = n; i >= 1; --i) {
                const DispatchPtr c = LateCall(controls, QStringLiteral("Item"), { Variant(i) })
                                          .value_or(Variant())
                                          .ToObject();
                if (LateGet(c, QStringLiteral("Caption"))
                        .value_or(Variant())
                        .ToText()
                        .value_or(QString())
                    == Text("LID_MENU"))
                    (void)LateCall(c, QStringLiteral("Delete"));
            }
        }
        const DispatchPtr menuControls
            = Need(LateGet(menuBar, QStringLiteral("Controls"))).ToObject();
        // The menu is temporary, so Office drops it when the host closes, even if OnDisconnection
        // does not get to delete it.
        m_oFaxMenu
            = Need(LateCall(menuControls, QStringLiteral("Add"),
                       { Variant(kControlPopup), Variant(), Variant(), Variant(), Variant(true) }))
                  .ToObject();
        Need(LatePut(m_oFaxMenu, QStringLiteral("Caption"), Variant(Text("LID_MENU"))));
        if (Word())
            Need(LatePut(m_oFaxMenu, QStringLiteral("Tag"), Variant("QvilOffice.mnuFax")));
        const DispatchPtr items
            = Need(LateGet(Need(LateGet(m_oFaxMenu, QStringLiteral("CommandBar"))).ToObject(),
                       QStringLiteral("Controls")))
                  .ToObject();

        // The rows give the order of the menu, since each item is added at the end. FwdRules and
        // Help begin a group, so the menu falls into parts of one, five and two items.
        const Item table[] = {
            { &m_btnFaxNew, "LID_NEW_FAX", kStyleIconAndCaption, nullptr, "QvilOffice1", nullptr,
                false, Command::NewFax },
            { &m_btnFwdRules, "LID_FWD_RULES", kStyleCaption, nullptr, nullptr, nullptr, true,
                Command::FwdRules },
            { &m_btnFaxSender, "LID_SENDER_INFO", kStyleIconAndCaption, "BTN_FAXSENDER",
                "QvilOffice4", "Sender", false, Command::Sender },
            { &m_btnFaxCover, "LID_COVER_PAGE", kStyleIconAndCaption, "BTN_FAXCOVER", "QvilOffice2",
                "CoverPage", false, Command::Cover },
            { &m_btnFaxConsole, "LID_FAX_CONSOLE", kStyleIconAndCaption, "BTN_FAXCONSOLE",
                "QvilOffice3", "Console", false, Command::Console },
            { &m_btnConfig, "LID_CONFIG", kStyleIconAndCaption, "BTN_CONFIG", "QvilOffice5",
                "Configure", false, Command::Config },
            { &m_btnFaxHelp, "LID_HELP", kStyleIconAndCaption, "BTN_FAXHELP", "QvilOffice6", "Help",
                true, Command::Help },
            { &m_btnFaxAbout, "LID_ABOUT", kStyleIconAndCaption, "BTN_FAXABOUT", "QvilOffice8",
                "About", false, Command::About },
        };
        // Buttons in version 9 and older have no Picture and Mask properties, so the face is
        // pasted. As AddButtons runs only below version 12, versions 10 and 11 take the other way.
        const bool pasted = mCommon::GetOfficeMajorVersion(m_host) <= 9;
        // Only a pasted face goes through the clipboard, and all it held comes back afterwards.
        std::unique_ptr<ClipboardKeeper> keeper;
        if (pasted)
            keeper = std::make_unique<ClipboardKeeper>();
        for (const Item& item : table) {
            // Word: every item temporary, item 2 with the id 1; Excel: id 1 and lasting,
            // item 2 temporary.
            const bool second = item.member == &m_btnFwdRules;
            const Variant id = Word() ? (second ? Variant(1) : Variant()) : Variant(1);
            const bool temporary = Word() || second;
            *item.member = Need(
                LateCall(items, QStringLiteral("Add"),
                    { Variant(kControlButton), id, Variant(), Variant(), Variant(temporary) }))
                               .ToObject();
            const DispatchPtr& c = *item.member;
            Need(LatePut(c, QStringLiteral("Caption"), Variant(Text(item.caption))));
            Need(LatePut(c, QStringLiteral("Style"), Variant(item.style)));
            if (const char* tag = Word() ? item.wordTag : item.excelTag)
                Need(LatePut(c, QStringLiteral("Tag"), Variant(tag)));
            if (item.group)
                Need(LatePut(c, QStringLiteral("BeginGroup"), Variant(true)));
            if (item.command == Command::NewFax)
                Need(LatePut(c, QStringLiteral("FaceId"), Variant(kNewFaxFace)));
            if (Word() && item.command == Command::Help)
                Need(LatePut(c, QStringLiteral("FaceId"), Variant(kHelpFace)));
            if (item.face)
                SetFace(c, item.face, pasted);
            Advise(c, item.command);
        }
        // The clipboard is given back as soon as the last face is pasted. If Need throws before
        // this line, unwinding destroys the keeper all the same.
        keeper.reset();
        // Adding controls marks the template or document in CustomizationContext as changed. Saved
        // is set so that Word does not ask the user to save a change the user did not make.
        if (Word()) {
            const DispatchPtr context
                = Need(LateGet(m_host, QStringLiteral("CustomizationContext"))).ToObject();
            Need(LatePut(context, QStringLiteral("Saved"), Variant(true)));
        }
    }

    void SetFace(const DispatchPtr& control, const char* face, bool pasted)
    {
        // Each face is a pair of resources, such as BTN_CONFIG and BTN_CONFIG_MASK. Both have to
        // load even where the face is pasted and the mask is not used.
        const QByteArray png = OfficeFacePng(QLatin1StringView(face));
        const QByteArray mask = OfficeFacePng(QLatin1StringView(face) + u"_MASK");
        if (png.isEmpty() || mask.isEmpty()) {
            // Need turns the error into an exception under Word, which ends the build; under Excel
            // it returns, and the item stays without this picture.
            Need(std::unexpected(ComError { platform::com::kDispEException,
                u"the face " + QLatin1StringView(face) + u" cannot be loaded" }));
            return;
        }
        if (pasted) {
            QClipboard* clipboard = ClipboardKeeper::Clipboard();
            if (!clipboard) {
                Need(std::unexpected(ComError {
                    platform::com::kDispEException, QStringLiteral("there is no clipboard") }));
                return;
            }
            // PasteFace reads the clipboard, so the image has to be there first. BuildBars holds
            // the ClipboardKeeper for the old content; a call from elsewhere would need its own.
            clipboard->setImage(QImage::fromData(png, "PNG"));
            Need(LateCall(control, QStringLiteral("PasteFace")));
            return;
        }
        Need(LatePut(control, QStringLiteral("Picture"), Variant(png)));
        Need(LatePut(control, QStringLiteral("Mask"), Variant(mask)));
    }

    void Advise(const DispatchPtr& control, Command command)
    {
        // A control without an event source, or a null one after a skipped step in Excel, is left
        // unconnected without an error.
        platform::com::ConnectionPoint* events = control ? control->Events() : nullptr;
        if (!events)
            return;
        // Weak: the host's control must not keep the add-in alive after it is gone.
        std::weak_ptr<ConnectOffice> self
            = std::static_pointer_cast<ConnectOffice>(shared_from_this_dispatch());
        // Locking the pointer keeps the add-in alive while Run works; once the add-in is gone, the
        // event does nothing.
        events->Advise([self, command](const platform::com::EventInfo&, std::vector<Variant>&) {
            if (auto me = self.lock())
                me->Run(command);
        });
    }

    const RibbonEntry* Find(std::vector<Variant>& args, const char* callback, bool buttonsOnly)
    {
        // Without a control argument or an Id the answer is null and nothing is logged; the log
        // line is for an Id that the table does not have. The result points into the constant
        // table, so it stays valid.
        const DispatchPtr control = args.empty() ? nullptr : args[0].ToObject();
        auto id = LateGet(control, QStringLiteral("Id"));
        if (!id)
            return nullptr;
        const QString text = id->ToText().value_or(QString());
        for (const RibbonEntry& entry : kRibbon) {
            if (buttonsOnly && entry.command == Command::None)
                continue;
            if (text == QLatin1StringView(entry.id))
                return &entry;
        }
        mLogger::LogError(0, u"unknown control, id=" + text, QLatin1StringView(callback));
        return nullptr;
    }

    // Ribbon callbacks and button events both end here, so a command behaves the same in old and
    // new hosts. A new command needs a case here, a row in kRibbon and in the table of BuildBars,
    // and a button in CustomUiXml.
    void Run(Command command)
    {
        switch (command) {
        case Command::None:
            return;
        case Command::NewFax:
            NewFaxCommand();
            return;
        case Command::FwdRules:
            CoreCommand(QStringLiteral("FwdRules"));
            return;
        case Command::Sender:
            CoreCommand(QStringLiteral("FaxSender"));
            return;
        case Command::Cover:
            CoreCommand(QStringLiteral("FaxCover"));
            return;
        case Command::Console:
            CoreCommand(QStringLiteral("FaxConsole"));
            return;
        case Command::Config:
            CoreCommand(QStringLiteral("FaxConfigure"));
            return;
        case Command::Help:
            // The suite's help is the main program's, which FaxHelp starts.
            CoreCommand(QStringLiteral("FaxHelp"));
            return;
        case Command::About:
            CoreCommand(QStringLiteral("FaxAbout"));
            return;
        }
    }

    // A command the core object could not carry out says why: the user chose it.
    void CoreCommand(const QString& member)
    {
        // The member name is looked up in the core object at run time, so a misspelt name shows
        // only as this failure.
        const auto result = LateCall(g_core, member);
        if (result)
            return;
        mLogger::LogError(result.error().code, result.error().description,
            QStringLiteral("ConnectOffice.Run"), member);
        platform::forms::MessageBoxRequest request;
        request.prompt
            = Text("LID_COMMAND_FAILED").replace(QStringLiteral("%s"), result.error().description);
        request.title = Text("LID_APP_NAME");
        request.style = platform::forms::kMbOk | platform::forms::kMbIconExclamation;
        platform::forms::Dialogs().MessageBox(request);
    }

    void Message(const char* key)
    {
        platform::forms::MessageBoxRequest request;
        request.prompt = Text(key);
        request.title = Text("LID_APP_NAME");
        request.style = platform::forms::kMbOk;
        platform::forms::Dialogs().MessageBox(request);
    }

    void NewFaxCommand()
    {
        // Element 0 is an empty text in all three lists given to ShowFaxNew, and the document's
        // path follows at index 1 of this one.
        VariantArray files { Variant(QString()) };
        const QString source = QStringLiteral("ConnectExcel.m_btnNew_Click");
        if (m_host) {
            DispatchPtr document;
            auto active = LateGet(m_host,
                Word() ? QStringLiteral("ActiveDocument") : QStringLiteral("ActiveWorkbook"));
            // Word reports an error when no document is open, so a failure there leaves document
            // null and leads to the LID_OPEN_DOC message. Under Excel the failure is logged and
            // the command ends.
            if (active) {
                document = active->ToObject();
            } else if (!Word()) {
                mLogger::LogError(active.error().code, active.error().description, source);
                return;
            }
            if (!document) {
                Message("LID_OPEN_DOC");
                return;
            }
            auto saved = LateGet(document, QStringLiteral("Saved"));
            auto fullName = LateGet(document, QStringLiteral("FullName"));
            // Under Excel a failed read is logged and ends the command. Under Word an unreadable
            // Saved counts as not saved, and an unreadable FullName gives an empty path for the
            // check below.
            if ((!saved || !fullName) && !Word()) {
                const ComError& e = !saved ? saved.error() : fullName.error();
                mLogger::LogError(e.code, e.description, source);
                return;
            }
            if (!saved || !saved->ToBool().value_or(false)) {
                Message("LID_SAVE_DOC");
                return;
            }
            const QString path = fullName ? fullName->ToText().value_or(QString()) : QString();
            // Saved alone is not enough: a new document without changes can report True while
            // FullName is just a name such as Document1, with no file behind it.
            if (!mCommon::FileExists(path)) {
                Message("LID_SAVE_DOC");
                return;
            }
            // A type no program here prints would only fail in the wizard: refused here, as the
            // desktop program refuses it.
            const auto printable
                = LateCall(g_core, QStringLiteral("CantPrintDoc"), { Variant(path) });
            // Only an answer that reads as False refuses the document, whatever the member's name
            // suggests. A failed call, for instance on a null core, or an answer that cannot be
            // read as a Boolean lets the command go on.
            if (printable && !printable->ToBool().value_or(true)) {
                const QString name = QFileInfo(path).fileName();
                const qsizetype dot = name.lastIndexOf(u'.');
                // For "report.docx" the dot is at 6 and the type is ".docx". With no dot, or with
                // the only one at 0 as in ".notes", the whole name is shown.
                const QString type = dot > 0 ? name.mid(dot) : name;
                mLogger::LogError(0, u"no program prints documents of the type " + type, source);
                platform::forms::MessageBoxRequest request;
                request.prompt = g_lang ? g_lang->Item(QStringLiteral("LID_CANT_FAX_TYPE"), type)
                                        : QStringLiteral("LID_CANT_FAX_TYPE");
                request.title = Text("LID_APP_NAME");
                request.style = platform::forms::kMbOk;
                platform::forms::Dialogs().MessageBox(request);
                return;
            }
            files.push_back(Variant(path));
        }
        // Both lists are set back to a single empty text before each wizard call, so nothing of an
        // earlier fax is carried over.
        g_faxNames = VariantArray { Variant(QString()) };
        g_faxNumbers = VariantArray { Variant(QString()) };
        auto shown = LateCall(g_core, QStringLiteral("ShowFaxNew"),
            { Variant(g_faxNames), Variant(g_faxNumbers), Variant(files) });
        if (!shown && !Word())
            mLogger::LogError(shown.error().code, shown.error().description, source);
    }

    DispatchPtr shared_from_this_dispatch() { return m_self.lock(); }

public:
    // Weak, because a shared pointer to itself would keep the object alive for good. While it is
    // empty, Advise hooks up handlers that do nothing.
    std::weak_ptr<Dispatch> m_self;

private:
    OfficeApp m_app;
    DispatchPtr m_host;
    DispatchPtr m_bars;
    DispatchPtr m_btnNew;
    DispatchPtr m_oFaxMenu;
    DispatchPtr m_btnFaxNew;
    DispatchPtr m_btnFwdRules;
    DispatchPtr m_btnFaxSender;
    DispatchPtr m_btnFaxCover;
    DispatchPtr m_btnFaxConsole;
    DispatchPtr m_btnConfig;
    DispatchPtr m_btnFaxHelp;
    DispatchPtr m_btnFaxAbout;
};

// An empty name stands for the key's default value. A failure to create the key and a failure to
// write the value are both reported as access denied.
platform::com::HResult WriteText(const QString& key, const QString& name, const QString& value)
{
    namespace reg = platform::registry;
    reg::Key k = 0;
    if (reg::CreateKey(reg::kClassesRoot, key, reg::kKeySetValue, &k) != 0)
        return platform::com::kEAccessDenied;
    const std::int32_t rc = reg::SetValue(k, name, reg::kRegSz, reg::TextData(value));
    reg::CloseKey(k);
    return rc == 0 ? platform::com::kOk : platform::com::kEAccessDenied;
}

// Deletes a key and its subkeys; a key that is not there counts as deleted.
void DeleteTree(platform::registry::Key root, const QString& key)
{
    namespace reg = platform::registry;
    reg::Key k = 0;
    if (reg::OpenKey(root, key, reg::kKeyEnumerateSubKeys | reg::kKeySetValue, &k) != 0)
        return;
    QString child;
    // Index 0 is asked for each time, because deleting a child moves the next one to the front;
    // counting up would skip every other one.
    while (reg::EnumKey(k, 0, &child, 256) == 0)
        DeleteTree(k, child);
    // The children go first, since a registry key with subkeys cannot be deleted this way, and the
    // key's own handle is closed before its deletion.
    reg::CloseKey(k);
    reg::Key parent = 0;
    if (reg::OpenKey(root, QString(), reg::kKeySetValue, &parent) == 0) {
        (void)reg::DeleteKey(parent, key);
        reg::CloseKey(parent);
    }
}

} // namespace

const OfficeAddinClass& ClassOf(OfficeApp app)
{
    return app == OfficeApp::Word ? kWordClass : kExcelClass;
}

DispatchPtr MakeConnect(OfficeApp app)
{
    auto object = std::make_shared<ConnectOffice>(app);
    // The weak pointer can only be set once the shared pointer exists, so objects have to be made
    // here and not by the constructor alone.
    object->m_self = object;
    return object;
}

int LiveConnectObjects()
{
    return g_liveObjects.load();
}

QString CustomUiXml()
{
    // Each button element is opened with its id and closed by this shared part, which starts with
    // a space and ends in "/>". Labels and images are asked for through callbacks, so the XML
    // holds no shown words and is the same for both hosts and for each language.
    const QString button
        = QStringLiteral(" onAction=\"Control_Action\" getScreentip=\"Control_GetScreentip\""
                         " getImage=\"Control_GetImage\" getLabel=\"Control_GetLabel\"/>\n");
    return QStringLiteral(
               "<customUI xmlns=\"http://schemas.microsoft.com/office/2006/01/customui\">\n"
               "<ribbon><tabs>\n"
               "<tab id=\"Zendari.tabMain\" getLabel=\"Control_GetLabel\">\n"
               "<group id=\"Zendari.grpSend\" getLabel=\"Control_GetLabel\">\n"
               "<button id=\"Zendari.btnFaxNew\" size=\"large\"")
        + button
        + QStringLiteral(
            "</group>\n<group id=\"Zendari.grpOptions\" getLabel=\"Control_GetLabel\">\n"
            "<button id=\"Zendari.btnFwdRules\"")
        + button + QStringLiteral("<button id=\"Zendari.btnFaxSender\"") + button
        + QStringLiteral("<button id=\"Zendari.btnFaxCover\"") + button
        + QStringLiteral("<button id=\"Zendari.btnFaxConsole\"") + button
        + QStringLiteral("<button id=\"Zendari.btnConfig\"") + button
        + QStringLiteral("</group>\n<group id=\"Zendari.grpHelp\" getLabel=\"Control_GetLabel\">\n"
                         "<button id=\"Zendari.btnFaxHelp\"")
        + button + QStringLiteral("<button id=\"Zendari.btnFaxAbout\"") + button
        + QStringLiteral("</group>\n</tab>\n</tabs></ribbon>\n</customUI>\n");
}

platform::com::HResult RegisterAddinClass(OfficeApp app, const QString& modulePath)
{
    const OfficeAddinClass& c = ClassOf(app);
    const QString progId = QLatin1StringView(c.progId);
    const QString classKey = u"CLSID\\" + QLatin1StringView(c.clsid);
    // The entries lead from the program id to the class id and from there to the module file. For
    // Word, QvilWord.ConnectWord\CLSID holds the class id, and InprocServer32 below that id's key
    // holds the path.
    const std::pair<QString, QString> entries[] = {
        { progId, QLatin1StringView(c.className) },
        { progId + u"\\CLSID", QLatin1StringView(c.clsid) },
        { classKey, QLatin1StringView(c.className) },
        { classKey + u"\\ProgID", progId },
        { classKey + u"\\InprocServer32", modulePath },
    };
    // The first failure ends the registration and leaves the keys already written; a repeated run
    // writes them again.
    for (const auto& [key, value] : entries) {
        if (const auto rc = WriteText(key, QString(), value); rc != platform::com::kOk)
            return rc;
    }
    // With Apartment, COM calls the object on the one thread of its apartment, and the fields and
    // module-wide values, which have no locks, rely on that.
    return WriteText(classKey + u"\\InprocServer32", QStringLiteral("ThreadingModel"),
        QStringLiteral("Apartment"));
}

platform::com::HResult UnregisterAddinClass(OfficeApp app)
{
    const OfficeAddinClass& c = ClassOf(app);
    // A missing tree is passed over and kOk is returned in either case, so unregistering twice
    // succeeds.
    DeleteTree(platform::registry::kClassesRoot, QLatin1StringView(c.progId));
    DeleteTree(platform::registry::kClassesRoot, u"CLSID\\" + QLatin1StringView(c.clsid));
    return platform::com::kOk;
}

} // namespace addins
