#include "interfax_client/CWebrelay.h"
#include "interfax_client/mInterfaxUtils.h"
#include "interfax_client/mMain.h"
#include "tests/support/WorldRootTest.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <ctime>

namespace {

class InterfaxUtilsTest : public qvil::test::WorldRootTest {
protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        m_oldTz = qgetenv("TZ");
        qputenv("TZ", "Europe/Berlin");
        tzset();
        mMain::SetLogFilename(RootPath(QStringLiteral("webrelay.log")));
    }
    void TearDown() override
    {
        mMain::SetLogFilename({});
        if (m_oldTz.isEmpty())
            qunsetenv("TZ");
        else
            qputenv("TZ", m_oldTz);
        tzset();
        QLocale::setDefault(QLocale::c());
        WorldRootTest::TearDown();
    }
    QString Log() const
    {
        return QString::fromUtf8(qvil::test::ReadFile(RootPath(QStringLiteral("webrelay.log"))));
    }

    QByteArray m_oldTz;
};

TEST_F(InterfaxUtilsTest, DatesTakeTheZoneRulesOfTheirOwnInstant)
{
    struct Case {
        const char* text;
        QDateTime local; ///< invalid: the empty date
        const char* logged; ///< part of the log line, or "" for none
    } cases[] = {
        // Summer and winter time in one zone: one offset for both would be wrong for one.
        { "2009-07-19T12:00:00.25-00:00", QDateTime(QDate(2009, 7, 19), QTime(14, 0, 0)), "" },
        { "2009-01-19T14:28:03.25-00:00", QDateTime(QDate(2009, 1, 19), QTime(15, 28, 3)), "" },
        { "2009-01-19T14:28:03.25-05:00", QDateTime(QDate(2009, 1, 19), QTime(15, 28, 3)),
            "timezone is not gmt in '2009-01-19T14:28:03.25-05:00'" },
        { "0001-01-01T00:00:00.0-00:00", QDateTime(), "" },
        { "", QDateTime(), "mInterfaxUtils.ParseDate" },
        { "2009-13-40T10:00:00.0-00:00", QDateTime(), "2009-13-40T10:00:00.0-00:00" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        qvil::test::WriteFile(RootPath(QStringLiteral("webrelay.log")), {});
        const QDateTime parsed = mInterfaxUtils::ParseDate(QString::fromLatin1(c.text));
        EXPECT_EQ(parsed.isValid(), c.local.isValid());
        if (c.local.isValid()) {
            EXPECT_EQ(parsed.date(), c.local.date());
            EXPECT_EQ(parsed.time(), c.local.time());
        }
        if (*c.logged)
            EXPECT_TRUE(Log().contains(QString::fromLatin1(c.logged))) << Log().toStdString();
        else
            EXPECT_TRUE(Log().isEmpty()) << Log().toStdString();
    }
}

TEST_F(InterfaxUtilsTest, NumbersUseThePointWhateverTheLocale)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_DOUBLE_EQ(mInterfaxUtils::ParseNumber(QStringLiteral("0.05")), 0.05);
    EXPECT_DOUBLE_EQ(mInterfaxUtils::ParseNumber(QStringLiteral("12")), 12.0);
    EXPECT_DOUBLE_EQ(mInterfaxUtils::ParseNumber(QString()), 0.0);
    EXPECT_TRUE(Log().contains(QStringLiteral("mInterfaxUtils.ParseNumber")));
}

// What the service answered or a user typed stays inside its entry of the log.
TEST_F(InterfaxUtilsTest, ALogEntryIsOneLine)
{
    qvil::test::WriteFile(RootPath(QStringLiteral("webrelay.log")), {});
    mMain::LogError(7, QStringLiteral("bad answer\n01/01/24 00:00:00 Err[0] in FAKE"),
        QStringLiteral("CWebrelay.Send"), QStringLiteral("fax 555\x1b[2J"));
    EXPECT_TRUE(Log().endsWith(u"Err[7] in CWebrelay.Send: bad answer\\n01/01/24 00:00:00 "
                               u"Err[0] in FAKE\\r\\nfax 555\\x1B[2J\r\n"_qs))
        << Log().toStdString();
    EXPECT_EQ(Log().count(u'\n'), 1) << Log().toStdString();
}

// A program names its log at every start; a log is made only when there is something to say,
// and what it says is the fault, not a mark of the start.
TEST_F(InterfaxUtilsTest, NamingTheLogWritesNothingUntilThereIsSomethingToSay)
{
    const QString path = RootPath(QStringLiteral("Logs/WatchpostWebrelay.Log"));
    QDir().mkpath(RootPath(QStringLiteral("Logs")));
    {
        CWebrelay relay;
        relay.SetLogFilename(path);
        EXPECT_EQ(relay.LogFilename(), path);
    }
    EXPECT_FALSE(QFile::exists(path)) << "a start alone makes no log";
    CWebrelay relay;
    relay.SetLogFilename(path);
    mMain::LogWarning(QStringLiteral("CInterfaxSession.Reload"), QStringLiteral("late"), 3);
    const QStringList lines
        = QString::fromUtf8(qvil::test::ReadFile(path)).split(u"\r\n"_qs, Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1) << lines.join(u'|').toStdString();
    EXPECT_TRUE(lines.first().endsWith(u" War[3] in CInterfaxSession.Reload: late"_qs))
        << lines.first().toStdString();
}

} // namespace
