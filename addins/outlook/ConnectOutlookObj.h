#pragma once

// The classes of the mail program's fax add-in, shared by the files of ConnectOutlook*.cpp
// (life cycle, explorer and inspector tracking, fax items, Send/Receive, the fax menus, their
// commands and the fax view). Nothing outside this folder includes it: the add-in's face to the
// suite is ConnectOutlook.h.
#include "addins/outlook/ConnectOutlook.h"
#include "addins/outlook/mCommon.h"
#include "foundation/CLang.h"
#include "platform/com/NamedObject.h"
#include "platform/process/Process.h"
#include "platform/windows/WindowTable.h"

#include <QStringList>
#include <QTimer>
#include <memory>
#include <vector>

namespace addins::outlook_addin {

using platform::com::DispatchPtr;
using platform::com::InvokeKind;
using platform::com::InvokeResult;
using platform::com::Variant;

inline const QString kOlProductKey = QStringLiteral("Software\\Korvane\\QvilOffice");

// The face every new-fax control shows.
constexpr std::int32_t kFaceNewFax = 1707;
constexpr std::int32_t kTypeButton = 1;
constexpr std::int32_t kTypePopup = 10;

// Late-bound calls by name; a failure comes back to the caller, which decides what it means.
inline InvokeResult OlInvoke(
    const DispatchPtr& object, const QString& name, InvokeKind kind, std::vector<Variant> args = {})
{
    if (!object)
        return std::unexpected(platform::com::ComError {
            platform::com::kEPointer, u"no object to call " + name + u" on" });
    return object->InvokeByName(name, kind, args);
}

inline DispatchPtr OlObject(
    const DispatchPtr& object, const QString& name, std::vector<Variant> args = {})
{
    auto r = OlInvoke(object, name, InvokeKind::PropertyGet, std::move(args));
    return r ? r->ToObject() : nullptr;
}

// A method's result as an object; nullptr when the call fails or gives no object.
inline DispatchPtr OlCall(
    const DispatchPtr& object, const QString& name, std::vector<Variant> args = {})
{
    return OlInvoke(object, name, InvokeKind::Method, std::move(args))
        .value_or(Variant())
        .ToObject();
}

// A collection's member by its 1-based position.
inline DispatchPtr OlItem(const DispatchPtr& collection, std::int32_t index)
{
    return OlCall(collection, QStringLiteral("Item"), { Variant(index) });
}

// A property as a number or as a text; 0 or "" when it cannot be read as one.
inline std::int32_t OlInt(const DispatchPtr& object, const QString& name)
{
    return OlInvoke(object, name, InvokeKind::PropertyGet)
        .value_or(Variant())
        .ToInt32()
        .value_or(0);
}

inline QString OlText(const DispatchPtr& object, const QString& name)
{
    return OlInvoke(object, name, InvokeKind::PropertyGet)
        .value_or(Variant())
        .ToText()
        .value_or(QString());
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

class ConnectOutlookObj;
class ExplorerMenu;
class ExplorersWrapper;

// ---- explorer tracking (ConnectOutlook_Tracking.cpp) --------------------------------------

class ExplorerWrapper;

// What the explorer tracking reports to the connection object.
class ExplorerListener {
public:
    virtual ~ExplorerListener() = default;
    virtual void OnExplorer(ExplorerWrapper& wrapper, bool firstExplorer) = 0;
    virtual void OnCloseAllExplorers() = 0;
    virtual void OnExplorerSelectionChange(ExplorerWrapper& wrapper) = 0;
    virtual void OnExplorerViewSwitch(ExplorerWrapper& wrapper) = 0;
    virtual void OnExplorerFolderSwitch(ExplorerWrapper& wrapper) = 0;
    virtual void OnExplorerBeforeFolderSwitch(ExplorerWrapper& wrapper) = 0;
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
    void SetMenu(std::shared_ptr<ExplorerMenu> menu) { m_menu = std::move(menu); }
    const std::shared_ptr<ExplorerMenu>& Menu() const { return m_menu; }

private:
    void Attach();

    ExplorersWrapper* m_owner;
    DispatchPtr m_explorer;
    OlSinkPtr m_sink;
    std::shared_ptr<ExplorerMenu> m_menu;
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

    void Init(const DispatchPtr& explorers);
    void Done(bool closeEventer);
    // The events of every wrapper meet here, by name.
    void EventFromExplorer(const QString& name, ExplorerWrapper* wrapper);

private:
    void NewExplorer(const DispatchPtr& explorer);
    void RemoveClosedExplorers();

    ExplorerListener* m_listener;
    DispatchPtr m_explorers;
    OlSinkPtr m_newSink;
    std::unique_ptr<std::vector<std::unique_ptr<ExplorerWrapper>>> m_list;
};

class ContactInspector;
class InvisibleWindow;

// ---- the connection object (ConnectOutlook.cpp and the files named after its concerns) ----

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
    std::vector<std::unique_ptr<ContactInspector>> m_contactInspectors;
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
    // The copies handed to a print helper, each with its helper: the helper reads the image
    // only some time after its start, so a clean-up before its end would lose the print.
    std::vector<std::pair<QString, std::unique_ptr<platform::process::ProcessWatch>>> m_printing;
};

// The running connection object; the add-in's other classes reach it through this.
extern ConnectOutlookObj* g_connectOutlook;

// ---- the explorer's fax menu (ConnectOutlook_Menus.cpp, _Commands.cpp, _Views.cpp) --------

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
    // A command the core object could not carry out: a log line under source, and a message.
    void TellFailure(const InvokeResult& result, const QString& source) const;
    void AddFileNew();
    DispatchPtr AddStandardButton(int position, const char* tooltip);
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

// ---- contact inspectors (ConnectOutlook_Tracking.cpp) -------------------------------------

// An open contact: three fax buttons behind Insert File (Id 568) on its Standard bar.
class ContactInspector {
public:
    explicit ContactInspector(ConnectOutlookObj* connect)
        : m_connect(connect)
    {
    }
    bool IsNull() const { return !m_inspector; }

    void Create(const DispatchPtr& inspector);
    void Done();
    // Without calling back: the connection object lets go of every tracker at once.
    void Release();

private:
    ConnectOutlookObj* m_connect;
    DispatchPtr m_inspector;
    OlSinkPtr m_closeSink;
    std::vector<DispatchPtr> m_buttons;
    std::vector<OlSinkPtr> m_clicks;
};

// ---- the hidden command window (ConnectOutlook_SendReceive.cpp) ---------------------------

// frmInvisible: "SendReceive" arms a 1 ms timer, so the sender is let go at once and several
// commands before the tick give one Send/Receive.
class InvisibleWindow {
public:
    InvisibleWindow();
    ~InvisibleWindow();

private:
    platform::windows::Window m_window;
    QTimer m_tmr;
};

} // namespace addins::outlook_addin
