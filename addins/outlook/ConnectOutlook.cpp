// The add-in's life cycle: connection, start-up, the set-up on the first explorer with its
// first-run check, the release, the temporary files, and the class's registration.
#include "addins/outlook/ConnectOutlook.h"

#include "addins/outlook/ConnectOutlookObj.h"
#include "addins/outlook/mCommon.h"
#include "foundation/CWinReg.h"
#include "foundation/mLogger.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"

#include <QDir>
#include <QFile>
#include <algorithm>

namespace addins::outlook_addin {

// Not owned. OnConnection sets it once the host has passed an application; Done(true) or the
// destructor clears it.
ConnectOutlookObj* g_connectOutlook = nullptr;

namespace {

int g_liveConnectOutlook = 0;

} // namespace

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
    // Both names lead to Done(true). Whichever comes second finds the members already released and
    // only gives the temporary files another try.
    for (const char* name : { "OnBeginShutdown", "OnDisconnection" }) {
        AddMethod(QString::fromLatin1(name), [this](std::vector<Variant>&) -> InvokeResult {
            Done(true);
            return Variant();
        });
    }
}

ConnectOutlookObj::~ConnectOutlookObj()
{
    // Another object may have connected since, so the pointer is cleared only while it still names
    // this one.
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
    // Set before the MAPI helper is created: if that fails, the add-in stays connected and
    // OnStartupComplete can still run.
    m_outlook = application;
    g_connectOutlook = this;
    auto utils = platform::com::CreateObject(QStringLiteral("Redemption.MAPIUtils"));
    if (!utils) {
        mLogger::LogError(utils.error().code, utils.error().description, source);
        return;
    }
    m_mapiUtils = *utils;
    const QString installDir = mCommon::GetInstallDir();
    // With an empty folder the path would become "/AddinDebug.log", at the root of the drive.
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
    // A false result means that Done(true) has already released the core and the explorer
    // tracking, so the wrapper is not touched again.
    if (firstExplorer && !FirstExplorerSetUp())
        return;
    // Every explorer, first or not, gets its fax menu.
    if (!m_core)
        return;
    auto menu = std::make_shared<ExplorerMenu>(this);
    menu->Create(wrapper.GetObject());
    wrapper.SetMenu(std::move(menu));
}

bool ConnectOutlookObj::FirstExplorerSetUp()
{
    // Done(false) keeps the window, so a later set-up in the same session finds it and makes no
    // second one.
    if (!m_invisible)
        m_invisible = std::make_unique<InvisibleWindow>();
    m_inspectors = OlObject(m_outlook, QStringLiteral("Inspectors"));
    m_inspectorsSink = std::make_unique<OlSink>(
        m_inspectors, [this](const platform::com::EventInfo& event, std::vector<Variant>& args) {
            if (event.name == u"NewInspector")
                NewInspector(args.empty() ? nullptr : args[0].ToObject());
        });
    const DispatchPtr space
        = OlCall(m_outlook, QStringLiteral("GetNamespace"), { Variant(QStringLiteral("MAPI")) });
    m_sentItems
        = OlObject(OlCall(space, QStringLiteral("GetDefaultFolder"), { Variant(std::int32_t(5)) }),
            QStringLiteral("Items"));
    m_sentSink = std::make_unique<OlSink>(
        m_sentItems, [this](const platform::com::EventInfo& event, std::vector<Variant>& args) {
            if (event.name == u"ItemAdd" && !args.empty())
                SentItemAdd(args[0].ToObject());
        });
    // The sinks above are already attached here; when there is no core, Done(true) takes them down
    // again along with everything else.
    auto core = mCommon::GetCoreObject();
    if (!core) {
        mLogger::LogError(core.error().code, u"CriticalError :" + core.error().description,
            QStringLiteral("m_oExplorers_OnExplorer"));
        Done(true);
        return false;
    }
    m_core = *core;
    // Needs m_core, because a store seen for the first time ends in a call to the core's
    // FaxImport.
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
    const DispatchPtr inbox = OlCall(OlObject(m_outlook, QStringLiteral("Session")),
        QStringLiteral("GetDefaultFolder"), { Variant(std::int32_t(6)) });
    const QString id = OlText(OlObject(inbox, QStringLiteral("Parent")), QStringLiteral("EntryID"));
    // Each id is stored between its own semicolons, so A and then B give ";A;;B;". Searching with
    // the semicolons keeps an id from matching as a part of a longer one.
    if (list.contains(u';' + id + u';', Qt::CaseInsensitive))
        return;
    CWinReg write;
    if (write.InitForWrite(CWinReg::HKEY_CURRENT_USER, kOlProductKey, true))
        write.SetString(QStringLiteral("FirstRun"), list + u';' + id + u';');
    // The core object may have no such member; the store is recorded all the same.
    OlInvoke(m_core, QStringLiteral("FaxImport"), InvokeKind::Method);
}

// Releases in two depths. Done(false), run when all explorers have closed, drops the inspectors,
// the Sent Items watch and the core but keeps the application, the explorer tracking and the
// hidden window, so FirstExplorerSetUp can build the rest again. Done(true) drops those too and
// ends the connection. Repeated calls do no harm, since each member is tested or simply reset.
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
    // Comes last on purpose: after a full release m_outlook is empty, and DeleteTempFiles then no
    // longer spares the files kept for the wizard.
    DeleteTempFiles();
}

// Newest first; what still exists (a file a viewer holds, a copy whose print helper still
// runs, a folder not yet empty) stays.
void ConnectOutlookObj::DeleteTempFiles()
{
    // A zero wait only asks for the state: kWaitTimeout means that the helper is still running.
    // Any other result drops the entry, and its file loses the protection checked below.
    std::erase_if(m_printing, [](const auto& printing) {
        return printing.second->Wait(0) != platform::process::kWaitTimeout;
    });
    const auto printing = [this](const QString& file) {
        return std::any_of(
            m_printing.cbegin(), m_printing.cend(), [&](const auto& p) { return p.first == file; });
    };
    // Going backwards keeps the remaining indexes valid after removeAt. It also empties a folder
    // listed before its files: with "d/" at 0 and "d/a" at 1, the file goes first and the folder
    // can follow in the same pass.
    for (qsizetype i = m_tempFiles.size() - 1; i >= 0; --i) {
        const QString entry = m_tempFiles[i];
        if (m_outlook && m_keptForWizard.contains(entry))
            continue;
        // A trailing separator marks a folder. rmdir removes only an empty one, so a folder with a
        // file still in it stays on the list for the next call.
        if (entry.endsWith(u'/') || entry.endsWith(u'\\')) {
            const QString folder = entry.chopped(1);
            QDir().rmdir(folder);
            if (!mCommon::FolderExists(folder))
                m_tempFiles.removeAt(i);
        } else {
            // A viewer holds the image open without a lock: it is left for a later clean-up.
            if (printing(entry) || platform::process::IsFileOpenByAnyProcess(entry))
                continue;
            // The list follows what is on the disk, not the result of the removal: a file that was
            // already gone is dropped, one that could not be deleted is tried again later.
            QFile::remove(entry);
            if (!mCommon::FileExists(entry))
                m_tempFiles.removeAt(i);
        }
    }
}

} // namespace addins::outlook_addin

namespace addins {

using platform::com::DispatchPtr;

DispatchPtr MakeConnectOutlook()
{
    return std::make_shared<outlook_addin::ConnectOutlookObj>();
}

int LiveConnectOutlookObjects()
{
    return outlook_addin::g_liveConnectOutlook;
}

platform::com::HResult RegisterConnectOutlook(const QString& modulePath)
{
    const std::int32_t rc
        = platform::com::WriteClassRegistration(QString::fromLatin1(kConnectOutlookProgId),
            QString::fromLatin1(kConnectOutlookClsid), modulePath);
    // Packs a Win32 error code into an HRESULT: 5 becomes 0x80070005.
    return rc == 0 ? platform::com::kOk : platform::com::HResult(0x80070000 | (rc & 0xFFFF));
}

platform::com::HResult UnregisterConnectOutlook()
{
    namespace reg = platform::registry;
    const QString progId = QString::fromLatin1(kConnectOutlookProgId);
    const QString classKey = u"CLSID\\" + QString::fromLatin1(kConnectOutlookClsid);
    // Subkeys stand before their parents, so a key has lost the subkeys listed here by the time
    // its own turn comes.
    const QStringList keys { progId + u"\\CLSID", progId, classKey + u"\\InprocServer32",
        classKey + u"\\ProgID", classKey };
    for (const QString& key : keys)
        reg::DeleteKey(reg::kClassesRoot, key);
    return platform::com::kOk;
}

} // namespace addins
