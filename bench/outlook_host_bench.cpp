// The mail program with and without its fax add-in, in one run on one store: an Inbox of
// 10,000 items, the time from start to the explorer shown, and 20 switches Inbox <-> Sent Items
// with a selection change after each. The add-in may cost at most 1.3 times the time without.
#include "addins/outlook/ConnectOutlook.h"
#include "outside/outlook/Application.h"
#include "outside/outlook/ExplorerWindow.h"
#include "outside/outlook/MailStore.h"
#include "outside/outlook/ObjectModel.h"
#include "platform/com/NamedObject.h"
#include "platform/core/WorldRoot.h"
#include "platform/registry/Registry.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QTemporaryDir>
#include <cstdio>

namespace {

using platform::com::DispatchPtr;
using platform::com::InvokeKind;
using platform::com::Variant;

constexpr int kInboxItems = 10000;
constexpr int kSwitches = 20;

DispatchPtr Folder(const DispatchPtr& app, int kind)
{
    std::vector<Variant> none;
    const DispatchPtr space
        = app->InvokeByName(QStringLiteral("Session"), InvokeKind::PropertyGet, none)->ToObject();
    std::vector<Variant> k { Variant(std::int32_t(kind)) };
    return space->InvokeByName(QStringLiteral("GetDefaultFolder"), InvokeKind::Method, k)
        ->ToObject();
}

struct Timing {
    qint64 startMs = 0;
    qint64 switchesMs = 0;
};

Timing Run(const QStringList& firstIds)
{
    Timing t;
    QElapsedTimer clock;
    clock.start();
    outlook::OutlookHost host(11);
    if (!host.Start())
        return t;
    QApplication::processEvents();
    t.startMs = clock.elapsed();
    const DispatchPtr app = host.Application();
    std::vector<Variant> none;
    const DispatchPtr explorer
        = app->InvokeByName(QStringLiteral("ActiveExplorer"), InvokeKind::Method, none)->ToObject();
    const DispatchPtr inbox = Folder(app, outlook::kFolderInbox);
    const DispatchPtr sent = Folder(app, outlook::kFolderSentItems);
    clock.restart();
    for (int i = 0; i < kSwitches; ++i) {
        const bool toSent = i % 2 == 0;
        std::vector<Variant> to { Variant(toSent ? sent : inbox) };
        explorer->InvokeByName(QStringLiteral("CurrentFolder"), InvokeKind::PropertyPut, to);
        outlook::SelectInExplorer(explorer, { firstIds[toSent ? 1 : 0] });
        QApplication::processEvents();
    }
    t.switchesMs = clock.elapsed();
    host.Shutdown();
    return t;
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir root;
    qputenv("QVIL_ROOT", root.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!platform::InitWorldRootForProgram())
        return 1;
    QApplication app(argc, argv);
    if (outlook::WriteOutlookRegistration() != 0)
        return 1;
    outlook::RegisterOutlookClasses();
    auto store = *outlook::MailStore::Open();
    QStringList firstIds;
    QElapsedTimer fill;
    fill.start();
    for (int kind : { outlook::kFolderInbox, outlook::kFolderSentItems }) {
        const int count = kind == outlook::kFolderInbox ? kInboxItems : 100;
        for (int i = 0; i < count; ++i) {
            outlook::MessageData m;
            m.folderId = store->DefaultFolder(kind)->id;
            m.SetProp(outlook::tags::kMessageClass, Variant(QStringLiteral("IPM.Note")));
            m.SetProp(outlook::tags::kSubject, Variant(QStringLiteral("Fax %1").arg(i)));
            m.props[QStringLiteral("{00020329-0000-0000-C000-000000000046}/FaxID")]
                = Variant(QStringLiteral("TV'%1").arg(i));
            outlook::AttachmentData a;
            a.displayName = QStringLiteral("Fax");
            a.fileName = QStringLiteral("%1.tif").arg(i);
            a.data = QByteArray("II*\0fax image", 13);
            m.attachments.push_back(a);
            if (!store->Save(m))
                return 1;
            if (i == 0)
                firstIds << m.entryId;
        }
    }
    std::printf("store filled: %d + 100 items in %lld ms\n", kInboxItems,
        static_cast<long long>(fill.elapsed()));

    const Timing without = Run(firstIds);
    // The add-in, listed for the mail program, with a core object that does nothing.
    const QString initClsid = QStringLiteral("{DFD73925-1C3C-49F2-AD54-6659CFC01787}");
    platform::com::WriteClassRegistration(
        QStringLiteral("QvilOffice.Init"), initClsid, QStringLiteral("bench"));
    platform::com::RegisterFactory(
        initClsid, [] { return std::make_shared<platform::com::NamedObject>(); });
    platform::com::WriteClassRegistration(QString::fromLatin1(addins::kConnectOutlookProgId),
        QString::fromLatin1(addins::kConnectOutlookClsid), QStringLiteral("bench"));
    platform::com::RegisterFactory(QString::fromLatin1(addins::kConnectOutlookClsid),
        [] { return addins::MakeConnectOutlook(); });
    namespace reg = platform::registry;
    reg::Key key = 0;
    reg::CreateKey(reg::kCurrentUser,
        outlook::OutlookAddInsKey() + u'\\' + QString::fromLatin1(addins::kConnectOutlookProgId),
        reg::kKeySetValue, &key);
    QByteArray dword(4, '\0');
    dword[0] = 3;
    reg::SetValue(key, QStringLiteral("LoadBehavior"), reg::kRegDword, dword);
    reg::CloseKey(key);
    const Timing with = Run(firstIds);

    QFile load(QStringLiteral("/proc/loadavg"));
    const QByteArray loadavg
        = load.open(QIODevice::ReadOnly) ? load.readAll().trimmed() : QByteArray();
    std::printf("load: %s\n", loadavg.constData());
    std::printf("%-22s %10s %10s\n", "", "without", "with");
    std::printf("%-22s %8lld ms %8lld ms\n", "start to explorer",
        static_cast<long long>(without.startMs), static_cast<long long>(with.startMs));
    std::printf("%-22s %8lld ms %8lld ms\n", "20 switches",
        static_cast<long long>(without.switchesMs), static_cast<long long>(with.switchesMs));
    const double ratio = double(with.startMs + with.switchesMs)
        / double(std::max<qint64>(1, without.startMs + without.switchesMs));
    std::printf("ratio with/without: %.2f (bound 1.30)\n", ratio);
    return 0;
}
