#pragma once

/// The engine server program: one per world root. It keeps the engine's faxes, options and
/// devices, runs the queue over the virtual line and tells subscribed clients what happened.
namespace telvox {

/// The server's main: 0 after a shutdown request, 2 when another server holds the world root,
/// 1 when its store or socket cannot be opened.
int RunEngineServer(int argc, char** argv);

} // namespace telvox
