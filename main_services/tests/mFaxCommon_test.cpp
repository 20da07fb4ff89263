#include "main_services/mFaxCommon.h"

#include "foundation/CLang.h"
#include "foundation/CWinReg.h"
#include "foundation/FaxNumber.h"
#include "foundation/mCommon.h"
#include "foundation/mFileUtils.h"
#include "foundation/mLogger.h"
#include "platform/core/FileLock.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/StoreHolder.h"
#include "tests/support/WorldRootTest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <cstdio>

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
    // The call prefixes and the trunk prefixes of the install folder.
    void CopyRealTable()
    {
        for (const QString& name : { u"InternationalCallPrefixes.ini"_qs, u"TrunkPrefixes.ini"_qs })
            QFile::copy(RealFile(name), m_install + u'/' + name);
    }
    QString RealFile(const QString& name) const
    {
        return QString::fromLocal8Bit(m_savedInstall) + u'/' + name;
    }
    // The keys and values of an INI file's section, in file order.
    static QList<std::pair<QString, QString>> Entries(const QString& path, const QString& section)
    {
        QList<std::pair<QString, QString>> entries;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            ADD_FAILURE() << "cannot read " << path.toStdString();
            return entries;
        }
        bool inSection = false;
        for (const QByteArray& raw : file.readAll().split('\n')) {
            const QString line = QString::fromUtf8(raw).trimmed();
            if (line.startsWith(u'['))
                inSection = line.compare(u'[' + section + u']', Qt::CaseInsensitive) == 0;
            else if (inSection && !line.startsWith(u';') && line.contains(u'='))
                entries.append(
                    { line.section(u'=', 0, 0).trimmed(), line.section(u'=', 1).trimmed() });
        }
        return entries;
    }
    // The phone-code database's calling code of each country it names.
    QHash<QString, QString> CallingCodes() const
    {
        QHash<QString, QString> codes;
        for (const auto& [name, code] : Entries(RealFile(u"database.ini"_qs), u"country"_qs))
            codes.insert(name, code);
        return codes;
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
    info.Company = QStringLiteral("Analytical, Ltd.");
    UserInfo untouched;
    untouched.Title = QStringLiteral("kept");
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
    EXPECT_EQ(LastNumbers(), (QStringList { "n5", "n4", "n3", "n2", "n1", "", "", "", "", "" }));

    // An existing number (in another case) moves to the head; the others keep their order.
    mFaxCommon::SaveLastFax_SaveLastRecipient(QStringLiteral("N2"), QStringLiteral("again"));
    EXPECT_EQ(LastNumbers(), (QStringList { "N2", "n5", "n4", "n3", "n1", "", "", "", "", "" }));

    for (int i = 6; i <= 11; ++i)
        mFaxCommon::SaveLastFax_SaveLastRecipient(QStringLiteral("n%1").arg(i), QString());
    EXPECT_EQ(LastNumbers(),
        (QStringList { "n11", "n10", "n9", "n8", "n7", "n6", "N2", "n5", "n4", "n3" }));

    mFaxCommon::SaveLastFax_SaveLastRecipient(QString(), QStringLiteral("ignored"));
    EXPECT_EQ(LastNumbers().first(), u"n11");
}

// A number longer than a phone network carries is never kept, and one stored before the
// numbers were checked goes at the next save.
TEST_F(mFaxCommonTest, TheLastRecipientsKeepNoNumberTooLongToDial)
{
    const QString tooLong(10000, u'5');
    CWinReg key;
    ASSERT_TRUE(key.InitForWrite(CWinReg::HKEY_CURRENT_USER, kProductKey, true));
    ASSERT_TRUE(key.SetString(QStringLiteral("LastRecipientNumber01"), tooLong));
    ASSERT_TRUE(key.SetString(QStringLiteral("LastRecipientNumber02"), QStringLiteral("5550102")));

    mFaxCommon::SaveLastFax_SaveLastRecipient(QString(41, u'7'), QStringLiteral("Too long"));
    EXPECT_EQ(LastNumbers().first(), tooLong) << "a refused number writes nothing";
    mFaxCommon::SaveLastFax_SaveLastRecipient(QString(40, u'7'), QStringLiteral("Forty"));
    EXPECT_EQ(LastNumbers(),
        (QStringList { QString(40, u'7'), "5550102", "", "", "", "", "", "", "", "" }));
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
        bool converted = !c.converted;
        EXPECT_EQ(
            mFaxCommon::Convert2InternationalNotation(QString::fromLatin1(c.number), converted),
            QString::fromLatin1(c.result));
        EXPECT_EQ(converted, c.converted);
    }
    mFaxCommon::SetCountryISO3166(QStringLiteral("AU"));
    EXPECT_EQ(mFaxCommon::StripInternationalPrefix(QStringLiteral("0011 1 555")), u" 1 555");
    EXPECT_EQ(mFaxCommon::StripInternationalPrefix(QStringLiteral("+1 555")), u"1 555");
}

// The number as it is dialled: the call prefix takes the place of the "+", and the country code
// follows it in one group, as the user wrote "+44".
TEST_F(mFaxCommonTest, APlusIsDialledAsTheCallPrefixWithoutABlank)
{
    CopyRealTable();
    const struct {
        const char* country;
        const char* number;
        const char* dialled;
    } cases[] = {
        { "US", "+44 20 7946 0000", "01144 20 7946 0000" },
        { "US", "  +442079460000  ", "011442079460000" },
        { "GB", "+1 617 555 0100", "001 617 555 0100" },
        { "AU", "+44 20 7946 0000", "001144 20 7946 0000" },
        { "US", "617 555 0100", "617 555 0100" },
        { "US", "011 44 20 7946", "011 44 20 7946" },
        { "US", "1+617", "1+617" },
        { "US", "", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.country) + " \"" + c.number + '"');
        mFaxCommon::SetCountryISO3166(QString::fromLatin1(c.country));
        EXPECT_EQ(mFaxCommon::PlusToCallPrefix(QString::fromLatin1(c.number)),
            QString::fromLatin1(c.dialled));
    }
}

QString Digits(const QString& text)
{
    QString digits;
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9')
            digits += c;
    }
    return digits;
}

// The number is dialled from the location as given, its recipient is matched by what is dialled,
// and the e-mail and internet fax roads are handed its international form as written.
void ExpectDialledFrom(const char* location, const char* written, const char* dialled)
{
    SCOPED_TRACE(std::string(location) + " \"" + written + '"');
    const QString number = QString::fromLatin1(written);
    ASSERT_TRUE(faxnumber::IsFaxNumber(number));
    ASSERT_TRUE(mFaxCommon::SetCountryISO3166(QString::fromLatin1(location)));
    EXPECT_EQ(mFaxCommon::PlusToCallPrefix(number).toStdString(), dialled);
    // A pause is matched as the transports dial it.
    EXPECT_EQ(mFaxCommon::DialledNumber(number).toStdString(),
        faxnumber::DialableCharacters(QString::fromLatin1(dialled))
            .replace(u'p', u',')
            .toStdString());
    if (!mFaxCommon::IsInternationalNumber(number))
        return;
    const QString trimmed = number.trimmed();
    const qsizetype plus = faxnumber::LeadingPlus(trimmed);
    const qsizetype prefix = plus >= 0 ? 0 : mFaxCommon::GetInternationalCallPrefix().size();
    const QString international
        = faxnumber::WithoutTrunkZero(trimmed, plus >= 0 ? plus + 1 : prefix);
    bool converted = false;
    EXPECT_EQ(mFaxCommon::Convert2InternationalNotation(number, converted).toStdString(),
        international.toStdString());
    EXPECT_TRUE(converted);
    EXPECT_EQ(Digits(mFaxCommon::StripInternationalPrefix(number)).toStdString(),
        Digits(international).mid(prefix).toStdString());
}

// From a location of the North American numbering plan, whose own country code is 1, a "+1"
// number is dialled as that plan's lines complete it: "1" and the national number, what was
// written around the "+" kept, also where the number was written with the call prefix. Every
// other location, and every other country code, still has the call prefix in the "+"'s place.
// The e-mail and internet fax roads are handed the international form as before.
TEST_F(mFaxCommonTest, APlusOneNumberIsDialledNationallyWithinTheNorthAmericanPlan)
{
    CopyRealTable();
    const struct {
        const char* location;
        const char* number;
        const char* dialled;
    } cases[] = {
        { "US", "+1 (617) 555-0100", "1 (617) 555-0100" },
        { "US", "+1 617 555 0100", "1 617 555 0100" },
        { "us", "  +16175550100  ", "16175550100" },
        { "US", "(+1) 617 555 0100", "(1) 617 555 0100" },
        { "US", "-+1 617 555 0100", "-1 617 555 0100" },
        { "US", "011 1 617 555 0100", "1 617 555 0100" },
        { "US", "+1 (0)617 555 0100", "1 617 555 0100" },
        { "CA", "+1 (617) 555-0100", "1 (617) 555-0100" },
        { "JM", "+1 (876) 555-0100", "1 (876) 555-0100" },
        { "VI", "+1 340 555 0100", "1 340 555 0100" },
        { "CA", "+1 242 555 0100", "1 242 555 0100" },
        { "US", "+1242 555 0100", "1242 555 0100" },
        // Other country codes from there, and "+1" from elsewhere, keep the call prefix.
        { "US", "+44 20 7946 0000", "01144 20 7946 0000" },
        { "CA", "(+49) 30 1234567", "(01149) 30 1234567" },
        { "DE", "+1 617 555 0100", "001 617 555 0100" },
        { "GB", "+1 (617) 555-0100", "001 (617) 555-0100" },
        { "DE", "001 617 555 0100", "001 617 555 0100" },
        // Micronesia dials 011 abroad, but its own code is 691.
        { "FM", "+1 617 555 0100", "0111 617 555 0100" },
        // A national number stays as it is.
        { "US", "1 617 555 0100", "1 617 555 0100" },
        { "US", "617 555 0100", "617 555 0100" },
    };
    for (const auto& c : cases)
        ExpectDialledFrom(c.location, c.number, c.dialled);
    // One recipient written both ways is dialled once.
    mFaxCommon::SetCountryISO3166(QStringLiteral("US"));
    EXPECT_EQ(mFaxCommon::DialledNumber(QStringLiteral("+1 (617) 555-0100")),
        mFaxCommon::DialledNumber(QStringLiteral("1-617-555-0100")));
}

// The plan's locations are those whose country the phone-code database gives the code 1: a
// location that joins or leaves it in either data file is seen here.
TEST_F(mFaxCommonTest, ThePlansLocationsAreThoseOfTheCountryCodeOne)
{
    CopyRealTable();
    const QHash<QString, QString> codes = CallingCodes();
    int compared = 0;
    int planned = 0;
    for (const auto& [location, value] :
        Entries(m_install + u"/InternationalCallPrefixes.ini", u"Country"_qs)) {
        if (location == u"00")
            continue;
        const auto code = codes.constFind(value.section(u',', 1).trimmed());
        if (code == codes.constEnd())
            continue;
        SCOPED_TRACE(QString(location + u'=' + value).toStdString());
        ++compared;
        planned += *code == u"1" ? 1 : 0;
        ASSERT_TRUE(mFaxCommon::SetCountryISO3166(location));
        EXPECT_EQ(
            mFaxCommon::PlusToCallPrefix(QStringLiteral("+1 617 555 0100")) == u"1 617 555 0100",
            *code == u"1");
    }
    EXPECT_GT(compared, 200);
    EXPECT_GT(planned, 20);
}

// A number of the location's own country code, written with "+" or with the call prefix, is
// dialled in the national form: the trunk prefix, then the number after the code. Through the
// call prefix many networks do not complete a call to their own country. A location whose trunk
// prefix is not known, and every other country code, keep the call prefix; the e-mail and
// internet fax roads are handed the international form as before.
TEST_F(mFaxCommonTest, ANumberOfTheLocationsOwnCountryIsDialledNationally)
{
    CopyRealTable();
    const struct {
        const char* location;
        const char* number;
        const char* dialled;
    } cases[] = {
        { "GB", "+44 20 7946 0000", "020 7946 0000" },
        { "GB", "+44 (0)20 7946 0000", "020 7946 0000" },
        { "gb", "  +442079460000  ", "02079460000" },
        { "GB", "0044 20 7946 0000", "020 7946 0000" },
        { "GB", "0044 (0)20 7946 0000", "020 7946 0000" },
        { "GB", "(+44) 20 7946 0000", "020 7946 0000" },
        { "GB", "( +44) 20 p 7946", "020 p 7946" },
        { "GB", "+44 (20) 7946 0000", "(020) 7946 0000" },
        { "GB", "+44-20-7946-0000", "020-7946-0000" },
        { "DE", "+49 30 1234567", "030 1234567" },
        { "DE", "/ +49 30 1234567", "/ 030 1234567" },
        { "DE", "+49(0)30 1234567", "030 1234567" },
        { "FR", "+33 1 23 45 67 89", "01 23 45 67 89" },
        { "AU", "0011 61 2 9876 5432", "02 9876 5432" },
        { "JP", "+81 3 1234 5678", "03 1234 5678" },
        { "HU", "+36 1 234 5678", "06 1 234 5678" },
        // No trunk prefix: the number after the code is dialled as it is.
        { "IT", "+39 06 6988 0000", "06 6988 0000" },
        { "IT", "+39 (0)6 6988 0000", "06 6988 0000" },
        { "VA", "+39 06 698 1", "06 698 1" },
        { "SM", "+378 0549 123456", "0549 123456" },
        { "ES", "+34 91 123 45 67", "91 123 45 67" },
        // A trunk prefix other than 0 stands apart, as the country writes it.
        { "RU", "+7 495 123 45 67", "8 495 123 45 67" },
        { "RU", "+7 (495) 123-45-67", "8 (495) 123-45-67" },
        { "RU", "810 7 800 123 45 67", "8 800 123 45 67" },
        { "KZ", "+7 727 123 4567", "8 727 123 4567" },
        // The North American plan as before.
        { "US", "+1 (617) 555-0100", "1 (617) 555-0100" },
        // Another country's numbers keep the call prefix.
        { "GB", "+49 30 1234567", "0049 30 1234567" },
        { "DE", "+44 20 7946 0000", "0044 20 7946 0000" },
        { "IT", "+378 0549 123456", "00378 0549 123456" },
        { "VA", "+379 06 698 1", "00379 06 698 1" },
        // Written with the trunk digit after the code, the national form would start with the
        // call prefix ("0020" is Egypt): the number is dialled as written.
        { "GB", "+44 020 7946 0000", "0044 020 7946 0000" },
        // A location whose trunk prefix the table does not know.
        { "AR", "+54 11 4123 4567", "0054 11 4123 4567" },
        { "BY", "+375 17 123 45 67", "810375 17 123 45 67" },
        // National numbers stay as they are.
        { "GB", "020 7946 0000", "020 7946 0000" },
    };
    for (const auto& c : cases)
        ExpectDialledFrom(c.location, c.number, c.dialled);
    // The log says where the number was read as one of the location's own.
    mFaxCommon::SetCountryISO3166(QStringLiteral("GB"));
    (void)mFaxCommon::PlusToCallPrefix(QStringLiteral("+44 (0)20 7946 0000"));
    EXPECT_TRUE(qvil::test::ReadFile(mLogger::GetLogFolder() + u"/main_services_tests.log")
                    .contains("the country code 44 is this location's own: +44 20 7946 0000 is "
                              "dialled as 020 7946 0000"));
}

// Every row of the trunk prefixes is a country of the call prefix table, with the calling code
// the phone-code database gives that country: a row under a wrong key, or a country whose code
// changed, is seen here. The code 1 is the North American plan's, dialled by its own rule.
TEST_F(mFaxCommonTest, TheTrunkPrefixesAreThoseOfTheCountriesTheyAreListedFor)
{
    CopyRealTable();
    const QHash<QString, QString> codes = CallingCodes();
    QHash<QString, QString> countries; // location -> its name in the call prefix table
    for (const auto& [location, value] :
        Entries(m_install + u"/InternationalCallPrefixes.ini", u"Country"_qs))
        countries.insert(location, value.section(u',', 1).trimmed());
    QSet<QString> seen;
    int compared = 0;
    for (const auto& [location, value] :
        Entries(m_install + u"/TrunkPrefixes.ini", u"Country"_qs)) {
        SCOPED_TRACE(QString(location + u'=' + value).toStdString());
        EXPECT_FALSE(seen.contains(location)) << "listed twice";
        seen.insert(location);
        ASSERT_TRUE(countries.contains(location) && location != u"00")
            << "no country of InternationalCallPrefixes.ini";
        ASSERT_EQ(value.count(u','), 1);
        const QString code = value.section(u',', 0, 0);
        const QString trunk = value.section(u',', 1, 1);
        EXPECT_EQ(faxnumber::CountryCodeLength(code), code.size()) << "no calling code";
        EXPECT_NE(code, u"1");
        EXPECT_EQ(Digits(trunk), trunk);
        if (const auto known = codes.constFind(countries.value(location));
            known != codes.constEnd()) {
            EXPECT_EQ(code.toStdString(), known->toStdString());
            ++compared;
        }
        // The program reads the row as it stands.
        ASSERT_TRUE(mFaxCommon::SetCountryISO3166(location));
        const QString national = u"23 4567 8901"_qs;
        QString dialled = national;
        if (trunk == u"0")
            dialled.prepend(trunk);
        else if (!trunk.isEmpty())
            dialled.prepend(trunk + u' ');
        EXPECT_EQ(mFaxCommon::PlusToCallPrefix(u'+' + code + u' ' + national).toStdString(),
            dialled.toStdString());
    }
    EXPECT_GT(compared, 150);
}

// The number check lets brackets, blanks and dashes stand before the "+"; the dialling reads
// the number the same way, so the "+" becomes the call prefix instead of being dropped by the
// modem, which would call "(+49) 30 1234567" as the national number 49301234567.
TEST_F(mFaxCommonTest, APlusTheCheckAcceptsIsDialledAsTheCallPrefixWhereverItStands)
{
    CopyRealTable();
    const struct {
        const char* country;
        const char* number;
        const char* dialled;
    } cases[] = {
        { "US", "(+44) 20 7946 0000", "(01144) 20 7946 0000" },
        { "US", " (+44)2079460000", "(01144)2079460000" },
        { "US", "-+44 20 7946 0000", "-01144 20 7946 0000" },
        { "FR", "(+49) 30 1234567", "(0049) 30 1234567" },
        { "FR", "/ +49 30 1234567", "/ 0049 30 1234567" },
        { "DE", "( +44) 20 p 7946", "( 0044) 20 p 7946" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.country) + " \"" + c.number + '"');
        const QString number = QString::fromLatin1(c.number);
        ASSERT_TRUE(faxnumber::IsFaxNumber(number));
        mFaxCommon::SetCountryISO3166(QString::fromLatin1(c.country));
        EXPECT_EQ(mFaxCommon::PlusToCallPrefix(number).toStdString(), c.dialled);
        // The transports that need international numbers read it as one too, unchanged.
        EXPECT_TRUE(mFaxCommon::IsInternationalNumber(number));
        bool converted = false;
        EXPECT_EQ(mFaxCommon::Convert2InternationalNotation(number, converted).toStdString(),
            number.trimmed().toStdString());
        EXPECT_TRUE(converted);
        const QString stripped = mFaxCommon::StripInternationalPrefix(number);
        EXPECT_EQ(Digits(stripped).toStdString(), Digits(number).toStdString());
        EXPECT_FALSE(stripped.contains(u'+')) << stripped.toStdString();
    }
}

// Nothing lost, no other number: whatever the check accepts is dialled with every digit it was
// given, after the call prefix when the check read a "+" (but before the country code 1 of the
// location's own numbering plan), and with no "+" left for the modem.
TEST_F(mFaxCommonTest, EveryNumberTheCheckAcceptsIsDialledWithAllItsDigits)
{
    CopyRealTable();
    mFaxCommon::SetCountryISO3166(QStringLiteral("US"));
    const QString prefix = mFaxCommon::GetInternationalCallPrefix();
    ASSERT_EQ(prefix, u"011");
    const struct {
        const char* number;
        bool prefixed;
    } cases[] = {
        { "+1 617 555 0100", false },
        { "(+1) 617 555 0100", false },
        { " (+1)6175550100", false },
        { "-+1 617 555 0100", false },
        { "(+44) 20 7946 0000", true },
        { "()-/ +44 20 7946 0000", true },
        { "+p15550102", true },
        { "(617) 555-0100", false },
        { "011 44 20 7946", false },
        { "5550102,,w3", false },
        { "-123", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        const QString number = QString::fromLatin1(c.number);
        ASSERT_TRUE(faxnumber::IsFaxNumber(number));
        const QString dialled = mFaxCommon::PlusToCallPrefix(number);
        EXPECT_FALSE(dialled.contains(u'+')) << dialled.toStdString();
        EXPECT_EQ(Digits(dialled).toStdString(),
            QString((c.prefixed ? prefix : QString()) + Digits(number)).toStdString())
            << dialled.toStdString();
    }
}

// Two recipients are the same when the transports dial the same for their numbers, however the
// numbers are written; a number the check refuses is the same only as the same text. Reading a
// number for that says nothing in the log, where dialling it would.
TEST_F(mFaxCommonTest, TwoNumbersAreTheSameWhenTheyDialTheSame)
{
    CopyRealTable();
    const struct {
        const char* country; // "XA": no location the table knows
        const char* one;
        const char* other;
        bool same;
    } cases[] = {
        { "US", "5550102", "555-0102", true },
        { "US", " 555 0102 ", "(555) 01-02", true },
        { "US", "5550102", "5550103", false },
        { "US", "5550102", "15550102", false },
        { "DE", "+49 30 1234567", "0049 30 1234567", true },
        { "DE", "(+49) 30 1234567", "+49301234567", true },
        { "US", "+1 617 555 0100", "011 1 617 555 0100", true },
        { "US", "+1 617 555 0100", "617 555 0100", false },
        { "GB", "+44 (0)20 7946 0000", "+44 20 7946 0000", true },
        { "GB", "+39 (0)6 6988 0000", "+39 6 6988 0000", false },
        // The location's own numbers, however written.
        { "GB", "+44 20 7946 0000", "020 7946 0000", true },
        { "GB", "+44 (0)20 7946 0000", "020-7946-0000", true },
        { "GB", "0044 20 7946 0000", "(020) 7946 0000", true },
        { "DE", "+44 20 7946 0000", "020 7946 0000", false },
        { "IT", "+39 06 6988 0000", "06 6988 0000", true },
        { "RU", "+7 495 123 45 67", "8 495 123 45 67", true },
        { "AR", "+54 11 4123 4567", "011 4123 4567", false },
        { "US", "5550102p12", "5550102P12", true },
        { "US", "5550102p12", "5550102,12", true },
        { "US", "5550102w12", "5550102,12", false },
        { "XA", "+1 617 555 0100", "+1-617-555-0100", true },
        { "US", "call me", "call me", true },
        { "US", "call me", "call  me", false },
        { "US", "555\u200f0102", "5550102", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.country) + " \"" + c.one + "\" \"" + c.other + '"');
        mFaxCommon::SetCountryISO3166(QString::fromLatin1(c.country));
        const QString one = QString::fromUtf8(c.one);
        const QString other = QString::fromUtf8(c.other);
        EXPECT_EQ(mFaxCommon::DialledNumber(one) == mFaxCommon::DialledNumber(other), c.same)
            << mFaxCommon::DialledNumber(one).toStdString() << " "
            << mFaxCommon::DialledNumber(other).toStdString();
    }
    for (const QFileInfo& log : QDir(mLogger::GetLogFolder()).entryInfoList(QDir::Files))
        EXPECT_FALSE(qvil::test::ReadFile(log.filePath()).contains("mFaxCommon"))
            << log.fileName().toStdString();
}

// "+44 (0)20 7946 0000" as letterheads write it: every road reads the "(0)" right after the
// country code as the trunk digit a caller from abroad leaves out. The check takes the number,
// the dialling and the transports that need international numbers read it without that digit,
// and a "(0)" anywhere else is dialled as written.
TEST_F(mFaxCommonTest, ATrunkDigitAfterTheCountryCodeIsLeftOutOnEveryRoad)
{
    CopyRealTable();
    const struct {
        const char* country;
        const char* number;
        const char* dialled;
        const char* international; // "" for a national number
    } cases[] = {
        { "US", "+44 (0)20 7946 0000", "01144 20 7946 0000", "+44 20 7946 0000" },
        { "US", "+44(0)20 7946 0000", "01144 20 7946 0000", "+44 20 7946 0000" },
        { "US", "+44 (0) 20 7946 0000", "01144 20 7946 0000", "+44 20 7946 0000" },
        { "GB", "+49 (0)30 1234567", "0049 30 1234567", "+49 30 1234567" },
        { "US", "(+44) (0)20 7946 0000", "(01144) 20 7946 0000", "(+44) 20 7946 0000" },
        { "AU", "+353 (0)1 234 5678", "0011353 1 234 5678", "+353 1 234 5678" },
        // Written with the call prefix in the "+"'s place.
        { "GB", "0049 (0)30 1234567", "0049 30 1234567", "0049 30 1234567" },
        { "US", "011 44 (0)20 7946 0000", "011 44 20 7946 0000", "011 44 20 7946 0000" },
        // "+1" from the United States is dialled in the national form; the international
        // notation keeps it.
        { "US", "+1 617 555 0100", "1 617 555 0100", "+1 617 555 0100" },
        // A "(0)" that is not right after the country code is a digit to dial.
        { "US", "+44 20 (0)7946 0000", "01144 20 (0)7946 0000", "+44 20 (0)7946 0000" },
        { "US", "+441 (0)20 7946", "011441 (0)20 7946", "+441 (0)20 7946" },
        { "DE", "(0)30 1234567", "(0)30 1234567", "" },
        { "US", "0044 (0)20 7946 0000", "0044 (0)20 7946 0000", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.country) + " \"" + c.number + '"');
        const QString number = QString::fromLatin1(c.number);
        mFaxCommon::SetCountryISO3166(QString::fromLatin1(c.country));
        EXPECT_TRUE(faxnumber::IsFaxNumber(number));
        EXPECT_EQ(mFaxCommon::PlusToCallPrefix(number).toStdString(), c.dialled);
        const bool international = *c.international != 0;
        EXPECT_EQ(mFaxCommon::IsInternationalNumber(number), international);
        bool converted = !international;
        const QString notation = mFaxCommon::Convert2InternationalNotation(number, converted);
        EXPECT_EQ(converted, international);
        EXPECT_EQ(notation.toStdString(), international ? c.international : c.number);
        // The e-mail to fax services and the coverage table take the digits after the prefix.
        if (international) {
            EXPECT_EQ(Digits(mFaxCommon::StripInternationalPrefix(number)).toStdString(),
                Digits(mFaxCommon::StripInternationalPrefix(QString::fromLatin1(c.international)))
                    .toStdString());
        }
    }
}

// Italy, San Marino and the Vatican (also under +39 06 698) dial the 0 of their numbers from
// abroad: "+39 (0)6 6988 0000" as Italian letterheads write it is dialled, converted and handed
// to the e-mail services with that 0, from any location and in either form of the prefix, while
// the trunk digit of the others is still left out.
TEST_F(mFaxCommonTest, TheZeroOfCountriesThatDialItFromAbroadIsKeptOnEveryRoad)
{
    CopyRealTable();
    const struct {
        const char* country;
        const char* number;
        const char* dialled;
        const char* international;
        const char* digits; // handed to the e-mail services
    } cases[] = {
        { "DE", "+39 (0)6 6988 0000", "0039 06 6988 0000", "+39 06 6988 0000", "390669880000" },
        { "US", "(+39)(0)6 6988 0000", "(01139) 06 6988 0000", "(+39) 06 6988 0000",
            "390669880000" },
        { "GB", "+378 (0)549 123456", "00378 0549 123456", "+378 0549 123456", "3780549123456" },
        { "DE", "+379 (0)6 698 1", "00379 06 698 1", "+379 06 698 1", "379066981" },
        { "US", "011 39 (0)6 6988 0000", "011 39 06 6988 0000", "011 39 06 6988 0000",
            "390669880000" },
        { "DE", "0039 (0) 6 6988 0000", "0039 06 6988 0000", "0039 06 6988 0000", "390669880000" },
        // Without brackets the 0 was always dialled.
        { "DE", "+39 06 6988 0000", "0039 06 6988 0000", "+39 06 6988 0000", "390669880000" },
        // The others still leave their trunk digit out.
        { "IT", "+44 (0)20 7946 0000", "0044 20 7946 0000", "+44 20 7946 0000", "442079460000" },
        { "DE", "+380 (0)44 123 4567", "00380 44 123 4567", "+380 44 123 4567", "380441234567" },
        { "SM", "0049 (0)30 1234567", "0049 30 1234567", "0049 30 1234567", "49301234567" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.country) + " \"" + c.number + '"');
        const QString number = QString::fromLatin1(c.number);
        ASSERT_TRUE(mFaxCommon::SetCountryISO3166(QString::fromLatin1(c.country)));
        EXPECT_TRUE(faxnumber::IsFaxNumber(number));
        EXPECT_EQ(mFaxCommon::PlusToCallPrefix(number).toStdString(), c.dialled);
        bool converted = false;
        EXPECT_EQ(mFaxCommon::Convert2InternationalNotation(number, converted).toStdString(),
            c.international);
        EXPECT_TRUE(converted);
        EXPECT_EQ(Digits(mFaxCommon::StripInternationalPrefix(number)).toStdString(), c.digits);
    }
}

TEST_F(mFaxCommonTest, CallPrefixCacheFollowsCountryAndFile)
{
    EXPECT_EQ(mFaxCommon::GetInternationalCallPrefix(), u"00"); // no table at all
    WriteTable("[Country]\r\n00=09,Default\r\nXA=123,First\r\n");
    mFaxCommon::SetCountryISO3166(QStringLiteral("XA"));
    EXPECT_EQ(mFaxCommon::GetInternationalCallPrefix(), u"123");
    mFaxCommon::SetCountryISO3166(QStringLiteral("XB"));
    EXPECT_EQ(mFaxCommon::GetInternationalCallPrefix(), u"09");

    // A replaced table (new modification time) is read again.
    WriteTable("[Country]\r\nXB=77\r\n");
    QFile table(m_install + u"/InternationalCallPrefixes.ini");
    ASSERT_TRUE(table.open(QIODevice::ReadWrite));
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
    EXPECT_EQ(mFaxCommon::GetLocaleText(mFaxCommon::kLocaleSIso3166CtryName, QStringLiteral("C")),
        QString());

    mFaxCommon::SetCountryISO3166(QStringLiteral("NZ"));
    fromSystem = false;
    EXPECT_EQ(mFaxCommon::GetCountryISO3166(fromSystem), u"NZ");
    EXPECT_FALSE(fromSystem);
}

// The locale for telephone numbers is the C library's for that category; without a location
// a number dialled with a guessed prefix is a line in the log.
TEST_F(mFaxCommonTest, WithoutALocationAGuessedPrefixIsLogged)
{
    CopyRealTable();
    const char* const variables[] = { "LC_ALL", "LC_TELEPHONE", "LANG" };
    QList<QByteArray> saved;
    for (const char* variable : variables) {
        saved << qgetenv(variable);
        qunsetenv(variable);
    }
    qputenv("LANG", "C.UTF-8");
    qputenv("LC_TELEPHONE", "en_GB.UTF-8");
    EXPECT_EQ(mFaxCommon::GetLocaleText(mFaxCommon::kLocaleSIso3166CtryName), u"GB");
    qunsetenv("LC_TELEPHONE");
    EXPECT_EQ(mFaxCommon::GetLocaleText(mFaxCommon::kLocaleSIso3166CtryName), QString());

    const QString errors = mLogger::GetLogFolder() + u"/Errors.log";
    EXPECT_EQ(mFaxCommon::PlusToCallPrefix(QStringLiteral("+1 617 555 0100")), u"001 617 555 0100");
    const QByteArray logged = qvil::test::ReadFile(errors);
    EXPECT_EQ(logged.count('\n'), 1) << logged.toStdString();
    EXPECT_TRUE(logged.contains("no location is chosen, so +1 617 555 0100 is dialled with the "
                                "prefix 00"))
        << logged.toStdString();
    mFaxCommon::SetCountryISO3166(QStringLiteral("US"));
    EXPECT_EQ(
        mFaxCommon::PlusToCallPrefix(QStringLiteral("+44 20 7946 0000")), u"01144 20 7946 0000");
    EXPECT_EQ(qvil::test::ReadFile(errors), logged);
    for (int i = 0; i < 3; ++i) {
        if (saved.at(i).isNull())
            qunsetenv(variables[i]);
        else
            qputenv(variables[i], saved.at(i));
    }
}

} // namespace

namespace {

class SaveLastFaxTest : public qvil::test::WorldRootTest {
protected:
    static QString Value(const QString& name)
    {
        CWinReg key;
        key.InitForRead(CWinReg::HKEY_CURRENT_USER, kProductKey + u"\\LastDesktopFax");
        return key.GetString(name, QStringLiteral("<missing>"));
    }
    static int Number(const QString& name)
    {
        CWinReg key;
        key.InitForRead(CWinReg::HKEY_CURRENT_USER, kProductKey + u"\\LastDesktopFax");
        return key.GetLong(name, -1);
    }
};

TEST_F(SaveLastFaxTest, RecipientsAreCountedByTheirNumbers)
{
    mFaxCommon::SaveLastFax({ QString(), "Ann" }, { QString(), "111", "222" }, { QString() }, 1,
        QStringLiteral("/c/generic.pg"), QStringLiteral("Hello"), QStringLiteral("Note"));
    EXPECT_EQ(Number(QStringLiteral("Recipient.Count")), 2);
    EXPECT_EQ(Value(QStringLiteral("Recipient1.Name")), u"Ann");
    EXPECT_EQ(Value(QStringLiteral("Recipient2.Name")), QString());
    EXPECT_EQ(Value(QStringLiteral("Recipient2.Number")), u"222");
    EXPECT_EQ(Number(QStringLiteral("Attachments.Count")), 0);
    EXPECT_EQ(Number(QStringLiteral("CoverpageType")), 1);
    EXPECT_EQ(Value(QStringLiteral("Subject")), u"Hello");

    CWinReg key;
    key.InitForRead(CWinReg::HKEY_CURRENT_USER, kProductKey);
    EXPECT_EQ(key.GetString(QStringLiteral("LastRecipientNumber01"), {}), u"111");
}

TEST_F(SaveLastFaxTest, PageFilesOfTheTempFolderOutliveTheRun)
{
    const QString temp = mFileUtils::GetTempDir();
    const QString spoolTemp = mCommon::GetSpoolTempFolder();
    qvil::test::WriteFile(temp + u"00000001.EMF", "page one");
    qvil::test::WriteFile(spoolTemp + u"00000001.EMF", "taken already");
    qvil::test::WriteFile(spoolTemp + u"old.emf", "earlier fax");
    qvil::test::WriteFile(spoolTemp + u"notes.txt", "other file");
    const QString document = RootPath(QStringLiteral("documents/letter.doc"));
    qvil::test::WriteFile(document, "doc");

    mFaxCommon::SaveLastFax({ QString(), "Ann" }, { QString(), "111" },
        { QString(), temp + u"00000001.EMF", document }, 0, {}, {}, {});

    const QString copy = spoolTemp + u"00000001(2).EMF";
    EXPECT_EQ(Value(QStringLiteral("Attachment1")), copy);
    EXPECT_EQ(qvil::test::ReadFile(copy), "page one");
    EXPECT_EQ(Value(QStringLiteral("Attachment2")), document);
    EXPECT_FALSE(QFile::exists(spoolTemp + u"old.emf"));
    EXPECT_FALSE(QFile::exists(spoolTemp + u"00000001.EMF"));
    EXPECT_TRUE(QFile::exists(spoolTemp + u"notes.txt"));
}

// The desktop window reads the last fax back in its own folder: a document named from the run's
// folder is kept by its whole path, and nothing is copied or removed for it.
TEST_F(SaveLastFaxTest, ADocumentNamedFromTheRunsFolderIsKeptWhole)
{
    const QString folder = RootPath(QStringLiteral("documents"));
    qvil::test::WriteFile(folder + u"/letter.doc", "doc");
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder));
    const auto back = qScopeGuard([&] { QDir::setCurrent(before); });
    mFaxCommon::SaveLastFax({ QString(), "Ann" }, { QString(), "111" },
        { QString(), "letter.doc", "./sub/../letter.doc" }, 0, {}, {}, {});
    const QString whole = QFileInfo(folder).canonicalFilePath() + u"/letter.doc";
    EXPECT_EQ(Value(QStringLiteral("Attachment1")), whole);
    EXPECT_EQ(Value(QStringLiteral("Attachment2")), whole);
    EXPECT_EQ(qvil::test::ReadFile(whole), "doc");
}

// The last fax is this fax whole or the one before whole: a page copy that cannot be made
// leaves the one before as it was (recipients, documents, their copies), never this fax's first
// documents over that one's others, and nothing of this fax's copies behind.
TEST_F(SaveLastFaxTest, ACopyThatCannotBeMadeLeavesTheLastFaxAsItWas)
{
    const QString temp = mFileUtils::GetTempDir();
    const QString spoolTemp = mCommon::GetSpoolTempFolder();
    qvil::test::WriteFile(temp + u"before.emf", "the fax before");
    mFaxCommon::SaveLastFax({ QString(), "Ann" }, { QString(), "111" },
        { QString(), temp + u"before.emf" }, 0, {}, u"Before"_qs, {});
    ASSERT_EQ(Value(QStringLiteral("Attachment1")), spoolTemp + u"before.emf");

    qvil::test::WriteFile(temp + u"first.emf", "this fax's first page");
    mFaxCommon::SaveLastFax({ QString(), "Bob" }, { QString(), "222" },
        { QString(), temp + u"first.emf", temp + u"gone.emf" }, 0, {}, u"After"_qs, {});

    EXPECT_EQ(Number(QStringLiteral("Recipient.Count")), 1);
    EXPECT_EQ(Value(QStringLiteral("Recipient1.Number")), u"111");
    EXPECT_EQ(Number(QStringLiteral("Attachments.Count")), 1);
    EXPECT_EQ(Value(QStringLiteral("Attachment1")), spoolTemp + u"before.emf");
    EXPECT_EQ(Value(QStringLiteral("Attachment2")), u"<missing>");
    EXPECT_EQ(Value(QStringLiteral("Subject")), u"Before");
    EXPECT_EQ(QDir(spoolTemp).entryList(QDir::Files), QStringList { u"before.emf"_qs });
    EXPECT_EQ(qvil::test::ReadFile(spoolTemp + u"before.emf"), "the fax before");
    const QByteArray errors = qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log");
    EXPECT_TRUE(errors.contains("gone.emf")) << errors.toStdString();
}

// The spool temp folder keeps the last fax's page copies (the desktop sends them again) and
// nothing else of ours: copies a run left that was killed before its fax was saved, or after
// it and before the copies of the fax before went, go at a later run's start; files that are
// not page copies stay.
TEST_F(SaveLastFaxTest, PageCopiesTheLastFaxDoesNotNameGoAtALaterRun)
{
    const QString temp = mFileUtils::GetTempDir();
    const QString spoolTemp = mCommon::GetSpoolTempFolder();
    qvil::test::WriteFile(temp + u"00000001.emf", "the last fax's page");
    mFaxCommon::SaveLastFax({ QString(), "Ann" }, { QString(), "111" },
        { QString(), temp + u"00000001.emf" }, 0, {}, {}, {});
    qvil::test::WriteFile(spoolTemp + u"00000001(2).emf", "a killed run's copy");
    qvil::test::WriteFile(spoolTemp + u"00000002.EMF", "a killed run's other copy");
    qvil::test::WriteFile(spoolTemp + u"notes.txt", "not a page copy");

    mCommon::CleanupSpoolTempFolder();
    EXPECT_EQ(QDir(spoolTemp).entryList(QDir::Files, QDir::Name),
        (QStringList { u"00000001.emf"_qs, u"notes.txt"_qs }));
    EXPECT_EQ(Value(QStringLiteral("Attachment1")), spoolTemp + u"00000001.emf");
}

// Holds the spool temp folder's turn as a run saving its fax does, with a copy made that the
// last fax does not name yet; once its standard input closes it names it and ends.
QVIL_TEST_CHILD(saving_fax)
{
    const platform::FileLock turn(mCommon::SpoolTempTurnLock());
    const QString copy = mCommon::GetSpoolTempFolder() + u"00000009.emf";
    qvil::test::WriteFile(copy, "the fax being saved");
    std::fputs("copied\n", stdout);
    std::fflush(stdout);
    char buffer[16];
    while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) { }
    CWinReg key;
    if (!key.InitForWrite(CWinReg::HKEY_CURRENT_USER, kProductKey + u"\\LastDesktopFax", true))
        return 1;
    key.SetLong(QStringLiteral("Attachments.Count"), 1);
    key.SetString(QStringLiteral("Attachment1"), copy);
    return 0;
}

// A later run's clean-up never takes the copies of a fax being saved for leftovers, nor waits
// for the save: it leaves the folder to the save, and tidies it at a later start.
TEST_F(SaveLastFaxTest, TheCleanUpLeavesTheCopiesOfAFaxBeingSaved)
{
    const QString spoolTemp = mCommon::GetSpoolTempFolder();
    qvil::test::WriteFile(spoolTemp + u"00000001.emf", "a killed run's copy");
    QProcess saving;
    QStringList command = qvil::test::ChildCommand(u"saving_fax"_qs);
    saving.start(command.takeFirst(), command);
    ASSERT_TRUE(saving.waitForReadyRead(60000));
    ASSERT_EQ(saving.readLine().trimmed(), "copied");

    mCommon::CleanupSpoolTempFolder();
    EXPECT_EQ(QDir(spoolTemp).entryList(QDir::Files, QDir::Name),
        (QStringList { u"00000001.emf"_qs, u"00000009.emf"_qs }));

    saving.closeWriteChannel();
    ASSERT_TRUE(saving.waitForFinished(60000));
    EXPECT_EQ(saving.exitCode(), 0);
    mCommon::CleanupSpoolTempFolder();
    EXPECT_EQ(
        QDir(spoolTemp).entryList(QDir::Files, QDir::Name), QStringList { u"00000009.emf"_qs });
    EXPECT_EQ(qvil::test::ReadFile(spoolTemp + u"00000009.emf"), "the fax being saved");
}

// A run stopped in its save (kill -STOP, a debugger) held every later run's save of its fax,
// and so the run, for good. The later run leaves the last fax as it was, and the log says why.
TEST_F(SaveLastFaxTest, ARunStoppedInItsSaveHoldsNoOtherRun)
{
    const QString temp = mFileUtils::GetTempDir();
    qvil::test::WriteFile(temp + u"00000001.emf", "the last fax's page");
    mFaxCommon::SaveLastFax({ QString(), "Ann" }, { QString(), "111" },
        { QString(), temp + u"00000001.emf" }, 0, {}, u"Before"_qs, {});
    qvil::test::WriteFile(temp + u"00000002.emf", "the next fax's page");

    qvil::test::StoreHolder holder;
    QString why;
    ASSERT_TRUE(holder.Hold(
        qvil::test::StoreHolder::Kind::StoppedInItsLock, mCommon::SpoolTempTurnLock(), &why))
        << why.toStdString();
    const QString holderSaid
        = u"the spool temp folder's turn is held by "_qs + holder.Label() + u", which is stopped";
    const auto [ended, unused] = qvil::test::EndsWhileHeld(
        holder,
        [&] {
            mFaxCommon::SaveLastFax({ QString(), "Bob" }, { QString(), "222" },
                { QString(), temp + u"00000002.emf" }, 0, {}, u"After"_qs, {});
            return 0;
        },
        60000);
    ASSERT_TRUE(ended) << "the save waited for the stopped run";
    EXPECT_EQ(Value(u"Subject"_qs), u"Before");
    EXPECT_EQ(Value(u"Attachment1"_qs), mCommon::GetSpoolTempFolder() + u"00000001.emf");
    EXPECT_EQ(QDir(mCommon::GetSpoolTempFolder()).entryList(QDir::Files),
        QStringList { u"00000001.emf"_qs });
    const QByteArray errors = qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log");
    EXPECT_TRUE(errors.contains(holderSaid.toUtf8())) << errors.toStdString();
}

TEST_F(SaveLastFaxTest, NoRecipientWritesNothing)
{
    mFaxCommon::SaveLastFax({ QString(), "Ann" }, { QString() }, { QString() }, 0, {}, {}, {});
    CWinReg key;
    EXPECT_FALSE(key.InitForRead(CWinReg::HKEY_CURRENT_USER, kProductKey + u"\\LastDesktopFax"));
}

TEST_F(mFaxCommonTest, DisplayTextsComeFromTheLanguageFile)
{
    QFile::copy(
        QString::fromLocal8Bit(m_savedInstall) + u"/English.lng", m_install + u"/English.lng");
    ASSERT_TRUE(Lang().InitEx(QStringLiteral("qvilwzrd")));
    EXPECT_EQ(mFaxCommon::FaxSchedule2Str(0), u"Now");
    EXPECT_EQ(mFaxCommon::FaxSchedule2Str(1), u"At a specific time");
    EXPECT_TRUE(mFaxCommon::FaxSchedule2Str(1, QDateTime(QDate(2026, 3, 4), QTime(5, 6)))
                    .startsWith(u"At "));
    EXPECT_EQ(mFaxCommon::FaxQuality2Str(1), u"Draft (standard resolution)");
    EXPECT_EQ(mFaxCommon::EFaxServer2Str(4), u"Fax modem");
    EXPECT_EQ(mFaxCommon::EFaxServer2Str(2, 0), u"E-mail to fax (TPC)");
    EXPECT_EQ(mFaxCommon::EFaxPriority2Str(2), u"High");

    struct Bad {
        QString text;
        const char* logged;
    };
    const Bad bad[] = {
        { mFaxCommon::EFaxPriority2Str(3),
            "Err[0] in mFaxCommon::EFaxPriority2Str: Invalid argument - 3" },
        { mFaxCommon::FaxSchedule2Str(7), "Err[0] in FaxSchedule2Str: Invalid argument = 7" },
        { mFaxCommon::FaxQuality2Str(-1), "Err[0] in FaxQuality2Str: Invalid argument = -1" },
        { mFaxCommon::EFaxServer2Str(1),
            "Err[0] in mFaxCommon::EFaxServer2Str: Invalid argument - 1" },
        { mFaxCommon::EFaxServer2Str(2, 5),
            "Err[0] in mEFax::EFaxProvider2Str: Invalid argument - 5" },
    };
    const QByteArray log
        = qvil::test::ReadFile(mLogger::GetLogFolder() + u"/main_services_tests.log");
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.logged);
        EXPECT_EQ(b.text, QString());
        EXPECT_TRUE(log.contains(b.logged));
    }
}

} // namespace
