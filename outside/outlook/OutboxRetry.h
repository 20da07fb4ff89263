#pragma once

#include <functional>
#include <memory>

namespace outlook {

struct RefusalNotice;

/// The later tries of mail that waits in the store's Outbox, for a program that runs for the
/// whole session (the tray): whenever the first waiting message falls due
/// (MailStore::NextSendTry), also at its start, never before, it has the Outbox sent by the store
/// program's one-shot send. The store tells it of every change, so a mail that fails meanwhile
/// is planned at once. A message the server refused for good is left to the user, who asks for
/// that mail, and told: tell is given each such refusal once (at its start those that came
/// while it did not run), whichever program's send met it. In a root without a mail store nothing
/// is made: it looks again now and then, for a store set up later. Runs on the thread's event loop;
/// every try is one line of the log.
class OutboxRetry {
public:
    using Tell = std::function<void(const RefusalNotice&)>;
    explicit OutboxRetry(Tell tell = {});
    ~OutboxRetry();
    OutboxRetry(const OutboxRetry&) = delete;
    OutboxRetry& operator=(const OutboxRetry&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace outlook
