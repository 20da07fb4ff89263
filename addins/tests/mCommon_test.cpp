/*
 * Checks the add-in helpers that read a host's version and look up files and folders. The version
 * cases hand GetOfficeMajorVersion a small automation object that answers one property, then a
 * null host and one without it. The file cases build a small tree under the test's root and query
 * it, then compare the temporary, system and install folders by the form of their paths.
 */
#include "addins/outlook/mCommon.h"

#include "platform/com/NamedObject.h"
#include "tests/support/WorldRootTest.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

using platform::com::InvokeResult;
using platform::com::Variant;

// The getter holds its own copy of the variant, so it stays valid after the constructor's argument
// is gone.
class VersionOnly : public platform::com::NamedObject {
public:
    explicit VersionOnly(Variant version)
    {
        AddProperty(QStringLiteral("Version"),
            [version](std::vector<Variant>&) { return InvokeResult(version); });
    }
};

TEST(AddinCommonTest, TheHostsMajorVersionIsItsLeadingNumber)
{
    // Reading stops at the first character that is not a digit, so "10b.2" gives 10, and text
    // without a leading digit gives 0. The last case passes a number instead of text.
    const std::pair<Variant, int> cases[] = {
        { Variant("11.0.5608"), 11 },
        { Variant("9.0.0.2711"), 9 },
        { Variant("12"), 12 },
        { Variant("10b.2"), 10 },
        { Variant(""), 0 },
        { Variant("x.1"), 0 },
        { Variant(std::int32_t { 12 }), 12 },
    };
    for (const auto& [version, major] : cases) {
        SCOPED_TRACE(version.ToText().value_or(QStringLiteral("?")).toStdString());
        EXPECT_EQ(
            addins::mCommon::GetOfficeMajorVersion(std::make_shared<VersionOnly>(version)), major);
    }
    EXPECT_EQ(addins::mCommon::GetOfficeMajorVersion(nullptr), 0);
    // A host without the property.
    EXPECT_EQ(
        addins::mCommon::GetOfficeMajorVersion(std::make_shared<platform::com::NamedObject>()), 0);
}

class AddinCommonFilesTest : public qvil::test::WorldRootTest { };

TEST_F(AddinCommonFilesTest, FilesFoldersAndTemporaryFolders)
{
    const QString file = RootPath(QStringLiteral("documents/a.docx"));
    qvil::test::WriteFile(file, "x");
    // A leading dot marks the file as hidden; it is there on disk, yet FileExists must answer
    // false.
    const QString hidden = RootPath(QStringLiteral("documents/.hidden.docx"));
    qvil::test::WriteFile(hidden, "x");
    const QString empty = RootPath(QStringLiteral("documents/empty"));
    QDir().mkpath(empty);
    EXPECT_TRUE(addins::mCommon::FileExists(file));
    EXPECT_FALSE(addins::mCommon::FileExists(hidden));
    EXPECT_FALSE(addins::mCommon::FileExists(empty));
    EXPECT_FALSE(addins::mCommon::FileExists(QString()));
    EXPECT_FALSE(addins::mCommon::FileExists(RootPath(QStringLiteral("gone.docx"))));
    EXPECT_TRUE(addins::mCommon::FolderExists(empty));
    EXPECT_FALSE(addins::mCommon::FolderExists(file));

    // An empty prefix gives the temporary folder itself, with exactly one closing slash; the paths
    // made below must start with it.
    const QString temp = addins::mCommon::GetTempDir(QString());
    EXPECT_TRUE(temp.endsWith(u'/'));
    EXPECT_FALSE(temp.endsWith(u"//"));
    // The same prefix twice must give two different folders, so callers cannot mix their files.
    const QString first = addins::mCommon::GetTempDir(QStringLiteral("ZQO"));
    const QString second = addins::mCommon::GetTempDir(QStringLiteral("ZQO"));
    ASSERT_FALSE(first.isEmpty());
    EXPECT_NE(first, second);
    for (const QString& made : { first, second }) {
        EXPECT_TRUE(made.startsWith(temp + u"ZQO")) << made.toStdString();
        EXPECT_TRUE(made.endsWith(u'/'));
        EXPECT_TRUE(QDir(made).isEmpty());
    }
    EXPECT_TRUE(addins::mCommon::GetSystemDir().endsWith(u'/'));
    const QString installDir = addins::mCommon::GetInstallDir();
    EXPECT_TRUE(QFileInfo(installDir).isDir());
    // Unlike the temporary and system folders, this path ends without a slash, so a caller has to
    // add one before a file name.
    EXPECT_FALSE(installDir.endsWith(u'/'));
}

} // namespace
