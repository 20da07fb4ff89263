/*
 * Checks how sending profiles are kept in the registry and chosen from it. Filled and Set build
 * profiles, mSendingProfile saves them as subkeys of kProfiles, and the tests read them back both
 * through it and as raw values. Loading depends on the machine's phone transport, so the fixture
 * sets TELVOX first, and a test that changes it does so before the load. Interrupted saves are
 * tried by killing a child process that saves without end. The rest covers list handling in
 * memory, proposed names and the remembered cover choice.
 */
#include "sending_profiles/mSendingProfile.h"

#include "foundation/CLang.h"
#include "foundation/CWinReg.h"
#include "platform/core/WorldRoot.h"
#include "platform/registry/Registry.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/WorldRootTest.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>

namespace {

namespace reg = platform::registry;

// Each profile is a subkey here, named after its key; the DefaultProfile value beside them holds
// the key of the default one.
const QString kProfiles = QStringLiteral("Software\\Korvane\\QvilOffice\\SendingProfiles");

void SetPhoneTransport(const QString& api)
{
    CWinReg machine;
    ASSERT_TRUE(machine.InitForWrite(
        CWinReg::HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Korvane\\QvilOffice"), true));
    machine.SetString(QStringLiteral("!PhoneFaxAPI"), api);
}

SendingProfile Filled(const QString& key, const QString& name)
{
    SendingProfile p;
    p.Key = key;
    p.NumRuns = 7;
    p.LastRun = 45123.5;
    p.ProfileName = name;
    p.Priority = 2;
    p.SendBy = 4;
    p.MSFaxServer = QStringLiteral("server");
    p.EFaxProvider = 3;
    p.DefCoverpageType = 1;
    p.DefCoverpageFile = QStringLiteral("/covers/Business.pg");
    // The entries are positional and must follow the order of the struct's fields; the seventh is
    // read back as FullName below.
    p.SenderInformation = { "1 Main St", "B-7", "Acme", "Sales", "mb", "555-0101", "Ann Smith",
        "555-0199", "Ms", "Room 4", "555-0100" };
    p.PrintOutcomes = true;
    p.PrinterName = QStringLiteral("Office printer");
    p.UlimitedPages = false;
    p.MaxPages = 12;
    p.AccountKey = QStringLiteral("12345678-20240101120000");
    p.Schedule = 1;
    p.Quality = 1;
    return p;
}

// Makes keys such as old0, old1, old2 and marks the middle entry as default: index 1 of 3, index
// 75 of 150. The count must be at least 1. Because the default is not the first entry, it can be
// told from one elected when none was stored.
QList<SendingProfile> Set(const QString& prefix, int count)
{
    QList<SendingProfile> list;
    for (int i = 0; i < count; ++i)
        list << Filled(prefix + QString::number(i), prefix + u" name " + QString::number(i));
    list[count / 2].IsDefault = true;
    return list;
}

QStringList SortedNames(const QList<SendingProfile>& list);

QStringList Names(const QList<SendingProfile>& list)
{
    QStringList names;
    for (const SendingProfile& p : list)
        names << p.ProfileName;
    return names;
}

QStringList SortedNames(const QList<SendingProfile>& list)
{
    QStringList names = Names(list);
    names.sort();
    return names;
}

class SendingProfileTest : public qvil::test::WorldRootTest {
protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        SetPhoneTransport(QStringLiteral("TELVOX"));
    }
};

TEST_F(SendingProfileTest, EveryFieldRoundTripsWithTheTypesOtherProgramsRead)
{
    SendingProfile saved
        = Filled(QStringLiteral("01234567-20240102030405"), QStringLiteral("Mine"));
    saved.IsDefault = true;
    ASSERT_TRUE(mSendingProfile::SaveSendingProfile(saved));
    SendingProfile loaded;
    ASSERT_TRUE(mSendingProfile::LoadSendingProfile(loaded, saved.Key));
    // Equality covers IsDefault too, though it is no value of the profile's subkey: it comes from
    // DefaultProfile in the parent key.
    EXPECT_EQ(loaded, saved);

    // The desktop program reads these values as they stand.
    CWinReg key;
    ASSERT_TRUE(key.InitForRead(CWinReg::HKEY_CURRENT_USER, kProfiles));
    EXPECT_EQ(key.GetString(QStringLiteral("DefaultProfile"), {}), saved.Key);
    ASSERT_TRUE(key.InitForRead(CWinReg::HKEY_CURRENT_USER, kProfiles + u'\\' + saved.Key));
    EXPECT_EQ(key.GetLong(QStringLiteral("DefCoverpageType"), -1), 1);
    EXPECT_EQ(key.GetString(QStringLiteral("ProfileName"), {}), u"Mine");
    EXPECT_EQ(key.GetString(QStringLiteral("LastRun"), {}), u"45123.5");
    EXPECT_EQ(key.GetLong(QStringLiteral("UlimitedPages"), -1), 0);
    QStringList values;
    // An empty name marks the end of the values. Their order is compared as well as their names.
    for (int i = 0; !key.Values(i).isEmpty(); ++i)
        values << key.Values(i);
    EXPECT_EQ(values,
        QStringList({ "ProfileName", "Priority", "SendBy", "MSFaxServer", "EFaxProvider",
            "DefCoverpageType", "DefCoverpageFile", "PrintOutcomes", "PrinterName", "UlimitedPages",
            "MaxPages", "NumRuns", "LastRun", "AccountKey", "Schedule", "Quality" }));
    ASSERT_TRUE(key.InitForRead(
        CWinReg::HKEY_CURRENT_USER, kProfiles + u'\\' + saved.Key + u"\\SenderInformation"));
    EXPECT_EQ(key.GetString(QStringLiteral("FullName"), {}), u"Ann Smith");
}

TEST_F(SendingProfileTest, ListKeepsTheUserOrderAndTheFirstBecomesDefault)
{
    for (const char* k : { "A", "B", "C" })
        ASSERT_TRUE(mSendingProfile::SaveSendingProfile(
            Filled(QLatin1StringView(k), QLatin1StringView(k))));
    // The order names B, then X, which has no profile and is passed over, then a, which finds A
    // despite the case. C is not listed and comes last, giving B, A, C.
    mSendingProfile::SaveSendingProfilesOrder({ "B", "X", "a" });
    QList<SendingProfile> list;
    ASSERT_TRUE(mSendingProfile::LoadSendingProfiles(list));
    EXPECT_EQ(Names(list), QStringList({ "B", "A", "C" }));

    // No default yet: the first in the user's order is elected and stored.
    EXPECT_EQ(mSendingProfile::GetDefaultProfileKey(), QString());
    SendingProfile chosen;
    // Asking for the default is also a write: with none stored it elects the first profile in the
    // user's order and saves its key, as the lines below check.
    ASSERT_TRUE(mSendingProfile::GetDefaultSendingProfile(chosen));
    EXPECT_EQ(chosen.Key, u"B");
    EXPECT_TRUE(chosen.IsDefault);
    EXPECT_EQ(mSendingProfile::GetDefaultProfileKey(), u"B");

    // A default whose subkey is gone counts as none, and the next election repairs it.
    CWinReg key;
    ASSERT_TRUE(key.InitForWrite(CWinReg::HKEY_CURRENT_USER, kProfiles, false));
    ASSERT_TRUE(key.DeleteKeyRec(QStringLiteral("B")));
    EXPECT_EQ(mSendingProfile::GetDefaultProfileKey(), QString());
    ASSERT_TRUE(mSendingProfile::GetDefaultSendingProfile(chosen));
    EXPECT_EQ(chosen.Key, u"a"); // as the order value spells it
    EXPECT_EQ(mSendingProfile::GetSendingProfilesCount(), 2);

    // An empty list saved leaves no profile and no default.
    ASSERT_TRUE(mSendingProfile::SaveSendingProfiles({}));
    EXPECT_EQ(mSendingProfile::GetSendingProfilesCount(), 0);
    EXPECT_FALSE(mSendingProfile::HasDefaultSendingProfile());
}

TEST_F(SendingProfileTest, LoadFitsTransportAndCoverPageToTheInstallation)
{
    struct Case {
        const char* phoneApi;
        std::int32_t stored;
        const char* file;
        std::int32_t sendBy;
        std::int32_t type; // cover page type after loading
    };
    // Kinds 0 and 4 give way to each other: 0 loads as 4 under TELVOX and 4 as 0 without it, while
    // 2 and 3 stay. The cover must then fit the resulting kind: a .pg is dropped for 0 and a .cov
    // for 4. The ending is compared with its case, so .COV is kept under 4.
    const Case cases[] = {
        { "TELVOX", 0, "/c/a.pg", 4, 1 },
        { "", 4, "/c/a.pg", 0, 0 },
        { "", 4, "/c/a.cov", 0, 1 },
        { "TELVOX", 4, "/c/a.cov", 4, 0 },
        { "TELVOX", 4, "/c/a.COV", 4, 1 },
        { "TELVOX", 3, "/c/a.cov", 3, 1 },
        { "", 2, "/c/a.pg", 2, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.phoneApi) + " " + c.file + " " + std::to_string(c.stored));
        SetPhoneTransport(QLatin1StringView(c.phoneApi));
        SendingProfile p = Filled(QStringLiteral("K"), QStringLiteral("n"));
        p.SendBy = c.stored;
        p.DefCoverpageFile = QLatin1StringView(c.file);
        ASSERT_TRUE(mSendingProfile::SaveSendingProfile(p));
        SendingProfile loaded;
        ASSERT_TRUE(mSendingProfile::LoadSendingProfile(loaded, QStringLiteral("K")));
        EXPECT_EQ(loaded.SendBy, c.sendBy);
        EXPECT_EQ(loaded.DefCoverpageType, c.type);
        EXPECT_EQ(loaded.DefCoverpageFile.isEmpty(), c.type == 0);
        CWinReg key;
        ASSERT_TRUE(key.InitForRead(CWinReg::HKEY_CURRENT_USER, kProfiles + u"\\K"));
        EXPECT_EQ(key.GetLong(QStringLiteral("SendBy"), -1), c.stored); // stored value kept
    }
}

TEST_F(SendingProfileTest, ABadEntryLeavesTheStoredSetAsItWas)
{
    const QList<SendingProfile> old = Set(QStringLiteral("old"), 3);
    ASSERT_TRUE(mSendingProfile::SaveSendingProfiles(old));
    // An empty key names no subkey, a backslash would split it into two registry levels, and 300
    // characters exceed the 255 a registry key name may have.
    for (const QString& bad : { QString(), QStringLiteral("a\\b"), QString(300, u'k') }) {
        SCOPED_TRACE(bad.left(20).toStdString());
        QList<SendingProfile> next = Set(QStringLiteral("new"), 3);
        // The bad entry is in the middle, so a save that wrote straight into the stored set would
        // have changed something before reaching it.
        next[1].Key = bad;
        EXPECT_FALSE(mSendingProfile::SaveSendingProfiles(next));
        QList<SendingProfile> now;
        ASSERT_TRUE(mSendingProfile::LoadSendingProfiles(now));
        EXPECT_EQ(Names(now), Names(old));
        EXPECT_EQ(mSendingProfile::GetDefaultProfileKey(), u"old1");
    }
}

// Saves two different sets in turn until it is killed.
QVIL_TEST_CHILD(SaveProfilesForever)
{
    const QList<SendingProfile> sets[]
        = { Set(QStringLiteral("a"), 150), Set(QStringLiteral("b"), 150) };
    for (int i = 0;; ++i) {
        if (!mSendingProfile::SaveSendingProfiles(sets[i % 2]))
            return 1;
        fprintf(stdout, "saved\n");
        // Output to a pipe is buffered; without the flush the parent would not see the line as a
        // save ends and could not time it.
        fflush(stdout);
    }
}

TEST_F(SendingProfileTest, AKillDuringASaveLeavesTheOldSetOrTheNewOne)
{
    const QStringList a = SortedNames(Set(QStringLiteral("a"), 150));
    const QStringList b = SortedNames(Set(QStringLiteral("b"), 150));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        QStringList command = qvil::test::ChildCommand(QStringLiteral("SaveProfilesForever"));
        QProcess child;
        child.start(command.takeFirst(), command);
        // Time a few whole saves, then kill it somewhere inside the next one.
        int saves = 0;
        QElapsedTimer sinceSave;
        qint64 saveTime = 0;
        const QDeadlineTimer deadline(60000);
        // The deadline ends the loop when the child does not start or stops saving; the assertion
        // after it then fails instead of the test hanging.
        while (saves < 3 && !deadline.hasExpired()) {
            if (!child.canReadLine()) {
                child.waitForReadyRead(1000);
                continue;
            }
            if (child.readLine().startsWith("saved")) {
                // The first line merely starts the clock, since the time before it includes the
                // child's start-up. Later lines measure from one finished save to the next, and
                // the last interval is kept.
                if (saves++ > 0)
                    saveTime = sinceSave.nsecsElapsed();
                sinceSave.start();
            }
        }
        ASSERT_EQ(saves, 3);
        // The clock was restarted at the third save, so this aims inside the fourth: a quarter,
        // half and three quarters of a save in the three rounds. With 80 ms a save, that is 20, 40
        // and 60 ms.
        const qint64 killAt = saveTime * (round + 1) / 4;
        while (sinceSave.nsecsElapsed() < killAt) { } // a kill point, not a wait
        child.kill();
        ASSERT_TRUE(child.waitForFinished(10000));

        QList<SendingProfile> now;
        ASSERT_TRUE(mSendingProfile::LoadSendingProfiles(now));
        const QStringList names = SortedNames(now);
        EXPECT_TRUE(names == a || names == b) << names.size() << " profiles";
        SendingProfile def;
        ASSERT_TRUE(mSendingProfile::GetDefaultSendingProfile(def));
        // Index 75 is the marked default in both sets. If the stored default were lost, the first
        // profile would be elected and this check would fail.
        EXPECT_TRUE(def.Key == u"a75" || def.Key == u"b75") << def.Key.toStdString();
    }
}

TEST_F(SendingProfileTest, UseIsCountedOnlyForAProfileThatExists)
{
    SendingProfile p = Filled(QStringLiteral("K"), QStringLiteral("n"));
    p.NumRuns = 0;
    p.LastRun = 0;
    ASSERT_TRUE(mSendingProfile::SaveSendingProfile(p));
    const double before = mSendingProfile::ToOleDate(QDateTime::currentDateTime());
    mSendingProfile::UpdateProfileUsage(QStringLiteral("K"));
    mSendingProfile::UpdateProfileUsage(QStringLiteral("K"));
    SendingProfile loaded;
    ASSERT_TRUE(mSendingProfile::LoadSendingProfile(loaded, QStringLiteral("K")));
    EXPECT_EQ(loaded.NumRuns, 2);
    // The tolerance is one minute expressed in days, about 0.0007.
    EXPECT_NEAR(loaded.LastRun, before, 1.0 / 24 / 60);

    // A profile deleted meanwhile is not brought back, neither by a use nor by an account.
    ASSERT_TRUE(mSendingProfile::SaveSendingProfiles({}));
    mSendingProfile::UpdateProfileUsage(QStringLiteral("K"));
    mSendingProfile::SaveSendingProfileIFAccount(QStringLiteral("K"), QStringLiteral("acc"));
    mSendingProfile::UpdateProfileUsage(QString());
    EXPECT_EQ(mSendingProfile::GetSendingProfilesCount(), 0);
    CWinReg key;
    EXPECT_FALSE(key.InitForRead(CWinReg::HKEY_CURRENT_USER, kProfiles + u"\\K"));
    ASSERT_TRUE(key.InitForRead(CWinReg::HKEY_CURRENT_USER, kProfiles));
    EXPECT_EQ(key.Values(0), u"DefaultProfile");
    EXPECT_EQ(key.Values(1), QString());
}

TEST_F(SendingProfileTest, AutonameCountsTheTransportAndStepsOverTakenNames)
{
    Lang().Init(platform::InstallDir() + u"/English.lng", QStringLiteral("qvilwzrd"));
    const QString templ = Lang().Item(QStringLiteral("LID_PROFILE_AUTONAME_PHONE"));
    // Without the placeholder, name(n) would give the same text for every number and the cases
    // below would prove nothing.
    ASSERT_TRUE(templ.contains(u"%d"));
    auto name
        = [&](int n) { return QString(templ).replace(QStringLiteral("%d"), QString::number(n)); };
    EXPECT_EQ(mSendingProfile::GetProfileAutoname(4), name(1));

    struct Case {
        int first, second; // the numbers in the two stored phone profiles' names
        int proposed;
    };
    // Two stored profiles make 3 the first number tried. With 1 and 2 taken it is free; with 1 and
    // 3 it is taken and the proposal becomes 4.
    for (const Case& c : { Case { 1, 3, 4 }, Case { 3, 4, 4 }, Case { 1, 2, 3 } }) {
        SCOPED_TRACE(std::to_string(c.first) + "," + std::to_string(c.second));
        ASSERT_TRUE(mSendingProfile::SaveSendingProfiles(
            QList<SendingProfile> { Filled(QStringLiteral("P1"), name(c.first)),
                Filled(QStringLiteral("P2"), name(c.second)) }));
        EXPECT_EQ(mSendingProfile::GetProfileAutoname(4), name(c.proposed));
    }
    EXPECT_EQ(mSendingProfile::GetProfileAutoname(1), QString());
}

TEST_F(SendingProfileTest, ListOperations)
{
    QList<SendingProfile> list = Set(QStringLiteral("p"), 3);
    list[0].Schedule = 2;
    list[2].Quality = 0;
    const QList<SendingProfile> before = list;
    EXPECT_FALSE(mSendingProfile::RemoveSendingProfile(list, -1));
    EXPECT_FALSE(mSendingProfile::RemoveSendingProfile(list, 3));
    EXPECT_EQ(list, before);
    ASSERT_TRUE(mSendingProfile::RemoveSendingProfile(list, 0));
    EXPECT_EQ(list, before.mid(1));

    SendingProfile added = Filled(QStringLiteral("new"), QStringLiteral("new"));
    added.IsDefault = true;
    // Adding a default profile takes the mark from p1, which was in the middle of the three and is
    // now at index 0.
    mSendingProfile::AddSendingProfile(list, added);
    EXPECT_EQ(mSendingProfile::FindSendingProfile(list, QStringLiteral("new")), 2);
    EXPECT_EQ(mSendingProfile::FindSendingProfile(list, QStringLiteral("NEW")), -1);
    EXPECT_FALSE(list[0].IsDefault || list[1].IsDefault);
    // An unknown key returns false, and the mark is gone from the list all the same: the added
    // profile held it before the call.
    EXPECT_FALSE(mSendingProfile::SetDefaultSendingProfile(list, QStringLiteral("none")));
    EXPECT_FALSE(list[2].IsDefault);

    const QString key = mSendingProfile::NewProfileKey();
    // Eight characters, a hyphen and fourteen more make 23, the same shape as
    // 01234567-20240102030405.
    EXPECT_EQ(key.size(), 23);
    EXPECT_FALSE(key.left(8).contains(u'9'));
    EXPECT_EQ(key[8], u'-');
}

TEST_F(SendingProfileTest, NewDefaultProfileTakesTheLastCoverChoice)
{
    mSendingProfile::SaveCoverpageData({ true, 1, QStringLiteral("/c/Mine.pg"), {}, {} });
    SendingProfile p;
    // The true asks for a default profile, which starts with the remembered cover; with false,
    // below, the cover type stays 0.
    mSendingProfile::NewSendingProfile(p, true);
    EXPECT_EQ(p.SendBy, 4);
    EXPECT_EQ(p.DefCoverpageType, 1);
    EXPECT_EQ(p.DefCoverpageFile, u"/c/Mine.pg");
    EXPECT_TRUE(p.UlimitedPages);
    EXPECT_EQ(p.MaxPages, 25);
    SendingProfile plain;
    mSendingProfile::NewSendingProfile(plain, false);
    EXPECT_EQ(plain.DefCoverpageType, 0);
    EXPECT_NE(plain.Key, QString());
}

TEST_F(SendingProfileTest, CoverChoiceLoadsWithDefaultsAndResetKeepsTheFlag)
{
    CoverChoice c;
    mSendingProfile::LoadCoverpageData(c, 2, QStringLiteral("/d.pg"));
    EXPECT_EQ(c, (CoverChoice { true, 2, QStringLiteral("/d.pg"), {}, {} }));

    const CoverChoice saved { false, 1, QStringLiteral("/x.pg"), QStringLiteral("Subj"),
        QStringLiteral("Note\r\ntwo") };
    mSendingProfile::SaveCoverpageData(saved);
    mSendingProfile::LoadCoverpageData(c, 0, QStringLiteral("/other.pg"));
    EXPECT_EQ(c, saved);

    // False was saved before, while an empty store gives true, so a false after the reset shows
    // that the flag was kept.
    mSendingProfile::ResetCoverpageData();
    mSendingProfile::LoadCoverpageData(c, 2, QStringLiteral("/d.pg"));
    EXPECT_EQ(c, (CoverChoice { false, 2, QStringLiteral("/d.pg"), {}, {} }));

    // A type stored as text gives the default type.
    CWinReg key;
    ASSERT_TRUE(key.InitForWrite(CWinReg::HKEY_CURRENT_USER,
        QStringLiteral("Software\\Korvane\\QvilOffice\\CovepageData"), false));
    // Text is not converted even when it reads as a number: the stored 1 is passed over for the
    // caller's 2.
    key.SetString(QStringLiteral("CoverpageType"), QStringLiteral("1"));
    mSendingProfile::LoadCoverpageData(c, 2, {});
    EXPECT_EQ(c.CoverpageType, 2);
}

} // namespace
