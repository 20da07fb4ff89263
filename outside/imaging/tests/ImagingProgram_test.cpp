/*
 * Checks the imaging program at two levels: how its command line is read, and what a spool run
 * leaves behind. The parsing tests are tables of inputs fed straight to the parser and to the
 * check for windows. The spool tests write page files into a spool folder of their own world root,
 * start the staged console program as a separate process and wait for it. They then judge the run
 * by the TIFFs, the remaining page files, the named event and the error log. The registry value
 * naming the spool folder has to be written before a run starts, which the fixture's set-up does.
 */
#include "outside/imaging/ImagingProgram.h"

#include "outside/imaging/FaxImage.h"
#include "outside/imaging/Renderer.h"
#include "outside/imaging/SpoolRender.h"
#include "outside/imaging/tests/SpoolPages.h"
#include "platform/core/WorldRoot.h"
#include "platform/kernel/NamedObjects.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"
#include "tests/support/WorldRootTest.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace imaging {
namespace {

using Kind = ImagingCommand::Kind;

// Accepted rows show that switches may stand before or after the path, that quotes keep spaces in
// a path or printer name, and that a leading space is harmless. Rejected ones include /pt without
// a printer, a page limit that is not a number and two bare paths.
TEST(ImagingCommandTest, ReadsTheCommandLinesItsCallersWrite)
{
    const struct {
        const char* line;
        Kind kind;
        const char* path;
        const char* printer;
        // 0 when the line sets no limit; "/maxpages:2" gives 2.
        int maxPages;
    } cases[] = {
        { "spool;keep;preview;", Kind::Spool, "", "", 0 },
        { "\"/tmp/a b.tif\" /pt QvilOutlook", Kind::PrintTiff, "/tmp/a b.tif", "QvilOutlook", 0 },
        { "/maxpages:2 /pt \"/tmp/a.tif\" \"Office Printer\"", Kind::PrintTiff, "/tmp/a.tif",
            "Office Printer", 2 },
        { " /pt \"/tmp/a.tif\" \"P\"", Kind::PrintTiff, "/tmp/a.tif", "P", 0 },
        { "\"/tmp/fax.tif\"", Kind::ShowTiff, "/tmp/fax.tif", "", 0 },
        { "scan2;", Kind::Scan, "", "", 0 },
        { "", Kind::Invalid, "", "", 0 },
        { "/pt \"/tmp/a.tif\"", Kind::Invalid, "", "", 0 },
        { "/maxpages:x /pt \"/tmp/a.tif\" P", Kind::Invalid, "", "", 0 },
        { "a.tif b.tif", Kind::Invalid, "", "", 0 },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.line);
        const ImagingCommand command = ParseImagingCommand(QString::fromUtf8(row.line));
        EXPECT_EQ(command.kind, row.kind);
        // For these two kinds only the kind is checked. A Scan row goes on, so its path and
        // printer must be empty and its limit 0.
        if (row.kind == Kind::Spool || row.kind == Kind::Invalid)
            continue;
        EXPECT_EQ(command.path, QString::fromUtf8(row.path));
        EXPECT_EQ(command.printer, QString::fromUtf8(row.printer));
        EXPECT_EQ(command.maxPages, row.maxPages);
    }
}

TEST(ImagingCommandTest, OnlyASilentSpoolRunDoesWithoutWindows)
{
    // A window shown without the GUI set up would abort the program.
    const struct {
        // Already split into arguments, unlike the single raw line the parser test passes. The
        // rows also fix that "silent" is matched in any case and that an empty list needs windows.
        QStringList arguments;
        bool windows;
    } cases[] = {
        { { QStringLiteral("spool;keep;silent;") }, false },
        { { QStringLiteral("spool;fast;SILENT;") }, false },
        { { QStringLiteral("spool;preview;") }, true },
        { { QStringLiteral("/tmp/fax.tif") }, true },
        { { QStringLiteral("/pt"), QStringLiteral("/tmp/a.tif"), QStringLiteral("P") }, true },
        { {}, true },
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.arguments.join(u' ').toStdString());
        EXPECT_EQ(NeedsWindows(row.arguments), row.windows);
    }
}

// Runs the staged program in the test's world root, with the spool folder set up as the
// one-time set-up does.
class ImagingProgramTest : public qvil::test::WorldRootTest {
protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        m_spool = RootPath(QStringLiteral("spool/"));
        ASSERT_TRUE(QDir().mkpath(m_spool));
        namespace reg = platform::registry;
        reg::Key machine = 0;
        // Fatal, since the key is used below; the write after it is only an EXPECT, so the key is
        // closed even when the write fails.
        ASSERT_EQ(
            reg::CreateKey(reg::kLocalMachine, QStringLiteral("Software\\Korvane\\QvilOffice"),
                reg::kKeySetValue | reg::kKeyCreateSubKey, &machine),
            0);
        EXPECT_EQ(reg::SetValue(
                      machine, QStringLiteral("QvilSpool"), reg::kRegSz, reg::TextData(m_spool)),
            0);
        reg::CloseKey(machine);
    }

    // Starts "console <tail>" and waits for its process; its exit code is not visible
    // through the suite's process service, so callers look at what it left.
    void RunConsole(const QString& tail)
    {
        platform::ProcessId pid = 0;
        // A fatal failure in here ends only this helper; the calling test carries on to its own
        // checks.
        ASSERT_EQ(
            platform::process::StartCommandLine(QStringLiteral("console.exe ") + tail, {}, &pid),
            0);
        platform::process::ProcessWatch watch(pid);
        ASSERT_EQ(watch.Wait(60000), platform::process::kWaitObject0);
    }

    // Ends in a slash, so file names are appended to it directly.
    QString m_spool;
};

TEST_F(ImagingProgramTest, FastSpoolHoldsTheEventUntilTheImagesAreInPlace)
{
    // Page 0 here and pages 1 to 6 from the loop make seven one-page files, hence the seven
    // preview images expected below. The number is padded to eight digits: 3 becomes 00000003.emf.
    test::WritePdf(m_spool + QStringLiteral("00000000.emf"), 1, test::PageKind::TextAndGrey);
    for (int i = 1; i <= 6; ++i)
        test::WritePdf(m_spool + QStringLiteral("%1.emf").arg(i, 8, 10, QChar(u'0')), 1,
            test::PageKind::TextAndGrey, false, i);

    RunConsole(QStringLiteral("spool;fast;silent;"));
    // As the main program waits: create or open the event as auto-reset, signalled only
    // when nobody holds it, and wait for it.
    std::int32_t error = 0;
    auto event = platform::kernel::NamedEvent::Create(
        kSpoolEventName, platform::kernel::EventReset::Automatic, true, &error);
    ASSERT_TRUE(event);
    // The end of the started process is not taken as the end of the work in a fast run; the files
    // are read only after this wait succeeds.
    ASSERT_EQ(event->Wait(60000), platform::kernel::kWaitObject0);

    const auto preview = ReadFaxTiff(m_spool + kPreviewTiff);
    ASSERT_TRUE(preview) << preview.error().toStdString();
    EXPECT_EQ(preview->size(), 7U);
    // The command had no "keep", so the page files are gone once the images are made.
    EXPECT_FALSE(QFile::exists(m_spool + QStringLiteral("00000001.emf")));
}

TEST_F(ImagingProgramTest, PlainSpoolIsDoneWhenItsProcessEndsAndLogsAFailure)
{
    test::WritePdf(m_spool + QStringLiteral("00000001.emf"), 2);
    RunConsole(QStringLiteral("spool;keep;silent;draft;"));
    const auto body = ReadFaxTiff(m_spool + kBodyTiff);
    ASSERT_TRUE(body) << body.error().toStdString();
    EXPECT_EQ(body->size(), 2U);
    EXPECT_FLOAT_EQ(body->front().bitmap.yDpi, kDraftYDpi);
    EXPECT_TRUE(QFile::exists(m_spool + QStringLiteral("00000001.emf")));

    // Nobody holds the event after the run, so a waiter is not held up.
    std::int32_t error = 0;
    auto event = platform::kernel::NamedEvent::Create(
        kSpoolEventName, platform::kernel::EventReset::Automatic, true, &error);
    ASSERT_TRUE(event);
    EXPECT_EQ(error, 0);
    // Lets go of the test's own handle, so that the next run does not meet an event still held
    // from here.
    event.reset();

    // Overwrites the good page kept by the first run, so the second run has nothing it can draw.
    qvil::test::WriteFile(m_spool + QStringLiteral("00000001.emf"), "damaged");
    RunConsole(QStringLiteral("spool;silent;"));
    EXPECT_FALSE(QFile::exists(m_spool + kPreviewTiff));
    // The first run left a body TIFF, so its absence shows that a failed run does not leave older
    // images to be taken for its own.
    EXPECT_FALSE(QFile::exists(m_spool + kBodyTiff));
    // The page survives although "keep" was not given: a failure must not cost the user the pages.
    EXPECT_TRUE(QFile::exists(m_spool + QStringLiteral("00000001.emf")));
    const QByteArray errors = qvil::test::ReadFile(
        RootPath(QStringLiteral("appdata/Korvane/QvilOffice/Logs/Errors.log")));
    EXPECT_TRUE(errors.contains("no fax images made")) << errors.toStdString();
}

TEST_F(ImagingProgramTest, WithoutTheRendererASpoolRunFailsAndKeepsItsPages)
{
    // The program finds the renderer beside the platform library it loaded: offer it one from
    // a folder that holds the platform libraries and nothing else.
    const QString lib = RootPath(QStringLiteral("fake-lib"));
    ASSERT_TRUE(QDir().mkpath(lib));
    const QDir real(platform::InstallDir() + QStringLiteral("/lib"));
    for (const QString& name : real.entryList({ QStringLiteral("libQvilPlatform*.so") }))
        ASSERT_TRUE(QFile::link(real.filePath(name), lib + u'/' + name));
    // Proves that the renderer is present in the real folder; otherwise the run could fail for
    // want of it anywhere, and the linked folder would prove nothing.
    ASSERT_TRUE(real.exists(kRendererModule));
    test::WritePdf(m_spool + QStringLiteral("00000001.emf"), 1);

    const QByteArray before = qgetenv("LD_LIBRARY_PATH");
    qputenv("LD_LIBRARY_PATH", QFile::encodeName(lib));
    RunConsole(QStringLiteral("spool;keep;silent;"));
    // The environment belongs to the whole test process, so it is put back before any check, or
    // later tests would start their programs with the reduced folder.
    if (before.isEmpty())
        qunsetenv("LD_LIBRARY_PATH");
    else
        qputenv("LD_LIBRARY_PATH", before);

    EXPECT_FALSE(QFile::exists(m_spool + kPreviewTiff));
    EXPECT_TRUE(QFile::exists(m_spool + QStringLiteral("00000001.emf")));
    const QByteArray errors = qvil::test::ReadFile(
        RootPath(QStringLiteral("appdata/Korvane/QvilOffice/Logs/Errors.log")));
    EXPECT_TRUE(errors.contains("platform::ModuleEntry")) << errors.toStdString();
    EXPECT_TRUE(errors.contains("no fax images made: the renderer")) << errors.toStdString();
}

} // namespace
} // namespace imaging
