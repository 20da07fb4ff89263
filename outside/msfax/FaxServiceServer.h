#pragma once

/// The fax service's server program: one per world root, started on demand by its automation
/// objects. It keeps the outgoing queue and the two archives in a store under the root, owns
/// the service's fax device on the virtual line (it dials the engine's modems and other
/// stations, and answers its own number), and tells listening clients what changed.
namespace msfax {

/// The server's main: 0 after a shutdown request, 2 when another server holds the world root,
/// 1 when its store or socket cannot be opened.
int RunFaxServiceServer(int argc, char** argv);

} // namespace msfax
