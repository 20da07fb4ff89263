// Several "sendnow" runs started at the same moment in one root take turns at the spool folder:
// every one sends its own fax, none fails because the others started with it.
#include "foundation/mLogger.h"
#include "outside/telvox/EngineProtocol.h"
#include "outside/telvox/TelvoxControl.h"
#include "outside/telvox/TiffPages.h"
#include "platform/core/FileVersion.h"
#include "tests/e2e/InstalledRootTest.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <memory>

namespace {

using SendTogetherTest = qvil::test::InstalledRootTest;

TEST_F(SendTogetherTest, RunsStartedTogetherEachSendTheirFax)
{
    SetUserValue(QStringLiteral("Software\\Korvane\\QvilOffice"),
        QStringLiteral("frmSendnowFirstTime.Show"), platform::ProgramVersionText());

    telvox::RegisterTelvoxClasses();
    auto control = platform::com::CreateObject(QStringLiteral("TelvoxCtrl.Telvox"));
    ASSERT_TRUE(control.has_value());
    platform::com::DispatchPtr ctl = *control;
    std::vector<int> received;
    ctl->Events()->Advise([&](const platform::com::EventInfo& e,
                              std::vector<platform::com::Variant>& a) {
        if (e.position == telvox::kEventFaxLogAdd && a[0].ToInt32().value() == telvox::kAddReceived)
            received.push_back(a[1].ToInt32().value());
    });

    // No run may show a message: a run told that another fax is being prepared has failed.
    const QString script = RootPath(QStringLiteral("dialogs"));
    qvil::test::WriteFile(script, {});
    constexpr int kRuns = 4;
    std::vector<std::unique_ptr<QProcess>> runs;
    for (int i = 1; i <= kRuns; ++i) {
        const QString document = RootPath(u"letter-" + QString::number(i) + u".txt");
        qvil::test::WriteFile(document, "Letter number " + QByteArray::number(i) + "\r\n");
        auto run = std::make_unique<QProcess>();
        qvil::test::StartMainProgram(*run, u"sendnow;;Bob#;555-0102#;" + document + u'#', script);
        runs.push_back(std::move(run));
    }
    for (auto& run : runs) {
        ASSERT_TRUE(run->waitForFinished(120000));
        EXPECT_EQ(run->exitCode(), 0);
    }
    const QDeadlineTimer deadline(120000);
    while (received.size() < kRuns && !deadline.hasExpired()) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    ASSERT_EQ(received.size(), std::size_t { kRuns });
    for (const int id : received) {
        auto fax = ctl->Get(48, { platform::com::Variant(std::int32_t { id }) });
        ASSERT_TRUE(fax.has_value() && fax->ToObject());
        auto pages = telvox::ReadFaxPages(fax->ToObject()->Get(7).value().ToText().value());
        ASSERT_TRUE(pages.has_value());
        EXPECT_EQ(pages->size(), 1U);
    }
    EXPECT_EQ(qvil::test::ReadFile(script + u".shown"), QByteArray());
    EXPECT_FALSE(
        qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log").contains("spool folder"));
}

} // namespace
