#include "tests/support/SaneTestScanner.h"

#include "tests/support/WorldRootTest.h"

#include <QStandardPaths>

namespace qvil::test {

SaneTestScanner::SaneTestScanner(
    const QString& folder, const QString& picture, const QString& readStatus)
    : m_folder(folder)
{
    WriteFile(folder + u"/dll.conf", "test\n");
    // One device, so scanimage's default device is it; an A6-sized page keeps the scan quick.
    const QString conf = QStringLiteral("number_of_devices 1\nmode Gray\ndepth 8\n"
                                        "test-picture \"%1\"\nread-status-code \"%2\"\n"
                                        "br_x 105.0\nbr_y 148.0\n")
                             .arg(picture, readStatus);
    WriteFile(folder + u"/test.conf", conf.toUtf8());
    m_hadPrevious = qEnvironmentVariableIsSet("SANE_CONFIG_DIR");
    m_previous = qgetenv("SANE_CONFIG_DIR");
    qputenv("SANE_CONFIG_DIR", folder.toLocal8Bit());
}

SaneTestScanner::~SaneTestScanner()
{
    if (m_hadPrevious)
        qputenv("SANE_CONFIG_DIR", m_previous);
    else
        qunsetenv("SANE_CONFIG_DIR");
}

void SaneTestScanner::RemoveBackends()
{
    WriteFile(m_folder + u"/dll.conf", {});
}

bool SaneTestScanner::Available()
{
    return !QStandardPaths::findExecutable(QStringLiteral("scanimage")).isEmpty();
}

} // namespace qvil::test
