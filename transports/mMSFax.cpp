#include "transports/mMSFax.h"

#include "foundation/mLogger.h"
#include "platform/core/WorldRoot.h"

namespace mMSFax {

namespace {

const QString kServerClass = QStringLiteral("FAXCOMEX.faxServer");
const QString kSource = QStringLiteral("mMSFax::SetMsfaxServer");

// Per world root, so a test that switches roots starts afresh.
struct Server {
    QString root;
    platform::com::DispatchPtr object;
};

} // namespace

platform::com::DispatchPtr SetMsfaxServer()
{
    static Server server;
    const QString root = platform::WorldRoot();
    if (server.object && server.root == root)
        return server.object;
    server = Server { root, nullptr };
    auto object = platform::com::GetObject(kServerClass);
    if (!object)
        object = platform::com::CreateObject(kServerClass);
    if (!object) {
        mLogger::LogError(object.error().code, object.error().description, kSource + u"(Create)");
        return nullptr;
    }
    server.object = *object;
    std::vector<platform::com::Variant> args { QString() };
    if (auto connected = server.object->InvokeByName(
            QStringLiteral("Connect"), platform::com::InvokeKind::Method, args);
        !connected)
        mLogger::LogError(
            connected.error().code, connected.error().description, kSource + u"(Connect)");
    return server.object;
}

} // namespace mMSFax
