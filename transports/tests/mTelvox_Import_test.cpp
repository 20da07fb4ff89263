#include "foundation/mLogger.h"
#include "outside/telvox/TiffPages.h"
#include "tests/support/WorldRootTest.h"
#include "transports/mTelvox.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

using qvil::test::ReadFile;
using qvil::test::WriteFile;

class mTelvoxImportTest : public qvil::test::WorldRootTest {
protected:
    QString FaxFile(const QString& name)
    {
        telvox::FaxPage page;
        page.width = 1728;
        page.height = 200;
        page.bits.fill('\0', page.BytesPerRow() * page.height);
        page.bits[500] = '\xFF';
        QString error;
        const QString path = RootPath(name);
        EXPECT_TRUE(telvox::WriteFaxPages(path, { page }, &error));
        return path;
    }
};

TEST(mTelvoxImportTextTest, FindsUserDataEntries)
{
    const QString data = u".UserVoiceNumber=123\r\n.UserFaxNumber=456"_qs;
    struct Case {
        QString text;
        QString name;
        bool found;
        QString value;
    };
    const std::vector<Case> cases = {
        { data, u".UserVoiceNumber"_qs, true, u"123"_qs },
        { data, u".userfaxnumber"_qs, true, u"456"_qs },
        { u".A=x.UserFaxNumber=9\r\n"_qs, u".UserFaxNumber"_qs, false, {} },
        { u".A=x.UserFaxNumber=9\r\n.UserFaxNumber=7"_qs, u".UserFaxNumber"_qs, true, u"7"_qs },
        { u".A=1"_qs, u".UserFaxNumber"_qs, false, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        QString value;
        EXPECT_EQ(mTelvox::ExtactPropFromStr(c.text, c.name, u"\r\n"_qs, value), c.found);
        EXPECT_EQ(value, c.value);
    }
    EXPECT_EQ(mTelvox::TelvoxFaxKey(40000), u"TELVOX40000"_qs);
    EXPECT_EQ(mTelvox::TelvoxStr2Date(u"12-31-2026"_qs, u"23:59:30"_qs),
        QDateTime(QDate(2026, 12, 31), QTime(23, 59)));
}

// A fax that has not been sent has no date: that is no fault. A date that cannot be read is.
TEST_F(mTelvoxImportTest, OnlyAnUnreadableDateIsLoggedAsAFault)
{
    const struct {
        const char* date;
        bool valid;
        bool logged;
    } cases[] = {
        { "", false, false },
        { "   ", false, false },
        { "pending", false, false },
        { "Pending", false, false },
        { "06-01-2027", true, false },
        { "13-45-2027", false, true },
        { "soon", false, true },
    };
    const QString log = mLogger::GetLogFolder() + u"/Errors.log";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        QFile::remove(log);
        EXPECT_EQ(
            mTelvox::TelvoxStr2Date(QString::fromLatin1(c.date), u"10:00"_qs).isValid(), c.valid);
        EXPECT_EQ(ReadFile(log).contains("not a date"), c.logged) << ReadFile(log).toStdString();
    }
}

TEST_F(mTelvoxImportTest, OnlyFaxesWithAnImageCanBeImported)
{
    const QString doc = FaxFile(u"a.tif"_qs);
    const QString missing = RootPath(u"missing.tif"_qs);
    EXPECT_EQ(mTelvox::SplitFileList(missing + u" + " + doc, true), QStringList { doc });
    EXPECT_TRUE(mTelvox::CanImportTelvoxFax_(0, {}, missing + u'+' + doc));
    EXPECT_FALSE(mTelvox::CanImportTelvoxFax_(3, {}, doc));
    EXPECT_FALSE(mTelvox::CanImportTelvoxFax_(0, missing, missing));
    EXPECT_FALSE(mTelvox::CanImportTelvoxFax_(0, {}, {}));
}

TEST_F(mTelvoxImportTest, RepairKeepsTheImageWhateverHappens)
{
    const QString good = FaxFile(u"good.tif"_qs);
    WriteFile(good + u"_fixed.tif", "taken");
    ASSERT_TRUE(mTelvox::RepairTelvoxJrTiff(good));
    EXPECT_TRUE(telvox::ReadFaxPages(good).has_value());
    EXPECT_FALSE(QFileInfo::exists(good + u"_fixed2.tif"));
    EXPECT_EQ(ReadFile(good + u"_fixed.tif"), QByteArray("taken"));
    EXPECT_FALSE(QFileInfo(good).permissions() & QFile::WriteOwner);

    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const QByteArray whole = ReadFile(FaxFile(u"whole.tif"_qs));
    const std::vector<Case> bad = {
        { "not an image", "hello" },
        { "truncated", whole.left(whole.size() / 3) },
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.name);
        const QString path = RootPath(u"bad.tif"_qs);
        QFile::remove(path);
        WriteFile(path, c.bytes);
        EXPECT_FALSE(mTelvox::RepairTelvoxJrTiff(path));
        EXPECT_EQ(ReadFile(path), c.bytes);
        EXPECT_FALSE(QFileInfo::exists(path + u"_fixed.tif"));
    }
    EXPECT_FALSE(mTelvox::RepairTelvoxJrTiff(RootPath(u"absent.tif"_qs)));
}

} // namespace
