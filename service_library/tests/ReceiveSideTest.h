#pragma once

#include "import/CBase.h"
#include "outside/outlook/MailStore.h"
#include "platform/core/Types.h"
#include "tests/support/WorldRootTest.h"

#include <QString>
#include <functional>
#include <vector>

namespace qvil::test {

/// The installed world root in which the receive side files faxes: the engine's and the mail
/// store's classes, received and sent faxes filed to disk ("FaxInbox" and "FaxSent" below the
/// root) and to the mail store. Ends what the receive side, the engine and the mail store left
/// running, and the print watcher that StartReceiveSide started.
class ReceiveSideTest : public WorldRootTest {
protected:
    /// languageProgram: the program whose section of the language file the test reads.
    explicit ReceiveSideTest(QString languageProgram = QStringLiteral("qvilwzrd"));

    void SetUp() override;
    void TearDown() override;
    /// Servers of the test's own, ended after the receive side and before the engine.
    virtual void StopServers() { }

    /// The engine's classes registered and its two modems on the line.
    void UseEngineModems();
    /// The receive side's one call as a host makes it; waits for the print watcher it starts.
    void StartReceiveSide();

    /// Waits, serving the event loop, until done holds; false when it did not within the time.
    static bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 90000);
    static QString ErrorsLog();
    /// The entries of the fax record base that keep holds for.
    static std::vector<CBaseItem> BaseItems(const std::function<bool(const CBaseItem&)>& keep);
    /// The items of a default folder of the mail store; with a key, those whose fax id it is.
    static std::vector<outlook::MessageData> Items(int kind, const QString& key = {});
    /// The fax id of a mail item; "" when it has none.
    static QString FaxId(const outlook::MessageData& item);

private:
    QString m_languageProgram;
    platform::ProcessId m_watcher = 0;
};

} // namespace qvil::test
