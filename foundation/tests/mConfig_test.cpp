/*
 * Checks how settings and mail program detection behave against a registry and folders that live
 * under a per-test root. The helpers seed the machine or user hive directly through CWinReg, so a
 * test can set up states that the setters would not produce, and read the raw values back to see
 * what a setter really stored. Most tests follow the same path: seed, call mConfig or mMailFuncs,
 * then compare the result, the stored value or the error log. Whether the user key exists at all
 * matters as much as the values in it, and some tests move QVIL_ROOT to begin again with an empty
 * registry.
 */
#include "foundation/mConfig.h"

#include "foundation/CWinReg.h"
#include "foundation/mLogger.h"
#include "foundation/mMailFuncs.h"
#include "platform/core/WorldRoot.h"
#include "tests/support/WorldRootTest.h"

#include <QDir>
#include <QFileInfo>
#include <functional>
#include <optional>

namespace {

using qvil::test::ReadFile;

const QString kConfigKey = QStringLiteral("Software\\Korvane\\QvilOffice");

class mConfigTest : public qvil::test::WorldRootTest {
protected:
    // Creates the key if needed. A failed ASSERT in a void helper like this one returns from the
    // helper alone, so the calling test records the failure and still runs on.
    static void SetLong(CWinReg::Handle root, const QString& name, std::int32_t value)
    {
        CWinReg reg;
        ASSERT_TRUE(reg.InitForWrite(root, kConfigKey, true));
        ASSERT_TRUE(reg.SetLong(name, value));
    }
    static void SetString(CWinReg::Handle root, const QString& name, const QString& value)
    {
        CWinReg reg;
        ASSERT_TRUE(reg.InitForWrite(root, kConfigKey, true));
        ASSERT_TRUE(reg.SetString(name, value));
    }
    static std::optional<std::int32_t> UserLong(const QString& name)
    {
        CWinReg reg;
        if (!reg.InitForRead(CWinReg::HKEY_CURRENT_USER, kConfigKey))
            return std::nullopt;
        // The fallback -12345 stands for "no number here" and becomes nullopt, so a test cannot
        // tell a stored -12345 from a missing value and should not use that number.
        const std::int32_t value = reg.GetLong(name, -12345);
        return value == -12345 ? std::nullopt : std::optional(value);
    }
    // The two markers keep three states apart in a failure message: no user key, a key without
    // this value, and a value stored as an empty string.
    static QString UserString(const QString& name)
    {
        CWinReg reg;
        if (!reg.InitForRead(CWinReg::HKEY_CURRENT_USER, kConfigKey))
            return QStringLiteral("<no key>");
        return reg.GetString(name, QStringLiteral("<missing>"));
    }
    static bool UserKeyExists()
    {
        CWinReg reg;
        return reg.InitForRead(CWinReg::HKEY_CURRENT_USER, kConfigKey);
    }
    // Writes the unnamed default value of the CurVer key, which is where the lookup finds the
    // versioned program name. An empty curVer still creates the key, which differs from not
    // calling this at all.
    static void InstallOutlook(const QString& curVer)
    {
        CWinReg reg;
        ASSERT_TRUE(reg.InitForWrite(
            CWinReg::HKEY_CLASSES_ROOT, QStringLiteral("Outlook.Application\\CurVer"), true));
        ASSERT_TRUE(reg.SetString(QString(), curVer));
    }
    QString ErrorsLog() const
    {
        return Root() + QStringLiteral("/appdata/Korvane/QvilOffice/Logs/Errors.log");
    }
};

TEST_F(mConfigTest, AUserWithoutKeyGetsTheDefaultsAndNoMachinePresets)
{
    // All six sounds get a machine preset, so a getter that consulted the machine hive for a user
    // without a key would return true and a path below.
    for (int index = 1; index <= 6; ++index) {
        SetLong(CWinReg::HKEY_LOCAL_MACHINE,
            QStringLiteral("FaxSounds(%1).Enabled").arg(mConfig::GetFaxSoundName(index)), 1);
        SetString(CWinReg::HKEY_LOCAL_MACHINE,
            QStringLiteral("FaxSounds(%1).Wav").arg(mConfig::GetFaxSoundName(index)),
            QStringLiteral("/sounds/preset.wav"));
    }

    // Each variable starts with a value other than the expected default, which proves that the
    // getter fills in all four even when nothing is stored.
    bool enabled = true;
    QString printer = QStringLiteral("x");
    bool unlimited = false;
    std::int32_t maxPages = 0;
    mConfig::GetAutoprintIncoming(enabled, printer, unlimited, maxPages);
    EXPECT_FALSE(enabled);
    EXPECT_EQ(printer, QString());
    EXPECT_TRUE(unlimited);
    EXPECT_EQ(maxPages, 25);

    const QString documents = Root() + QStringLiteral("/documents/QvilOffice");
    // Asking for the path also makes the folder, which is why the directory is checked after the
    // getter and not before it.
    EXPECT_EQ(mConfig::GetFaxInboxPath(), documents + QStringLiteral("/Inbox"));
    EXPECT_TRUE(QFileInfo(documents + QStringLiteral("/Inbox")).isDir());
    EXPECT_EQ(mConfig::GetFaxSentPath(), documents + QStringLiteral("/SentItems"));
    EXPECT_TRUE(QFileInfo(documents + QStringLiteral("/SentItems")).isDir());
    EXPECT_EQ(mConfig::GetOtlkInboxPath(), QString());
    EXPECT_EQ(mConfig::GetOtlkSentPath(), QString());
    EXPECT_FALSE(mConfig::GetImport2OutlookEnabled()) << "no Outlook here";
    EXPECT_TRUE(mConfig::GetImport2DiskEnabled());
    EXPECT_EQ(mConfig::GetAutoImportInterval(), 30);
    for (int index = 1; index <= 6; ++index) {
        SCOPED_TRACE(index);
        EXPECT_FALSE(mConfig::GetFaxSoundEnabled(index));
        EXPECT_EQ(mConfig::GetFaxSoundWav(index), QString());
    }
    // This has to come after the getters, since a default written back by one of them would have
    // created the key.
    EXPECT_FALSE(UserKeyExists()) << "readers never write a default back";
}

TEST_F(mConfigTest, SoundsFallBackToTheMachineOnlyForAMissingUserValue)
{
    const QString wav = QStringLiteral("FaxSounds(Sent).Wav");
    const QString on = QStringLiteral("FaxSounds(Sent).Enabled");
    SetString(CWinReg::HKEY_LOCAL_MACHINE, wav, QStringLiteral("/machine/sent.wav"));
    SetLong(CWinReg::HKEY_LOCAL_MACHINE, on, 1);
    // Without this line the getters would ignore the machine values, as the test above shows. With
    // the key present, each missing value is looked up in the machine hive on its own.
    SetLong(CWinReg::HKEY_CURRENT_USER, QStringLiteral("Unrelated"), 0); // the user key exists

    EXPECT_EQ(mConfig::GetFaxSoundWav(2), QStringLiteral("/machine/sent.wav"));
    EXPECT_TRUE(mConfig::GetFaxSoundEnabled(2));
    EXPECT_FALSE(mConfig::GetFaxSoundEnabled(1)) << "nothing stored anywhere";

    struct Row {
        const char* what;
        std::function<void()> store;
        bool enabled;
        QString path;
    };
    // The rows run in order and build on each other, because nothing is cleared between them. The
    // second row changes the path alone, so the switch is still the 0 from the first. The third
    // stores the switch as text, so the machine's 1 shows through, while the empty user path stays
    // in force and does not fall back to /machine/sent.wav.
    const Row rows[] = {
        { "user values win",
            [&] {
                SetLong(CWinReg::HKEY_CURRENT_USER, on, 0);
                SetString(CWinReg::HKEY_CURRENT_USER, wav, QStringLiteral("/user/sent.wav"));
            },
            false, QStringLiteral("/user/sent.wav") },
        { "an empty user path is kept",
            [&] { SetString(CWinReg::HKEY_CURRENT_USER, wav, QString()); }, false, QString() },
        { "a user switch that is not a number falls back",
            [&] { SetString(CWinReg::HKEY_CURRENT_USER, on, QStringLiteral("0")); }, true,
            QString() },
        { "setters write the user values",
            [] {
                mConfig::SetFaxSoundEnabled(2, true);
                mConfig::SetFaxSoundWav(2, QStringLiteral("/set/sent.wav"));
            },
            true, QStringLiteral("/set/sent.wav") },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.store();
        EXPECT_EQ(mConfig::GetFaxSoundEnabled(2), row.enabled);
        EXPECT_EQ(mConfig::GetFaxSoundWav(2), row.path);
    }
}

TEST_F(mConfigTest, StoredNumbersAreNormalised)
{
    struct Row {
        std::optional<std::int32_t> stored;
        std::int32_t interval;
    };
    // The row without a value must stay first, because later rows leave a number behind. Zero and
    // negative intervals read as 30, so -5 gives 30, while 1 is the smallest value tested that is
    // kept.
    for (const Row row : { Row { {}, 30 }, Row { 0, 30 }, Row { -5, 30 }, Row { 1, 1 } }) {
        SCOPED_TRACE(row.stored.value_or(999));
        if (row.stored)
            mConfig::SetAutoImportInterval(*row.stored);
        EXPECT_EQ(mConfig::GetAutoImportInterval(), row.interval);
    }

    struct Autoprint {
        bool enabled;
        const char* printer;
        bool unlimited;
        std::int32_t maxPages;
        bool readEnabled;
        bool readUnlimited;
    };
    // The switch reads as on only with a printer name, so the first row turns true into false. A
    // page limit of zero or less reads as unlimited even when the flag was passed as false, yet
    // the number itself comes back untouched: -3 returns -3 with unlimited true. The fourth row
    // shows that an unlimited setting does not wipe the limit of 40.
    const Autoprint cases[] = {
        { true, "", false, 10, false, false },
        { true, "Fax Printer", false, 0, true, true },
        { true, "Fax Printer", false, -3, true, true },
        { false, "Fax Printer", true, 40, false, true },
        { true, "Fax Printer", false, 40, true, false },
    };
    for (const Autoprint& row : cases) {
        SCOPED_TRACE(std::string(row.printer) + " " + std::to_string(row.maxPages));
        mConfig::SetAutoprintIncoming(
            row.enabled, QString::fromUtf8(row.printer), row.unlimited, row.maxPages);
        bool enabled = false;
        QString printer;
        bool unlimited = false;
        std::int32_t maxPages = 0;
        mConfig::GetAutoprintIncoming(enabled, printer, unlimited, maxPages);
        EXPECT_EQ(enabled, row.readEnabled);
        EXPECT_EQ(printer, QString::fromUtf8(row.printer));
        EXPECT_EQ(unlimited, row.readUnlimited);
        EXPECT_EQ(maxPages, row.maxPages) << "stored as passed";
    }
}

// The counterpart of the user without a key: there unlimited defaults to true, but once the key
// exists a missing flag reads as false. The page limit is 25 in both cases.
TEST_F(mConfigTest, KeyWithoutAutoprintValuesIsNotUnlimited)
{
    SetLong(CWinReg::HKEY_CURRENT_USER, QStringLiteral("Unrelated"), 0);
    bool enabled = true;
    QString printer;
    bool unlimited = true;
    std::int32_t maxPages = 0;
    mConfig::GetAutoprintIncoming(enabled, printer, unlimited, maxPages);
    EXPECT_FALSE(enabled);
    EXPECT_FALSE(unlimited);
    EXPECT_EQ(maxPages, 25);
}

TEST_F(mConfigTest, FolderSettersRefuseAnEmptyPathAndCreateTheFolder)
{
    // None of the three levels exists yet, so the setter has to create the parents as well.
    const QString inbox = RootPath("faxes/deep/inbox");
    mConfig::SetFaxInboxPath(inbox);
    EXPECT_EQ(UserString(QStringLiteral("InboxPath")), inbox);
    EXPECT_TRUE(QFileInfo(inbox).isDir());
    EXPECT_EQ(mConfig::GetFaxInboxPath(), inbox);

    mConfig::SetFaxInboxPath(QString());
    mConfig::SetFaxSentPath(QString());
    // A refused call changes nothing: the earlier inbox path survives, and the sent path, which
    // was never set, is still missing and not stored as empty.
    EXPECT_EQ(UserString(QStringLiteral("InboxPath")), inbox);
    EXPECT_EQ(UserString(QStringLiteral("SentPath")), QStringLiteral("<missing>"));
    const QByteArray errors = ReadFile(ErrorsLog());
    EXPECT_TRUE(errors.contains(")SetFaxInboxPath: path is empty\r\n")) << errors.constData();
    EXPECT_TRUE(errors.contains(")SetFaxSentPath: path is empty\r\n")) << errors.constData();

    // A stored folder that has gone is made again by the getter.
    QDir(inbox).removeRecursively();
    EXPECT_EQ(mConfig::GetFaxInboxPath(), inbox);
    EXPECT_TRUE(QFileInfo(inbox).isDir());
}

TEST_F(mConfigTest, ImportSwitchesFollowOutlookPresence)
{
    mConfig::SetImport2OutlookEnabled(true);
    mConfig::SetImport2DiskEnabled(false);
    // Asking for the import without Outlook stores 0, not the requested 1. The disk switch has no
    // such condition.
    EXPECT_EQ(UserLong(QStringLiteral("Import2Outlook.Enabled")), 0) << "no Outlook: stored off";
    EXPECT_EQ(UserLong(QStringLiteral("Import2Disk.Enabled")), 0);
    EXPECT_FALSE(mConfig::GetImport2DiskEnabled());

    // Outlook is looked up once per root: install it in a fresh one.
    const QString root = RootPath("with-outlook");
    QDir().mkpath(root);
    qputenv("QVIL_ROOT", QFile::encodeName(root));
    InstallOutlook(QStringLiteral("Outlook.Application.12"));
    mConfig::SetImport2OutlookEnabled(true);
    EXPECT_EQ(UserLong(QStringLiteral("Import2Outlook.Enabled")), 1);
    EXPECT_TRUE(mConfig::GetImport2OutlookEnabled());
    // Outlook is still installed here, so presence alone does not turn the import on; the stored
    // switch must be on too.
    mConfig::SetImport2OutlookEnabled(false);
    EXPECT_FALSE(mConfig::GetImport2OutlookEnabled());
}

TEST_F(mConfigTest, OutlookVersionIsTheNumberAfterTheLastDot)
{
    struct Row {
        std::optional<QString> curVer;
        int version;
    };
    // Everything after the last dot must be a number. "Outlook.Application.12" gives 12, but "1x",
    // an empty tail and the word "Application" all give -1.
    const Row rows[] = {
        { {}, -1 },
        { QStringLiteral("Outlook.Application.12"), 12 },
        { QStringLiteral("Outlook.Application.8"), 8 },
        { QStringLiteral("Outlook.Application"), -1 },
        { QStringLiteral("Outlook.Application.1x"), -1 },
        { QStringLiteral("Outlook.Application."), -1 },
        { QString(), -1 },
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.curVer.value_or(QStringLiteral("<none>")).toStdString());
        // Each row gets its own root, r1 to r7, so a version found for one row cannot answer for
        // the next.
        const QString root = RootPath(QStringLiteral("r%1").arg(++n));
        QDir().mkpath(root);
        qputenv("QVIL_ROOT", QFile::encodeName(root));
        if (row.curVer)
            InstallOutlook(*row.curVer);
        EXPECT_EQ(mMailFuncs::GetOutlookVersion(), row.version);
        // Version 8 is recognised but too old to count as installed; the limit is strictly greater
        // than 8.
        EXPECT_EQ(mMailFuncs::IsOutlookInstalled(), row.version > 8);
    }
}

// The mail program set up while a program runs counts at once: an answer of "not installed"
// (no class, or a version too old) is never kept.
TEST_F(mConfigTest, AMailProgramSetUpLaterIsSeenAtOnce)
{
    // Asking before anything is installed gives the lookup a negative answer it could wrongly
    // remember. The root stays the same throughout, so the later answers must come from a new
    // lookup.
    EXPECT_EQ(mMailFuncs::GetOutlookVersion(), -1);
    EXPECT_FALSE(mMailFuncs::IsOutlookInstalled());
    EXPECT_FALSE(mConfig::GetImport2OutlookEnabled());
    InstallOutlook(QStringLiteral("Outlook.Application.8"));
    EXPECT_EQ(mMailFuncs::GetOutlookVersion(), 8);
    EXPECT_FALSE(mMailFuncs::IsOutlookInstalled());
    InstallOutlook(QStringLiteral("Outlook.Application.12"));
    EXPECT_EQ(mMailFuncs::GetOutlookVersion(), 12);
    EXPECT_TRUE(mMailFuncs::IsOutlookInstalled());
    EXPECT_TRUE(mConfig::GetImport2OutlookEnabled());
}

TEST_F(mConfigTest, SoundNamesAndTheOutOfRangeAssertion)
{
    // These spellings become part of the stored value names, as in "FaxSounds(Sent).Wav", so
    // altering one would cut users off from their saved settings.
    const char* names[]
        = { "Sending", "Sent", "SentFailed", "Receiving", "Recived", "RecivedFailed" };
    for (int index = 1; index <= 6; ++index)
        EXPECT_EQ(mConfig::GetFaxSoundName(index), QString::fromUtf8(names[index - 1]));

    // An index outside 1 to 6 yields an empty name, so 7 and 0 share the value "FaxSounds().Wav":
    // what the setter writes with 7, the getter reads with 0.
    mConfig::SetFaxSoundWav(7, QStringLiteral("/odd.wav"));
    EXPECT_EQ(UserString(QStringLiteral("FaxSounds().Wav")), QStringLiteral("/odd.wav"));
    EXPECT_EQ(mConfig::GetFaxSoundWav(0), QStringLiteral("/odd.wav"));
    const QByteArray errors = ReadFile(ErrorsLog());
    // One entry comes from the setter call with 7 and one from the getter call with 0; the valid
    // indexes in the loop add none.
    EXPECT_EQ(errors.count(" Err[0] in ("), 2);
    EXPECT_EQ(errors.count(")mConfig::427: Assert failed\r\n"), 2) << errors.constData();
}

} // namespace
