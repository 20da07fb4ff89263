#include "foundation/CLibKorvane.h"

#include "platform/core/WorldRoot.h"
#include "tests/support/WorldRootTest.h"

#include <QDir>
#include <QFile>
#include <cstring>
#include <functional>

namespace {

using CLibKorvaneTest = qvil::test::WorldRootTest;

// Points the install folder somewhere else for the life of the object.
class InstallFolder {
public:
    explicit InstallFolder(const QString& path)
        : m_previous(qgetenv("QVIL_INSTALL_DIR"))
    {
        QDir().mkpath(path);
        qputenv("QVIL_INSTALL_DIR", QFile::encodeName(path));
    }
    ~InstallFolder() { qputenv("QVIL_INSTALL_DIR", m_previous); }

private:
    QByteArray m_previous;
};

TEST_F(CLibKorvaneTest, ALibraryThatIsMissingOrNotTheRightOneIsAFailureOfTheCall)
{
    const QString staged = platform::InstallDir();
    struct Case {
        const char* name;
        std::function<void(const QString& folder)> arrange;
        std::int32_t number;
        QString description;
    };
    const Case cases[] = {
        { "missing", [](const QString&) {}, 53, QStringLiteral("File not found: LibKorvane.so") },
        { "not a library",
            [](const QString& folder) {
                qvil::test::WriteFile(folder + u"/LibKorvane.so", "MZ this is no library");
            },
            48, QStringLiteral("Error in loading DLL LibKorvane.so") },
        { "another library",
            [&staged](const QString& folder) {
                ASSERT_TRUE(QFile::link(staged + u"/Sheetpaint.so", folder + u"/LibKorvane.so"));
            },
            453,
            QStringLiteral("Can't find DLL entry point LibKorvaneShowAbout in LibKorvane.so") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const InstallFolder install(RootPath(QString::fromLatin1(c.name)));
        c.arrange(platform::InstallDir());
        CLibKorvane library;
        const LibKorvaneResult result = library.LibKorvaneShowAbout();
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().number, c.number);
        EXPECT_TRUE(result.error().description.startsWith(c.description))
            << result.error().description.toStdString();
    }
}

TEST_F(CLibKorvaneTest, TheWrapperHandsTheLibraryTheProgramsRecord)
{
    LibKorvaneInitRecord record;
    std::memset(&record, 0xA5, sizeof record);
    CLibKorvaneWrapper::Instance().GetDefaultInitParams(record);
    EXPECT_EQ(record.size, sizeof(LibKorvaneInitRecord));
    EXPECT_EQ(record.onReport, nullptr);
    EXPECT_EQ(record.reserved7[7], 0u);

    // The staged library refuses a record of another layout and takes the program's.
    CLibKorvane library;
    LibKorvaneInitRecord old = record;
    old.size = 68;
    EXPECT_EQ(library.LibKorvaneInitEx(78, old), libkorvane::kNotInitialised);
    EXPECT_EQ(library.LibKorvaneInitEx(77, record), libkorvane::kOk);
    EXPECT_EQ(library.Module(), 77u);
}

} // namespace
