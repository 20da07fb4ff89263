/*
 * Tests the fax helpers shared by the main program: the choice of phone transport, the stored
 * sender details, the list of recent recipients and the conversion of phone numbers. Settings go
 * through the registry of the test's own root, and the call prefix table is read from an install
 * folder the fixture creates. The fixture redirects that folder through an environment variable,
 * so a test decides whether there is no table, the real one or one of its own.
 */
#include "foundation/CWinReg.h"
#include "tests/support/WorldRootTest.h"
#include "wizard_main/mFaxCommon.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString kProductKey = QStringLiteral("Software\\Korvane\\QvilOffice");

class mFaxCommonTest : public qvil::test::WorldRootTest {
protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        // An install folder of the test's own, so the prefix table can be changed.
        m_install = RootPath(QStringLiteral("install"));
        QDir().mkpath(m_install);
        // Kept for two uses: TearDown puts it back, and CopyRealTable finds the real table through
        // it once the variable points elsewhere.
        m_savedInstall = qgetenv("QVIL_INSTALL_DIR");
        qputenv("QVIL_INSTALL_DIR", QFile::encodeName(m_install));
    }
    void TearDown() override
    {
        qputenv("QVIL_INSTALL_DIR", m_savedInstall);
        WorldRootTest::TearDown();
    }
    void WriteTable(const QByteArray& text)
    {
        qvil::test::WriteFile(m_install + u"/InternationalCallPrefixes.ini", text);
    }
    void CopyRealTable()
    {
        // QFile::copy does not overwrite, so this has no effect once a table has been written in
        // the same test.
        QFile::copy(QString::fromLocal8Bit(m_savedInstall) + u"/InternationalCallPrefixes.ini",
            m_install + u"/InternationalCallPrefixes.ini");
    }
    QString m_install;
    QByteArray m_savedInstall;
};

TEST_F(mFaxCommonTest, PhoneTransportFromTheMachineValue)
{
    struct Case {
        const char* value;
        int expected;
    };
    // The name is matched without regard to case: both spellings of TELVOX give 4. MSFAX and an
    // empty value give 0, as does the missing value checked before the loop.
    const Case cases[] = { { "TELVOX", 4 }, { "telvox", 4 }, { "MSFAX", 0 }, { "", 0 } };
    EXPECT_EQ(mFaxCommon::GetDefaultPhoneFax(), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        CWinReg key;
        ASSERT_TRUE(key.InitForWrite(CWinReg::HKEY_LOCAL_MACHINE, kProductKey, true));
        key.SetString(QStringLiteral("!PhoneFaxAPI"), QString::fromLatin1(c.value));
        EXPECT_EQ(mFaxCommon::GetDefaultPhoneFax(), c.expected);
    }
}

TEST_F(mFaxCommonTest, UserInfoRoundTripsThroughTheDefaultStore)
{
    UserInfo info;
    info.FullName = QStringLiteral("Ada Lovelace");
    info.FaxNumber = QStringLiteral("+44 20 7946 0000");
    // The comma checks that a value with a separator in it survives storing and loading.
    info.Company = QStringLiteral("Analytical, Ltd.");
    UserInfo untouched;
    untouched.Title = QStringLiteral("kept");
    // With nothing stored the call returns false and leaves the caller's structure as it was.
    EXPECT_FALSE(mFaxCommon::LoadDefaultUserInfo(untouched));
    EXPECT_EQ(untouched.Title, u"kept");
    ASSERT_TRUE(mFaxCommon::SaveDefaultUserInfo(info));
    UserInfo loaded;
    ASSERT_TRUE(mFaxCommon::LoadDefaultUserInfo(loaded));
    EXPECT_TRUE(mFaxCommon::IsEqualUserInfo(loaded, info));
    // Microsoft Fax keeps its own store, so the engine's is not seen.
    CWinReg key;
    ASSERT_TRUE(key.InitForRead(
        CWinReg::HKEY_CURRENT_USER, QStringLiteral("Software\\Microsoft\\Fax\\UserInfo")));
    EXPECT_EQ(key.GetString(QStringLiteral("FullName"), {}), u"Ada Lovelace");
}

QStringList LastNumbers()
{
    QStringList numbers;
    CWinReg key;
    key.InitForRead(CWinReg::HKEY_CURRENT_USER, kProductKey);
    // Builds LastRecipientNumber01 to LastRecipientNumber10. The "?" default marks a value that
    // does not exist, unlike a slot written empty.
    for (int i = 1; i <= 10; ++i)
        numbers << key.GetString(
            QStringLiteral("LastRecipientNumber%1").arg(i, 2, 10, QLatin1Char('0')),
            QStringLiteral("?"));
    return numbers;
}

TEST_F(mFaxCommonTest, LastTenRecipients)
{
    for (int i = 1; i <= 5; ++i)
        mFaxCommon::SaveLastFax_SaveLastRecipient(
            QStringLiteral("n%1").arg(i), QStringLiteral("N%1").arg(i));
    // Newest first. The five unused slots are expected as "", not "?", so saving writes all ten.
    EXPECT_EQ(LastNumbers(), (QStringList { "n5", "n4", "n3", "n2", "n1", "", "", "", "", "" }));

    // An existing number (in another case) moves to the head; the others keep their order.
    mFaxCommon::SaveLastFax_SaveLastRecipient(QStringLiteral("N2"), QStringLiteral("again"));
    // Entries above the old place move down by one: n5, n4 and n3 go to slots 2 to 4, while n1
    // stays in slot 5. The new spelling replaces the old.
    EXPECT_EQ(LastNumbers(), (QStringList { "N2", "n5", "n4", "n3", "n1", "", "", "", "", "" }));

    for (int i = 6; i <= 11; ++i)
        mFaxCommon::SaveLastFax_SaveLastRecipient(QStringLiteral("n%1").arg(i), QString());
    // Six new numbers on top of five make eleven, so the oldest, n1, drops out.
    EXPECT_EQ(LastNumbers(),
        (QStringList { "n11", "n10", "n9", "n8", "n7", "n6", "N2", "n5", "n4", "n3" }));

    // An empty number is not saved, even when a name comes with it.
    mFaxCommon::SaveLastFax_SaveLastRecipient(QString(), QStringLiteral("ignored"));
    EXPECT_EQ(LastNumbers().first(), u"n11");
}

TEST_F(mFaxCommonTest, InternationalNotation)
{
    CopyRealTable();
    struct Case {
        const char* country;
        const char* number;
        const char* result;
        bool converted;
    };
    // For the US, ten digits get "+1" and eleven starting with 1 get "+", while seven stay as they
    // are. A number that already has a plus or the country's own prefix (011, 00 or 010) counts as
    // converted though its digits do not change.
    const Case cases[] = {
        { "US", "(212) 555-0100", "+1(212) 555-0100", true },
        { "US", "1 212 555 0100", "+1 212 555 0100", true },
        { "us", "555-0100", "555-0100", false },
        { "US", "  +49 30 1234", "+49 30 1234", true },
        { "US", "011 49 30 1234", "011 49 30 1234", true },
        { "DE", "030 1234567", "030 1234567", false },
        { "DE", "0049 30 1234", "0049 30 1234", true },
        { "JP", "010 1 212 555", "010 1 212 555", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.country) + " " + c.number);
        mFaxCommon::SetCountryISO3166(QString::fromLatin1(c.country));
        // Starts as the opposite of the expected answer, so a call that leaves the flag unset
        // fails.
        bool converted = !c.converted;
        EXPECT_EQ(
            mFaxCommon::Convert2InternationalNotation(QString::fromLatin1(c.number), converted),
            QString::fromLatin1(c.result));
        EXPECT_EQ(converted, c.converted);
    }
    mFaxCommon::SetCountryISO3166(QStringLiteral("AU"));
    // Outer blanks go and the plus becomes the prefix and a space: " +1 555 " gives "0011 1 555".
    // Stripping removes just the prefix, so the space after 0011 remains.
    EXPECT_EQ(mFaxCommon::PlusToCallPrefix(QStringLiteral(" +1 555 ")), u"0011 1 555");
    EXPECT_EQ(mFaxCommon::PlusToCallPrefix(QStringLiteral(" 555 ")), u"555");
    EXPECT_EQ(mFaxCommon::StripInternationalPrefix(QStringLiteral("0011 1 555")), u" 1 555");
    EXPECT_EQ(mFaxCommon::StripInternationalPrefix(QStringLiteral("+1 555")), u"1 555");
}

TEST_F(mFaxCommonTest, CallPrefixCacheFollowsCountryAndFile)
{
    EXPECT_EQ(mFaxCommon::GetInternationalCallPrefix(), u"00"); // no table at all
    // The entry "00" serves countries without a line of their own: XA gives 123, but XB falls back
    // to 09. The text after the comma is not part of the prefix.
    WriteTable("[Country]\r\n00=09,Default\r\nXA=123,First\r\n");
    mFaxCommon::SetCountryISO3166(QStringLiteral("XA"));
    EXPECT_EQ(mFaxCommon::GetInternationalCallPrefix(), u"123");
    mFaxCommon::SetCountryISO3166(QStringLiteral("XB"));
    EXPECT_EQ(mFaxCommon::GetInternationalCallPrefix(), u"09");

    // A replaced table (new modification time) is read again.
    WriteTable("[Country]\r\nXB=77\r\n");
    QFile table(m_install + u"/InternationalCallPrefixes.ini");
    ASSERT_TRUE(table.open(QIODevice::ReadWrite));
    // Moves the file's time a minute ahead, because two writes in quick succession may carry the
    // same time and the change would go unnoticed. The country is not set again, so 77 can come
    // from nothing but the new table.
    table.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime);
    EXPECT_EQ(mFaxCommon::GetInternationalCallPrefix(), u"77");
}

TEST_F(mFaxCommonTest, CountryComesFromTheLocaleWhenNotChosen)
{
    bool fromSystem = false;
    const QString country = mFaxCommon::GetCountryISO3166(fromSystem);
    EXPECT_TRUE(fromSystem);
    EXPECT_EQ(country, mFaxCommon::GetLocaleText(mFaxCommon::kLocaleSIso3166CtryName));
    EXPECT_EQ(
        mFaxCommon::GetLocaleText(mFaxCommon::kLocaleSIso3166CtryName, QStringLiteral("de_CH")),
        u"CH");
    EXPECT_EQ(mFaxCommon::GetLocaleText(mFaxCommon::kLocaleSEngCountry, QStringLiteral("fr_FR")),
        u"France");
    // The "C" locale belongs to no country, which gives an empty text, not a default.
    EXPECT_EQ(mFaxCommon::GetLocaleText(mFaxCommon::kLocaleSIso3166CtryName, QStringLiteral("C")),
        QString());

    mFaxCommon::SetCountryISO3166(QStringLiteral("NZ"));
    fromSystem = false;
    // A country that was set takes precedence over the locale's.
    EXPECT_EQ(mFaxCommon::GetCountryISO3166(fromSystem), u"NZ");
    EXPECT_FALSE(fromSystem);
}

} // namespace
