#include "foundation/CWinReg.h"
#include "interfax_client/CInterfaxAccounts.h"
#include "interfax_client/mMain.h"
#include "platform/core/WorldRoot.h"
#include "platform/kernel/NamedObjects.h"
#include "platform/registry/Registry.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/UserHiveLock.h"
#include "tests/support/WorldRootTest.h"

#include <QFile>
#include <QStringList>

namespace {

const QString kRegKey = QStringLiteral("Software\\korvane\\qviloffice");
const QChar kF(1);
const QChar kR(2);

// What a list holds, one line per account: user name, password, remembered, https.
QString Describe(const CInterfaxAccounts& accounts)
{
    QStringList lines;
    for (const auto& a : accounts)
        lines << QStringLiteral("%1 %2 %3 %4")
                     .arg(a->Username(), a->Password())
                     .arg(int(a->SavePassword()))
                     .arg(int(a->Https()));
    return lines.join(u'\n');
}

QString StoredText()
{
    CWinReg key;
    return key.InitForRead(CWinReg::HKEY_CURRENT_USER, kRegKey)
        ? DecodeLetters(key.GetString(QStringLiteral("InterfaxAccounts"), {}))
        : QString();
}

QString BlockText()
{
    auto block = platform::kernel::FileMapping::Open(CInterfaxAccounts::MapName());
    if (!block)
        return QStringLiteral("<no block>");
    return DecodeLetters(QString::fromLatin1(static_cast<const char*>(block->Data())));
}

class InterfaxAccountsTest : public qvil::test::WorldRootTest {
protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        m_log = RootPath(QStringLiteral("webrelay.log"));
        mMain::SetLogFilename(m_log);
    }
    void TearDown() override
    {
        mMain::SetLogFilename({});
        WorldRootTest::TearDown();
    }
    QByteArray Log() const { return qvil::test::ReadFile(m_log); }

    QString m_log;
};

} // namespace

// A second process of the logon: loads the list and writes what it sees to a file.
QVIL_TEST_CHILD(DescribeAccounts)
{
    CInterfaxAccounts accounts;
    QFile out(args.value(0));
    if (!out.open(QIODevice::WriteOnly))
        return 2;
    out.write((Describe(accounts) + u'\n' + accounts.DefaultAccountKey()).toUtf8());
    return 0;
}

TEST(LetterEncodingTest, RoundTripsEveryCodeAndDropsALetterLeftOver)
{
    QString all;
    for (int c = 0; c < 256; ++c)
        all += QChar(c);
    all += QStringLiteral("€ 日本");
    const auto encoded = EncodeLetters(all);
    ASSERT_TRUE(encoded.has_value());
    EXPECT_EQ(DecodeLetters(*encoded), all);
    for (const QChar c : *encoded)
        EXPECT_TRUE(c.isUpper() && c.unicode() < 128) << "only letters of the alphabet";
    EXPECT_EQ(EncodeLetters(QString()).value_or(QStringLiteral("x")), QString());
    const QString ab = EncodeLetters(QStringLiteral("ab")).value_or(QString());
    EXPECT_EQ(DecodeLetters(ab.left(3)), QStringLiteral("a"));
    EXPECT_TRUE(EncodeLetters(QString(32767, u'x')).has_value());
    EXPECT_FALSE(EncodeLetters(QString(32768, u'x')).has_value());
}

TEST_F(InterfaxAccountsTest, SavedAndUnsavedPasswordsAreSeenFromASecondProcess)
{
    CInterfaxAccounts accounts;
    ASSERT_EQ(accounts.Count(), 0);
    auto kept = accounts.Add(QStringLiteral("Anna"), QStringLiteral("k;e,p\u00e9t"), true, false);
    auto typed = accounts.Add(QStringLiteral("bert"), QStringLiteral("typed only"), false, true);
    ASSERT_TRUE(kept && typed);
    accounts.SetDefaultAccountKey((*typed)->Key());
    ASSERT_TRUE(accounts.Save());
    ASSERT_TRUE(accounts.SaveDefault());

    // The registry keeps the remembered password only; the block the other one.
    EXPECT_EQ(StoredText(),
        QStringList({ (*kept)->Key(), QStringLiteral("Anna"), QStringLiteral("k;e,p\u00e9t"),
                        QStringLiteral("1"), QStringLiteral("0") })
                .join(kF)
            + kR
            + QStringList({ (*typed)->Key(), QStringLiteral("bert"), QString(), QStringLiteral("0"),
                              QStringLiteral("1") })
                  .join(kF));
    EXPECT_EQ(BlockText(), (*typed)->Key() + kF + QStringLiteral("typed only"));

    const QString seen = RootPath(QStringLiteral("seen.txt"));
    ASSERT_EQ(qvil::test::RunChild(QStringLiteral("DescribeAccounts"), { seen }), 0);
    EXPECT_EQ(QString::fromUtf8(qvil::test::ReadFile(seen)),
        QStringLiteral("Anna k;e,p\u00e9t 1 0\nbert typed only 0 1\n") + (*typed)->Key());
    EXPECT_FALSE(Log().contains("typed only")) << "passwords never reach the log";
}

TEST_F(InterfaxAccountsTest, TheBlockKeepsWholeRecordsAndNamesTheAccountsLeftOut)
{
    CInterfaxAccounts accounts;
    // Two letters a byte: the first password fills most of the block, the second cannot
    // follow it whole, the third (short) still fits behind the first.
    const QString big(15000, u'p');
    const QString second(1000, u'q');
    auto a = accounts.Add(QStringLiteral("a"), big, false, true);
    auto b = accounts.Add(QStringLiteral("b"), second, false, true);
    auto c = accounts.Add(QStringLiteral("c"), QStringLiteral("short"), false, true);
    ASSERT_TRUE(a && b && c);
    ASSERT_TRUE(accounts.Save());
    EXPECT_EQ(
        BlockText(), (*a)->Key() + kF + big + kR + (*c)->Key() + kF + QStringLiteral("short"));
    EXPECT_TRUE(Log().contains(QByteArray((*b)->Key().toUtf8() + " does not fit")))
        << Log().toStdString();
    EXPECT_FALSE(Log().contains("qqqq"));

    CInterfaxAccounts again;
    ASSERT_EQ(again.Count(), 3);
    EXPECT_EQ(again.Item(1)->Password(), big);
    EXPECT_EQ(again.Item(2)->Password(), QString()) << "left out, never cut";
    EXPECT_EQ(again.Item(3)->Password(), QStringLiteral("short"));
}

// While another program holds the user's hive the list is not stored: the block other
// processes read keeps the passwords of the list that is, not of the one that was refused.
TEST_F(InterfaxAccountsTest, ARefusedSaveLeavesTheBlockAsStored)
{
    CInterfaxAccounts accounts;
    auto typed = accounts.Add(QStringLiteral("anna"), QStringLiteral("first"), false, true);
    ASSERT_TRUE(typed);
    ASSERT_TRUE(accounts.Save());
    const QString stored = StoredText();
    ASSERT_EQ(BlockText(), (*typed)->Key() + kF + QStringLiteral("first"));

    (*typed)->SetPassword(QStringLiteral("second"));
    auto added = accounts.Add(QStringLiteral("bert"), QStringLiteral("never stored"), false, true);
    ASSERT_TRUE(added);
    qvil::test::UserHiveLock lock;
    ASSERT_TRUE(lock.Held());
    EXPECT_FALSE(accounts.Save());
    EXPECT_EQ(BlockText(), (*typed)->Key() + kF + QStringLiteral("first"));
    lock.Release();
    EXPECT_EQ(StoredText(), stored);

    // Once the hive is free the same list is stored, and its passwords with it.
    ASSERT_TRUE(accounts.Save());
    EXPECT_EQ(BlockText(),
        (*typed)->Key() + kF + QStringLiteral("second") + kR + (*added)->Key() + kF
            + QStringLiteral("never stored"));
}

TEST_F(InterfaxAccountsTest, ADamagedRecordCostsOnlyItsAccount)
{
    const QString good1
        = QStringList({ QStringLiteral("k1"), QStringLiteral("u1"), QStringLiteral("p1"),
                          QStringLiteral("1"), QStringLiteral("1") })
              .join(kF);
    const QString fourFields = QStringList(
        { QStringLiteral("k2"), QStringLiteral("u2"), QStringLiteral("p2"), QStringLiteral("1") })
                                   .join(kF);
    const QString notANumber = QStringList({ QStringLiteral("k3"), QStringLiteral("u3"), QString(),
                                               QStringLiteral("yes"), QStringLiteral("1") })
                                   .join(kF);
    const QString sameName = QStringList({ QStringLiteral("k4"), QStringLiteral("U1"), QString(),
                                             QStringLiteral("0"), QStringLiteral("0") })
                                 .join(kF);
    const QString good5 = QStringList({ QStringLiteral("k5"), QStringLiteral("u5"), QString(),
                                          QStringLiteral("0"), QStringLiteral("0") })
                              .join(kF);
    CWinReg key;
    ASSERT_TRUE(key.InitForWrite(CWinReg::HKEY_CURRENT_USER, kRegKey, true));
    ASSERT_TRUE(key.SetString(QStringLiteral("InterfaxAccounts"),
        EncodeLetters(QStringList({ good1, fourFields, notANumber, sameName, good5 }).join(kR))
            .value_or(QString())));
    ASSERT_TRUE(key.SetString(QStringLiteral("InterfaxAccounts.Default"), QStringLiteral("k2")));

    CInterfaxAccounts accounts;
    EXPECT_EQ(Describe(accounts), QStringLiteral("u1 p1 1 1\nu5  0 0"));
    EXPECT_EQ(accounts.DefaultAccountKey(), QString()) << "a default of no account is dropped";
    const QByteArray log = Log();
    EXPECT_EQ(log.count("CInterfaxAccounts.LoadFromReg.FromStr"), 2) << log.toStdString();
    EXPECT_EQ(
        log.count("CInterfaxAccounts.LoadFromReg.Add: CInterfaxAccounts.Add: NameOccupied"), 1)
        << log.toStdString();
}

TEST_F(InterfaxAccountsTest, ListRulesForNamesDefaultsAndOrder)
{
    CInterfaxAccounts accounts;
    QStringList keys;
    for (const char* name : { "one", "two", "three", "four" }) {
        auto added = accounts.Add(QString::fromLatin1(name), {}, true, true);
        ASSERT_TRUE(added);
        keys << (*added)->Key();
    }
    auto taken = accounts.Add(QStringLiteral("TWO"), {}, true, true);
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().code, 13);
    EXPECT_EQ(taken.error().description, QStringLiteral("CInterfaxAccounts.Add: NameOccupied"));
    EXPECT_EQ(accounts.Count(), 4);

    EXPECT_FALSE(accounts.IsNameOccupied(QStringLiteral("One"), keys[0]));
    EXPECT_TRUE(accounts.IsNameOccupied(QStringLiteral("One"), keys[1]));
    EXPECT_EQ(accounts.GetOccupiedNames(QStringLiteral("TWO")),
        kF + QStringLiteral("one") + kF + QStringLiteral("three") + kF + QStringLiteral("four")
            + kF);

    accounts.SetDefaultAccountKey(keys[2].toUpper());
    EXPECT_EQ(accounts.DefaultAccountKey(), keys[2]);
    accounts.SetDefaultAccountKey(QStringLiteral("no such key"));
    EXPECT_EQ(accounts.DefaultAccountKey(), keys[2]);
    accounts.SetDefaultAccountKey({});
    EXPECT_FALSE(accounts.HasDefaultAccount());

    struct Case {
        int index;
        const char* order;
    };
    for (const Case& c : { Case { 1, "three one two four" }, Case { 4, "one two four three" },
             Case { 0, "one two three four" }, Case { 5, "one two three four" } }) {
        SCOPED_TRACE(c.index);
        CInterfaxAccounts list;
        list.Clear();
        for (const char* name : { "one", "two", "three", "four" })
            ASSERT_TRUE(list.Add(QString::fromLatin1(name), {}, true, true));
        list.Move(list.Item(3)->Key(), c.index);
        QStringList order;
        for (const auto& a : list)
            order << a->Username();
        EXPECT_EQ(order.join(u' '), QString::fromLatin1(c.order));
    }
}
