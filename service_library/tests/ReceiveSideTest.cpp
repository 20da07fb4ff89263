/*
 * Builds a test root in which faxes can be received and takes it down again, with polling and
 * lookups for checking what was filed. SetUp runs the installed set-up, registers the engine and
 * mail classes and points the import at folders below the root; UseEngineModems and
 * StartReceiveSide are steps a test adds afterwards. The lookups open the record base or the mail
 * store anew on each call and keep nothing between calls.
 */
#include "service_library/tests/ReceiveSideTest.h"

#include "foundation/CLang.h"
#include "foundation/mConfig.h"
#include "foundation/mLogger.h"
#include "foundation/mMailFuncs.h"
#include "outside/outlook/ObjectModel.h"
#include "outside/telvox/EngineClient.h"
#include "outside/telvox/EngineProtocol.h"
#include "outside/telvox/TelvoxControl.h"
#include "platform/com/Com.h"
#include "platform/windows/WindowTable.h"
#include "service_library/mReceiveSetup.h"
#include "transports/frmTelvox.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <signal.h>

namespace qvil::test {

namespace {

// Key under which a mail item's props hold the fax id: the property set's GUID, a slash and the
// property's name.
const QString kFaxIdKey = QStringLiteral("{00020329-0000-0000-C000-000000000046}/FaxID");

} // namespace

ReceiveSideTest::ReceiveSideTest(QString languageProgram)
    : m_languageProgram(std::move(languageProgram))
{
}

void ReceiveSideTest::SetUp()
{
    WorldRootTest::SetUp();
    // The real set-up: the fax printer "QvilOutlook" that automatic printing prints to, whose
    // spool copier leaves one page file a printed page in the spool folder.
    ASSERT_NO_FATAL_FAILURE(RunInstalledSetup());
    telvox::RegisterTelvoxClasses();
    mMailFuncs::ReleaseRDOSession();
    ASSERT_EQ(outlook::WriteOutlookRegistration(), 0);
    outlook::RegisterOutlookClasses();
    ASSERT_TRUE(Lang().InitEx(m_languageProgram));
    mConfig::SetImport2DiskEnabled(true);
    mConfig::SetImport2OutlookEnabled(true);
    mConfig::SetFaxInboxPath(RootPath(u"FaxInbox"_qs));
    mConfig::SetFaxSentPath(RootPath(u"FaxSent"_qs));
}

void ReceiveSideTest::TearDown()
{
    // 0 means StartReceiveSide recorded no process; kill with 0 would signal the test's own
    // process group.
    if (m_watcher != 0)
        ::kill(static_cast<pid_t>(m_watcher), SIGTERM);
    mReceiveSetup::Dispose();
    StopServers();
    frmTelvox::Instance().Unload();
    telvox::StopEngineServer();
    mMailFuncs::ReleaseRDOSession();
    mMailFuncs::SetForwardRecipients({});
    platform::com::ClearFactories();
    WorldRootTest::TearDown();
}

void ReceiveSideTest::UseEngineModems()
{
    ASSERT_EQ(telvox::WriteTelvoxRegistration(), 0);
    QString error;
    ASSERT_TRUE(telvox::EnsureDefaultModems(&error)) << error.toStdString();
}

void ReceiveSideTest::StartReceiveSide()
{
    mReceiveSetup::InitFaxHandlers();
    platform::Hwnd watcher = 0;
    // The watcher's window is the sign that it runs, and leads to the process id that TearDown
    // signals.
    ASSERT_TRUE(WaitUntil([&] {
        watcher = platform::windows::FindWindow(u"JOBCATCH"_qs, u"Jobcatch"_qs);
        return watcher != 0;
    }));
    const auto watcherInfo = platform::windows::GetWindowInfo(watcher);
    ASSERT_TRUE(watcherInfo.has_value());
    m_watcher = watcherInfo->process;
}

bool ReceiveSideTest::WaitUntil(const std::function<bool()>& done, int timeoutMs)
{
    // Each round tests done and then serves events for 50 ms, so timers and queued signals go on
    // working during the wait.
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (done())
            return true;
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Catches a condition that came true in the last round; with a timeout of 0 this is the one
    // check made.
    return done();
}

QString ReceiveSideTest::ErrorsLog()
{
    return QString::fromUtf8(ReadFile(mLogger::GetLogFolder() + u"/Errors.log"));
}

std::vector<CBaseItem> ReceiveSideTest::BaseItems(const std::function<bool(const CBaseItem&)>& keep)
{
    CBase base;
    std::vector<CBaseItem> out;
    // A base that does not open gives an empty list, just as one without a match does.
    if (!base.Init())
        return out;
    for (const CBaseItem& item : base.NewEnum())
        if (keep(item))
            out.push_back(item);
    return out;
}

std::vector<outlook::MessageData> ReceiveSideTest::Items(int kind, const QString& key)
{
    std::vector<outlook::MessageData> out;
    auto store = outlook::MailStore::Open();
    if (!store)
        return out;
    const auto folder = (*store)->DefaultFolder(kind);
    if (!folder)
        return out;
    for (const QString& id : (*store)->ItemIds(folder->id)) {
        auto item = (*store)->Load(id);
        // An item that does not load is left out and the search goes on; an empty key takes every
        // item that loads.
        if (item && (key.isEmpty() || FaxId(*item) == key))
            out.push_back(*item);
    }
    return out;
}

QString ReceiveSideTest::FaxId(const outlook::MessageData& item)
{
    const auto found = item.props.find(kFaxIdKey);
    // A property without a text form gives an empty string too.
    return found == item.props.end() ? QString() : found->second.ToText().value_or(QString());
}

} // namespace qvil::test
