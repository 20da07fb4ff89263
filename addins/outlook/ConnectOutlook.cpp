#include "addins/outlook/ConnectOutlook.h"

#include "addins/outlook/mCommon.h"
#include "foundation/CLang.h"
#include "foundation/CWinReg.h"
#include "foundation/mLogger.h"
#include "main_services/WmCopyDataCommand.h"
#include "platform/com/NamedObject.h"
#include "platform/registry/Registry.h"
#include "platform/shell/Shell.h"
#include "platform/windows/WindowTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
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
    }

private:
    void Attach();

    ExplorersWrapper* m_owner;
    DispatchPtr m_explorer;
    OlSinkPtr m_sink;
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
        // The explorer events go on to the explorer's fax menu, which is not built here.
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
    void SendReceiveNow();

private:
    void OnConnection(const DispatchPtr& application);
    void OnStartupComplete();
    void Done(bool full);
    void FirstRunCheck();
    void SentItemAdd(const DispatchPtr& item);
    void DeleteTempFiles();
    void SendKeysToExplorer(const QString& keys);
    void NewInspector(const DispatchPtr& inspector);
    void MailItemOpen(bool& cancel);
    bool IsFaxItem(const DispatchPtr& item, QString& faxKey);
    bool ViewAttach(const DispatchPtr& attachment);
    QString SaveAttachment(const DispatchPtr& attachment);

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

void ConnectOutlookObj::OnExplorer(ExplorerWrapper&, bool firstExplorer)
{
    if (!firstExplorer)
        return;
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
        return;
    }
    m_core = *core;
    FirstRunCheck();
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
        if (entry.endsWith(u'/') || entry.endsWith(u'\\')) {
            const QString folder = entry.chopped(1);
            QDir().rmdir(folder);
            if (!mCommon::FolderExists(folder))
                m_tempFiles.removeAt(i);
        } else {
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

// FIXME: keystrokes to another window have no stand-in yet; the explorer is activated and the
// attempt logged, as the keys' own log lines would show.
void ConnectOutlookObj::SendKeysToExplorer(const QString& keys)
{
    OlInvoke(OlInvoke(m_outlook, QStringLiteral("ActiveExplorer"), InvokeKind::Method)
                 .value_or(Variant())
                 .ToObject(),
        QStringLiteral("Activate"), InvokeKind::Method);
    mLogger::LogInfo(QStringLiteral("CSyncObject.SendNow.SendKeys"), QStringLiteral("{"));
    mLogger::LogInfo(QStringLiteral("CSyncObject.SendNow.SendKeys"), u"} " + keys);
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
