/*
 * Plays Word or Excel for add-ins: gives them an application object, command bars, one document
 * and, from version 12 on, a ribbon. The constructor makes the document, the application object
 * and the bars; Start then creates the add-ins listed in the registry and calls them by member
 * name; Shutdown disconnects them. Connect and Disconnect do the same for one add-in while the
 * host runs. The state sits in Impl, where the document, the add-in list and the bars are shared
 * by the menu commands, the ribbon and the window. The window is made on the first call of Window,
 * so the methods that draw do nothing before that.
 */
#include "outside/office/OfficeHost.h"

#include "outside/office/CommandBarView.h"
#include "platform/com/Picture.h"
#include "platform/core/WholeFile.h"
#include "platform/core/WorldRoot.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Form.h"
#include "platform/log/Log.h"
#include "platform/process/StandardStreams.h"
#include "platform/registry/Registry.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QXmlStreamReader>

namespace office {

using platform::com::ComError;
using platform::com::DispatchPtr;
using platform::com::InvokeKind;
using platform::com::InvokeResult;
using platform::com::Variant;
using platform::com::VariantArray;

namespace {

// Passed as the source of each line that HostLog writes.
constexpr char kHostSource[] = "OfficeHost";
// IDTExtensibility2's modes.
constexpr std::int32_t kConnectAfterStartup = 0;
// The second argument of OnConnection tells an add-in how it was loaded: Start passes this value,
// Connect passes kConnectAfterStartup.
constexpr std::int32_t kConnectStartup = 1;
// The first argument of OnDisconnection: Shutdown passes this one, Disconnect the next.
constexpr std::int32_t kDisconnectHostShutdown = 0;
constexpr std::int32_t kDisconnectUserClosed = 1;

// Everything logged here goes out as an error with code 0; the text itself carries the failure
// code where there is one.
void HostLog(const QString& text)
{
    platform::log::Write(platform::log::Kind::Error, 0, QString::fromLatin1(kHostSource), text);
}

// More than a display name: the text is also a level of the add-ins' registry path and part of the
// first line of a saved file, so changing it moves the place where add-ins are looked up.
QString KindName(HostKind kind)
{
    return kind == HostKind::Word ? QStringLiteral("Word") : QStringLiteral("Excel");
}

// The one document of a host; objects handed out keep the state they were made for.
struct Doc {
    // NewName gives the bare name, such as Document1; SaveDocument replaces it by an absolute path
    // once the file is written.
    QString fullName; ///< a bare name while never saved
    bool saved = true;
    // While true, Path reads as empty and SaveDocument asks for a file name. A document opened
    // from a file starts with false.
    bool isNew = false;
};
using DocPtr = std::shared_ptr<Doc>;

// The document as add-ins see it. It holds the Doc itself, not the host's current one, so after
// NewDocument or CloseDocument an object handed out earlier still reads the name and the flags of
// its own document.
class DocumentObject : public platform::com::NamedObject {
public:
    // The save function is handed in because saving needs the host: its dialog, its window and its
    // OnUpdate event.
    DocumentObject(DocPtr doc, std::function<bool()> save)
        : m_doc(std::move(doc))
    {
        AddProperty(QStringLiteral("FullName"),
            [this](std::vector<Variant>&) { return InvokeResult(Variant(m_doc->fullName)); });
        // Works for both forms of the name: /home/u/a.txt gives a.txt, and a bare Document1 gives
        // Document1.
        AddProperty(QStringLiteral("Name"), [this](std::vector<Variant>&) {
            return InvokeResult(Variant(QFileInfo(m_doc->fullName).fileName()));
        });
        // A new document has no folder. Without the isNew test absolutePath would resolve the bare
        // name against the working directory and report that.
        AddProperty(QStringLiteral("Path"), [this](std::vector<Variant>&) {
            return InvokeResult(
                Variant(m_doc->isNew ? QString() : QFileInfo(m_doc->fullName).absolutePath()));
        });
        AddProperty(
            QStringLiteral("Saved"),
            [this](std::vector<Variant>&) { return InvokeResult(Variant(m_doc->saved)); },
            [this](const Variant& value, std::vector<Variant>&) -> InvokeResult {
                // A value that is not convertible to a boolean goes back to the caller as the
                // conversion's own error and leaves the flag as it was.
                auto saved = value.ToBool();
                if (!saved)
                    return std::unexpected(saved.error());
                m_doc->saved = *saved;
                return Variant();
            });
        // SaveDocument's false (no document open, the dialog cancelled, the write failed) reaches
        // the add-in as an exception error, as the method has no result to report it in.
        AddMethod(QStringLiteral("Save"), [save = std::move(save)](std::vector<Variant>&) {
            return save() ? InvokeResult(Variant())
                          : std::unexpected(ComError { platform::com::kDispEException,
                              QStringLiteral("the document was not saved") });
        });
    }

private:
    DocPtr m_doc;
};

// Word's customization context: where command-bar changes would be stored.
class TemplateObject : public platform::com::NamedObject {
public:
    // The host makes one for Word and returns the same one at each read of CustomizationContext,
    // so a Saved value that an add-in writes is still there when it reads it back.
    TemplateObject()
    {
        AddProperty(QStringLiteral("Name"),
            [](std::vector<Variant>&) { return InvokeResult(Variant("Normal.dot")); });
        AddProperty(
            QStringLiteral("Saved"),
            [this](std::vector<Variant>&) { return InvokeResult(Variant(m_saved)); },
            [this](const Variant& value, std::vector<Variant>&) -> InvokeResult {
                auto saved = value.ToBool();
                if (!saved)
                    return std::unexpected(saved.error());
                m_saved = *saved;
                return Variant();
            });
    }

private:
    bool m_saved = false;
};

// What an add-in gets as its own entry in the host.
class AddInObject : public platform::com::NamedObject {
public:
    // The getter of Connect reads the member through this, so it shows the present state; ProgId
    // is a copy taken here.
    explicit AddInObject(QString progId)
    {
        AddProperty(QStringLiteral("ProgId"),
            [progId](std::vector<Variant>&) { return InvokeResult(Variant(progId)); });
        AddProperty(QStringLiteral("Connect"),
            [this](std::vector<Variant>&) { return InvokeResult(Variant(connected)); });
    }
    // Public because the host clears it, in Disconnect and Shutdown, before it calls
    // OnDisconnection. Add-ins can read it through Connect but have no setter for it.
    bool connected = true;
};

// The control a ribbon callback receives.
class RibbonControl : public platform::com::NamedObject {
public:
    // The id and the context are copied into the getters, so the object stays valid if an add-in
    // keeps it after the callback returns. RibbonCall passes the application object as the
    // context.
    RibbonControl(QString id, DispatchPtr context)
    {
        AddProperty(QStringLiteral("Id"), [id](std::vector<Variant>&) { return InvokeResult(id); });
        AddProperty(QStringLiteral("Context"),
            [context](std::vector<Variant>&) { return InvokeResult(Variant(context)); });
        AddProperty(
            QStringLiteral("Tag"), [](std::vector<Variant>&) { return InvokeResult(QString()); });
    }
};

// A button as it was when the add-in's ribbon description was read: label, image and tip are
// results already fetched. Only the action stays a name, called at each click.
struct RibbonButton {
    QString id;
    QString label;
    // Null when the button names no getImage callback or the call fails; BuildRibbon and Dump both
    // test for that.
    QImage image;
    QString screentip;
    QString onAction;
    bool large = false;
};
struct RibbonGroup {
    QString id;
    QString label;
    std::vector<RibbonButton> buttons;
};
struct RibbonTab {
    QString id;
    QString label;
    std::vector<RibbonGroup> groups;
};

// One connected add-in. It is put in Impl's list only after its OnConnection has succeeded. Copies
// of this struct share the same entry, so a cleared connected flag shows in all of them.
struct AddIn {
    QString progId;
    DispatchPtr object;
    // Given to the add-in in OnConnection and kept here so that the host can later mark it as
    // disconnected.
    std::shared_ptr<AddInObject> entry;
    // Filled by ReadCustomUi from version 12 on; empty for an older host or an add-in without a
    // ribbon.
    std::vector<RibbonTab> tabs;
};

// A call into an add-in by name; a failure is one log line.
std::optional<Variant> CallAddIn(
    const AddIn& addIn, const QString& member, std::vector<Variant> args)
{
    // Arguments are taken by value because the call needs a vector it may change.
    auto r = addIn.object->InvokeByName(member, InvokeKind::Method, args);
    if (!r) {
        // The code is turned unsigned first so that a negative one prints as eight hex digits:
        // -2147352573 becomes 0x80020003.
        HostLog(addIn.progId + u'.' + member + u" failed: 0x"
            + QString::number(std::uint32_t(r.error().code), 16).toUpper() + u' '
            + r.error().description);
        return std::nullopt;
    }
    // A call that succeeds without a result still gives a filled optional, so callers can use the
    // optional itself as the test for success.
    return *r;
}

// Leaves the content of the window to a function and reports its unloading through onClose, so
// that the form needs to know nothing of OfficeHost.
class HostForm : public platform::forms::Form {
public:
    explicit HostForm(std::function<void(QMainWindow*)> build)
        : Form(QStringLiteral("frmOfficeHost"))
        , m_build(std::move(build))
    {
    }
    std::function<void()> onClose;

protected:
    QWidget* CreateWindow() override { return new QMainWindow; }
    // The cast holds because CreateWindow above makes a QMainWindow; the two have to change
    // together.
    void Build(QWidget* window) override { m_build(static_cast<QMainWindow*>(window)); }
    void OnUnload() override
    {
        if (onClose)
            onClose();
    }

private:
    std::function<void(QMainWindow*)> m_build;
};

} // namespace

// The path is relative to a root key; StartUpAddInsOf opens it under both the user's and the
// machine's root. Word and Excel have separate lists because the kind is a level of the path.
QString AddInsKey(HostKind kind)
{
    return u"Software\\Korvane\\OfficeHost\\" + KindName(kind) + u"\\Addins";
}

// Collects the names of the subkeys whose LoadBehavior asks for loading at start. Keys that are
// absent or cannot be opened are passed over, so the result may be empty but there is no error to
// handle.
QStringList StartUpAddInsOf(const QString& key)
{
    namespace reg = platform::registry;
    QStringList out;
    // The user's entries come first and so head the start order. A name found under both roots is
    // listed once, spelled as the user's key has it.
    for (const reg::Key root : { reg::kCurrentUser, reg::kLocalMachine }) {
        reg::Key list = 0;
        if (reg::OpenKey(root, key, reg::kKeyEnumerateSubKeys | reg::kKeyQueryValue, &list) != 0)
            continue;
        QString name;
        for (std::uint32_t i = 0; reg::EnumKey(list, i, &name, 256) == 0; ++i) {
            reg::Key entry = 0;
            if (reg::OpenKey(list, name, reg::kKeyQueryValue, &entry) != 0)
                continue;
            std::uint32_t type = 0;
            QByteArray data;
            std::uint32_t size = 4;
            const bool loads
                = reg::QueryValue(entry, QStringLiteral("LoadBehavior"), &type, &data, &size) == 0
                && type == reg::kRegDword && data.size() >= 4 && (std::uint8_t(data[0]) & 1) != 0;
            reg::CloseKey(entry);
            if (loads && !out.contains(name, Qt::CaseInsensitive))
                out << name;
        }
        reg::CloseKey(list);
    }
    return out;
}

QStringList StartUpAddIns(HostKind kind)
{
    return StartUpAddInsOf(AddInsKey(kind));
}

// Reads the options in any order and checks after the loop how they fit together, since a file may
// come before or after --changed. For example, --excel --version 9 --changed a.csv gives Excel 9
// with the absolute path of a.csv and saved false.
std::expected<HostOptions, QString> ParseHostArguments(const QStringList& arguments)
{
    HostOptions options;
    bool kindGiven = false;
    // Stays empty unless --none or --new is given, which lets the checks below tell a request for
    // a new document from the default. If both are given, the later one counts.
    std::optional<DocumentStart::Kind> start;
    bool changed = false;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == u"--word" || a == u"--excel") {
            options.kind = a == u"--word" ? HostKind::Word : HostKind::Excel;
            kindGiven = true;
        } else if (a == u"--version") {
            bool ok = false;
            // The index moves on only when there is a next argument. A trailing --version leaves
            // ok false and ends in the same error as a word or a number outside 9 to 12.
            const int v = i + 1 < arguments.size() ? arguments[++i].toInt(&ok) : 0;
            if (!ok || v < 9 || v > 12)
                return std::unexpected(QStringLiteral("--version takes 9 to 12"));
            options.version = v;
        } else if (a == u"--none") {
            start = DocumentStart::Kind::None;
        } else if (a == u"--new") {
            start = DocumentStart::Kind::New;
        } else if (a == u"--changed") {
            changed = true;
        } else if (a.startsWith(u"--")) {
            // Comes after the known options, so whatever else starts with two dashes is an error
            // and is not taken for a file name.
            return std::unexpected(u"unknown option " + a);
        } else if (options.document.path.isEmpty()) {
            options.document.path = a;
        } else {
            return std::unexpected(QStringLiteral("one document at most"));
        }
    }
    if (!kindGiven)
        return std::unexpected(QStringLiteral("--word or --excel is needed"));
    if (!options.document.path.isEmpty()) {
        if (start)
            return std::unexpected(QStringLiteral("a file with --none or --new"));
        options.document.kind = DocumentStart::Kind::File;
        // Made absolute here, so that a later change of the working directory does not change
        // which file is meant.
        options.document.path = QFileInfo(options.document.path).absoluteFilePath();
        options.document.saved = !changed;
    } else {
        if (changed)
            return std::unexpected(QStringLiteral("--changed needs a file"));
        // With neither a file nor an option the host starts with a new document.
        options.document.kind = start.value_or(DocumentStart::Kind::New);
    }
    return options;
}

struct OfficeHost::Impl {
    HostOptions options;
    std::shared_ptr<CommandBars> bars;
    std::shared_ptr<platform::com::NamedObject> application;
    std::shared_ptr<TemplateObject> customization;
    DocPtr doc; ///< nullptr: no document open
    QString missing; ///< the document asked for that is not there
    // Counts up for each new document and is not set back on closing, so the names go Document1,
    // Document2 and so on within one host.
    int newCount = 0;
    std::vector<AddIn> addIns;
    std::unique_ptr<HostForm> form;
    // These three become null by themselves when Qt deletes the widgets. ShowDocument and
    // BuildRibbon rely on that to know whether there is something to draw on.
    QPointer<QMainWindow> window;
    QPointer<QTabWidget> ribbon;
    QPointer<QLabel> documentLabel;
    CommandBarView* view = nullptr;
    // Shutdown can be reached from the closing window and from the destructor; this makes the
    // second call do nothing.
    bool shutDown = false;
    // Kept so that RefreshTools can refill its popup whenever the set of connected add-ins
    // changes.
    std::shared_ptr<CommandBarControl> toolsMenu;

    bool Word() const { return options.kind == HostKind::Word; }
    QString NewName()
    {
        // Each call uses up a number, so call it only when a document is really made.
        return (Word() ? QStringLiteral("Document") : QStringLiteral("Book"))
            + QString::number(++newCount);
    }
    void ShowDocument();
    void BuildApplication(OfficeHost* host);
    void BuildBars(OfficeHost* host);
    void RefreshTools(OfficeHost* host);
    void BuildRibbon();
    void ReadCustomUi(AddIn& addIn, const QString& xml);
    std::optional<Variant> RibbonCall(
        const AddIn& addIn, const QString& callback, const QString& id);
};

// The order matters: NewName reads the kind from the options, and BuildBars needs the collection
// of bars. No add-in is created here; that waits for Start, when the application object and the
// built-in controls are there for OnConnection.
OfficeHost::OfficeHost(HostOptions options)
    : m(std::make_unique<Impl>())
{
    m->options = std::move(options);
    m->bars = std::make_shared<CommandBars>(m->options.version);
    switch (m->options.document.kind) {
    case DocumentStart::Kind::None:
        break;
    case DocumentStart::Kind::New:
        // Name, saved, isNew: a new document starts as not saved.
        m->doc = std::make_shared<Doc>(Doc { m->NewName(), false, true });
        break;
    case DocumentStart::Kind::File:
        // One that is not there opens nothing, as an office program does; Start says so.
        if (!QFileInfo::exists(m->options.document.path)) {
            m->missing = m->options.document.path;
            break;
        }
        m->doc = std::make_shared<Doc>(
            Doc { m->options.document.path, m->options.document.saved, false });
        break;
    }
    m->BuildApplication(this);
    m->BuildBars(this);
}

OfficeHost::~OfficeHost()
{
    Shutdown();
}

void OfficeHost::Impl::BuildApplication(OfficeHost* host)
{
    // Makes AddProperty and AddMethod public, so that the properties can be added here from
    // outside the class, with access to Impl.
    class Application : public platform::com::NamedObject {
    public:
        using NamedObject::AddMethod;
        using NamedObject::AddProperty;
    };
    auto app = std::make_shared<Application>();
    // Add-ins read the version as text with a decimal part: 12 becomes 12.0.
    const QString version = QString::number(options.version) + QStringLiteral(".0");
    app->AddProperty(QStringLiteral("Name"), [this](std::vector<Variant>&) {
        return InvokeResult(Variant(KindName(options.kind) + QStringLiteral(" host")));
    });
    app->AddProperty(QStringLiteral("Version"),
        [version](std::vector<Variant>&) { return InvokeResult(version); });
    app->AddProperty(QStringLiteral("CommandBars"),
        [this](std::vector<Variant>&) { return InvokeResult(Variant(DispatchPtr(bars))); });
    // One getter under two names, ActiveDocument in Word and ActiveWorkbook in Excel. Each read
    // makes a new object, but those for the same document share one Doc, so a flag set through one
    // shows in the others.
    const auto activeDocument = [this, host](std::vector<Variant>&) -> InvokeResult {
        if (!doc) {
            // Word fails where Excel gives nothing.
            if (Word())
                return std::unexpected(ComError { platform::com::kDispEException,
                    QStringLiteral("This command is not available because no document is open.") });
            return Variant();
        }
        return Variant(DispatchPtr(
            std::make_shared<DocumentObject>(doc, [host] { return host->SaveDocument(); })));
    };
    if (Word()) {
        customization = std::make_shared<TemplateObject>();
        app->AddProperty(QStringLiteral("ActiveDocument"), activeDocument);
        app->AddProperty(QStringLiteral("CustomizationContext"), [this](std::vector<Variant>&) {
            return InvokeResult(Variant(DispatchPtr(customization)));
        });
    } else {
        app->AddProperty(QStringLiteral("ActiveWorkbook"), activeDocument);
    }
    application = app;
}

// Makes the toolbar first, then the menu bar with File and Tools. The controls are permanent (the
// last argument of Add is false), so DropTemporary leaves them in place.
void OfficeHost::Impl::BuildBars(OfficeHost* host)
{
    // The host's own controls click through the same Click event as an add-in's.
    const auto command = [](const CommandBarControlPtr& c, std::function<void()> run) {
        c->Events()->Advise([run = std::move(run)](
                                const platform::com::EventInfo&, std::vector<Variant>&) { run(); });
    };
    auto standard = bars->AddBar(QStringLiteral("Standard"), kMsoBarTypeNormal);
    const std::pair<QString, std::int32_t> builtIns[] = {
        { QStringLiteral("&New"), kIdNew },
        { QStringLiteral("&Open..."), kIdOpen },
        { QStringLiteral("&Save"), kIdSave },
        { QStringLiteral("&Print"), kIdPrint },
        { QStringLiteral("Print Pre&view"), kIdPrintPreview },
    };
    for (const auto& [caption, id] : builtIns) {
        // Position 0 means at the end, so the buttons stand in the order of the array.
        auto c = standard->Add(kMsoControlButton, id, 0, false);
        c->SetBuiltIn(caption, id);
        if (id == kIdNew)
            command(c, [host] { host->NewDocument(); });
        else if (id == kIdSave)
            command(c, [host] { host->SaveDocument(); });
    }
    // The ribbon takes the toolbar's place from 12 on.
    if (options.version >= 12) {
        // CommandBar has no public setter for this, so the host goes through the late-bound
        // property as an add-in would. The bar is hidden, not removed: add-ins can still find it
        // by name.
        std::vector<Variant> hide { Variant(false) };
        (void)standard->InvokeByName(QStringLiteral("Visible"), InvokeKind::PropertyPut, hide);
    }
    auto menu
        = bars->AddBar(Word() ? QStringLiteral("Menu Bar") : QStringLiteral("Worksheet Menu Bar"),
            kMsoBarTypeMenuBar);
    // Made as a popup, which is what gives it the PopupBar that the items below are added to.
    auto file = menu->Add(kMsoControlPopup, 30002, 0, false);
    file->SetBuiltIn(QStringLiteral("&File"), 0);
    const std::pair<QString, std::function<void()>> fileItems[] = {
        { QStringLiteral("&New"), [host] { host->NewDocument(); } },
        { QStringLiteral("&Change the document"), [host] { host->ChangeDocument(); } },
        { QStringLiteral("&Save"), [host] { host->SaveDocument(); } },
        { QStringLiteral("&Close"), [host] { host->CloseDocument(); } },
        { QStringLiteral("E&xit"),
            [this] {
                // There is no form until Window has been called. Unloading it runs onClose, which
                // leads to Shutdown.
                if (form)
                    form->Unload();
            } },
    };
    for (const auto& [caption, run] : fileItems) {
        auto c = file->PopupBar()->Add(kMsoControlButton, kIdCustom, 0, false);
        c->SetBuiltIn(caption, 0);
        command(c, run);
    }
    toolsMenu = menu->Add(kMsoControlPopup, 30007, 0, false);
    toolsMenu->SetBuiltIn(QStringLiteral("&Tools"), 0);
    // Fills the menu before Start has run, so at this point the listed add-ins are offered for
    // connecting.
    RefreshTools(host);
}

// One item per listed add-in: it connects or disconnects that add-in.
void OfficeHost::Impl::RefreshTools(OfficeHost* host)
{
    // The popup is emptied and filled anew; the registry is read each time, so an entry added
    // while the host runs appears at the next refresh.
    auto list = toolsMenu->PopupBar();
    while (!list->Controls().empty())
        list->Remove(list->Controls().front().get());
    QStringList names = StartUpAddIns(options.kind);
    // A connected add-in that is not in the registry list needs an item too, or it could not be
    // disconnected from the menu. With A and B listed and B and C connected, the items are Connect
    // A, Disconnect B, Disconnect C.
    for (const AddIn& a : addIns) {
        if (!names.contains(a.progId, Qt::CaseInsensitive))
            names << a.progId;
    }
    for (const QString& progId : names) {
        const bool connected = host->Connected().contains(progId, Qt::CaseInsensitive);
        auto c = list->Add(kMsoControlButton, kIdCustom, 0, false);
        c->SetBuiltIn(
            (connected ? QStringLiteral("Disconnect ") : QStringLiteral("Connect ")) + progId, 0);
        // The item acts on the state it was labelled with. That stays right because Connect and
        // Disconnect rebuild the menu whenever they change the list.
        c->Events()->Advise(
            [host, progId, connected](const platform::com::EventInfo&, std::vector<Variant>&) {
                if (connected)
                    host->Disconnect(progId);
                else
                    host->Connect(progId);
            });
    }
}

// Call it once, after the constructor. It goes over the add-ins in passes: OnConnection for each,
// then OnStartupComplete, then the ribbon. An add-in that fails the first pass is skipped and the
// rest still start.
void OfficeHost::Start()
{
    // Said before the add-ins are made; the host then goes on without a document.
    if (!m->missing.isEmpty()) {
        const QString text = u"The document '"_qs + m->missing + u"' does not exist."_qs;
        HostLog(text);
        platform::process::SayOnStandardError(text);
        platform::forms::MessageBoxRequest box;
        box.prompt = text;
        box.title = KindName(m->options.kind) + QStringLiteral(" host");
        box.style = platform::forms::kMbOk | platform::forms::kMbIconExclamation;
        (void)platform::forms::Dialogs().MessageBox(box);
    }
    for (const QString& progId : StartUpAddIns(m->options.kind)) {
        auto made = platform::com::CreateObject(progId);
        if (!made) {
            HostLog(u"the add-in " + progId + u" cannot be made: 0x"
                + QString::number(std::uint32_t(made.error().code), 16).toUpper());
            continue;
        }
        AddIn addIn { progId, *made, std::make_shared<AddInObject>(progId), {} };
        // The add-in joins the list only if this call succeeds, so while it runs Connected does
        // not name it yet.
        if (!CallAddIn(addIn, QStringLiteral("OnConnection"),
                { Variant(m->application), Variant(kConnectStartup),
                    Variant(DispatchPtr(addIn.entry)), Variant(VariantArray {}) }))
            continue;
        m->addIns.push_back(std::move(addIn));
    }
    // A pass of its own, so that an add-in hearing this finds the other start-up add-ins already
    // connected, with the controls they added in OnConnection.
    for (AddIn& addIn : m->addIns)
        CallAddIn(addIn, QStringLiteral("OnStartupComplete"), { Variant(VariantArray {}) });
    if (m->options.version >= 12) {
        for (AddIn& addIn : m->addIns) {
            // The argument names the kind of window the ribbon is for. An add-in that does not
            // offer GetCustomUI costs a log line and simply has no tabs.
            if (auto xml = CallAddIn(addIn, QStringLiteral("GetCustomUI"),
                    { Variant(m->Word() ? QStringLiteral("Word.Document")
                                        : QStringLiteral("Excel.Workbook")) }))
                m->ReadCustomUi(addIn, xml->ToText().value_or(QString()));
        }
        // Does nothing when there is no window yet; Window calls it again when it builds one.
        m->BuildRibbon();
    }
    m->RefreshTools(this);
}

// Takes one add-in through the steps of Start, in the same order. Returns false, with the list
// unchanged, when it is connected already, cannot be created or fails OnConnection.
bool OfficeHost::Connect(const QString& progId)
{
    if (Connected().contains(progId, Qt::CaseInsensitive))
        return false;
    auto made = platform::com::CreateObject(progId);
    if (!made) {
        HostLog(u"the add-in " + progId + u" cannot be made: 0x"
            + QString::number(std::uint32_t(made.error().code), 16).toUpper());
        return false;
    }
    AddIn addIn { progId, *made, std::make_shared<AddInObject>(progId), {} };
    if (!CallAddIn(addIn, QStringLiteral("OnConnection"),
            { Variant(m->application), Variant(kConnectAfterStartup),
                Variant(DispatchPtr(addIn.entry)), Variant(VariantArray {}) }))
        return false;
    CallAddIn(addIn, QStringLiteral("OnStartupComplete"), { Variant(VariantArray {}) });
    if (m->options.version >= 12) {
        if (auto xml = CallAddIn(addIn, QStringLiteral("GetCustomUI"),
                { Variant(m->Word() ? QStringLiteral("Word.Document")
                                    : QStringLiteral("Excel.Workbook")) }))
            m->ReadCustomUi(addIn, xml->ToText().value_or(QString()));
    }
    // Only now does the add-in count as connected; the ribbon and the menu are rebuilt from the
    // list, so they have to come after this.
    m->addIns.push_back(std::move(addIn));
    m->BuildRibbon();
    m->RefreshTools(this);
    return true;
}

// Returns false when no connected add-in has that name; case does not matter.
bool OfficeHost::Disconnect(const QString& progId)
{
    for (auto it = m->addIns.begin(); it != m->addIns.end(); ++it) {
        if (it->progId.compare(progId, Qt::CaseInsensitive) != 0)
            continue;
        // Taken out of the list before the add-in is called, so that during OnDisconnection
        // Connected no longer names it and a nested Disconnect of the same name finds nothing.
        AddIn addIn = std::move(*it);
        m->addIns.erase(it);
        addIn.entry->connected = false;
        // The result is not looked at: an add-in that fails here is logged and is disconnected all
        // the same.
        CallAddIn(addIn, QStringLiteral("OnDisconnection"),
            { Variant(kDisconnectUserClosed), Variant(VariantArray {}) });
        m->BuildRibbon();
        m->RefreshTools(this);
        return true;
    }
    return false;
}

// In the order in which they were connected; a new list, so callers may keep it while add-ins come
// and go.
QStringList OfficeHost::Connected() const
{
    QStringList out;
    for (const AddIn& a : m->addIns)
        out << a.progId;
    return out;
}

// The add-ins first all hear that the shutdown begins, and only then is each one disconnected, so
// none is gone while the first round runs.
void OfficeHost::Shutdown()
{
    if (m->shutDown)
        return;
    // Set before the add-ins are called, so that a call back into Shutdown from one of them
    // returns at once.
    m->shutDown = true;
    for (AddIn& addIn : m->addIns)
        CallAddIn(addIn, QStringLiteral("OnBeginShutdown"), { Variant(VariantArray {}) });
    for (AddIn& addIn : m->addIns) {
        addIn.entry->connected = false;
        CallAddIn(addIn, QStringLiteral("OnDisconnection"),
            { Variant(kDisconnectHostShutdown), Variant(VariantArray {}) });
    }
    m->addIns.clear();
    // Last, so that the add-ins still find their temporary controls while they handle
    // OnDisconnection.
    m->bars->DropTemporary();
}

// Puts a new Doc in place of the old one instead of resetting it, because document objects already
// handed out refer to the old one.
void OfficeHost::NewDocument()
{
    m->doc = std::make_shared<Doc>(Doc { m->NewName(), false, true });
    m->ShowDocument();
    // Fired after the document has changed, here and in the methods below, so that a handler
    // reading the active document gets the new state.
    m->bars->FireOnUpdate();
}

void OfficeHost::ChangeDocument()
{
    if (!m->doc)
        return;
    m->doc->saved = false;
    m->ShowDocument();
    m->bars->FireOnUpdate();
}

// Returns true only when the document ends up marked as saved. On the ways out with false, the
// document, the window and OnUpdate are left untouched.
bool OfficeHost::SaveDocument()
{
    if (!m->doc)
        return false;
    // Only a document that has no file yet goes through the dialog and the write; for others the
    // flag, the window and the event are what changes.
    if (m->doc->isNew) {
        // A new document gets a file of its own; the host keeps no lock on it.
        platform::forms::SaveFileRequest request;
        request.title = QStringLiteral("Save As");
        request.initialPath = m->doc->fullName;
        request.defaultExtension = m->Word() ? QStringLiteral("txt") : QStringLiteral("csv");
        const std::optional<QString> chosen = platform::forms::Dialogs().SaveFile(request);
        if (!chosen || chosen->isEmpty())
            return false;
        const QString path = *chosen;
        // Has to be asked before writing, since afterwards the file exists in either case.
        const bool created = !QFileInfo::exists(path);
        const QByteArray text
            = "Saved by the " + KindName(m->options.kind).toUtf8() + QByteArray(" host.\n");
        const auto written = platform::WriteWholeFile(path, text);
        if (!written) {
            HostLog(u"the document cannot be saved as " + path + u": " + written.error());
            return false;
        }
        // Only for a file made by this save; one that was there before is left as it is.
        if (created)
            (void)platform::FollowUserFileMask(path);
        // Set after the write has succeeded, so a failed save leaves a document still called
        // Document1 that asks for a name again next time.
        m->doc->fullName = QFileInfo(path).absoluteFilePath();
        m->doc->isNew = false;
    }
    m->doc->saved = true;
    m->ShowDocument();
    m->bars->FireOnUpdate();
    return true;
}

void OfficeHost::CloseDocument()
{
    // Lets go of the host's share only; an add-in still holding the document object keeps the Doc
    // alive. From here on ActiveDocument fails in Word and ActiveWorkbook is empty in Excel.
    m->doc.reset();
    m->ShowDocument();
    m->bars->FireOnUpdate();
}

const std::shared_ptr<CommandBars>& OfficeHost::Bars() const
{
    return m->bars;
}

DispatchPtr OfficeHost::Application() const
{
    return m->application;
}

// Brings the title and the label in line with doc; the methods that change the document call it
// before they fire OnUpdate.
void OfficeHost::Impl::ShowDocument()
{
    const QString program = KindName(options.kind) + QStringLiteral(" host");
    if (!window)
        return;
    if (!doc) {
        window->setWindowTitle(program);
        documentLabel->setText(QStringLiteral("No document is open."));
        return;
    }
    const QString name = QFileInfo(doc->fullName).fileName();
    // A changed a.txt in Word shows as "*a.txt - Word host"; once saved, the star goes.
    window->setWindowTitle(
        (doc->saved ? QString() : QStringLiteral("*")) + name + u" - " + program);
    documentLabel->setText(doc->isNew ? QStringLiteral("A new document, never saved.")
                                      : doc->fullName
                + (doc->saved ? QString() : QStringLiteral("\n(changed since it was saved)")));
}

// Builds the form on the first call; later calls return the same window, or null if Qt has deleted
// it since.
QMainWindow* OfficeHost::Window()
{
    if (!m->form) {
        m->form = std::make_unique<HostForm>([this](QMainWindow* window) {
            m->window = window;
            auto* central = new QWidget(window);
            auto* layout = new QVBoxLayout(central);
            m->ribbon = new QTabWidget(central);
            m->ribbon->setObjectName(QStringLiteral("ribbon"));
            // Stays hidden until BuildRibbon finds at least one tab.
            m->ribbon->setVisible(false);
            layout->addWidget(m->ribbon);
            m->documentLabel = new QLabel(central);
            m->documentLabel->setObjectName(QStringLiteral("lblDocument"));
            m->documentLabel->setAlignment(Qt::AlignCenter);
            m->documentLabel->setMinimumSize(480, 240);
            layout->addWidget(m->documentLabel, 1);
            window->setCentralWidget(central);
            m->view = new CommandBarView(m->bars, window);
            // Has to follow the making of the label: ShowDocument tests the window, which is set
            // by now, and then uses the label without a test.
            m->ShowDocument();
            // Add-ins connected before there was a window have their tabs read already; this draws
            // them.
            m->BuildRibbon();
        });
        // Set before Load, so that it is in place whenever the form unloads.
        m->form->onClose = [this] { Shutdown(); };
        m->form->Load();
    }
    return m->window;
}

// Works on the add-ins' data, not on the widgets, so it needs no window. The first button with
// that id wins, in the order of connecting. True means that the button was found, even if it has
// no action or the action failed.
bool OfficeHost::ClickRibbon(const QString& id)
{
    // A copy: the action may connect or disconnect add-ins.
    const std::vector<AddIn> addIns = m->addIns;
    for (const AddIn& a : addIns) {
        for (const RibbonTab& tab : a.tabs) {
            for (const RibbonGroup& g : tab.groups) {
                for (const RibbonButton& b : g.buttons) {
                    if (b.id != id)
                        continue;
                    m->RibbonCall(a, b.onAction, b.id);
                    return true;
                }
            }
        }
    }
    return false;
}

// Appends the ribbon to the bars' own dump, indented by level. A button line may read: button "b1"
// label="Go" image=32x32 tip="Run it" large. The image, tip and large parts are left out when they
// do not apply.
QString OfficeHost::Dump() const
{
    QString out = m->bars->Dump();
    for (const AddIn& a : m->addIns) {
        for (const RibbonTab& tab : a.tabs) {
            out += u"tab \"" + tab.id + u"\" label=\"" + tab.label + u"\"\n";
            for (const RibbonGroup& g : tab.groups) {
                out += u"  group \"" + g.id + u"\" label=\"" + g.label + u"\"\n";
                for (const RibbonButton& b : g.buttons) {
                    out += u"    button \"" + b.id + u"\" label=\"" + b.label + u'"';
                    if (!b.image.isNull())
                        out += u" image=" + QString::number(b.image.width()) + u'x'
                            + QString::number(b.image.height());
                    if (!b.screentip.isEmpty())
                        out += u" tip=\"" + b.screentip + u'"';
                    if (b.large)
                        out += QStringLiteral(" large");
                    out += u'\n';
                }
            }
        }
    }
    return out;
}

std::optional<Variant> OfficeHost::Impl::RibbonCall(
    const AddIn& addIn, const QString& callback, const QString& id)
{
    // An attribute that the description leaves out arrives here as an empty name. Returning early
    // keeps that from being logged as a failed call.
    if (callback.isEmpty())
        return std::nullopt;
    auto control = std::make_shared<RibbonControl>(id, application);
    return CallAddIn(addIn, callback, { Variant(DispatchPtr(control)) });
}

// Reads the tabs of an add-in's ribbon description; the callbacks give labels and images now.
void OfficeHost::Impl::ReadCustomUi(AddIn& addIn, const QString& xml)
{
    // Reading again replaces the earlier tabs instead of adding to them.
    addIn.tabs.clear();
    QXmlStreamReader reader(xml);
    // A label attribute wins, even an empty one; getLabel is called only when there is none. If
    // that call fails too, the label is empty.
    const auto label = [&](const QXmlStreamAttributes& at, const QString& id) {
        if (at.hasAttribute(QStringLiteral("label")))
            return at.value(QStringLiteral("label")).toString();
        auto text = RibbonCall(addIn, at.value(QStringLiteral("getLabel")).toString(), id);
        return text ? text->ToText().value_or(QString()) : QString();
    };
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes at = reader.attributes();
        const QString id = at.value(QStringLiteral("id")).toString();
        const auto name = reader.name();
        // Closing tags are not followed: a group goes to the tab read last, a button to the last
        // group of that tab. So tab A, group g, buttons b1 and b2, tab B leaves both buttons in g
        // of A. A group before any tab, or a button in a tab without a group, is dropped.
        if (name == u"tab") {
            addIn.tabs.push_back({ id, label(at, id), {} });
        } else if (name == u"group" && !addIn.tabs.empty()) {
            addIn.tabs.back().groups.push_back({ id, label(at, id), {} });
        } else if (name == u"button" && !addIn.tabs.empty() && !addIn.tabs.back().groups.empty()) {
            RibbonButton b;
            b.id = id;
            b.label = label(at, id);
            b.onAction = at.value(QStringLiteral("onAction")).toString();
            b.large = at.value(QStringLiteral("size")) == u"large";
            if (auto picture
                = RibbonCall(addIn, at.value(QStringLiteral("getImage")).toString(), id))
                b.image = platform::com::PictureFromVariant(*picture);
            if (auto tip
                = RibbonCall(addIn, at.value(QStringLiteral("getScreentip")).toString(), id))
                b.screentip = tip->ToText().value_or(QString());
            addIn.tabs.back().groups.back().buttons.push_back(std::move(b));
        }
    }
    // What was read before the error stays, so a description broken in the middle still shows its
    // first part.
    if (reader.hasError())
        HostLog(u"the ribbon of " + addIn.progId + u" cannot be read: " + reader.errorString());
}

namespace {

// How many small ribbon buttons stand one above the other.
constexpr int kSmallButtonsAColumn = 3;

} // namespace

void OfficeHost::Impl::BuildRibbon()
{
    // There is no ribbon before Window has built one, or after it was deleted; the tabs stay in
    // the add-ins and can be drawn later.
    if (!ribbon)
        return;
    while (ribbon->count() > 0) {
        QWidget* page = ribbon->widget(0);
        // Taking a tab off does not delete its page. The page is deleted later, not at once,
        // because this may run from a click on one of its own buttons.
        ribbon->removeTab(0);
        page->deleteLater();
    }
    for (const AddIn& addIn : addIns) {
        for (const RibbonTab& tab : addIn.tabs) {
            auto* page = new QWidget;
            page->setObjectName(tab.id);
            auto* tabRow = new QHBoxLayout(page);
            tabRow->setContentsMargins(4, 2, 4, 2);
            for (const RibbonGroup& group : tab.groups) {
                auto* box = new QGroupBox(group.label, page);
                box->setObjectName(group.id);
                // As a ribbon lays a group out: a large button fills a column, small ones
                // stand three to a column, so the tab fits a narrow screen.
                auto* buttons = new QGridLayout(box);
                buttons->setContentsMargins(2, 2, 2, 2);
                buttons->setVerticalSpacing(0);
                // Rows keep their own height: a column of two stands like the top of three.
                buttons->setRowStretch(kSmallButtonsAColumn, 1);
                // The place for the next small button. Small, small, large, small go to (row 0,
                // column 0), (1, 0), then column 1 over all three rows, then (0, 2).
                int column = 0;
                int row = 0;
                for (const RibbonButton& b : group.buttons) {
                    auto* button = new QToolButton(box);
                    button->setObjectName(b.id);
                    button->setText(b.label);
                    button->setToolTip(b.screentip.isEmpty() ? b.label : b.screentip);
                    const int side = b.large ? 32 : 16;
                    if (!b.image.isNull()) {
                        button->setIcon(QIcon(QPixmap::fromImage(b.image)));
                    } else if (!b.large) {
                        // An empty place for the image keeps the labels of a column in line.
                        QPixmap blank(side, side);
                        blank.fill(Qt::transparent);
                        button->setIcon(QIcon(blank));
                    }
                    button->setIconSize(QSize(side, side));
                    button->setToolButtonStyle(
                        b.large ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonTextBesideIcon);
                    button->setAutoRaise(true);
                    // Copies for the click handler, which outlives this loop. It looks the add-in
                    // up by name at the time of the click, so if that add-in has gone nothing is
                    // called.
                    const QString progId = addIn.progId;
                    const QString id = b.id;
                    const QString action = b.onAction;
                    QObject::connect(
                        button, &QToolButton::clicked, button, [this, progId, id, action] {
                            for (const AddIn& a : addIns) {
                                if (a.progId == progId)
                                    RibbonCall(a, action, id);
                            }
                        });
                    if (b.large) {
                        // A row above 0 means that small buttons have begun this column, so the
                        // large one moves on to the next. After three small ones the row is 0
                        // again and the column has already advanced.
                        if (row > 0)
                            ++column;
                        buttons->addWidget(button, 0, column++, kSmallButtonsAColumn, 1);
                        row = 0;
                    } else {
                        button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
                        buttons->addWidget(button, row, column, Qt::AlignLeft);
                        // A fourth small button thus starts the next column at its top: (0, 0),
                        // (1, 0), (2, 0), (0, 1).
                        if (++row == kSmallButtonsAColumn) {
                            row = 0;
                            ++column;
                        }
                    }
                }
                tabRow->addWidget(box);
            }
            // Takes up the spare width, so that the groups stay together at the left.
            tabRow->addStretch(1);
            ribbon->addTab(page, tab.label);
        }
    }
    // Without tabs the whole strip goes, as in hosts before version 12 or once the last add-in
    // with a ribbon is disconnected.
    ribbon->setVisible(ribbon->count() > 0);
}

} // namespace office
