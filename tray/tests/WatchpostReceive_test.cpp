// A fax over the virtual line while the real tray runs: the tray hosts the receive side and
// announces the fax sent and the fax received.
#include "foundation/CLang.h"
#include "foundation/mConfig.h"
#include "foundation/mLogger.h"
#include "import/CBase.h"
#include "main_services/WmCopyDataCommand.h"
#include "main_services/mFaxCommon.h"
#include "outside/outlook/ObjectModel.h"
#include "outside/telvox/EngineClient.h"
#include "outside/telvox/EngineProtocol.h"
#include "outside/telvox/TelvoxControl.h"
#include "outside/telvox/TiffPages.h"
#include "platform/tray/NotificationArea.h"
#include "platform/windows/WindowTable.h"
#include "tests/support/WorldRootTest.h"
#include "transports/mTelvox.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <csignal>
#include <functional>

namespace {

class WatchpostReceiveTest : public qvil::test::WorldRootTest {
protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        m_previousBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        ASSERT_NO_FATAL_FAILURE(qvil::test::RunInstalledSetup());
        telvox::RegisterTelvoxClasses();
        ASSERT_EQ(telvox::WriteTelvoxRegistration(), 0);
        QString error;
        ASSERT_TRUE(telvox::EnsureDefaultModems(&error)) << error.toStdString();
        ASSERT_EQ(outlook::WriteOutlookRegistration(), 0);
        ASSERT_TRUE(Lang().InitEx(QStringLiteral("qvilwzrd")));
        mConfig::SetImport2DiskEnabled(true);
        mConfig::SetFaxInboxPath(RootPath(QStringLiteral("FaxInbox")));
        mConfig::SetFaxSentPath(RootPath(QStringLiteral("FaxSent")));
    }

    void TearDown() override
    {
        const auto info = platform::windows::GetWindowInfo(platform::windows::FindWindow(
            WmCopyDataCommand::kFormWindowClass, WmCopyDataCommand::kTrayCaption));
        if (info)
            ::kill(static_cast<pid_t>(info->process), SIGKILL);
        telvox::StopEngineServer();
        if (!m_previousBus.isNull())
            qputenv("DBUS_SESSION_BUS_ADDRESS", m_previousBus);
        WorldRootTest::TearDown();
    }

    static bool WaitUntil(const std::function<bool()>& done)
    {
        const QDeadlineTimer deadline(60000);
        while (!deadline.hasExpired()) {
            if (done())
                return true;
            QEventLoop loop;
            QTimer::singleShot(50, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return done();
    }

    static QStringList Balloons()
    {
        QStringList balloons;
        for (const QString& line :
            QString::fromUtf8(qvil::test::ReadFile(platform::tray::RecordPath()))
                .split(u'\n', Qt::SkipEmptyParts))
            if (line.startsWith(u"balloon "))
                balloons << line;
        return balloons;
    }

    static std::size_t Records(std::int32_t folder)
    {
        CBase base;
        if (!base.Init())
            return 0;
        std::size_t count = 0;
        for (const CBaseItem& item : base.NewEnum())
            count += item.nFolder == folder ? 1 : 0;
        return count;
    }

    QByteArray m_previousBus;
};

TEST_F(WatchpostReceiveTest, AFaxFrom5550101To5550102IsAnnouncedSentAndReceivedAndFiledOnce)
{
    mFaxCommon::RunAndNotifyFaxConsole(QString());
    ASSERT_NE(platform::windows::FindWindow(
                  WmCopyDataCommand::kFormWindowClass, WmCopyDataCommand::kTrayCaption),
        0u);

    telvox::FaxPage page;
    page.width = 1728;
    page.height = 300;
    page.bits.fill('\0', page.BytesPerRow() * page.height);
    page.bits[1000] = '\xFF';
    QString error;
    const QString document = RootPath(QStringLiteral("doc.tif"));
    ASSERT_TRUE(telvox::WriteFaxPages(document, { page }, &error));
    TelvoxSendJob job;
    job.Document = document;
    job.Numbers = { QString(), QStringLiteral("5550102") };
    job.Names = { QString(), QStringLiteral("Bob") };
    job.TSID = QStringLiteral("5550101");
    ASSERT_TRUE(mTelvox::SendTelvox(job));

    ASSERT_TRUE(WaitUntil([] {
        return Records(1) == 1 && Records(2) == 1 && Balloons().size() >= 2;
    })) << "received "
        << Records(1) << ", sent " << Records(2) << ", balloons "
        << Balloons().join(u'\n').toStdString();
    QStringList balloons = Balloons();
    balloons.sort();
    EXPECT_EQ(balloons,
        (QStringList {
            QStringLiteral("balloon 1 Fax received|A new fax has arrived. Click here to see it."),
            QStringLiteral("balloon 1 Fax sent|Your fax has been sent.") }));
    // Every text the receive side needs is in the tray's own part of the language file.
    EXPECT_EQ(qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log"), QByteArray());
}

} // namespace
