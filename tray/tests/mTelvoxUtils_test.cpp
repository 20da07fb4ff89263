#include "tray/mTelvoxUtils.h"

#include "foundation/CWinReg.h"
#include "tests/support/WorldRootTest.h"

namespace {

using TelvoxUtilsTest = qvil::test::WorldRootTest;

TEST_F(TelvoxUtilsTest, StatusNamesCoverTheEngineCodesAndNumberTheRest)
{
    const std::pair<std::int32_t, const char*> cases[]
        = { { 0, "FAXST_ERROR" }, { 5, "FAXST_SEND_DIALING" }, { 14, "FAXST_SENDING" },
              { 16, "FAXST_PORTSHUT" }, { 24, "FAXST_RX_PAGE_END" }, { 25, "25" }, { -1, "-1" } };
    for (const auto& [code, name] : cases) {
        SCOPED_TRACE(code);
        EXPECT_EQ(mTelvoxUtils::GetStatusName(code), QLatin1StringView(name));
    }
}

TEST_F(TelvoxUtilsTest, FaxFilesKeepTheExistingOnesInOrderAndCountTheOthers)
{
    const QString a = RootPath(QStringLiteral("a.tif"));
    const QString b = RootPath(QStringLiteral("b b.tif"));
    qvil::test::WriteFile(a, QByteArray(1000, 'a'));
    qvil::test::WriteFile(b, QByteArray(234, 'b'));
    const QString gone = RootPath(QStringLiteral("gone.tif"));
    struct Case {
        QString files;
        bool existingOnly;
        QStringList expected;
        std::int32_t missing;
        std::int32_t size;
    };
    const Case cases[] = {
        { a + u'+' + gone, true, { a }, 1, 1000 },
        { a + u'+' + gone, false, { a, gone }, 0, 1000 },
        { u' ' + b + u" +" + a, true, { b, a }, 0, 1000 },
        { u' ' + b + u" +" + a, false, { u' ' + b + u' ', a }, 0, 1000 },
        { b + u'+' + a, true, { b, a }, 0, 1234 },
        { gone, true, {}, 1, 0 },
        { QString(), true, {}, 0, 0 },
        { QString(), false, {}, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files.toStdString() + (c.existingOnly ? " existing" : " all"));
        std::int32_t missing = -7;
        EXPECT_EQ(mTelvoxUtils::GetFaxFiles(c.files, c.existingOnly, &missing), c.expected);
        EXPECT_EQ(missing, c.missing);
        EXPECT_EQ(mTelvoxUtils::GetFaxFilesSize(c.files), c.size) << "untrimmed parts count 0";
    }
}

TEST_F(TelvoxUtilsTest, TheTransportIsReadAtEachCall)
{
    EXPECT_FALSE(mTelvoxUtils::IsTelvoxApi()) << "no machine key";
    EXPECT_TRUE(mTelvoxUtils::IsMsFaxApi());
    for (const char* api : { "Telvox", "MSFAX", "TELVOX" }) {
        SCOPED_TRACE(api);
        CWinReg reg;
        ASSERT_TRUE(reg.InitForWrite(
            CWinReg::HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Korvane\\QvilOffice"), true));
        ASSERT_TRUE(reg.SetString(QStringLiteral("!PhoneFaxAPI"), QLatin1StringView(api)));
        const bool engine = qstricmp(api, "telvox") == 0;
        EXPECT_EQ(mTelvoxUtils::IsTelvoxApi(), engine);
        EXPECT_EQ(mTelvoxUtils::IsMsFaxApi(), !engine);
    }
}

} // namespace
