#pragma once

#include <QString>

/// The engine server program: one per world root. It keeps the engine's faxes, options and
/// devices, runs the queue over the virtual line and tells subscribed clients what happened.
namespace telvox {

/// The server is the module "Telvox4Server.so" beside the platform library, whose entry point
/// returns its EngineServerModule: it draws cover pages with Qt's GUI, which the print
/// processor's runs of the same program never load.
inline const QString kEngineServerModule = QStringLiteral("Telvox4Server.so");
constexpr const char* kEngineServerEntry = "Telvox4Server";
struct EngineServerModule {
    int (*runEngineServer)(int argc, char** argv);
};

/// The server's main: 0 after a shutdown request, 2 when another server holds the world root,
/// 1 when its store or socket cannot be opened.
int RunEngineServer(int argc, char** argv);

} // namespace telvox
