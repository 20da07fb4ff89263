/*
 * Loads a small test module by path and entry name, and checks that asking again gives the same
 * answer without repeating the work or the log line. It also checks that the module folder is the
 * one holding the platform library.
 */
#include "platform/core/Module.h"

#include "tests/support/WorldRootTest.h"

#include <QDir>

namespace {

using ModuleTest = qvil::test::WorldRootTest;

TEST_F(ModuleTest, AnEntryIsCalledOnceAndAFailureIsLoggedOnce)
{
    const QString module = QStringLiteral(QVIL_TEST_MODULE_DIR "/EntryModule.so");
    const void* first = platform::ModuleEntry(module, "QvilTestEntry");
    ASSERT_TRUE(first);
    EXPECT_EQ(*static_cast<const int*>(first), 42);
    // The same pointer again, not merely an equal value behind it.
    EXPECT_EQ(platform::ModuleEntry(module, "QvilTestEntry"), first);

    const struct {
        QString module;
        const char* entry;
        const char* logged;
    } failures[] = {
        { module, "NoSuchEntry", "has no entry point NoSuchEntry" },
        { QStringLiteral("NoSuchModule.so"), "QvilTestEntry", "NoSuchModule.so cannot be loaded" },
    };
    for (const auto& row : failures) {
        SCOPED_TRACE(row.logged);
        EXPECT_EQ(platform::ModuleEntry(row.module, row.entry), nullptr);
        // The second failure must return null as well but add nothing to the log, so the row's
        // text is found once after two calls.
        EXPECT_EQ(platform::ModuleEntry(row.module, row.entry), nullptr);
        const QByteArray errors = qvil::test::ReadFile(
            RootPath(QStringLiteral("appdata/Korvane/QvilOffice/Logs/Errors.log")));
        EXPECT_EQ(errors.count(row.logged), 1) << errors.toStdString();
    }
}

TEST_F(ModuleTest, ModulesAreLookedForBesideThePlatformLibrary)
{
    EXPECT_TRUE(QDir(platform::ModuleFolder()).exists(QStringLiteral("libQvilPlatformCore.so")));
}

} // namespace
