#include "platform/registry/Registry.h"

#include "platform/core/WinError.h"
#include "platform/core/WorldRoot.h"
#include "platform/process/Process.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/StoreHolder.h"
#include "tests/support/WorldRootTest.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QThread>
#include <csignal>
#include <functional>
#include <sqlite3.h>

namespace reg = platform::registry;

namespace {

// Changes a key from another process, between two calls of an enumeration in the test.
QVIL_TEST_CHILD(ChangeKey)
{
    reg::Key key = 0;
    if (reg::OpenKey(reg::kCurrentUser, args.value(0), 0xF003F, &key) != 0)
        return 1;
    const std::int32_t error = args.value(1) == QStringLiteral("set")
        ? reg::SetValue(key, args.value(2), reg::kRegSz, reg::TextData(QStringLiteral("x")))
        : reg::DeleteValue(key, args.value(2));
    reg::CloseKey(key);
    return error == 0 ? 0 : 2;
}

// Holds the user hive's write lock in the middle of a transaction and stops itself there, as a
// program stopped by "kill -STOP" in the middle of a write would be.
QVIL_TEST_CHILD(StopInAWrite)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(args.value(0)).constData(), &db) != SQLITE_OK
        || sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return 1;
    ::raise(SIGSTOP);
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return 0;
}

class RegistryTest : public qvil::test::WorldRootTest {
protected:
    reg::Key Create(reg::Key root, const QString& path)
    {
        reg::Key key = 0;
        EXPECT_EQ(reg::CreateKey(root, path, 0xF003F, &key), 0) << path.toStdString();
        return key;
    }
    QStringList SubKeys(reg::Key key)
    {
        QStringList names;
        QString name;
        for (std::uint32_t i = 0; reg::EnumKey(key, i, &name, 255) == 0; ++i)
            names << name;
        return names;
    }
    QStringList ValueNames(reg::Key key)
    {
        QStringList names;
        QString name;
        for (std::uint32_t i = 0; reg::EnumValue(key, i, &name, 16384) == 0; ++i)
            names << name;
        return names;
    }
};

TEST_F(RegistryTest, NamesAreCaseInsensitiveCasePreservingAndOrdered)
{
    const reg::Key key = Create(reg::kCurrentUser, QStringLiteral("Software\\Korvane\\QvilOffice"));
    for (const char* name : { "zeta", "Alpha", "beta", "_under" })
        reg::CloseKey(Create(key, QString::fromLatin1(name)));
    EXPECT_EQ(SubKeys(key), (QStringList { "Alpha", "beta", "zeta", "_under" }));

    // Values enumerate in creation order, and rewriting one keeps its place and its name.
    reg::SetValue(key, QStringLiteral("Second"), reg::kRegSz, reg::TextData(QStringLiteral("b")));
    reg::SetValue(key, QStringLiteral("first"), reg::kRegSz, reg::TextData(QStringLiteral("a")));
    reg::SetValue(key, QStringLiteral("SECOND"), reg::kRegDword, QByteArray(4, '\1'));
    EXPECT_EQ(ValueNames(key), (QStringList { "Second", "first" }));
    std::uint32_t type = 0;
    EXPECT_EQ(reg::QueryValue(key, QStringLiteral("second"), &type, nullptr, nullptr), 0);
    EXPECT_EQ(type, reg::kRegDword);

    reg::Key again = 0;
    EXPECT_EQ(reg::OpenKey(reg::kCurrentUser, QStringLiteral("SOFTWARE\\korvane\\QVILOFFICE"),
                  0x20019, &again),
        0);
    EXPECT_EQ(ValueNames(again).size(), 2);
    reg::CloseKey(again);
    reg::CloseKey(key);
}

TEST_F(RegistryTest, ErrorCodesAsWindowsGivesThem)
{
    const reg::Key key = Create(reg::kLocalMachine, QStringLiteral("Software\\Test"));
    reg::Key missing = 0;
    EXPECT_EQ(reg::OpenKey(reg::kLocalMachine, QStringLiteral("Software\\Nope"), 0x20019, &missing),
        platform::kErrorFileNotFound);
    EXPECT_EQ(missing, 0u);
    EXPECT_EQ(reg::QueryValue(key, QStringLiteral("none"), nullptr, nullptr, nullptr),
        platform::kErrorFileNotFound);

    const QString text(300, u'x');
    ASSERT_EQ(reg::SetValue(key, QStringLiteral("long"), reg::kRegSz, reg::TextData(text)), 0);
    QByteArray data;
    std::uint32_t size = 256;
    EXPECT_EQ(reg::QueryValue(key, QStringLiteral("long"), nullptr, &data, &size),
        platform::kErrorMoreData);
    EXPECT_EQ(size, 301u);
    EXPECT_EQ(reg::QueryValue(key, QStringLiteral("long"), nullptr, &data, &size), 0);
    EXPECT_EQ(reg::TextFromData(data), text);

    QString name;
    EXPECT_EQ(reg::EnumValue(key, 1, &name, 255), platform::kErrorNoMoreItems);
    EXPECT_EQ(reg::EnumKey(key, 0, &name, 255), platform::kErrorNoMoreItems);

    // A key with subkeys is not deleted in one call.
    reg::CloseKey(Create(key, QStringLiteral("a\\b")));
    EXPECT_EQ(reg::DeleteKey(key, QStringLiteral("a")), platform::kErrorAccessDenied);
    EXPECT_EQ(reg::DeleteKey(key, QStringLiteral("a\\b")), 0);
    EXPECT_EQ(reg::DeleteKey(key, QStringLiteral("a")), 0);
    EXPECT_EQ(reg::DeleteKey(key, QStringLiteral("a")), platform::kErrorFileNotFound);

    // A read-only handle cannot write.
    reg::Key readOnly = 0;
    ASSERT_EQ(
        reg::OpenKey(reg::kLocalMachine, QStringLiteral("Software\\Test"), 0x20019, &readOnly), 0);
    EXPECT_EQ(reg::SetValue(readOnly, QStringLiteral("x"), reg::kRegSz, reg::TextData({})),
        platform::kErrorAccessDenied);
    reg::CloseKey(readOnly);
    reg::CloseKey(key);
    EXPECT_EQ(reg::CloseKey(key), platform::kErrorInvalidHandle);
}

TEST_F(RegistryTest, HandleOfADeletedKeyReportsKeyDeleted)
{
    const reg::Key parent = Create(reg::kCurrentUser, QStringLiteral("Software\\P"));
    const reg::Key child = Create(parent, QStringLiteral("C"));
    ASSERT_EQ(reg::DeleteKey(parent, QStringLiteral("C")), 0);
    EXPECT_EQ(reg::SetValue(child, QStringLiteral("v"), reg::kRegDword, QByteArray(4, '\0')),
        platform::kErrorKeyDeleted);
    EXPECT_EQ(reg::QueryInfoKey(child, nullptr, nullptr), platform::kErrorKeyDeleted);
    reg::CloseKey(child);
    reg::CloseKey(parent);
}

TEST_F(RegistryTest, LongNamesRoundTripOrAreRefused)
{
    const reg::Key key = Create(reg::kCurrentUser, QStringLiteral("Software\\Names"));
    reg::Key sub = 0;
    EXPECT_EQ(reg::CreateKey(key, QString(255, u'k'), 0xF003F, &sub), 0);
    reg::CloseKey(sub);
    EXPECT_EQ(
        reg::CreateKey(key, QString(256, u'k'), 0xF003F, &sub), platform::kErrorInvalidParameter);

    const QString longName(16383, u'n');
    EXPECT_EQ(reg::SetValue(key, longName, reg::kRegSz, reg::TextData(QStringLiteral("v"))), 0);
    QString name;
    EXPECT_EQ(reg::EnumValue(key, 0, &name, 255), platform::kErrorMoreData);
    EXPECT_EQ(reg::EnumValue(key, 0, &name, 16384), 0);
    EXPECT_EQ(name, longName);
    EXPECT_EQ(reg::SetValue(key, longName + u'n', reg::kRegSz, reg::TextData({})),
        platform::kErrorInvalidParameter);

    const QString unicode = QStringLiteral("Grüße, 東京 \u00e9");
    EXPECT_EQ(reg::SetValue(key, unicode, reg::kRegSz, reg::TextData(unicode)), 0);
    QByteArray data;
    std::uint32_t size = 1024;
    EXPECT_EQ(reg::QueryValue(key, unicode.toUpper(), nullptr, &data, &size), 0);
    EXPECT_EQ(reg::TextFromData(data), unicode);
    reg::CloseKey(key);
}

TEST_F(RegistryTest, ClassesRootIsTheMachineClassesKey)
{
    const reg::Key cls = Create(reg::kClassesRoot, QStringLiteral(".pg"));
    reg::SetValue(cls, QString(), reg::kRegSz, reg::TextData(QStringLiteral("QvilOffice.Cover")));
    reg::CloseKey(cls);
    reg::Key viaMachine = 0;
    ASSERT_EQ(reg::OpenKey(reg::kLocalMachine, QStringLiteral("Software\\Classes\\.PG"), 0x20019,
                  &viaMachine),
        0);
    QByteArray data;
    std::uint32_t size = 256;
    EXPECT_EQ(reg::QueryValue(viaMachine, QString(), nullptr, &data, &size), 0);
    EXPECT_EQ(reg::TextFromData(data), u"QvilOffice.Cover");
    reg::CloseKey(viaMachine);
}

// Fills the machine hive with values, so a hive cut in half loses keys that were written.
QVIL_TEST_CHILD(FillMachineHive)
{
    reg::Key key = 0;
    if (reg::CreateKey(reg::kLocalMachine, QStringLiteral("Software\\Fill"), 0xF003F, &key) != 0)
        return 1;
    for (int i = 0; i < 400; ++i) {
        const QString name = QStringLiteral("Value%1").arg(i);
        if (reg::SetValue(key, name, reg::kRegSz, reg::TextData(name.repeated(20))) != 0)
            return 1;
    }
    return 0;
}

TEST_F(RegistryTest, DamagedHivesAreReportedOnceAndLeftAsTheyAre)
{
    struct Case {
        const char* what;
        reg::Key damaged;
        reg::Key sound;
        QString hive;
        QString name;
        std::function<void(const QString& folder)> damage;
    };
    const Case cases[] = {
        { "a user hive of garbage", reg::kCurrentUser, reg::kLocalMachine,
            QStringLiteral("HKEY_CURRENT_USER"), QStringLiteral("user.db"),
            [](const QString& folder) {
                qvil::test::WriteFile(
                    folder + u"/user.db", QByteArray("this is not a registry hive").repeated(200));
            } },
        { "a machine hive cut in half", reg::kLocalMachine, reg::kCurrentUser,
            QStringLiteral("HKEY_LOCAL_MACHINE"), QStringLiteral("machine.db"),
            [](const QString& folder) {
                ASSERT_EQ(qvil::test::RunChild(QStringLiteral("FillMachineHive")), 0);
                // The writer ended, so everything it wrote is in the hive file itself.
                ASSERT_FALSE(QFile::exists(folder + u"/machine.db-wal"));
                QFile file(folder + u"/machine.db");
                ASSERT_GT(file.size(), 8 * 4096);
                ASSERT_TRUE(file.resize(file.size() / 2));
            } },
        // Opening alone does not show this: the pages it reads first are whole.
        { "a machine hive with a page overwritten", reg::kLocalMachine, reg::kCurrentUser,
            QStringLiteral("HKEY_LOCAL_MACHINE"), QStringLiteral("machine.db"),
            [](const QString& folder) {
                ASSERT_EQ(qvil::test::RunChild(QStringLiteral("FillMachineHive")), 0);
                QFile file(folder + u"/machine.db");
                ASSERT_TRUE(file.open(QIODevice::ReadWrite));
                ASSERT_GT(file.size(), 8 * 4096);
                ASSERT_TRUE(file.seek(file.size() - 2 * 4096));
                ASSERT_EQ(file.write(QByteArray(4096, 'x')), 4096);
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A root of its own: hives this process opened before are not checked again.
        qputenv("QVIL_ROOT", QFile::encodeName(RootPath(QString::fromLatin1(c.what))));
        const QString folder = platform::RootFolderPath(platform::RootFolder::Registry);
        const QString file = folder + u'/' + c.name;
        QList<reg::HiveFailure> told;
        ASSERT_NO_FATAL_FAILURE(c.damage(folder));
        const QByteArray damaged = qvil::test::ReadFile(file);

        // Found before a handler is installed: told to the handler when it comes.
        reg::Key key = 0;
        EXPECT_EQ(reg::OpenKey(c.damaged, QStringLiteral("Software"), 0xF003F, &key),
            platform::kErrorBadDb);
        reg::SetHiveFailureHandler([&](const reg::HiveFailure& failure) {
            told << failure;
            // The handler may use the registry: the logger reads its settings there.
            reg::Key other = 0;
            EXPECT_EQ(reg::CreateKey(c.sound, QStringLiteral("Software\\Log"), 0xF003F, &other), 0);
            reg::CloseKey(other);
            EXPECT_EQ(reg::OpenKey(c.damaged, QString(), 0xF003F, &other), platform::kErrorBadDb);
        });
        ASSERT_EQ(told.size(), 1);
        EXPECT_EQ(told[0].hive, c.hive);
        EXPECT_EQ(told[0].path, file);
        EXPECT_EQ(told[0].error, platform::kErrorBadDb);
        EXPECT_FALSE(told[0].detail.isEmpty());

        // Every call keeps failing, nothing is written, and the hive is not told again.
        EXPECT_EQ(reg::CreateKey(c.damaged, QStringLiteral("Software\\X"), 0xF003F, &key),
            platform::kErrorBadDb);
        EXPECT_EQ(key, 0u);
        const QList<reg::HiveFailure> checked = reg::CheckHives();
        ASSERT_EQ(checked.size(), 1);
        EXPECT_EQ(checked[0].path, file);
        EXPECT_EQ(told.size(), 1);
        EXPECT_EQ(qvil::test::ReadFile(file), damaged);

        // The other hive is not affected.
        EXPECT_EQ(reg::CreateKey(c.sound, QStringLiteral("Software\\X"), 0xF003F, &key), 0);
        reg::CloseKey(key);
        reg::SetHiveFailureHandler({});
    }
    qputenv("QVIL_ROOT", QFile::encodeName(Root()));
}

} // namespace

namespace {

QString Text(reg::Key root, const QString& path, const QString& name)
{
    reg::Key key = 0;
    if (reg::OpenKey(root, path, 0x20019, &key) != 0)
        return QStringLiteral("<no key>");
    QByteArray data;
    std::uint32_t size = 1 << 20;
    const std::int32_t error = reg::QueryValue(key, name, nullptr, &data, &size);
    reg::CloseKey(key);
    return error == 0 ? reg::TextFromData(data) : QStringLiteral("<no value>");
}

reg::Change Set(const QString& subKey, const QString& name, const QString& text)
{
    return { reg::Change::Kind::SetValue, subKey, name, reg::kRegSz, reg::TextData(text) };
}

} // namespace

// Another connection holding the hive makes a write wait for it, as long as the lock wait and
// no longer; the write then fails and stores nothing, and goes through once the hive is free.
TEST_F(RegistryTest, AWriteToALockedHiveGivesUpAfterTheLockWait)
{
    const QString path = QStringLiteral("Software\\Korvane\\Locked");
    const reg::Key key = Create(reg::kCurrentUser, path);
    sqlite3* other = nullptr;
    const QString hive = platform::RootFolderPath(platform::RootFolder::Registry) + u"/user.db";
    ASSERT_EQ(sqlite3_open(QFile::encodeName(hive).constData(), &other), SQLITE_OK);
    const auto closeOther = qScopeGuard([other] { sqlite3_close(other); });
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    const auto previous = reg::SetLockWait(std::chrono::milliseconds(300));
    const auto restore = qScopeGuard([previous] { reg::SetLockWait(previous); });
    EXPECT_EQ(previous, std::chrono::seconds(15));

    QElapsedTimer waited;
    waited.start();
    EXPECT_EQ(reg::SetValue(key, QStringLiteral("v"), reg::kRegSz, reg::TextData(u"x"_qs)),
        platform::kErrorCantWrite);
    EXPECT_GE(waited.elapsed(), 250) << "it waits for the lock";

    ASSERT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(Text(reg::kCurrentUser, path, QStringLiteral("v")), u"<no value>");
    EXPECT_EQ(reg::SetValue(key, QStringLiteral("v"), reg::kRegSz, reg::TextData(u"x"_qs)), 0);
    EXPECT_EQ(Text(reg::kCurrentUser, path, QStringLiteral("v")), u"x");
    reg::CloseKey(key);
}

// A writer stopped in the middle of its write (kill -STOP) lets go of the hive only once it is
// continued: a write here does not wait the lock wait for it, each time, but fails at once and
// says who holds the hive. Once the writer goes on, writes go through.
TEST_F(RegistryTest, AWriteToAHiveAStoppedProcessHoldsFailsAtOnceAndNamesIt)
{
    const QString path = QStringLiteral("Software\\Korvane\\Stopped");
    const reg::Key key = Create(reg::kCurrentUser, path);
    const QString hive = platform::RootFolderPath(platform::RootFolder::Registry) + u"/user.db";
    const QStringList command = qvil::test::ChildCommand(u"StopInAWrite"_qs, { hive });
    QProcess writer;
    writer.start(command.first(), command.mid(1));
    ASSERT_TRUE(writer.waitForStarted());
    const auto pid = pid_t(writer.processId());
    const auto end = qScopeGuard([&] {
        ::kill(pid, SIGCONT);
        writer.waitForFinished();
    });
    for (const QDeadlineTimer deadline(30000);
         !platform::process::ProcessStopped(platform::ProcessId(pid)) && !deadline.hasExpired();)
        QThread::msleep(10);
    ASSERT_TRUE(platform::process::ProcessStopped(platform::ProcessId(pid)))
        << "the writer never stopped in its write";
    // Longer than any test may wait: only a wait that gives up for the stopped writer ends.
    const auto previous = reg::SetLockWait(std::chrono::hours(1));
    const auto restore = qScopeGuard([previous] { reg::SetLockWait(previous); });

    reg::ClearWriteFailure();
    for (const QString& name : { u"a"_qs, u"b"_qs })
        EXPECT_EQ(reg::SetValue(key, name, reg::kRegSz, reg::TextData(u"x"_qs)),
            platform::kErrorCantWrite);
    EXPECT_EQ(reg::FirstWriteFailure(),
        QStringLiteral("the registry is held by process %1 (%2), which is stopped")
            .arg(pid)
            .arg(QFileInfo(command.first()).fileName()));

    ::kill(pid, SIGCONT);
    ASSERT_TRUE(writer.waitForFinished(30000));
    EXPECT_EQ(writer.exitCode(), 0);
    EXPECT_EQ(reg::SetValue(key, u"a"_qs, reg::kRegSz, reg::TextData(u"x"_qs)), 0);
    EXPECT_EQ(Text(reg::kCurrentUser, path, u"a"_qs), u"x");
    reg::CloseKey(key);
}

// A program that keeps the hive, alive, for longer than the lock wait: the first write waits
// for it, its whole wait, and fails naming it; the writes after it do not wait again while it
// keeps the hive, but fail at once with the same reason. Once it lets go, writes go through.
TEST_F(RegistryTest, AHiveALiveProcessKeepsIsWaitedForOnceThenWritesFailAtOnceNamingIt)
{
    const QString path = QStringLiteral("Software\\Korvane\\Kept");
    const reg::Key key = Create(reg::kCurrentUser, path);
    const QString hive = platform::RootFolderPath(platform::RootFolder::Registry) + u"/user.db";
    qvil::test::StoreHolder keeper;
    QString why;
    ASSERT_TRUE(keeper.Hold(qvil::test::StoreHolder::Kind::KeepsItsWrite, hive, &why))
        << why.toStdString();
    const auto previous = reg::SetLockWait(std::chrono::milliseconds(300));
    const auto restore = qScopeGuard([previous] { reg::SetLockWait(previous); });

    reg::ClearWriteFailure();
    EXPECT_EQ(reg::SetValue(key, u"a"_qs, reg::kRegSz, reg::TextData(u"x"_qs)),
        platform::kErrorCantWrite);
    const QString reason
        = QStringLiteral("the registry is held by process %1 (%2), which did not let go of it "
                         "within 0.3 s")
              .arg(keeper.Pid())
              .arg(keeper.ProgramName());
    EXPECT_EQ(reg::FirstWriteFailure(), reason);

    // Longer than any test may wait: only a write that does not wait again ends.
    reg::SetLockWait(std::chrono::hours(1));
    const auto [atOnce, second] = qvil::test::EndsWhileHeld(
        keeper,
        [key] {
            reg::ClearWriteFailure();
            const std::int32_t error
                = reg::SetValue(key, u"b"_qs, reg::kRegSz, reg::TextData(u"x"_qs));
            return std::make_pair(error, reg::FirstWriteFailure());
        },
        60000);
    const auto& [error, said] = second;
    EXPECT_TRUE(atOnce) << "the second write waited for the hive again";
    if (atOnce) {
        EXPECT_EQ(error, platform::kErrorCantWrite);
        EXPECT_EQ(said, reason);
    }

    EXPECT_EQ(reg::SetValue(key, u"a"_qs, reg::kRegSz, reg::TextData(u"y"_qs)), 0);
    EXPECT_EQ(Text(reg::kCurrentUser, path, u"a"_qs), u"y");
    reg::CloseKey(key);
}

TEST_F(RegistryTest, ABatchReplacesASubtreeWholeOrNotAtAll)
{
    const QString base = QStringLiteral("Software\\Korvane\\Batch");
    const reg::Key key = Create(reg::kCurrentUser, base);
    ASSERT_EQ(reg::ApplyChanges(key,
                  { Set({}, QStringLiteral("1"), QStringLiteral("A")),
                      Set(QStringLiteral("A"), QStringLiteral("Name"), QStringLiteral("old a")),
                      Set(QStringLiteral("A\\Deep"), QStringLiteral("X"), QStringLiteral("x")),
                      Set(QStringLiteral("B"), QStringLiteral("Name"), QStringLiteral("old b")) }),
        0);
    EXPECT_EQ(SubKeys(key), (QStringList { "A", "B" }));

    // A change that fails half-way (a value name over the limit) leaves every earlier change
    // of the batch unmade: the old subkeys are all still there.
    const QList<reg::Change> failing {
        { reg::Change::Kind::DeleteSubKeys, {}, {}, reg::kRegNone, {} },
        Set(QStringLiteral("C"), QStringLiteral("Name"), QStringLiteral("new c")),
        Set(QStringLiteral("C"), QString(reg::kMaxValueNameLength + 1, u'n'), QStringLiteral("x")),
    };
    EXPECT_EQ(reg::ApplyChanges(key, failing), 87);
    EXPECT_EQ(SubKeys(key), (QStringList { "A", "B" }));
    EXPECT_EQ(Text(reg::kCurrentUser, base + u"\\A\\Deep", QStringLiteral("X")), u"x");

    // The same batch without the bad change replaces the subtrees; the key's values stay.
    EXPECT_EQ(reg::ApplyChanges(key, failing.mid(0, 2)), 0);
    EXPECT_EQ(SubKeys(key), (QStringList { "C" }));
    EXPECT_EQ(Text(reg::kCurrentUser, base, QStringLiteral("1")), u"A");
    EXPECT_EQ(Text(reg::kCurrentUser, base + u"\\A\\Deep", QStringLiteral("X")), u"<no key>");

    // Deleting what is not there is no failure; a read-only handle may change nothing.
    EXPECT_EQ(
        reg::ApplyChanges(key,
            { { reg::Change::Kind::DeleteValue, QStringLiteral("Gone"), QStringLiteral("v"),
                  reg::kRegNone, {} },
                { reg::Change::Kind::DeleteValue, {}, QStringLiteral("1"), reg::kRegNone, {} } }),
        0);
    EXPECT_EQ(Text(reg::kCurrentUser, base, QStringLiteral("1")), u"<no value>");
    reg::Key readOnly = 0;
    ASSERT_EQ(reg::OpenKey(reg::kCurrentUser, base, 0x20019, &readOnly), 0);
    EXPECT_EQ(
        reg::ApplyChanges(readOnly, { Set({}, QStringLiteral("v"), QStringLiteral("x")) }), 5);
    reg::CloseKey(readOnly);
    reg::CloseKey(key);
}

namespace {

// An enumeration keeps what it read between calls; whatever changes the key in between, by
// this process or another, the next index answers from the key as it is then.
TEST_F(RegistryTest, EnumerationFollowsChangesMadeBetweenItsCalls)
{
    enum class By { ThisProcess, OtherProcess };
    struct Case {
        const char* change;
        By by;
        const char* name;
        QStringList after; // the names from index 1 on, after the change
    };
    const Case cases[] = {
        { "set", By::ThisProcess, "d", { "b", "c", "d" } },
        { "delete", By::ThisProcess, "a", { "c" } },
        { "set", By::OtherProcess, "d", { "b", "c", "d" } },
        { "delete", By::OtherProcess, "b", { "c" } },
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.change) + " " + c.name
            + (c.by == By::ThisProcess ? " here" : " elsewhere"));
        const QString path = QStringLiteral("Software\\Enum%1").arg(++row);
        const reg::Key key = Create(reg::kCurrentUser, path);
        for (const char* name : { "a", "b", "c" })
            reg::SetValue(key, QString::fromLatin1(name), reg::kRegSz, reg::TextData({}));
        reg::CloseKey(Create(key, QStringLiteral("sub")));
        QString name;
        ASSERT_EQ(reg::EnumValue(key, 0, &name, 16384), 0);
        EXPECT_EQ(name, QStringLiteral("a"));
        ASSERT_EQ(reg::EnumKey(key, 0, &name, 256), 0);
        const QString changed = QString::fromLatin1(c.name);
        if (c.by == By::OtherProcess) {
            ASSERT_EQ(qvil::test::RunChild(QStringLiteral("ChangeKey"),
                          { path, QString::fromLatin1(c.change), changed }, 30000),
                0);
        } else if (QByteArray(c.change) == "set") {
            ASSERT_EQ(reg::SetValue(key, changed, reg::kRegSz, reg::TextData({})), 0);
        } else {
            ASSERT_EQ(reg::DeleteValue(key, changed), 0);
        }
        QStringList rest;
        for (std::uint32_t i = 1; reg::EnumValue(key, i, &name, 16384) == 0; ++i)
            rest << name;
        EXPECT_EQ(rest, c.after);
        reg::CloseKey(key);
    }
}

// Many keys enumerated in turn, as a walk down a tree does, each give their own names.
TEST_F(RegistryTest, InterleavedEnumerationsOfManyKeysKeepTheirOwnNames)
{
    const reg::Key top = Create(reg::kCurrentUser, QStringLiteral("Software\\Tree"));
    std::vector<reg::Key> keys;
    for (int k = 0; k < 40; ++k) {
        keys.push_back(Create(top, QStringLiteral("k%1").arg(k)));
        for (int v = 0; v <= k % 5; ++v)
            reg::SetValue(keys.back(), QStringLiteral("v%1_%2").arg(k).arg(v), reg::kRegSz,
                reg::TextData({}));
    }
    for (int v = 0; v < 6; ++v) {
        for (int k = 0; k < 40; ++k) {
            SCOPED_TRACE(QStringLiteral("key %1, value %2").arg(k).arg(v).toStdString());
            QString name;
            const std::int32_t error = reg::EnumValue(keys[size_t(k)], std::uint32_t(v), &name, 64);
            if (v <= k % 5) {
                ASSERT_EQ(error, 0);
                EXPECT_EQ(name, QStringLiteral("v%1_%2").arg(k).arg(v));
            } else {
                EXPECT_EQ(error, 259);
            }
        }
    }
    for (const reg::Key key : keys)
        reg::CloseKey(key);
    reg::CloseKey(top);
}

} // namespace
