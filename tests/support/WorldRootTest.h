#pragma once

#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>
#include <gtest/gtest.h>
#include <string>

namespace qvil::test {

/// Gives each test a fresh, empty world root ($QVIL_ROOT) that is removed afterwards, with the
/// root's socket folder, so no test touches a real home folder or sees another test's state.
class WorldRootTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /// The test's world root.
    QString Root() const { return m_rootPath; }

    /// A path below the root.
    QString RootPath(const QString& relative) const { return m_rootPath + u'/' + relative; }

    /// The machine's CUPS printers are printers of the spooler; a test sees none of them (and so
    /// none that another test adds meanwhile) unless it asks for them with this, in SetUp.
    void UseMachineCups();

    /// Set in a fixture's constructor: the root is then a new folder below the temporary one,
    /// whose path is exactly this many characters long (at least the temporary one's + 2).
    int m_rootLength = 0;

private:
    QTemporaryDir m_root;
    QString m_rootPath;
    QByteArray m_previousRoot;
    QByteArray m_previousCupsServer;
};

/// Runs the install folder's one-time set-up in the test's world root, failing the test (with
/// the set-up's error output) when it does not end within a minute or ends with an error.
/// Call it under ASSERT_NO_FATAL_FAILURE.
void RunInstalledSetup();

/// Writes a file (creating its folder), failing the test when it cannot.
void WriteFile(const QString& path, const QByteArray& bytes);

/// Reads a whole file; an empty array when it cannot be read.
QByteArray ReadFile(const QString& path);
/// Every file of a folder (a log folder, say), each after a line with its name: for a failure's
/// message.
std::string FilesText(const QString& folder);

/// The balloons the root's tray showed where no notification service is (a test's session), as
/// the notification area recorded them: "balloon <flags> <title>|<text>", in their order.
QStringList RecordedBalloons();

/// The files and folders below a folder (links not followed) that users other than the owner
/// may read, write or enter: "<octal mode> <path>" each, in no particular order.
QStringList OpenToOthers(const QString& folder);

} // namespace qvil::test

/// Skips a test whose outside tool (a converter, a browser) is missing on a developer's
/// machine. In CI, whose dependency script installs every such tool, the same absence fails
/// the test, so no branch goes untested there unnoticed.
#define QVIL_SKIP_OR_FAIL(reason)                                                                  \
    do {                                                                                           \
        if (qEnvironmentVariableIsSet("CI"))                                                       \
            FAIL() << (reason) << " (the dependency script installs it)";                          \
        GTEST_SKIP() << (reason);                                                                  \
    } while (false)
