#include "tests/support/WorldRootTest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace qvil::test {

void WorldRootTest::SetUp()
{
    ASSERT_TRUE(m_root.isValid());
    m_previousRoot = qgetenv("QVIL_ROOT");
    qputenv("QVIL_ROOT", QFile::encodeName(m_root.path()));
}

void WorldRootTest::TearDown()
{
    // Windows of unloaded forms are deleted later, by the event loop; without one they would
    // outlive the test and keep their entries in its world root's window table.
    if (QCoreApplication::instance())
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (m_previousRoot.isNull())
        qunsetenv("QVIL_ROOT");
    else
        qputenv("QVIL_ROOT", m_previousRoot);
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void RunInstalledSetup()
{
    QProcess setup;
    setup.start(qEnvironmentVariable("QVIL_INSTALL_DIR") + u"/QvilSetup", {});
    ASSERT_TRUE(setup.waitForFinished(60000)) << "the set-up did not end";
    ASSERT_EQ(setup.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(setup.exitCode(), 0) << setup.readAllStandardError().toStdString();
}

} // namespace qvil::test
