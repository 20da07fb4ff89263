#include "addins/outlook/ConnectOutlook.h"

#include "addins/office/OfficeFaces.h"
#include "addins/outlook/mCommon.h"
#include "foundation/CLang.h"
#include "foundation/CWinReg.h"
#include "foundation/mLogger.h"
#include "main_services/WmCopyDataCommand.h"
#include "platform/com/NamedObject.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/SendKeys.h"
#include "platform/print/Spooler.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"
#include "platform/shell/Shell.h"
#include "platform/windows/WindowTable.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTimer>
#include <QXmlStreamReader>
#include <memory>
#include <vector>

namespace addins {

using platform::com::DispatchPtr;
using platform::com::InvokeKind;
using platform::com::InvokeResult;
using platform::com::Variant;

namespace {

const QString kOlProductKey = QStringLiteral("Software\\Korvane\\QvilOffice");

int g_liveConnectOutlook = 0;

// Late-bound calls by name; a failure comes back to the caller, which decides what it means.
InvokeResult OlInvoke(
    const DispatchPtr& object, const QString& name, InvokeKind kind, std::vector<Variant> args = {})
{
    if (!object)
        return std::unexpected(platform::com::ComError {
            platform::com::kEPointer, u"no object to call " + name + u" on" });
    return object->InvokeByName(name, kind, args);
}

DispatchPtr OlObject(const DispatchPtr& object, const QString& name, std::vector<Variant> args = {})
{
    auto r = OlInvoke(object, name, InvokeKind::PropertyGet, std::move(args));
    return r ? r->ToObject() : nullptr;
}

// An advised event sink that is unadvised when it goes.
class OlSink {
public:
    OlSink(DispatchPtr object, platform::com::EventSink sink)
        : m_object(std::move(object))
    {
        if (m_object && m_object->Events())
            m_cookie = m_object->Events()->Advise(std::move(sink));
    }
    ~OlSink()
    {
        if (m_cookie && m_object && m_object->Events())
            m_object->Events()->Unadvise(m_cookie);
    }
    OlSink(const OlSink&) = delete;
    OlSink& operator=(const OlSink&) = delete;
    bool Attached() const { return m_cookie != 0; }

private:
    DispatchPtr m_object;
    std::uint32_t m_cookie = 0;
};
using OlSinkPtr = std::unique_ptr<OlSink>;

class ExplorersWrapper;

// What the explorer tracking reports to the connection object.
class ExplorerListener {
public:
    virtual ~ExplorerListener() = default;
    virtual void OnExplorer(class ExplorerWrapper& wrapper, bool firstExplorer) = 0;
    virtual void OnCloseAllExplorers() = 0;
    virtual void OnExplorerSelectionChange(class ExplorerWrapper& wrapper) = 0;
    virtual void OnExplorerViewSwitch(class ExplorerWrapper& wrapper) = 0;
    virtual void OnExplorerFolderSwitch(class ExplorerWrapper& wrapper) = 0;
    virtual void OnExplorerBeforeFolderSwitch(class ExplorerWrapper& wrapper) = 0;
};

// One explorer: it waits for its first activation when it came after the start.
class ExplorerWrapper {
public:
    explicit ExplorerWrapper(ExplorersWrapper* owner)
        : m_owner(owner)
    {
    }

    bool WaitingActivateEvent() const { return m_waiting; }
    const DispatchPtr& GetObject() const { return m_explorer; }

    void Init(const DispatchPtr& explorer);
    void InitWaitActivate(const DispatchPtr& explorer)
    {
        m_waiting = true;
        m_explorer = explorer;
        Attach();
    }
    void Done()
    {
        m_sink.reset();
        m_explorer.reset();
        m_menu.reset();
    }
    // The associated object under "Menu": the explorer's fax menu.
    void SetMenu(std::shared_ptr<class ExplorerMenu> menu) { m_menu = std::move(menu); }
    const std::shared_ptr<class ExplorerMenu>& Menu() const { return m_menu; }

private:
    void Attach();

    ExplorersWrapper* m_owner;
    DispatchPtr m_explorer;
    OlSinkPtr m_sink;
    std::shared_ptr<class ExplorerMenu> m_menu;
    bool m_waiting = false;
};

class ExplorersWrapper : public std::enable_shared_from_this<ExplorersWrapper> {
public:
    explicit ExplorersWrapper(ExplorerListener* listener)
        : m_listener(listener)
        , m_list(std::make_unique<std::vector<std::unique_ptr<ExplorerWrapper>>>())
    {
    }
    ~ExplorersWrapper() { Done(true); }

    int Count() const { return m_list ? int(m_list->size()) : 0; }

    void Init(const DispatchPtr& explorers)
    {
        // A set-up that ends in a full release drops this object from under the loop.
        const auto keep = shared_from_this();
        m_explorers = explorers;
        m_newSink = std::make_unique<OlSink>(
            explorers, [this](const platform::com::EventInfo& event, std::vector<Variant>& args) {
                if (event.name.compare(QStringLiteral("NewExplorer"), Qt::CaseInsensitive) == 0)
                    NewExplorer(args.empty() ? nullptr : args[0].ToObject());
            });
        const int count = OlInvoke(explorers, QStringLiteral("Count"), InvokeKind::PropertyGet)
                              .value_or(Variant())
                              .ToInt32()
                              .value_or(0);
        for (int i = 1; i <= count; ++i) {
            auto wrapper = std::make_unique<ExplorerWrapper>(this);
            wrapper->Init(OlInvoke(
                explorers, QStringLiteral("Item"), InvokeKind::Method, { Variant(std::int32_t(i)) })
                              .value_or(Variant())
                              .ToObject());
            if (!m_list)
                return;
            m_list->push_back(std::move(wrapper));
        }
    }

    void Done(bool closeEventer)
    {
        if (m_list) {
            for (auto& wrapper : *m_list)
                wrapper->Done();
            m_list.reset();
        }
        if (closeEventer) {
            m_newSink.reset();
            m_explorers.reset();
        } else {
            m_list = std::make_unique<std::vector<std::unique_ptr<ExplorerWrapper>>>();
        }
    }

    // The events of every wrapper meet here, by name.
    void EventFromExplorer(const QString& name, ExplorerWrapper* wrapper)
    {
        if (name.compare(QStringLiteral("Close"), Qt::CaseInsensitive) == 0) {
            RemoveClosedExplorers();
        } else if (name.compare(QStringLiteral("OnExplorer"), Qt::CaseInsensitive) == 0) {
            bool first = true;
            if (m_list) {
                for (const auto& other : *m_list) {
                    if (other.get() != wrapper && !other->WaitingActivateEvent())
                        first = false;
                }
            }
            if (wrapper)
                m_listener->OnExplorer(*wrapper, first);
        } else if (name.compare(QStringLiteral("SelectionChange"), Qt::CaseInsensitive) != 0
            && name.compare(QStringLiteral("ViewSwitch"), Qt::CaseInsensitive) != 0
            && name.compare(QStringLiteral("FolderSwitch"), Qt::CaseInsensitive) != 0
            && name.compare(QStringLiteral("BeforeFolderSwitch"), Qt::CaseInsensitive) != 0) {
            mLogger::LogError(0, u"Unsuported event raised - " + name,
                QStringLiteral("CExplorersWrapper::CExplorers::EventFromExplorer"));
        }
        if (!wrapper)
            return;
        if (name.compare(QStringLiteral("SelectionChange"), Qt::CaseInsensitive) == 0)
            m_listener->OnExplorerSelectionChange(*wrapper);
        else if (name.compare(QStringLiteral("ViewSwitch"), Qt::CaseInsensitive) == 0)
            m_listener->OnExplorerViewSwitch(*wrapper);
        else if (name.compare(QStringLiteral("FolderSwitch"), Qt::CaseInsensitive) == 0)
            m_listener->OnExplorerFolderSwitch(*wrapper);
        else if (name.compare(QStringLiteral("BeforeFolderSwitch"), Qt::CaseInsensitive) == 0)
            m_listener->OnExplorerBeforeFolderSwitch(*wrapper);
    }

private:
    void NewExplorer(const DispatchPtr& explorer)
    {
        if (!explorer || !m_list) {
            mLogger::LogError(0, QStringLiteral("no explorer"),
                QStringLiteral("CExplorersWrapper::m_oExplorers_NewExplorer"));
            return;
        }
        auto wrapper = std::make_unique<ExplorerWrapper>(this);
        wrapper->InitWaitActivate(explorer);
        m_list->push_back(std::move(wrapper));
    }

    void RemoveClosedExplorers()
    {
        if (!m_list)
            return;
        for (auto it = m_list->end(); it != m_list->begin();) {
            --it;
            if (!(*it)->GetObject())
                it = m_list->erase(it);
        }
        if (m_list->empty())
            m_listener->OnCloseAllExplorers();
    }

    ExplorerListener* m_listener;
    DispatchPtr m_explorers;
    OlSinkPtr m_newSink;
    std::unique_ptr<std::vector<std::unique_ptr<ExplorerWrapper>>> m_list;
};

void ExplorerWrapper::Init(const DispatchPtr& explorer)
{
    m_explorer = explorer;
    if (!m_sink)
        Attach();
    m_owner->EventFromExplorer(QStringLiteral("OnExplorer"), this);
}

void ExplorerWrapper::Attach()
{
    m_sink = std::make_unique<OlSink>(
        m_explorer, [this](const platform::com::EventInfo& event, std::vector<Variant>&) {
            ExplorersWrapper* owner = m_owner;
            if (event.name == u"Activate") {
                if (m_waiting) {
                    m_waiting = false;
                    Init(m_explorer);
                }
            } else if (event.name == u"Close") {
                // This wrapper goes with the list entry: nothing of it is touched afterwards.
                Done();
                owner->EventFromExplorer(QStringLiteral("Close"), nullptr);
            } else {
                owner->EventFromExplorer(event.name, this);
            }
        });
}

class InvisibleWindow;

// The add-in's connection object.
class ConnectOutlookObj : public platform::com::NamedObject, public ExplorerListener {
public:
    ConnectOutlookObj();
    ~ConnectOutlookObj() override;

    void OnExplorer(ExplorerWrapper& wrapper, bool firstExplorer) override;
    void OnCloseAllExplorers() override { Done(false); }
    void OnExplorerSelectionChange(ExplorerWrapper& wrapper) override;
    void OnExplorerViewSwitch(ExplorerWrapper& wrapper) override;
    void OnExplorerFolderSwitch(ExplorerWrapper& wrapper) override;
    void OnExplorerBeforeFolderSwitch(ExplorerWrapper& wrapper) override;
    void SendReceiveNow();

    // What the fax menus call.
    const DispatchPtr& Outlook() const { return m_outlook; }
    const DispatchPtr& Core() const { return m_core; }
    CLang* Lang() const { return m_lang.get(); }
    bool IsFaxItem(const DispatchPtr& item, QString& faxKey);
    void FillFaxContact(QStringList& names, QStringList& numbers);
    void Jobcatch(const DispatchPtr& attachment);
    void ForwardFax(const DispatchPtr& attachment);
    void ChangeFaxSubject(const DispatchPtr& item);
    void DeleteTempFiles();
    void OnInspectorButton(const QString& name);
    void OnCloseInspector();

private:
    bool FirstExplorerSetUp();
    void OnConnection(const DispatchPtr& application);
    void OnStartupComplete();
    void Done(bool full);
    void FirstRunCheck();
    void SentItemAdd(const DispatchPtr& item);
    void SendKeysToExplorer(const QString& keys);
    void NewInspector(const DispatchPtr& inspector);
    void MailItemOpen(bool& cancel);
    bool ViewAttach(const DispatchPtr& attachment);
    QString SaveAttachment(const DispatchPtr& attachment);
    QStringList m_keptForWizard;
    std::vector<std::unique_ptr<class ContactInspector>> m_contactInspectors;
    bool m_closingInspectors = false;

    DispatchPtr m_outlook;
    DispatchPtr m_mapiUtils;
    DispatchPtr m_core;
    std::shared_ptr<ExplorersWrapper> m_explorers;
    DispatchPtr m_inspectors;
    OlSinkPtr m_inspectorsSink;
    DispatchPtr m_mailItem;
    OlSinkPtr m_mailItemSink;
    DispatchPtr m_sentItems;
    OlSinkPtr m_sentSink;
    std::unique_ptr<InvisibleWindow> m_invisible;
    std::unique_ptr<CLang> m_lang;
    QStringList m_tempFiles;
};

ConnectOutlookObj* g_connectOutlook = nullptr;

// The face every new-fax control shows.
constexpr std::int32_t kFaceNewFax = 1707;
constexpr std::int32_t kTypeButton = 1;
constexpr std::int32_t kTypePopup = 10;

// One explorer's fax controls: the new-fax button before print on "Standard", the File > New
// entry (from 10) or the toolbar "Fax" (at 9), and the fax menu; their clicks and their state.
class ExplorerMenu : public std::enable_shared_from_this<ExplorerMenu> {
public:
    explicit ExplorerMenu(ConnectOutlookObj* connect)
        : m_connect(connect)
    {
    }
    ~ExplorerMenu() { Done(); }
    ExplorerMenu(const ExplorerMenu&) = delete;
    ExplorerMenu& operator=(const ExplorerMenu&) = delete;

    void Create(const DispatchPtr& explorer);
    void OnExplorerSelectionChange(DispatchPtr explorer);
    // The fax view: the switch controls follow the explorer's folder and view.
    void UpdateViewControls(const DispatchPtr& explorer);
    void OnFolderSwitch(const DispatchPtr& explorer) { UpdateViewControls(explorer); }
    void OnBeforeFolderSwitch(const DispatchPtr& explorer);

private:
    enum class Click { NewFax, Fax1, Fax2, Fax3, Core, Print, Subject, Forward, SwitchView };

    QString Text(const char* key) const
    {
        const QString k = QString::fromLatin1(key);
        return m_connect->Lang() ? m_connect->Lang()->Item(k) : k;
    }
    int Version() const { return mCommon::GetOfficeMajorVersion(m_connect->Outlook()); }
    // The print control of "Standard": its position, or 0 when it is not there.
    int FindPrint() const;
    DispatchPtr AddButton(const DispatchPtr& controls, std::vector<Variant> args);
    void Put(const DispatchPtr& control, const char* name, Variant value) const
    {
        OlInvoke(control, QString::fromLatin1(name), InvokeKind::PropertyPut, { std::move(value) });
    }
    void OnClick(const DispatchPtr& control, Click what, QString coreMember = {});
    void AddFileNew();
    void PlaceStandardButton(int position);
    void OnUpdate();
    DispatchPtr Selection() const;
    void DisableItemCommands();
    void PlaceSwitchViewButton(int position);
    void SetButtonFace(const DispatchPtr& button, const QString& face) const;
    void SaveToolbarPosition() const;
    void RestoreToolbarPosition() const;
    void Done();
    void SwitchViewClick();
    void AddFaxView(const DispatchPtr& folder, bool applyNow);
    void UpdateFaxView(const DispatchPtr& view, bool force);
    void AddFolderUserProp(const DispatchPtr& folder);

    ConnectOutlookObj* m_connect;
    DispatchPtr m_explorer;
    DispatchPtr m_bars;
    OlSinkPtr m_barsSink;
    DispatchPtr m_faxNew, m_fax1, m_fax2, m_fax3, m_faxPrint, m_faxSubject, m_forwardFax;
    DispatchPtr m_faxNew2, m_faxNew3, m_faxNew4, m_faxBar, m_faxMenu;
    DispatchPtr m_switchView, m_switchView3;
    std::vector<OlSinkPtr> m_clicks;
    bool m_printNotFound = true;
    QString m_defPrinter;
};

// ---- contact inspectors ------------------------------------------------------------------

// An open contact: three fax buttons behind Insert File (Id 568) on its Standard bar.
class ContactInspector {
public:
    explicit ContactInspector(ConnectOutlookObj* connect)
        : m_connect(connect)
    {
    }
    bool IsNull() const { return !m_inspector; }

    void Create(const DispatchPtr& inspector)
    {
        const DispatchPtr item = OlObject(inspector, QStringLiteral("CurrentItem"));
        if (OlInvoke(item, QStringLiteral("Class"), InvokeKind::PropertyGet)
                .value_or(Variant())
                .ToInt32()
                .value_or(0)
            != 40)
            return;
        const DispatchPtr bar = OlObject(OlObject(inspector, QStringLiteral("CommandBars")),
            QStringLiteral("Item"), { Variant(QStringLiteral("Standard")) });
        OlInvoke(bar, QStringLiteral("Visible"), InvokeKind::PropertyPut, { Variant(true) });
        const DispatchPtr controls = OlObject(bar, QStringLiteral("Controls"));
        const int count = OlInvoke(controls, QStringLiteral("Count"), InvokeKind::PropertyGet)
                              .value_or(Variant())
                              .ToInt32()
                              .value_or(0);
        int position = count;
        for (int i = 1; i <= count; ++i) {
            const DispatchPtr c = OlInvoke(
                controls, QStringLiteral("Item"), InvokeKind::Method, { Variant(std::int32_t(i)) })
                                      .value_or(Variant())
                                      .ToObject();
            if (OlInvoke(c, QStringLiteral("Id"), InvokeKind::PropertyGet)
                    .value_or(Variant())
                    .ToInt32()
                    .value_or(0)
                == 568) {
                position = i + 1;
                break;
            }
        }
        const QString tip = m_connect->Lang()
            ? m_connect->Lang()->Item(QStringLiteral("LID_FAX_TO_TT"))
            : QStringLiteral("LID_FAX_TO_TT");
        for (const char* field : { "BusinessFaxNumber", "HomeFaxNumber", "OtherFaxNumber" }) {
            const QString number
                = OlInvoke(item, QString::fromLatin1(field), InvokeKind::PropertyGet)
                      .value_or(Variant())
                      .ToText()
                      .value_or(QString());
            const DispatchPtr button = OlInvoke(controls, QStringLiteral("Add"), InvokeKind::Method,
                { Variant(kTypeButton), Variant(std::int32_t(1)), Variant(),
                    Variant(std::int32_t(position)), Variant(true) })
                                           .value_or(Variant())
                                           .ToObject();
            if (!button)
                continue;
            ++position;
            OlInvoke(button, QStringLiteral("TooltipText"), InvokeKind::PropertyPut,
                { Variant(QString(tip).replace(QStringLiteral("%s"), number)) });
            OlInvoke(button, QStringLiteral("Style"), InvokeKind::PropertyPut,
                { Variant(std::int32_t(3)) });
            OlInvoke(button, QStringLiteral("FaceId"), InvokeKind::PropertyPut,
                { Variant(kFaceNewFax) });
            OlInvoke(button, QStringLiteral("Visible"), InvokeKind::PropertyPut,
                { Variant(!number.trimmed().isEmpty()) });
            const QString name
                = QString::fromLatin1(field).chopped(QStringLiteral("Number").size());
            ConnectOutlookObj* connect = m_connect;
            m_clicks.push_back(std::make_unique<OlSink>(
                button, [connect, name](const platform::com::EventInfo&, std::vector<Variant>&) {
                    connect->OnInspectorButton(name);
                }));
            m_buttons.push_back(button);
        }
        m_inspector = inspector;
        ContactInspector* self = this;
        m_closeSink = std::make_unique<OlSink>(
            inspector, [self](const platform::com::EventInfo& event, std::vector<Variant>&) {
                if (event.name == u"Close")
                    self->Done();
            });
    }

    void Done()
    {
        m_clicks.clear();
        m_buttons.clear();
        m_inspector.reset();
        m_connect->OnCloseInspector();
    }

    // Without calling back: the connection object lets go of every tracker at once.
    void Release()
    {
        m_clicks.clear();
        m_buttons.clear();
        m_closeSink.reset();
        m_inspector.reset();
    }

private:
    ConnectOutlookObj* m_connect;
    DispatchPtr m_inspector;
    OlSinkPtr m_closeSink;
    std::vector<DispatchPtr> m_buttons;
    std::vector<OlSinkPtr> m_clicks;
};

// frmInvisible: "SendReceive" arms a 1 ms timer, so the sender is let go at once and several
// commands before the tick give one Send/Receive.
class InvisibleWindow {
public:
    InvisibleWindow()
        : m_window(WmCopyDataCommand::kFormWindowClass, WmCopyDataCommand::kOutlookAddinCaption)
    {
        m_tmr.setSingleShot(true);
        m_tmr.setInterval(1);
        QObject::connect(&m_tmr, &QTimer::timeout, [] {
            if (g_connectOutlook)
                g_connectOutlook->SendReceiveNow();
        });
        m_window.SetCopyDataHandler([this](platform::Hwnd, std::uint32_t, const QByteArray& data) {
            if (IsSendReceiveCommand(data))
                m_tmr.start();
            return std::intptr_t(-1);
        });
    }
    ~InvisibleWindow() { m_tmr.stop(); }

private:
    platform::windows::Window m_window;
    QTimer m_tmr;
};

ConnectOutlookObj::ConnectOutlookObj()
{
    ++g_liveConnectOutlook;
    AddMethod(QStringLiteral("OnConnection"), [this](std::vector<Variant>& args) -> InvokeResult {
        OnConnection(args.empty() ? nullptr : args[0].ToObject());
        return Variant();
    });
    AddMethod(QStringLiteral("OnStartupComplete"), [this](std::vector<Variant>&) -> InvokeResult {
        OnStartupComplete();
        return Variant();
    });
    AddMethod(QStringLiteral("OnAddInsUpdate"),
        [](std::vector<Variant>&) -> InvokeResult { return Variant(); });
    for (const char* name : { "OnBeginShutdown", "OnDisconnection" }) {
        AddMethod(QString::fromLatin1(name), [this](std::vector<Variant>&) -> InvokeResult {
            Done(true);
            return Variant();
        });
    }
}

ConnectOutlookObj::~ConnectOutlookObj()
{
    if (g_connectOutlook == this)
        g_connectOutlook = nullptr;
    --g_liveConnectOutlook;
}

void ConnectOutlookObj::OnConnection(const DispatchPtr& application)
{
    const QString source = QStringLiteral("ConnectOutlook::OnConnection");
    m_lang = std::make_unique<CLang>();
    m_lang->InitEx(QStringLiteral("QvilOfficeAddin"));
    if (!application) {
        mLogger::LogError(0, QStringLiteral("g_outlook Is Nothing"), source);
        return;
    }
    m_outlook = application;
    g_connectOutlook = this;
    auto utils = platform::com::CreateObject(QStringLiteral("Redemption.MAPIUtils"));
    if (!utils) {
        mLogger::LogError(utils.error().code, utils.error().description, source);
        return;
    }
    m_mapiUtils = *utils;
    const QString installDir = mCommon::GetInstallDir();
    if (!installDir.isEmpty())
        QFile::remove(installDir + QStringLiteral("/AddinDebug.log"));
}

void ConnectOutlookObj::OnStartupComplete()
{
    if (!m_outlook) {
        mLogger::LogError(0, QStringLiteral("g_outlook Is Nothing"),
            QStringLiteral("ConnectOutlook::OnStartupComplete"));
        return;
    }
    m_explorers = std::make_shared<ExplorersWrapper>(this);
    // Kept while Init runs: the set-up may release the add-in from inside it.
    const auto explorers = m_explorers;
    explorers->Init(OlObject(m_outlook, QStringLiteral("Explorers")));
}

void ConnectOutlookObj::OnExplorer(ExplorerWrapper& wrapper, bool firstExplorer)
{
    if (firstExplorer && !FirstExplorerSetUp())
        return;
    // Every explorer, first or not, gets its fax menu.
    if (!m_core)
        return;
    auto menu = std::make_shared<ExplorerMenu>(this);
    menu->Create(wrapper.GetObject());
    wrapper.SetMenu(std::move(menu));
}

void ConnectOutlookObj::OnExplorerSelectionChange(ExplorerWrapper& wrapper)
{
    if (const auto& menu = wrapper.Menu())
        menu->OnExplorerSelectionChange(wrapper.GetObject());
}

void ConnectOutlookObj::OnExplorerViewSwitch(ExplorerWrapper& wrapper)
{
    if (const auto& menu = wrapper.Menu())
        menu->UpdateViewControls(wrapper.GetObject());
}

void ConnectOutlookObj::OnExplorerFolderSwitch(ExplorerWrapper& wrapper)
{
    if (const auto& menu = wrapper.Menu())
        menu->OnFolderSwitch(wrapper.GetObject());
}

void ConnectOutlookObj::OnExplorerBeforeFolderSwitch(ExplorerWrapper& wrapper)
{
    if (const auto& menu = wrapper.Menu())
        menu->OnBeforeFolderSwitch(wrapper.GetObject());
}

bool ConnectOutlookObj::FirstExplorerSetUp()
{
    if (!m_invisible)
        m_invisible = std::make_unique<InvisibleWindow>();
    m_inspectors = OlObject(m_outlook, QStringLiteral("Inspectors"));
    m_inspectorsSink = std::make_unique<OlSink>(
        m_inspectors, [this](const platform::com::EventInfo& event, std::vector<Variant>& args) {
            if (event.name == u"NewInspector")
                NewInspector(args.empty() ? nullptr : args[0].ToObject());
        });
    const DispatchPtr space = OlInvoke(m_outlook, QStringLiteral("GetNamespace"),
        InvokeKind::Method, { Variant(QStringLiteral("MAPI")) })
                                  .value_or(Variant())
                                  .ToObject();
    m_sentItems = OlObject(OlInvoke(space, QStringLiteral("GetDefaultFolder"), InvokeKind::Method,
                               { Variant(std::int32_t(5)) })
                               .value_or(Variant())
                               .ToObject(),
        QStringLiteral("Items"));
    m_sentSink = std::make_unique<OlSink>(
        m_sentItems, [this](const platform::com::EventInfo& event, std::vector<Variant>& args) {
            if (event.name == u"ItemAdd" && !args.empty())
                SentItemAdd(args[0].ToObject());
        });
    auto core = mCommon::GetCoreObject();
    if (!core) {
        mLogger::LogError(core.error().code, u"CriticalError :" + core.error().description,
            QStringLiteral("m_oExplorers_OnExplorer"));
        Done(true);
        return false;
    }
    m_core = *core;
    FirstRunCheck();
    return true;
}

// The store's identifier is the entry id of the Inbox's parent; case is ignored, as the store
// may spell it differently from one start to the next.
void ConnectOutlookObj::FirstRunCheck()
{
    QString list;
    CWinReg read;
    if (read.InitForRead(CWinReg::HKEY_CURRENT_USER, kOlProductKey))
        list = read.GetString(QStringLiteral("FirstRun"), QString());
    const DispatchPtr inbox = OlInvoke(OlObject(m_outlook, QStringLiteral("Session")),
        QStringLiteral("GetDefaultFolder"), InvokeKind::Method, { Variant(std::int32_t(6)) })
                                  .value_or(Variant())
                                  .ToObject();
    const QString id = OlInvoke(OlObject(inbox, QStringLiteral("Parent")),
        QStringLiteral("EntryID"), InvokeKind::PropertyGet)
                           .value_or(Variant())
                           .ToText()
                           .value_or(QString());
    if (list.contains(u';' + id + u';', Qt::CaseInsensitive))
        return;
    CWinReg write;
    if (write.InitForWrite(CWinReg::HKEY_CURRENT_USER, kOlProductKey, true))
        write.SetString(QStringLiteral("FirstRun"), list + u';' + id + u';');
    // The core object may have no such member; the store is recorded all the same.
    OlInvoke(m_core, QStringLiteral("FaxImport"), InvokeKind::Method);
}

// A new inspector: only the fax mail opened last is watched for its Open.
void ConnectOutlookObj::NewInspector(const DispatchPtr& inspector)
{
    m_mailItemSink.reset();
    m_mailItem.reset();
    const DispatchPtr item = OlObject(inspector, QStringLiteral("CurrentItem"));
    const int itemClass = OlInvoke(item, QStringLiteral("Class"), InvokeKind::PropertyGet)
                              .value_or(Variant())
                              .ToInt32()
                              .value_or(0);
    if (itemClass == 40) {
        auto tracker = std::make_unique<ContactInspector>(this);
        tracker->Create(inspector);
        m_contactInspectors.push_back(std::move(tracker));
        return;
    }
    if (itemClass != 43)
        return;
    QString faxKey;
    const QString subject = OlInvoke(item, QStringLiteral("Subject"), InvokeKind::PropertyGet)
                                .value_or(Variant())
                                .ToText()
                                .value_or(QString())
                                .toUpper();
    const int attachments = OlInvoke(OlObject(item, QStringLiteral("Attachments")),
        QStringLiteral("Count"), InvokeKind::PropertyGet)
                                .value_or(Variant())
                                .ToInt32()
                                .value_or(0);
    if (!IsFaxItem(item, faxKey) || subject.contains(QStringLiteral("RE:"))
        || subject.contains(QStringLiteral("FW:")) || attachments < 1)
        return;
    m_mailItem = item;
    m_mailItemSink = std::make_unique<OlSink>(
        item, [this](const platform::com::EventInfo& event, std::vector<Variant>& args) {
            if (event.name != u"Open" || args.empty())
                return;
            bool cancel = args[0].ToBool().value_or(false);
            MailItemOpen(cancel);
            args[0] = Variant(cancel);
        });
}

// A fax item carries the fax key in the named property FaxID of the public strings.
bool ConnectOutlookObj::IsFaxItem(const DispatchPtr& item, QString& faxKey)
{
    if (auto utils = platform::com::CreateObject(QStringLiteral("Redemption.MAPIUtils")))
        m_mapiUtils = *utils;
    const std::int32_t tag
        = OlInvoke(m_mapiUtils, QStringLiteral("GetIDsFromNames"), InvokeKind::Method,
            { Variant(item), Variant(QStringLiteral("{00020329-0000-0000-C000-000000000046}")),
                Variant(QStringLiteral("FaxID")) })
              .value_or(Variant())
              .ToInt32()
              .value_or(0);
    if (tag != 0) {
        if (auto value = OlInvoke(m_mapiUtils, QStringLiteral("HrGetOneProp"), InvokeKind::Method,
                { Variant(item), Variant(tag) }))
            faxKey = value->ToText().value_or(faxKey);
    }
    return !faxKey.isEmpty();
}

void ConnectOutlookObj::MailItemOpen(bool& cancel)
{
    CWinReg reg;
    if (reg.InitForRead(CWinReg::HKEY_CURRENT_USER, kOlProductKey)
        && reg.GetString(QStringLiteral("MailItemOpen"), QString()) == u"1")
        return;
    const QString start = OlInvoke(m_mailItem, QStringLiteral("Subject"), InvokeKind::PropertyGet)
                              .value_or(Variant())
                              .ToText()
                              .value_or(QString())
                              .left(3)
                              .toUpper();
    if (start == u"FW:" || start == u"RE:")
        return;
    QString faxKey;
    if (!IsFaxItem(m_mailItem, faxKey))
        return;
    const DispatchPtr attachments = OlObject(m_mailItem, QStringLiteral("Attachments"));
    const int count = OlInvoke(attachments, QStringLiteral("Count"), InvokeKind::PropertyGet)
                          .value_or(Variant())
                          .ToInt32()
                          .value_or(0);
    const DispatchPtr last = OlInvoke(
        attachments, QStringLiteral("Item"), InvokeKind::Method, { Variant(std::int32_t(count)) })
                                 .value_or(Variant())
                                 .ToObject();
    if (ViewAttach(last))
        cancel = true;
}

// The name comes from the message: only its last part is kept, so no separator and no ".."
// leads the copy out of its own folder; an unusable name saves nothing.
QString ConnectOutlookObj::SaveAttachment(const DispatchPtr& attachment)
{
    auto text = [&](const char* name) {
        return OlInvoke(attachment, QString::fromLatin1(name), InvokeKind::PropertyGet)
            .value_or(Variant())
            .ToText()
            .value_or(QString());
    };
    QString name = text("DisplayName") + text("FileName");
    name.replace(u'\\', u'/');
    name = name.section(u'/', -1).trimmed();
    if (name.isEmpty() || name == u"." || name == u"..")
        return QString();
    const QString folder = mCommon::GetTempDir(QStringLiteral("ZQO"));
    if (folder.isEmpty())
        return QString();
    m_tempFiles << folder;
    const QString path = (folder.endsWith(u'/') ? folder : folder + u'/') + name;
    if (!OlInvoke(attachment, QStringLiteral("SaveAsFile"), InvokeKind::Method, { Variant(path) }))
        return QString();
    m_tempFiles << path;
    return path;
}

// Only a fax image is opened: anything else is left to the mail program's own form.
bool ConnectOutlookObj::ViewAttach(const DispatchPtr& attachment)
{
    DeleteTempFiles();
    const QString path = SaveAttachment(attachment);
    if (path.isEmpty())
        return false;
    QFile file(path);
    const QByteArray head = file.open(QIODevice::ReadOnly) ? file.read(4) : QByteArray();
    if (head != QByteArray("II*\0", 4) && head != QByteArray("MM\0*", 4))
        return false;
    const std::int32_t rc
        = platform::shell::ShellExecute(0, QStringLiteral("open"), path, QString(), QString(), 1);
    if (rc <= 32) {
        mLogger::LogError(rc, u"the fax image cannot be opened: " + path,
            QStringLiteral("ConnectOutlook.viewAttach"));
        return false;
    }
    return true;
}

// Marked mails that other components leave in Sent Items go at once.
void ConnectOutlookObj::SentItemAdd(const DispatchPtr& item)
{
    if (!item)
        return;
    auto text = [&](const char* name) {
        return OlInvoke(item, QString::fromLatin1(name), InvokeKind::PropertyGet)
            .value_or(Variant())
            .ToText()
            .value_or(QString());
    };
    const int attachments = OlInvoke(OlObject(item, QStringLiteral("Attachments")),
        QStringLiteral("Count"), InvokeKind::PropertyGet)
                                .value_or(Variant())
                                .ToInt32()
                                .value_or(0);
    if (text("Subject") == u"QvilKorvane" && !text("HTMLBody").isEmpty() && attachments > 0) {
        OlInvoke(item, QStringLiteral("Delete"), InvokeKind::Method);
        return;
    }
    const auto found = OlInvoke(OlObject(item, QStringLiteral("UserProperties")),
        QStringLiteral("Find"), InvokeKind::Method, { Variant(QStringLiteral("FaxToEFax")) });
    if (found && found->ToObject())
        OlInvoke(item, QStringLiteral("Delete"), InvokeKind::Method);
}

void ConnectOutlookObj::Done(bool full)
{
    for (auto& tracker : m_contactInspectors)
        tracker->Release();
    m_contactInspectors.clear();
    m_inspectorsSink.reset();
    m_inspectors.reset();
    m_mailItemSink.reset();
    m_mailItem.reset();
    if (!full && m_explorers)
        m_explorers->Done(false);
    m_sentSink.reset();
    m_sentItems.reset();
    m_core.reset();
    if (full) {
        m_invisible.reset();
        if (m_explorers)
            m_explorers->Done(true);
        m_explorers.reset();
        m_mapiUtils.reset();
        m_outlook.reset();
        if (g_connectOutlook == this)
            g_connectOutlook = nullptr;
    }
    DeleteTempFiles();
}

// Newest first; what still exists (a file a viewer holds, a folder not yet empty) stays.
void ConnectOutlookObj::DeleteTempFiles()
{
    for (qsizetype i = m_tempFiles.size() - 1; i >= 0; --i) {
        const QString entry = m_tempFiles[i];
        if (m_outlook && m_keptForWizard.contains(entry))
            continue;
        if (entry.endsWith(u'/') || entry.endsWith(u'\\')) {
            const QString folder = entry.chopped(1);
            QDir().rmdir(folder);
            if (!mCommon::FolderExists(folder))
                m_tempFiles.removeAt(i);
        } else {
            // A viewer holds the image open without a lock: it is left for a later clean-up.
            if (platform::process::IsFileOpenByAnyProcess(entry))
                continue;
            QFile::remove(entry);
            if (!mCommon::FileExists(entry))
                m_tempFiles.removeAt(i);
        }
    }
}

// One Send/Receive the way the host's version allows: at 9 its button, later its sync object,
// and keystrokes to the explorer when neither is there.
void ConnectOutlookObj::SendReceiveNow()
{
    const QString source = QStringLiteral("CSyncObject.SendNow");
    const QString version = OlInvoke(m_outlook, QStringLiteral("Version"), InvokeKind::PropertyGet)
                                .value_or(Variant())
                                .ToText()
                                .value_or(QString());
    if (version.section(u'.', 0, 0) == u"9") {
        const DispatchPtr bars
            = OlObject(OlInvoke(m_outlook, QStringLiteral("ActiveExplorer"), InvokeKind::Method)
                           .value_or(Variant())
                           .ToObject(),
                QStringLiteral("CommandBars"));
        DispatchPtr button;
        for (const std::int32_t id : { 5577, 5488 }) {
            if (!button)
                button = OlInvoke(bars, QStringLiteral("FindControl"), InvokeKind::Method,
                    { Variant(std::int32_t(1)), Variant(id) })
                             .value_or(Variant())
                             .ToObject();
        }
        if (!button) {
            SendKeysToExplorer(QStringLiteral("%{F5}"));
            return;
        }
        mLogger::LogInfo(source + QStringLiteral(".BtnExecute"), QStringLiteral("{"));
        OlInvoke(button, QStringLiteral("Execute"), InvokeKind::Method);
        mLogger::LogInfo(source + QStringLiteral(".BtnExecute"), QStringLiteral("}"));
        return;
    }
    const DispatchPtr space
        = OlObject(OlObject(m_outlook, QStringLiteral("Session")), QStringLiteral("Session"));
    const DispatchPtr sync = OlInvoke(OlObject(space, QStringLiteral("SyncObjects")),
        QStringLiteral("Item"), InvokeKind::Method, { Variant(std::int32_t(1)) })
                                 .value_or(Variant())
                                 .ToObject();
    if (!sync) {
        SendKeysToExplorer(QStringLiteral("%{F9}"));
        return;
    }
    mLogger::LogInfo(source + QStringLiteral(".Start"), QStringLiteral("{"));
    if (auto r = OlInvoke(sync, QStringLiteral("Start"), InvokeKind::Method); !r)
        mLogger::LogError(r.error().code, r.error().description, source);
    mLogger::LogInfo(source + QStringLiteral(".Start"), QStringLiteral("}"));
}

// The explorer comes to the front first: the keys go to the active window once the event loop
// runs, and only to a window of the mail program's own process.
void ConnectOutlookObj::SendKeysToExplorer(const QString& keys)
{
    OlInvoke(OlInvoke(m_outlook, QStringLiteral("ActiveExplorer"), InvokeKind::Method)
                 .value_or(Variant())
                 .ToObject(),
        QStringLiteral("Activate"), InvokeKind::Method);
    mLogger::LogInfo(QStringLiteral("CSyncObject.SendNow.SendKeys"), QStringLiteral("{"));
    if (const std::int32_t error = platform::forms::SendKeys(keys); error != 0)
        mLogger::LogError(
            error, u"SendKeys " + keys, QStringLiteral("CSyncObject.SendNow.SendKeys"));
    mLogger::LogInfo(QStringLiteral("CSyncObject.SendNow.SendKeys"), u"} " + keys);
}

// ---- the explorer's fax menu ---------------------------------------------------------

int ExplorerMenu::FindPrint() const
{
    const DispatchPtr controls = OlObject(
        OlObject(m_bars, QStringLiteral("Item"), { Variant(QStringLiteral("Standard")) }),
        QStringLiteral("Controls"));
    const int count = OlInvoke(controls, QStringLiteral("Count"), InvokeKind::PropertyGet)
                          .value_or(Variant())
                          .ToInt32()
                          .value_or(0);
    for (int i = 1; i <= count; ++i) {
        const DispatchPtr c = OlInvoke(
            controls, QStringLiteral("Item"), InvokeKind::Method, { Variant(std::int32_t(i)) })
                                  .value_or(Variant())
                                  .ToObject();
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
    return OlInvoke(controls, QStringLiteral("Add"), InvokeKind::Method, std::move(args))
        .value_or(Variant())
        .ToObject();
}

void ExplorerMenu::OnClick(const DispatchPtr& control, Click what, QString coreMember)
{
    if (!control)
        return;
    std::weak_ptr<ExplorerMenu> weak = shared_from_this();
    m_clicks.push_back(std::make_unique<OlSink>(
        control, [weak, what, coreMember](const platform::com::EventInfo&, std::vector<Variant>&) {
            auto self = weak.lock();
            if (!self)
                return;
            ConnectOutlookObj* c = self->m_connect;
            switch (what) {
            case Click::NewFax: {
                QStringList names { QString() }, numbers { QString() };
                c->FillFaxContact(names, numbers);
                auto list = [](const QStringList& l) {
                    platform::com::VariantArray a;
                    for (const QString& v : l)
                        a.push_back(Variant(v));
                    return Variant(a);
                };
                OlInvoke(c->Core(), QStringLiteral("ShowFaxNew"), InvokeKind::Method,
                    { list(names), list(numbers), list({ QString() }) });
                break;
            }
            case Click::Fax1:
            case Click::Fax2:
            case Click::Fax3: {
                const DispatchPtr first = OlInvoke(self->Selection(), QStringLiteral("Item"),
                    InvokeKind::Method, { Variant(std::int32_t(1)) })
                                              .value_or(Variant())
                                              .ToObject();
                const char* field = what == Click::Fax1 ? "BusinessFaxNumber"
                    : what == Click::Fax2               ? "HomeFaxNumber"
                                                        : "OtherFaxNumber";
                auto read = [&](const char* name) {
                    return OlInvoke(first, QString::fromLatin1(name), InvokeKind::PropertyGet)
                        .value_or(Variant())
                        .ToText()
                        .value_or(QString());
                };
                const platform::com::VariantArray names { Variant(QString()),
                    Variant(read("FullName")) };
                const platform::com::VariantArray numbers { Variant(QString()),
                    Variant(read(field)) };
                OlInvoke(c->Core(), QStringLiteral("ShowFaxCover"), InvokeKind::Method,
                    { Variant(names), Variant(numbers) });
                break;
            }
            case Click::Core:
                OlInvoke(c->Core(), coreMember, InvokeKind::Method);
                break;
            case Click::SwitchView:
                self->SwitchViewClick();
                break;
            case Click::Print:
            case Click::Subject:
            case Click::Forward: {
                const DispatchPtr selection = self->Selection();
                const auto count
                    = OlInvoke(selection, QStringLiteral("Count"), InvokeKind::PropertyGet);
                if (count && count->ToInt32().value_or(0) == 0)
                    return;
                if (what == Click::Print) {
                    QString printer;
                    const bool known = platform::print::GetDefaultPrinter(&printer) == 0;
                    if (!known
                        || printer.compare(QStringLiteral("QvilOutlook"), Qt::CaseInsensitive)
                            == 0) {
                        platform::forms::Dialogs().MessageBox(
                            { self->Text("LID_CHANGE_DEF_PRINTER"), QString(),
                                platform::forms::kMbOk, 0 });
                        return;
                    }
                    c->DeleteTempFiles();
                }
                if (!count) {
                    self->DisableItemCommands();
                    return;
                }
                const int n = count->ToInt32().value_or(0);
                for (int i = 1; i <= n; ++i) {
                    const DispatchPtr item = OlInvoke(selection, QStringLiteral("Item"),
                        InvokeKind::Method, { Variant(std::int32_t(i)) })
                                                 .value_or(Variant())
                                                 .ToObject();
                    QString key;
                    const DispatchPtr attachments = OlObject(item, QStringLiteral("Attachments"));
                    const int a
                        = OlInvoke(attachments, QStringLiteral("Count"), InvokeKind::PropertyGet)
                              .value_or(Variant())
                              .ToInt32()
                              .value_or(0);
                    if (!c->IsFaxItem(item, key) || a < 1)
                        continue;
                    const DispatchPtr last = OlInvoke(attachments, QStringLiteral("Item"),
                        InvokeKind::Method, { Variant(std::int32_t(a)) })
                                                 .value_or(Variant())
                                                 .ToObject();
                    if (what == Click::Print) {
                        c->Jobcatch(last);
                    } else if (what == Click::Subject) {
                        c->ChangeFaxSubject(item);
                    } else {
                        c->ForwardFax(last);
                        break;
                    }
                }
                break;
            }
            }
        }));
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
        p = OlInvoke(OlObject(standard, QStringLiteral("Controls")), QStringLiteral("Count"),
                InvokeKind::PropertyGet)
                .value_or(Variant())
                .ToInt32()
                .value_or(0)
            + 1;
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
        m_faxBar = OlInvoke(m_bars, QStringLiteral("Add"), InvokeKind::Method,
            { Variant(QStringLiteral("Fax")), Variant(std::int32_t(1)), Variant(false),
                Variant(true) })
                       .value_or(Variant())
                       .ToObject();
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

void ExplorerMenu::PlaceStandardButton(int position)
{
    const DispatchPtr standard
        = OlObject(m_bars, QStringLiteral("Item"), { Variant(QStringLiteral("Standard")) });
    m_faxNew3 = AddButton(OlObject(standard, QStringLiteral("Controls")),
        { Variant(kTypeButton), Variant(), Variant(), Variant(std::int32_t(position)),
            Variant(true) });
    Put(m_faxNew3, "Style", Variant(std::int32_t(1)));
    Put(m_faxNew3, "TooltipText", Variant(Text("LID_NEW_FAX_TT")));
    Put(m_faxNew3, "FaceId", Variant(kFaceNewFax));
    Put(m_faxNew3, "Visible", Variant(false));
    Put(m_faxNew3, "Visible", Variant(true));
    OnClick(m_faxNew3, Click::NewFax);
}

void ExplorerMenu::PlaceSwitchViewButton(int position)
{
    const DispatchPtr standard
        = OlObject(m_bars, QStringLiteral("Item"), { Variant(QStringLiteral("Standard")) });
    m_switchView3 = AddButton(OlObject(standard, QStringLiteral("Controls")),
        { Variant(kTypeButton), Variant(), Variant(), Variant(std::int32_t(position)),
            Variant(true) });
    Put(m_switchView3, "Style", Variant(std::int32_t(1)));
    Put(m_switchView3, "TooltipText", Variant(Text("LID_SWITCH_VIEW_TT")));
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

namespace {

// The fax mark's name as view filters write a string named property.
const QString kFaxIdDasl = QStringLiteral(
    "http://schemas.microsoft.com/mapi/string/{00020329-0000-0000-C000-000000000046}/FaxID");
const QString kFaxViewName = QStringLiteral("Faxes");
const QString kSwitchedViewsKey = QStringLiteral("Software\\Korvane\\QvilOffice\\SwitchedViews");

// Items whose FaxID is there and not empty.
QString FaxViewFilter()
{
    return u"Not (\"" + kFaxIdDasl + u"\" Is Null) And Not (\"" + kFaxIdDasl + u"\" = '')";
}

QString OlText(const DispatchPtr& object, const QString& name)
{
    return OlInvoke(object, name, InvokeKind::PropertyGet)
        .value_or(Variant())
        .ToText()
        .value_or(QString());
}

// The name of the folder's current view; nothing when it cannot be read.
std::optional<QString> CurrentViewOf(const DispatchPtr& folder)
{
    auto view = OlInvoke(folder, QStringLiteral("CurrentView"), InvokeKind::PropertyGet);
    if (!view || !view->ToObject())
        return std::nullopt;
    auto name = OlInvoke(view->ToObject(), QStringLiteral("Name"), InvokeKind::PropertyGet);
    if (!name || !name->ToText())
        return std::nullopt;
    return *name->ToText();
}

bool IsFaxViewName(const QString& name)
{
    return name.compare(kFaxViewName, Qt::CaseInsensitive) == 0;
}

// A view's XML with its top-level filter set to text (escaped); nothing when the XML does not
// parse. changed tells whether the filter was replaced or added.
std::optional<QString> WithFaxFilter(const QString& xml, bool& changed)
{
    QXmlStreamReader reader(xml);
    int depth = 0;
    qsizetype rootEnd = -1, filterStart = -1, filterEnd = -1;
    QString filterText;
    bool selfClosed = false;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (depth == 2 && filterStart < 0 && reader.name() == u"filter") {
                filterStart = qsizetype(reader.characterOffset());
                selfClosed = xml.mid(filterStart - 2, 2) == u"/>";
                filterText = reader.readElementText(QXmlStreamReader::IncludeChildElements);
                filterEnd = selfClosed
                    ? filterStart
                    : xml.lastIndexOf(u"</", qsizetype(reader.characterOffset()) - 1);
                --depth;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (--depth == 0)
                rootEnd = xml.lastIndexOf(u"</", qsizetype(reader.characterOffset()) - 1);
        }
    }
    if (reader.hasError() || rootEnd < 0)
        return std::nullopt;
    const QString escaped = FaxViewFilter().toHtmlEscaped();
    QString out = xml;
    if (filterStart < 0) {
        out.insert(rootEnd, u"<filter>" + escaped + u"</filter>");
        changed = true;
        return out;
    }
    const qsizetype first = filterText.indexOf(kFaxIdDasl, 0, Qt::CaseInsensitive);
    const bool twice = first >= 0
        && filterText.indexOf(kFaxIdDasl, first + kFaxIdDasl.size(), Qt::CaseInsensitive) >= 0;
    changed = !twice;
    if (!changed)
        return out;
    if (selfClosed)
        out.replace(filterStart - 2, 2, u">" + escaped + u"</filter>");
    else
        out.replace(filterStart, filterEnd - filterStart, escaped);
    return out;
}

} // namespace

void ExplorerMenu::UpdateViewControls(const DispatchPtr& explorer)
{
    if (!m_switchView && !m_switchView3)
        return;
    const DispatchPtr folder = OlObject(explorer, QStringLiteral("CurrentFolder"));
    const DispatchPtr outbox = OlInvoke(OlObject(m_connect->Outlook(), QStringLiteral("Session")),
        QStringLiteral("GetDefaultFolder"), InvokeKind::Method, { Variant(std::int32_t(4)) })
                                   .value_or(Variant())
                                   .ToObject();
    const QString folderId = OlText(folder, QStringLiteral("EntryID"));
    const bool isOutbox
        = !folderId.isEmpty() && folderId == OlText(outbox, QStringLiteral("EntryID"));
    const auto itemType
        = OlInvoke(folder, QStringLiteral("DefaultItemType"), InvokeKind::PropertyGet);
    const bool isMail = itemType && itemType->ToInt32().value_or(-1) == 0;
    const bool isFaxView = isMail && IsFaxViewName(CurrentViewOf(folder).value_or(QString()));
    const bool show = isMail && !isOutbox;
    if (show)
        AddFolderUserProp(folder);
    if (m_switchView) {
        Put(m_switchView, "Visible", Variant(show));
        if (show)
            Put(m_switchView, "Caption",
                Variant(Text(isFaxView ? "LID_HIDE_VIEW" : "LID_SHOW_VIEW")));
    }
    if (m_switchView3) {
        Put(m_switchView3, "Visible", Variant(show));
        if (show) {
            Put(m_switchView3, "State", Variant(std::int32_t(isFaxView ? -1 : 0)));
            Put(m_switchView3, "Visible", Variant(false));
            Put(m_switchView3, "Visible", Variant(true));
        }
    }
}

void ExplorerMenu::OnBeforeFolderSwitch(const DispatchPtr& explorer)
{
    const auto name = CurrentViewOf(OlObject(explorer, QStringLiteral("CurrentFolder")));
    if (name && IsFaxViewName(*name))
        SwitchViewClick();
}

// Switches the active explorer's folder to the fax view or back to the view it showed before.
void ExplorerMenu::SwitchViewClick()
{
    const QString source = QStringLiteral("CExplorerMenu::m_btnSwitchView_Click");
    auto fail = [&](const QString& what) { mLogger::LogError(0, what, source); };
    CWinReg key;
    if (!key.InitForWrite(CWinReg::HKEY_CURRENT_USER, kSwitchedViewsKey, true))
        return fail(u"cannot open " + kSwitchedViewsKey);
    const auto explorer
        = OlInvoke(m_connect->Outlook(), QStringLiteral("ActiveExplorer"), InvokeKind::PropertyGet);
    const DispatchPtr folder = explorer
        ? OlObject(explorer->ToObject(), QStringLiteral("CurrentFolder"))
        : DispatchPtr();
    if (!folder)
        return fail(QStringLiteral("no active explorer with a folder"));
    const auto entryId = OlInvoke(folder, QStringLiteral("EntryID"), InvokeKind::PropertyGet);
    const auto current = CurrentViewOf(folder);
    const DispatchPtr views = OlObject(folder, QStringLiteral("Views"));
    if (!entryId || !current || !views)
        return fail(QStringLiteral("the folder's views cannot be read"));
    const QString id = entryId->ToText().value_or(QString());
    auto viewNamed = [&](const QString& name) {
        return OlInvoke(views, QStringLiteral("Item"), InvokeKind::Method, { Variant(name) })
            .value_or(Variant())
            .ToObject();
    };
    auto apply = [&](const DispatchPtr& view) {
        if (auto r = OlInvoke(view, QStringLiteral("Apply"), InvokeKind::Method); !r)
            fail(r.error().description);
    };
    if (!IsFaxViewName(*current)) {
        if (!key.SetString(id, *current))
            return fail(u"cannot record the view of the folder " + id);
        const DispatchPtr faxes = viewNamed(kFaxViewName);
        AddFolderUserProp(folder);
        if (!faxes) {
            AddFaxView(folder, true);
        } else {
            UpdateFaxView(faxes, true);
            apply(faxes);
        }
        return;
    }
    const QString previous = key.GetString(id, QString());
    if (const DispatchPtr view = previous.isEmpty() ? DispatchPtr() : viewNamed(previous)) {
        apply(view);
        return;
    }
    const int count = OlInvoke(views, QStringLiteral("Count"), InvokeKind::PropertyGet)
                          .value_or(Variant())
                          .ToInt32()
                          .value_or(0);
    for (int i = 1; i <= count; ++i) {
        const DispatchPtr view = OlInvoke(
            views, QStringLiteral("Item"), InvokeKind::Method, { Variant(std::int32_t(i)) })
                                     .value_or(Variant())
                                     .ToObject();
        if (view && !IsFaxViewName(OlText(view, QStringLiteral("Name")))) {
            apply(view);
            return;
        }
    }
    fail(QStringLiteral("the folder has no view to go back to"));
}

void ExplorerMenu::AddFaxView(const DispatchPtr& folder, bool applyNow)
{
    const auto view = OlInvoke(OlObject(folder, QStringLiteral("Views")), QStringLiteral("Add"),
        InvokeKind::Method,
        { Variant(kFaxViewName), Variant(std::int32_t(0)), Variant(std::int32_t(0)) });
    if (!view || !view->ToObject()) {
        mLogger::LogError(0, view ? QStringLiteral("no view") : view.error().description,
            QStringLiteral("CExplorerMenu::AddFaxView"));
        return;
    }
    UpdateFaxView(view->ToObject(), false);
    if (!applyNow)
        return;
    if (auto r = OlInvoke(view->ToObject(), QStringLiteral("Apply"), InvokeKind::Method); !r)
        mLogger::LogError(0, r.error().description, QStringLiteral("CExplorerMenu::AddFaxView"));
}

// XML that does not parse is left as it is, without a word.
void ExplorerMenu::UpdateFaxView(const DispatchPtr& view, bool force)
{
    const QString source = QStringLiteral("CExplorerMenu::UpdateFaxView");
    const auto xml = OlInvoke(view, QStringLiteral("XML"), InvokeKind::PropertyGet);
    if (!xml) {
        mLogger::LogError(0, xml.error().description, source);
        return;
    }
    bool changed = false;
    const auto updated = WithFaxFilter(xml->ToText().value_or(QString()), changed);
    if (!updated || !(changed || force))
        return;
    if (auto r
        = OlInvoke(view, QStringLiteral("XML"), InvokeKind::PropertyPut, { Variant(*updated) });
        !r) {
        mLogger::LogError(0, r.error().description, source);
        return;
    }
    if (auto r = OlInvoke(view, QStringLiteral("Save"), InvokeKind::Method); !r)
        mLogger::LogError(0, r.error().description, source);
}

// The folder learns the field FaxID through the first mail item it holds.
void ExplorerMenu::AddFolderUserProp(const DispatchPtr& folder)
{
    const QString source = QStringLiteral("CExplorerMenu.AddFolderUserProp");
    QString restriction = QStringLiteral(
        "[MessageClass] = '%s' Or ([MessageClass] >= '%s.' And [MessageClass] < '%s/')");
    restriction.replace(QStringLiteral("%s"), QStringLiteral("IPM.Note"));
    const auto found = OlInvoke(OlObject(folder, QStringLiteral("Items")), QStringLiteral("Find"),
        InvokeKind::Method, { Variant(restriction) });
    if (!found) {
        mLogger::LogError(0, found.error().description, source);
        return;
    }
    const DispatchPtr item = found->ToObject();
    if (!item)
        return;
    if (OlInvoke(item, QStringLiteral("Class"), InvokeKind::PropertyGet)
            .value_or(Variant())
            .ToInt32()
            .value_or(-1)
        != 43) {
        mLogger::LogError(0, QStringLiteral("the item found is not a mail item"), source);
        return;
    }
    const auto added = OlInvoke(OlObject(item, QStringLiteral("UserProperties")),
        QStringLiteral("Add"), InvokeKind::Method,
        { Variant(QStringLiteral("FaxID")), Variant(std::int32_t(1)), Variant(true) });
    if (!added)
        mLogger::LogError(0, added.error().description, source);
}

// File > New: the first control of the active menu bar, its first control's controls.
void ExplorerMenu::AddFileNew()
{
    const DispatchPtr file = OlInvoke(
        OlObject(OlObject(m_bars, QStringLiteral("ActiveMenuBar")), QStringLiteral("Controls")),
        QStringLiteral("Item"), InvokeKind::Method, { Variant(std::int32_t(1)) })
                                 .value_or(Variant())
                                 .ToObject();
    const DispatchPtr fresh = OlInvoke(OlObject(file, QStringLiteral("Controls")),
        QStringLiteral("Item"), InvokeKind::Method, { Variant(std::int32_t(1)) })
                                  .value_or(Variant())
                                  .ToObject();
    const DispatchPtr controls = OlObject(fresh, QStringLiteral("Controls"));
    const int count = OlInvoke(controls, QStringLiteral("Count"), InvokeKind::PropertyGet)
                          .value_or(Variant())
                          .ToInt32()
                          .value_or(0);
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

DispatchPtr ExplorerMenu::Selection() const
{
    const DispatchPtr active
        = OlInvoke(m_connect->Outlook(), QStringLiteral("ActiveExplorer"), InvokeKind::Method)
              .value_or(Variant())
              .ToObject();
    return OlObject(active ? active : m_explorer, QStringLiteral("Selection"));
}

void ExplorerMenu::DisableItemCommands()
{
    for (const DispatchPtr& c : { m_faxPrint, m_faxSubject, m_forwardFax })
        Put(c, "Enabled", Variant(false));
}

void ExplorerMenu::OnExplorerSelectionChange(DispatchPtr explorer)
{
    for (const DispatchPtr& c : { m_fax1, m_fax2, m_fax3 })
        Put(c, "Visible", Variant(false));
    if (!explorer)
        explorer
            = OlInvoke(m_connect->Outlook(), QStringLiteral("ActiveExplorer"), InvokeKind::Method)
                  .value_or(Variant())
                  .ToObject();
    const DispatchPtr selection = OlObject(explorer, QStringLiteral("Selection"));
    const int count = OlInvoke(selection, QStringLiteral("Count"), InvokeKind::PropertyGet)
                          .value_or(Variant())
                          .ToInt32()
                          .value_or(0);
    if (count < 1)
        return;
    DisableItemCommands();
    const DispatchPtr first = OlInvoke(
        selection, QStringLiteral("Item"), InvokeKind::Method, { Variant(std::int32_t(1)) })
                                  .value_or(Variant())
                                  .ToObject();
    const int itemClass = OlInvoke(first, QStringLiteral("Class"), InvokeKind::PropertyGet)
                              .value_or(Variant())
                              .ToInt32()
                              .value_or(0);
    auto read = [](const DispatchPtr& o, const char* name) {
        return OlInvoke(o, QString::fromLatin1(name), InvokeKind::PropertyGet)
            .value_or(Variant())
            .ToText()
            .value_or(QString());
    };
    if (itemClass == 43) {
        const DispatchPtr outbox = OlInvoke(
            OlObject(m_connect->Outlook(), QStringLiteral("Session")),
            QStringLiteral("GetDefaultFolder"), InvokeKind::Method, { Variant(std::int32_t(4)) })
                                       .value_or(Variant())
                                       .ToObject();
        const QString here = read(OlObject(explorer, QStringLiteral("CurrentFolder")), "EntryID");
        QString key;
        const int attachments = OlInvoke(OlObject(first, QStringLiteral("Attachments")),
            QStringLiteral("Count"), InvokeKind::PropertyGet)
                                    .value_or(Variant())
                                    .ToInt32()
                                    .value_or(0);
        if (here != read(outbox, "EntryID") && m_connect->IsFaxItem(first, key) && attachments > 0)
            for (const DispatchPtr& c : { m_faxPrint, m_faxSubject, m_forwardFax })
                Put(c, "Enabled", Variant(true));
    } else if (itemClass == 40) {
        const std::pair<const char*, std::pair<const char*, DispatchPtr>> numbers[] = {
            { "BusinessFaxNumber", { "LID_FAX1", m_fax1 } },
            { "HomeFaxNumber", { "LID_FAX2", m_fax2 } },
            { "OtherFaxNumber", { "LID_FAX3", m_fax3 } },
        };
        for (const auto& [field, target] : numbers) {
            const QString number = read(first, field);
            if (number.isEmpty())
                continue;
            Put(target.second, "Caption",
                Variant(Text(target.first).replace(QStringLiteral("%s"), number)));
            Put(target.second, "Visible", Variant(true));
        }
    }
}

// ---- the fax commands -------------------------------------------------------------------

void ConnectOutlookObj::OnInspectorButton(const QString& name)
{
    const DispatchPtr contact
        = OlObject(OlInvoke(m_outlook, QStringLiteral("ActiveInspector"), InvokeKind::Method)
                       .value_or(Variant())
                       .ToObject(),
            QStringLiteral("CurrentItem"));
    QString number;
    if (name == u"BusinessFax" || name == u"HomeFax" || name == u"OtherFax")
        number = OlInvoke(contact, name + QStringLiteral("Number"), InvokeKind::PropertyGet)
                     .value_or(Variant())
                     .ToText()
                     .value_or(QString());
    else
        mLogger::LogError(0, u"Invalid inspector button name - " + name,
            QStringLiteral("ConnectOutlook.OnInspectorButton"));
    const platform::com::VariantArray names { Variant(QString()),
        OlInvoke(contact, QStringLiteral("ConversationTopic"), InvokeKind::PropertyGet)
            .value_or(Variant(QString())) };
    const platform::com::VariantArray numbers { Variant(QString()), Variant(number) };
    if (auto r = OlInvoke(m_core, QStringLiteral("ShowFaxCover"), InvokeKind::Method,
            { Variant(names), Variant(numbers) });
        !r)
        mLogger::LogError(r.error().code, r.error().description,
            QStringLiteral("ConnectOutlook.OnInspectorButton"));
}

// A closing tracker calls back from inside its own event: the list is pruned afterwards.
void ConnectOutlookObj::OnCloseInspector()
{
    QTimer::singleShot(0, [] {
        if (!g_connectOutlook)
            return;
        auto& list = g_connectOutlook->m_contactInspectors;
        std::erase_if(list, [](const auto& t) { return t->IsNull(); });
    });
}

void ConnectOutlookObj::FillFaxContact(QStringList& names, QStringList& numbers)
{
    names = { QString() };
    numbers = { QString() };
    const DispatchPtr selection
        = OlObject(OlInvoke(m_outlook, QStringLiteral("ActiveExplorer"), InvokeKind::Method)
                       .value_or(Variant())
                       .ToObject(),
            QStringLiteral("Selection"));
    const int count = OlInvoke(selection, QStringLiteral("Count"), InvokeKind::PropertyGet)
                          .value_or(Variant())
                          .ToInt32()
                          .value_or(0);
    for (int i = 1; i <= count; ++i) {
        const DispatchPtr item = OlInvoke(
            selection, QStringLiteral("Item"), InvokeKind::Method, { Variant(std::int32_t(i)) })
                                     .value_or(Variant())
                                     .ToObject();
        if (OlInvoke(item, QStringLiteral("Class"), InvokeKind::PropertyGet)
                .value_or(Variant())
                .ToInt32()
                .value_or(0)
            != 40)
            continue;
        QString number;
        for (const char* field : { "BusinessFaxNumber", "HomeFaxNumber", "OtherFaxNumber" }) {
            if (number.isEmpty())
                number = OlInvoke(item, QString::fromLatin1(field), InvokeKind::PropertyGet)
                             .value_or(Variant())
                             .ToText()
                             .value_or(QString());
        }
        if (number.isEmpty())
            continue;
        names << OlInvoke(item, QStringLiteral("FullName"), InvokeKind::PropertyGet)
                     .value_or(Variant())
                     .ToText()
                     .value_or(QString());
        numbers << number;
    }
}

void ConnectOutlookObj::Jobcatch(const DispatchPtr& attachment)
{
    QString printer;
    if (platform::print::GetDefaultPrinter(&printer) != 0
        || printer.compare(QStringLiteral("QvilOutlook"), Qt::CaseInsensitive) == 0) {
        platform::forms::Dialogs().MessageBox(
            { m_lang ? m_lang->Item(QStringLiteral("LID_CHANGE_DEF_PRINTER")) : QString(),
                QString(), platform::forms::kMbOk, 0 });
        return;
    }
    const QString path = SaveAttachment(attachment);
    if (path.isEmpty())
        return;
    const QString system = mCommon::GetSystemDir();
    const QString command = system + QStringLiteral("rundll32.exe ") + system
        + QStringLiteral("shimgvw.dll,ImageView_PrintTo /pt \"") + path + QStringLiteral("\" \"")
        + printer + u'"';
    platform::ProcessId pid = 0;
    platform::process::StartOptions options;
    options.showWindow = 7;
    options.applyShowWindow = true;
    if (const std::int32_t rc = platform::process::StartCommandLine(command, options, &pid);
        rc != 0)
        mLogger::LogError(
            rc, u"cannot start " + command, QStringLiteral("ConnectOutlook.jobcatch"));
}

// The copy the wizard lists stays until the full release: the clean-ups of later opens and
// prints would pull it from under the wizard.
void ConnectOutlookObj::ForwardFax(const DispatchPtr& attachment)
{
    const QString path = SaveAttachment(attachment);
    if (path.isEmpty())
        return;
    m_keptForWizard << path << QFileInfo(path).path() + u'/';
    const platform::com::VariantArray none { Variant(QString()) };
    const platform::com::VariantArray files { Variant(QString()), Variant(path) };
    if (auto r = OlInvoke(m_core, QStringLiteral("ShowFaxNew"), InvokeKind::Method,
            { Variant(none), Variant(none), Variant(files) });
        !r)
        mLogger::LogError(
            r.error().code, r.error().description, QStringLiteral("ConnectOutlook.ForwardFax"));
}

// The delivery time is written back as it was read: as text it lost its seconds, and some
// locales swapped day and month.
void ConnectOutlookObj::ChangeFaxSubject(const DispatchPtr& item)
{
    const QString current = OlInvoke(item, QStringLiteral("Subject"), InvokeKind::PropertyGet)
                                .value_or(Variant())
                                .ToText()
                                .value_or(QString());
    platform::forms::InputBoxRequest request;
    request.prompt = m_lang ? m_lang->Item(QStringLiteral("LID_INPUT_SUBJECT_PROMPT")) : QString();
    request.title = m_lang ? m_lang->Item(QStringLiteral("LID_INPUT_SUBJECT_TITLE")) : QString();
    request.defaultText = current;
    const QString answer = platform::forms::Dialogs().InputBox(request).value_or(QString());
    if (answer.isEmpty())
        return;
    const DispatchPtr utils
        = platform::com::CreateObject(QStringLiteral("Redemption.MAPIUtils")).value_or(nullptr);
    constexpr std::int32_t kDeliveryTime = 0x0E060040;
    Variant time = OlInvoke(utils, QStringLiteral("HrGetOneProp"), InvokeKind::Method,
        { Variant(item), Variant(kDeliveryTime) })
                       .value_or(Variant());
    if (!std::holds_alternative<QDateTime>(time.Raw()))
        time = OlInvoke(item, QStringLiteral("ReceivedTime"), InvokeKind::PropertyGet)
                   .value_or(Variant());
    OlInvoke(item, QStringLiteral("Subject"), InvokeKind::PropertyPut, { Variant(answer) });
    OlInvoke(item, QStringLiteral("Save"), InvokeKind::Method);
    if (std::holds_alternative<QDateTime>(time.Raw()))
        OlInvoke(utils, QStringLiteral("HrSetOneProp"), InvokeKind::Method,
            { Variant(OlObject(item, QStringLiteral("MAPIOBJECT"))), Variant(kDeliveryTime), time,
                Variant(true) });
}
} // namespace

DispatchPtr MakeConnectOutlook()
{
    return std::make_shared<ConnectOutlookObj>();
}

int LiveConnectOutlookObjects()
{
    return g_liveConnectOutlook;
}

bool IsSendReceiveCommand(const QByteArray& data)
{
    if (data.size() <= 1)
        return false;
    QByteArray text = data.left(data.size() - 1);
    const qsizetype nul = text.indexOf('\0');
    if (nul >= 0)
        text.truncate(nul);
    const QString first = QString::fromLatin1(text).section(u',', 0, 0);
    return first.compare(QStringLiteral("SendReceive"), Qt::CaseInsensitive) == 0;
}

platform::com::HResult RegisterConnectOutlook(const QString& modulePath)
{
    const std::int32_t rc
        = platform::com::WriteClassRegistration(QString::fromLatin1(kConnectOutlookProgId),
            QString::fromLatin1(kConnectOutlookClsid), modulePath);
    return rc == 0 ? platform::com::kOk : platform::com::HResult(0x80070000 | (rc & 0xFFFF));
}

platform::com::HResult UnregisterConnectOutlook()
{
    namespace reg = platform::registry;
    const QString progId = QString::fromLatin1(kConnectOutlookProgId);
    const QString classKey = u"CLSID\\" + QString::fromLatin1(kConnectOutlookClsid);
    const QStringList keys { progId + u"\\CLSID", progId, classKey + u"\\InprocServer32",
        classKey + u"\\ProgID", classKey };
    for (const QString& key : keys)
        reg::DeleteKey(reg::kClassesRoot, key);
    return platform::com::kOk;
}

} // namespace addins
