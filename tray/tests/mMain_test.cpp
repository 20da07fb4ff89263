// The tray's utilities: entries of property-bag texts, dated entries, the system's name and
// the mail program's path.
#include "tray/mMain.h"

#include "foundation/CWinReg.h"
#include "foundation/mLogger.h"
#include "tests/support/WorldRootTest.h"

namespace {

using TrayUtilitiesTest = qvil::test::WorldRootTest;

const QString kCrLf = QStringLiteral("\r\n");

QByteArray Errors()
{
    return qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log");
}

TEST_F(TrayUtilitiesTest, AnEntryIsWrittenOnlyWhereItsNameStartsAnEntry)
{
    struct Case {
        const char* text;
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        { "xName=1\r\nName=2\r\nz=3", "Name", "xName=1\r\nName=9\r\nz=3" },
        { "xName=1", "Name", "xName=1\r\nName=9" },
        { "name=1\r\nb=2", "NAME", "name=9\r\nb=2" },
        { "", "Name", "Name=9" },
        { "a=1\r\nName=", "Name", "a=1\r\nName=9" },
        { "a=1\r\nName=old value", "name", "a=1\r\nName=9" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(mMain::SetPropToStr(QString::fromUtf8(c.text), QString::fromUtf8(c.name), kCrLf,
                      QStringLiteral("9")),
            QString::fromUtf8(c.expected));
    }
}

TEST_F(TrayUtilitiesTest, DatedEntriesReadToTheSecondAndRefuseOtherLengths)
{
    const QDateTime unchanged(QDate(2001, 2, 3), QTime(4, 5, 6));
    struct Case {
        const char* value;
        bool read;
        QDateTime expected;
    };
    const Case cases[] = {
        { "20260317142509", true, QDateTime(QDate(2026, 3, 17), QTime(14, 25, 9)) },
        { "202603171425", true, QDateTime(QDate(2026, 3, 17), QTime(14, 25, 0)) },
        { "  20260317142509 ", true, QDateTime(QDate(2026, 3, 17), QTime(14, 25, 9)) },
        { "20261301", true, QDateTime(QDate(2027, 1, 1), QTime(0, 0)) },
        { "20260317", true, QDateTime(QDate(2026, 3, 17), QTime(0, 0)) },
        { "2026031714", false, unchanged },
        { "2026031714250x", false, unchanged },
        { "   ", false, unchanged },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        QDateTime value = unchanged;
        const QString text = u"a=1\r\n.SubmissionTime=" + QString::fromUtf8(c.value) + u"\r\nb=2";
        EXPECT_EQ(
            mMain::ExtactDatePropFromStr(text, QStringLiteral(".SubmissionTime"), kCrLf, value),
            c.read);
        EXPECT_EQ(value, c.expected);
    }
    QDateTime value = unchanged;
    EXPECT_FALSE(
        mMain::ExtactDatePropFromStr(QStringLiteral("a=1"), QStringLiteral("b"), kCrLf, value));
    EXPECT_EQ(value, unchanged);

    const QByteArray errors = Errors();
    EXPECT_EQ(errors.count("Assert failed: 640"), 2) << "only the dates without a time";
    EXPECT_EQ(errors.count("mMain.ExtactDatePropFromStr"), 4) << errors.toStdString();
    EXPECT_TRUE(errors.contains("2026031714")) << "the value is in the line";

    const QString written = mMain::SetDatePropToStr(QStringLiteral(".UserFaxNumber=1"),
        QStringLiteral(".SubmissionTime"), kCrLf, QDateTime(QDate(2026, 3, 7), QTime(9, 5, 1)));
    EXPECT_EQ(written, QStringLiteral(".UserFaxNumber=1\r\n.SubmissionTime=20260307090501"));
}

TEST_F(TrayUtilitiesTest, TheSystemsNameFollowsItsVersion)
{
    const QByteArray previous = qgetenv("QVIL_WINVER");
    struct Case {
        const char* version;
        const char* name;
    };
    const Case cases[] = { { "4.0.950.1", "95" }, { "4.10.1998.1", "98" }, { "4.90.3000.1", "ME" },
        { "4.20.1.1", "" }, { "4.0.1381.2", "4.0" }, { "5.0.2195.2", "2000" },
        { "5.1.2600.2", "WinXP/.NET Server" }, { "5.2.3790.2", "" }, { "6.0.6002.2", "" },
        { "3.51.1057.2", "3.51" }, { "3.10.1.0", "Failed" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        qputenv("QVIL_WINVER", c.version);
        EXPECT_EQ(mMain::GetOSName(), QString::fromUtf8(c.name));
    }
    if (previous.isNull())
        qunsetenv("QVIL_WINVER");
    else
        qputenv("QVIL_WINVER", previous);
}

TEST_F(TrayUtilitiesTest, TheMailProgramsPathComesFromItsClassRegistration)
{
    EXPECT_EQ(mMain::GetOutlookPath(), QStringLiteral("OUTLOOK.EXE"));
    EXPECT_FALSE(mMain::IsOutlookAbove8());
    const QString clsid = QStringLiteral("{0006F03A-0000-0000-C000-000000000046}");
    CWinReg reg;
    ASSERT_TRUE(reg.InitForWrite(
        CWinReg::HKEY_CLASSES_ROOT, QStringLiteral("Outlook.Application\\CLSID"), true));
    ASSERT_TRUE(reg.SetString(QString(), clsid));
    EXPECT_EQ(mMain::GetOutlookPath(), QStringLiteral("OUTLOOK.EXE")) << "no server yet";
    CWinReg server;
    ASSERT_TRUE(server.InitForWrite(
        CWinReg::HKEY_CLASSES_ROOT, u"CLSID\\" + clsid + u"\\LocalServer32", true));
    struct Row {
        const char* registered;
        const char* path;
    };
    const Row rows[] = {
        { "/opt/mail/MailStore", "/opt/mail/MailStore" },
        // The console quotes the path itself: quotes around it must not be doubled.
        { "\"/opt/mail programs/OutlookHost\"", "/opt/mail programs/OutlookHost" },
        { "\"/opt/mail programs/OutlookHost\" /automation", "/opt/mail programs/OutlookHost" },
        { "\"\"", "OUTLOOK.EXE" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.registered);
        ASSERT_TRUE(server.SetString(QString(), QString::fromUtf8(row.registered)));
        EXPECT_EQ(mMain::GetOutlookPath(), QString::fromUtf8(row.path));
    }
}

} // namespace
