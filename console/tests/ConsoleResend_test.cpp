// The copies an engine re-send makes of its documents.
#include "console/ConsoleResend.h"

#include "tests/support/WorldRootTest.h"

#include <QDir>
#include <QFile>

namespace {

class ConsoleResendTest : public qvil::test::WorldRootTest { };

TEST_F(ConsoleResendTest, CopyNamesCountOnFromABracketedNumber)
{
    const struct {
        const char* file;
        int first;
        const char* name; // with the first number after it
    } cases[] = {
        { "/f/report.tif", 0, "/f/report[1].tif" },
        { "/f/report[3].tif", 3, "/f/report[4].tif" },
        { "/f/report[-2].tif", 0, "/f/report[1].tif" },
        { "/f/a[x].tif", 0, "/f/a[x][1].tif" },
        { "/f/noext", 0, "/f/noext[1]" },
        { "/f.d/plain", 0, "/f.d/plain[1]" },
        { "C:\\f\\b[7].tif", 7, "C:\\f\\b[8].tif" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const QString file = QLatin1StringView(c.file);
        EXPECT_EQ(ConsoleResend::FirstCopyNumber(file), c.first);
        EXPECT_EQ(ConsoleResend::CopyName(file, c.first + 1), QLatin1StringView(c.name));
    }
}

// A taken name moves on and is never overwritten; when one copy cannot be made, the copies
// made before it go again and nothing is handed on.
TEST_F(ConsoleResendTest, CopiesNeverOverwriteAndFailWhole)
{
    const QString a = RootPath(u"a.tif"_qs);
    const QString b = RootPath(u"b[4].tif"_qs);
    qvil::test::WriteFile(a, "A");
    qvil::test::WriteFile(b, "B");
    qvil::test::WriteFile(RootPath(u"a[1].tif"_qs), "someone else's");
    const auto copies = ConsoleResend::CopyBeside({ a, b });
    ASSERT_TRUE(copies.has_value());
    EXPECT_EQ(*copies, (QStringList { RootPath(u"a[2].tif"_qs), RootPath(u"b[5].tif"_qs) }));
    EXPECT_EQ(qvil::test::ReadFile(RootPath(u"a[1].tif"_qs)), QByteArray("someone else's"));
    EXPECT_EQ(qvil::test::ReadFile(copies->at(0)), QByteArray("A"));
    EXPECT_EQ(qvil::test::ReadFile(copies->at(1)), QByteArray("B"));

    // A file whose copy cannot be written (its folder takes no new file).
    QString error;
    const auto failed = ConsoleResend::CopyBeside({ a, u"/proc/self/status"_qs }, &error);
    EXPECT_FALSE(failed.has_value());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(RootPath(u"a[3].tif"_qs))) << "the first copy went again";
}

} // namespace
