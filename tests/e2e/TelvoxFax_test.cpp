// A fax submitted through the engine control of a freshly set-up root reaches the root's
// other virtual modem, and a second process of the user hears of it.
#include "outside/telvox/EngineClient.h"
#include "outside/telvox/EngineProtocol.h"
#include "outside/telvox/TelvoxControl.h"
#include "outside/telvox/TiffPages.h"
#include "platform/core/WorldRoot.h"
#include "platform/process/Process.h"
#include "tests/e2e/InstalledRootTest.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <signal.h>

namespace {

using TelvoxFaxTest = qvil::test::InstalledRootTest;

TEST_F(TelvoxFaxTest, AFaxFromModemOneArrivesAtModemTwo)
{

    // Two equal pages of 0x0F bytes are sent. The pattern is neither blank nor symmetric: inverted
    // colours or reversed bit order would give 0xF0 and fail the comparison below.
    telvox::FaxPage page;
    page.width = 1728;
    page.height = 400;
    page.bits.fill('\x0F', page.BytesPerRow() * page.height);
    QString error;
    const QString document = RootPath(QStringLiteral("letter.tif"));
    ASSERT_TRUE(telvox::WriteFaxPages(document, { page, page }, &error));

    telvox::RegisterTelvoxClasses();
    auto control = platform::com::CreateObject(QStringLiteral("TelvoxCtrl.Telvox"));
    ASSERT_TRUE(control.has_value());
    platform::com::DispatchPtr ctl = *control;
    int receivedId = 0;
    // Advised before the fax is submitted, so that an early arrival is not missed. The id stays 0
    // until a received entry is added; entries of other kinds leave it alone.
    ctl->Events()->Advise([&](const platform::com::EventInfo& e,
                              std::vector<platform::com::Variant>& a) {
        if (e.position == telvox::kEventFaxLogAdd && a[0].ToInt32().value() == telvox::kAddReceived)
            receivedId = a[1].ToInt32().value();
    });
    // Members are addressed by number: 3 takes the document's path and 5 the number to dial. Both
    // must be set before 42 submits the fax.
    ASSERT_TRUE(ctl->Put(3, document).has_value());
    ASSERT_TRUE(ctl->Put(5, QStringLiteral("555-0102")).has_value());
    ASSERT_TRUE(ctl->Call(42).has_value());

    // Each turn runs an event loop for 20 ms, so that events can be delivered while the test
    // waits; a plain sleep would hold them up.
    const QDeadlineTimer deadline(30000);
    while (receivedId == 0 && !deadline.hasExpired()) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    ASSERT_GT(receivedId, 0);
    auto fax = ctl->Get(48, { platform::com::Variant(std::int32_t { receivedId }) });
    ASSERT_TRUE(fax.has_value() && fax->ToObject());
    const auto files = fax->ToObject()->Get(7).value().ToText().value();
    auto pages = telvox::ReadFaxPages(files);
    ASSERT_TRUE(pages.has_value());
    // Must stop the test on a mismatch, since the next line indexes the second page.
    ASSERT_EQ(pages->size(), 2U);
    EXPECT_EQ((*pages)[1], page);
    EXPECT_EQ(fax->ToObject()->Get(27).value().ToInt32().value(), telvox::kLogReceived);
    EXPECT_EQ(fax->ToObject()->Get(14).value().ToInt32().value(), 2); // modem two's port
}

} // namespace
