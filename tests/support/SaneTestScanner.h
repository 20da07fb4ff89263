#pragma once

#include <QByteArray>
#include <QString>

namespace qvil::test {

/// SANE's "test" backend as the only scanner of this process and the programs it starts: a
/// configuration folder below the world root (dll.conf naming "test", and test.conf with the
/// picture and the read status given) that $SANE_CONFIG_DIR points at while the object lives.
/// readStatus "SANE_STATUS_IO_ERROR" makes the scanner fail half-way through the page, as one
/// that is unplugged during a scan.
class SaneTestScanner {
public:
    explicit SaneTestScanner(const QString& folder, const QString& picture = QStringLiteral("Grid"),
        const QString& readStatus = QStringLiteral("Default"));
    ~SaneTestScanner();
    SaneTestScanner(const SaneTestScanner&) = delete;
    SaneTestScanner& operator=(const SaneTestScanner&) = delete;

    /// False (the test should skip) when SANE's scanimage is not installed.
    static bool Available();

    /// Leaves SANE no backend to load: it then finds no scanner at all.
    void RemoveBackends();

private:
    QString m_folder;
    QByteArray m_previous;
    bool m_hadPrevious = false;
};

} // namespace qvil::test
