#include "transports/mTelvox.h"

#include "foundation/CWinReg.h"
#include "foundation/mLogger.h"
#include "main_services/mFaxCommon.h"
#include "outside/telvox/EngineClient.h"
#include "outside/telvox/EngineProtocol.h"
#include "outside/telvox/TelvoxControl.h"
#include "outside/telvox/TiffPages.h"
#include "platform/forms/Dialogs.h"
#include "tests/support/UserHiveLock.h"
#include "tests/support/WorldRootTest.h"
#include "transports/frmTelvox.h"
#include "transports/tests/ClaimedPrintJob.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

using platform::com::Variant;

class mTelvoxTest : public qvil::test::WorldRootTest {
protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        telvox::RegisterTelvoxClasses();
        ASSERT_EQ(telvox::WriteTelvoxRegistration(), 0);
        QString error;
        ASSERT_TRUE(telvox::EnsureDefaultModems(&error));
    }

    void TearDown() override
    {
        frmTelvox::Instance().Unload();
        telvox::StopEngineServer();
        platform::com::ClearFactories();
        WorldRootTest::TearDown();
    }

    QString Document()
    {
        telvox::FaxPage page;
        page.width = 1728;
        page.height = 300;
        page.bits.fill('\0', page.BytesPerRow() * page.height);
        page.bits[1000] = '\xFF';
        QString error;
        const QString path = RootPath(QStringLiteral("doc.tif"));
        EXPECT_TRUE(telvox::WriteFaxPages(path, { page }, &error));
        return path;
    }

    TelvoxSendJob Job(const QStringList& numbers)
    {
        TelvoxSendJob job;
        job.Document = Document();
        job.Numbers = QStringList { QString() } + numbers;
        job.Names = { QString(), QStringLiteral("First") }; // shorter than the numbers
        job.SenderVoice = QStringLiteral("123");
        job.SenderFax = QStringLiteral("456");
        job.TSID = QStringLiteral("me");
        return job;
    }

    /// The engine faxes in the list selected by log, with their records.
    std::vector<QJsonObject> Faxes(int log, const QString& query = {})
    {
        auto ctl = frmTelvox::Instance().ctl();
        EXPECT_TRUE(ctl->Put(28, query).has_value());
        EXPECT_TRUE(ctl->Put(31, std::int16_t(log)).has_value());
        std::vector<QJsonObject> out;
        const int n = ctl->Get(32).value().ToInt32().value();
        for (int i = 0; i < n; ++i) {
            const auto id = ctl->Get(63, { Variant(std::int32_t { i }) }).value();
            auto fax = ctl->Get(48, { id }).value().ToObject();
            out.push_back(static_cast<telvox::TelvoxFax&>(*fax).Record());
        }
        return out;
    }

    std::vector<QJsonObject> WaitFor(int log, size_t count)
    {
        const QDeadlineTimer deadline(30000);
        std::vector<QJsonObject> faxes;
        while (!deadline.hasExpired()) {
            faxes = Faxes(log);
            if (faxes.size() >= count)
                break;
            QEventLoop loop;
            QTimer::singleShot(50, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return faxes;
    }

    static QString Entry(const QString& userData, const QString& name)
    {
        for (const QString& line : userData.split(QStringLiteral("\r\n")))
            if (line.startsWith(QLatin1Char('.') + name + QLatin1Char('=')))
                return line.mid(name.size() + 2);
        return QStringLiteral("<none>");
    }

    // The settings key's copy of automatic reception, which the desktop shows.
    static QString AutoReceiveCopy()
    {
        CWinReg key;
        key.InitForRead(
            CWinReg::HKEY_CURRENT_USER, QStringLiteral("Software\\Korvane\\QvilOffice"));
        return key.GetString(QStringLiteral("AutoReceive"), QStringLiteral("<none>"));
    }
};

TEST_F(mTelvoxTest, ThreeRecipientsGiveThreeFaxesWithOneBroadcastIdAndOwnOutboxCopies)
{
    TelvoxSendJob job = Job(
        { QStringLiteral("5550102"), QStringLiteral("555 0102"), QStringLiteral("+1 555 0102") });
    job.Priority = 1;
    ASSERT_TRUE(mTelvox::SendTelvox(job));
    const auto queued = Faxes(5, QStringLiteral("LOG=8 or LOG=1 or LOG=2 or LOG=4"));
    ASSERT_EQ(queued.size(), 3U);
    QSet<QString> files;
    QSet<QString> broadcast;
    for (const QJsonObject& fax : queued) {
        const QString userData = fax.value(QStringLiteral("UserData")).toString();
        files.insert(fax.value(QStringLiteral("Files")).toString());
        broadcast.insert(Entry(userData, QStringLiteral("BroadcastingID")));
        EXPECT_EQ(Entry(userData, QStringLiteral("UserVoiceNumber")), QStringLiteral("123"));
        EXPECT_EQ(Entry(userData, QStringLiteral("UserFaxNumber")), QStringLiteral("456"));
        EXPECT_EQ(Entry(userData, QStringLiteral("SubmissionTime")).size(), 14);
        EXPECT_FALSE(userData.endsWith(QStringLiteral("\r\n")));
        EXPECT_EQ(fax.value(QStringLiteral("Priority")).toInt(), 50);
        EXPECT_EQ(fax.value(QStringLiteral("TSID")).toString(), QStringLiteral("me"));
    }
    EXPECT_EQ(broadcast.size(), 1);
    EXPECT_NE(*broadcast.begin(), QStringLiteral("<none>"));
    EXPECT_EQ(files.size(), 3);
    const QStringList outbox = QDir(mTelvox::GetOutboxFolder()).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(outbox.size(), 3);
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        EXPECT_TRUE(outbox[n].startsWith(QStringLiteral("Fax")));
        EXPECT_TRUE(outbox[n].endsWith(QStringLiteral("%1.tif").arg(n)));
    }
    // Names: the first recipient's, then "" for those the list does not reach.
    QStringList names;
    for (const QJsonObject& fax : queued)
        names << fax.value(QStringLiteral("ToName")).toString();
    EXPECT_EQ(names, (QStringList { QStringLiteral("First"), QString(), QString() }));
    // All three reach modem B.
    EXPECT_EQ(WaitFor(4, 3).size(), 3U);
}

TEST_F(mTelvoxTest, OneRecipientCarriesNoBroadcastIdAndItsDialStringIsRewritten)
{
    TelvoxSendJob job = Job({ QStringLiteral(" +49 30 1234 p 12") });
    job.SenderVoice = QStringLiteral("1\r\n.BroadcastingID=forged");
    job.DocumentName = QStringLiteral("Price list.pdf\r\n.BroadcastingID=forged");
    job.Priority = 2;
    ASSERT_TRUE(mTelvox::SendTelvox(job));
    const auto faxes = Faxes(5, QStringLiteral("LOG=8 or LOG=1 or LOG=2"));
    ASSERT_EQ(faxes.size(), 1U);
    const QString userData = faxes[0].value(QStringLiteral("UserData")).toString();
    EXPECT_EQ(Entry(userData, QStringLiteral("BroadcastingID")), QStringLiteral("<none>"));
    // The documents' names the tray names a fax by, on the entry's one line.
    EXPECT_EQ(Entry(userData, QStringLiteral("DocumentName")),
        QStringLiteral("Price list.pdf  .BroadcastingID=forged"));
    EXPECT_EQ(userData.count(QStringLiteral("\r\n")), 3);
    const QString number = faxes[0].value(QStringLiteral("Number")).toString();
    EXPECT_FALSE(number.contains(QLatin1Char('+')));
    // The call prefix takes the "+"'s place: prefix and country code are one group.
    EXPECT_EQ(number, mFaxCommon::GetInternationalCallPrefix() + u"49 30 1234 , 12");
    EXPECT_EQ(faxes[0].value(QStringLiteral("Priority")).toInt(), 99);
}

// The engine is handed the number as a caller from abroad dials it: without the trunk digit
// "(0)" that letterheads write after the country code.
TEST_F(mTelvoxTest, TheTrunkDigitAfterTheCountryCodeIsNotDialled)
{
    ASSERT_TRUE(mFaxCommon::SetCountryISO3166(QStringLiteral("US")));
    ASSERT_TRUE(mTelvox::SendTelvox(Job({ QStringLiteral("+44 (0)20 7946 0000") })));
    const auto faxes = Faxes(5, QStringLiteral("LOG=8 or LOG=1 or LOG=2"));
    ASSERT_EQ(faxes.size(), 1U);
    EXPECT_EQ(faxes[0].value(QStringLiteral("Number")).toString().toStdString(),
        mFaxCommon::GetInternationalCallPrefix().toStdString() + "44 20 7946 0000");
}

// A number of the location's own country is handed to the engine in the national form its
// network completes, not through the call prefix.
TEST_F(mTelvoxTest, ANumberOfTheLocationsOwnCountryIsDialledNationally)
{
    ASSERT_TRUE(mFaxCommon::SetCountryISO3166(QStringLiteral("GB")));
    ASSERT_TRUE(mTelvox::SendTelvox(Job({ QStringLiteral("+44 (0)20 7946 0000") })));
    const auto faxes = Faxes(5, QStringLiteral("LOG=8 or LOG=1 or LOG=2"));
    ASSERT_EQ(faxes.size(), 1U);
    EXPECT_EQ(faxes[0].value(QStringLiteral("Number")).toString().toStdString(), "020 7946 0000");
}

TEST_F(mTelvoxTest, BadRecordsAreRefusedAndLogged)
{
    struct Row {
        const char* name;
        std::function<void(TelvoxSendJob&)> change;
    };
    const Row rows[] = {
        { "no document, no cover", [](TelvoxSendJob& j) { j.Document.clear(); } },
        { "no recipient", [](TelvoxSendJob& j) { j.Numbers = { QString() }; } },
        { "discount-rate schedule", [](TelvoxSendJob& j) { j.ScheduleType = 2; } },
        { "priority 3", [](TelvoxSendJob& j) { j.Priority = 3; } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TelvoxSendJob job = Job({ QStringLiteral("5550102") });
        row.change(job);
        EXPECT_FALSE(mTelvox::SendTelvox(job));
    }
    EXPECT_TRUE(Faxes(5, QStringLiteral("LOG=8 or LOG=1 or LOG=2")).empty());
}

// A print job the engine took for every recipient is done the moment it took the last: its
// home goes before the send's later steps. A send refused before any fax reached the engine
// leaves the job whole, nobody having it.
TEST_F(mTelvoxTest, APrintJobTheEngineTookForEveryRecipientIsDoneAtOnce)
{
    const QStringList numbers { QStringLiteral("5550102"), QStringLiteral("555 0102") };
    const QString spool = RootPath(QStringLiteral("spool"));
    const QString refused = qvil::test::ClaimedPrintJob(spool,
        { QString(), QStringLiteral("First"), QString() }, QStringList { QString() } + numbers);
    ASSERT_FALSE(refused.isEmpty());
    TelvoxSendJob job = Job(numbers);
    job.ScheduleType = 2;
    EXPECT_FALSE(mTelvox::SendTelvox(job));
    EXPECT_FALSE(qvil::test::SendsOf(refused).contains(u"hand "_qs))
        << qvil::test::SendsOf(refused).toStdString();
    SpoolJobs::ReleaseClaims();
    QDir(refused).removeRecursively();

    const QString home = qvil::test::ClaimedPrintJob(spool,
        { QString(), QStringLiteral("First"), QString() }, QStringList { QString() } + numbers);
    ASSERT_FALSE(home.isEmpty());
    ASSERT_TRUE(mTelvox::SendTelvox(Job(numbers)));
    EXPECT_FALSE(QFileInfo::exists(home));
    EXPECT_EQ(SpoolJobs::Homes(spool), QStringList());
}

TEST_F(mTelvoxTest, CoverOnlyMakesNoOutboxCopy)
{
    TelvoxSendJob job = Job({ QStringLiteral("5550102") });
    job.Document.clear();
    job.CoverFile = RootPath(QStringLiteral("cover.pg"));
    ASSERT_TRUE(mTelvox::SendTelvox(job));
    const auto faxes = Faxes(5, QStringLiteral("LOG=8 or LOG=1 or LOG=2 or LOG=4"));
    ASSERT_EQ(faxes.size(), 1U);
    EXPECT_EQ(faxes[0].value(QStringLiteral("Files")).toString(), QString());
    EXPECT_EQ(faxes[0].value(QStringLiteral("CoverPage")).toString(), job.CoverFile);
    EXPECT_TRUE(QDir(mTelvox::GetOutboxFolder()).entryList(QDir::Files).isEmpty());
}

TEST_F(mTelvoxTest, NoModemsAsksAndStillSubmits)
{
    QString error;
    ASSERT_TRUE(telvox::WriteModemsConfig({}, &error));
    platform::forms::ScriptedDialogs dialogs;
    dialogs.AnswerMessageBox(platform::forms::kIdNo);
    ASSERT_TRUE(mTelvox::SendTelvox(Job({ QStringLiteral("5550102") })));
    EXPECT_EQ(dialogs.MessagePrompts().size(), 1);
    EXPECT_EQ(dialogs.Unanswered(), 0);
    EXPECT_EQ(Faxes(5, QStringLiteral("LOG=8 or LOG=1 or LOG=2")).size(), 1U);

    // Yes starts detection; done only when the control says so.
    dialogs.AnswerMessageBox(platform::forms::kIdYes);
    ASSERT_TRUE(mTelvox::SendTelvox(Job({ QStringLiteral("5550102") })));
    EXPECT_FALSE(frmTelvox::Instance().AutoDetectDone());
    const QDeadlineTimer deadline(10000);
    while (!frmTelvox::Instance().AutoDetectDone() && !deadline.hasExpired()) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    EXPECT_TRUE(frmTelvox::Instance().AutoDetectDone());
}

TEST_F(mTelvoxTest, RegistrySettingsAndTheirDefaults)
{
    EXPECT_EQ(mTelvox::GetTSID(), QStringLiteral("fax"));
    EXPECT_TRUE(mTelvox::GetRetry());
    EXPECT_EQ(mTelvox::GetRetries(), 2);
    EXPECT_EQ(mTelvox::GetRetryInterval(), 300);
    EXPECT_EQ(mTelvox::GetManualReceiveDefaultPort(), -1);
    mTelvox::SetManualReceiveDefaultPort(3);
    EXPECT_EQ(mTelvox::GetManualReceiveDefaultPort(), 3);
    EXPECT_EQ(mTelvox::GetRetryInterval(), 300);
    EXPECT_EQ(mTelvox::GetRetries(), 2);
    EXPECT_EQ(mTelvox::GetTSID(), QStringLiteral("fax"));
    mTelvox::SetRetry(false);
    EXPECT_FALSE(mTelvox::GetRetry());
    CWinReg key;
    ASSERT_TRUE(key.InitForWrite(CWinReg::HKEY_CURRENT_USER,
        QStringLiteral("Software\\Korvane\\QvilOffice\\Telvox"), false));
    key.SetLong(QStringLiteral("Retry"), 1);
    key.SetString(QStringLiteral("Retries"), QStringLiteral("7")); // wrong type
    key.CloseKey();
    EXPECT_TRUE(mTelvox::GetRetry());
    EXPECT_EQ(mTelvox::GetRetries(), 2);
    mTelvox::SetTSID(QStringLiteral("+1 555"));
    EXPECT_EQ(mTelvox::GetTSID(), QStringLiteral("+1 555"));
}

TEST_F(mTelvoxTest, AutoReceiveGoesThroughTheEngineAndIsCopiedToTheSettingsKey)
{
    ASSERT_TRUE(mTelvox::SetAutoReceive(false));
    EXPECT_EQ(AutoReceiveCopy(), QStringLiteral("0"));
    EXPECT_FALSE(mTelvox::GetAutoReceive());
    auto ctl = frmTelvox::Instance().ctl();
    ASSERT_TRUE(ctl->Put(16, QStringLiteral("AutoReceive")).has_value());
    ASSERT_TRUE(ctl->Put(39, QStringLiteral("on")).has_value());
    EXPECT_TRUE(mTelvox::GetAutoReceive());
    EXPECT_EQ(AutoReceiveCopy(), QStringLiteral("1"));
    mTelvox::SetReceiveID(QStringLiteral("My fax"));
    EXPECT_EQ(mTelvox::GetReceiveID(), QStringLiteral("My fax"));
    EXPECT_EQ(mTelvox::GetReceivePath(), telvox::DefaultReceivePath());
}

// A copy that cannot be written leaves the engine as the copy says, both ways, so the engine,
// the desktop (which shows the copy) and the options dialog (which reads the engine) agree.
TEST_F(mTelvoxTest, AutoReceiveWhoseSettingsCopyIsRefusedIsNotStored)
{
    for (const bool on : { true, false }) {
        SCOPED_TRACE(on ? "turned on" : "turned off");
        ASSERT_TRUE(mTelvox::SetAutoReceive(!on));
        {
            qvil::test::UserHiveLock lock;
            ASSERT_TRUE(lock.Held());
            EXPECT_FALSE(mTelvox::SetAutoReceive(on));
            EXPECT_EQ(mTelvox::ReadOption(QStringLiteral("AutoReceive")),
                on ? QStringLiteral("OFF") : QStringLiteral("ON"));
        }
        EXPECT_EQ(AutoReceiveCopy(), on ? QStringLiteral("0") : QStringLiteral("1"));
        EXPECT_EQ(mTelvox::GetAutoReceive(), !on);
        EXPECT_TRUE(qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log")
                        .contains("the settings copy of automatic reception cannot be written"));
        // Storing again once the hive is free stores both.
        EXPECT_TRUE(mTelvox::SetAutoReceive(on));
        EXPECT_EQ(mTelvox::GetAutoReceive(), on);
        EXPECT_EQ(AutoReceiveCopy(), on ? QStringLiteral("1") : QStringLiteral("0"));
    }
}

} // namespace
