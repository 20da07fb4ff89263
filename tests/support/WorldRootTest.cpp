#include "tests/support/WorldRootTest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace qvil::test {

void WorldRootTest::SetUp()
{
    ASSERT_TRUE(m_root.isValid());
    m_previousRoot = qgetenv("QVIL_ROOT");
    qputenv("QVIL_ROOT", QFile::encodeName(m_root.path()));
}

void WorldRootTest::TearDown()
{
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

} // namespace qvil::test
