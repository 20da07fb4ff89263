#include "foundation/CWinReg.h"

#include "platform/registry/Registry.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/WorldRootTest.h"

#include <future>

namespace reg = platform::registry;

namespace {

const QString kKey = QStringLiteral("Software\\Korvane\\QvilOffice");

class CWinRegTest : public qvil::test::WorldRootTest { };

TEST_F(CWinRegTest, ReadsFallBackExactlyAsDocumented)
{
    CWinReg w;
    ASSERT_TRUE(w.InitForWrite(CWinReg::HKEY_CURRENT_USER, kKey, true));
    ASSERT_TRUE(w.SetString(QStringLiteral("Text"), QStringLiteral("hello")));
    ASSERT_TRUE(w.SetString(QStringLiteral("Empty"), QString()));
    ASSERT_TRUE(w.SetExpandString(QStringLiteral("Expand"), QStringLiteral("%TEMP%\\x")));
    ASSERT_TRUE(w.SetString(QStringLiteral("Long"), QString(300, u'L')));
    ASSERT_TRUE(w.SetString(QStringLiteral("Digits"), QStringLiteral("42")));
    ASSERT_TRUE(w.SetLong(QStringLiteral("Number"), -5));
    ASSERT_TRUE(w.SetBool(QStringLiteral("Flag"), true));
    ASSERT_TRUE(w.SetString(QStringLiteral("Caps"), QStringLiteral("YeS")));
    ASSERT_TRUE(w.SetString(QStringLiteral("One"), QStringLiteral("1")));
    const char bin[4] = { 0x10, 0x20, 0x00, char(0x80) };
    ASSERT_EQ(
        reg::SetValue(w.Key(), QStringLiteral("Binary"), reg::kRegBinary, QByteArray(bin, 4)), 0);
    w.CloseKey();

    CWinReg r;
    ASSERT_TRUE(r.InitForRead(CWinReg::HKEY_CURRENT_USER, kKey));
    struct StringCase {
        const char* name;
        QString expected;
    };
    const StringCase strings[] = {
        { "Text", QStringLiteral("hello") },
        { "Missing", QStringLiteral("dflt") },
        { "Empty", QString() },
        { "Number", QString() },
        { "Binary", QString() },
        { "Expand", QStringLiteral("%TEMP%\\x") },
        { "Long", QString(300, u'L') },
    };
    for (const StringCase& c : strings) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(r.GetString(QString::fromLatin1(c.name), QStringLiteral("dflt")), c.expected);
    }
    struct LongCase {
        const char* name;
        std::int32_t expected;
    };
    const LongCase longs[] = {
        { "Number", -5 },
        { "Missing", 7 },
        { "Digits", 7 },
        { "Binary", 7 },
    };
    for (const LongCase& c : longs) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(r.GetLong(QString::fromLatin1(c.name), 7), c.expected);
    }
    EXPECT_EQ(r.GetBinaryLong(QStringLiteral("Binary")), std::int32_t(0x80002010));
    EXPECT_EQ(r.GetBinaryLong(QStringLiteral("Number")), 0);
    EXPECT_EQ(r.GetLongString(QStringLiteral("Long")), QString(300, u'L'));
    EXPECT_EQ(r.GetLongString(QStringLiteral("Missing")), QString());
    EXPECT_TRUE(r.GetBool(QStringLiteral("Flag")));
    EXPECT_TRUE(r.GetBool(QStringLiteral("Caps")));
    EXPECT_FALSE(r.GetBool(QStringLiteral("One")));
    EXPECT_FALSE(r.GetBool(QStringLiteral("Missing")));
    // Writes through a read-only key fail and change nothing.
    EXPECT_FALSE(r.SetString(QStringLiteral("Text"), QStringLiteral("changed")));
    EXPECT_EQ(r.GetString(QStringLiteral("Text"), {}), u"hello");

    // With no key open the defaults do not apply.
    CWinReg none;
    EXPECT_FALSE(none.InitForRead(CWinReg::HKEY_CURRENT_USER, QStringLiteral("Software\\Nope")));
    EXPECT_EQ(none.GetString(QStringLiteral("Text"), QStringLiteral("dflt")), QString());
    EXPECT_EQ(none.GetLong(QStringLiteral("Number"), 7), 0);
    EXPECT_EQ(none.GetBinaryLong(QStringLiteral("Binary")), 0);
    EXPECT_FALSE(none.GetBool(QStringLiteral("Flag")));
    EXPECT_FALSE(none.SetLong(QStringLiteral("Number"), 1));
}

TEST_F(CWinRegTest, OpenForReadCreatesNothingAndWriteCreatesThePathInOneCall)
{
    CWinReg w;
    EXPECT_FALSE(w.InitForRead(CWinReg::HKEY_CURRENT_USER, QStringLiteral("Software\\A\\B\\C")));
    EXPECT_FALSE(w.InitForWrite(CWinReg::HKEY_CURRENT_USER, QStringLiteral("Software\\A"), false));
    EXPECT_EQ(w.Key(), 0u);
    ASSERT_TRUE(
        w.InitForWrite(CWinReg::HKEY_CURRENT_USER, QStringLiteral("Software\\A\\B\\C"), true));
    w.CloseKey();
    EXPECT_TRUE(w.InitForRead(CWinReg::HKEY_CURRENT_USER, QStringLiteral("software\\a\\b\\c")));
}

TEST_F(CWinRegTest, RecursiveDeletesKeepWhatTheyShould)
{
    CWinReg w;
    ASSERT_TRUE(w.InitForAllAccess(CWinReg::HKEY_CURRENT_USER, kKey, true));
    for (const char* path : { "Rules\\R1\\Sub\\Deep", "Rules\\R1\\Other", "Rules\\R2", "Keep" }) {
        CWinReg c;
        ASSERT_TRUE(c.InitForWrite(w.Key(), QString::fromLatin1(path), true));
        c.SetLong(QStringLiteral("v"), 1);
    }
    w.SetString(QStringLiteral("Value"), QStringLiteral("stays"));

    EXPECT_TRUE(w.DeleteKeyRec(QStringLiteral("Rules")));
    EXPECT_EQ(w.Keys(0), u"Keep");
    EXPECT_EQ(w.Keys(1), QString());

    w.DeleteAllKeys();
    std::uint32_t subKeys = 9, values = 9;
    ASSERT_TRUE(w.QueryInfo(&subKeys, &values));
    EXPECT_EQ(subKeys, 0u);
    EXPECT_EQ(values, 1u);
    EXPECT_EQ(w.GetString(QStringLiteral("Value"), {}), u"stays");
    EXPECT_EQ(w.Values(0), u"Value");
    EXPECT_EQ(w.Values(1), QString());
    EXPECT_FALSE(w.DeleteKeyRec(QStringLiteral("Missing")));
}

// Writes 200 values named "<prefix>N" into one key, each its own write.
int WriteMany(const QString& prefix)
{
    for (int i = 0; i < 200; ++i) {
        CWinReg w;
        if (!w.InitForWrite(CWinReg::HKEY_CURRENT_USER, kKey + u"\\Shared", true))
            return 1;
        if (!w.SetLong(prefix + QString::number(i), i))
            return 2;
    }
    return 0;
}

QVIL_TEST_CHILD(registry_writer)
{
    return WriteMany(args.value(0));
}

TEST_F(CWinRegTest, TwoProcessesWritingOneKeyLoseNothing)
{
    std::future<int> other = std::async(std::launch::async, [] {
        return qvil::test::RunChild(QStringLiteral("registry_writer"), { QStringLiteral("b") });
    });
    const int mine
        = qvil::test::RunChild(QStringLiteral("registry_writer"), { QStringLiteral("a") });
    EXPECT_EQ(mine, 0);
    EXPECT_EQ(other.get(), 0);
    CWinReg r;
    ASSERT_TRUE(r.InitForRead(CWinReg::HKEY_CURRENT_USER, kKey + u"\\Shared"));
    std::uint32_t subKeys = 0, values = 0;
    ASSERT_TRUE(r.QueryInfo(&subKeys, &values));
    EXPECT_EQ(values, 400u);
    EXPECT_EQ(r.GetLong(QStringLiteral("a199"), -1), 199);
    EXPECT_EQ(r.GetLong(QStringLiteral("b199"), -1), 199);
}

} // namespace
