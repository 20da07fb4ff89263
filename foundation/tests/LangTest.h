#pragma once

#include "foundation/mLogger.h"
#include "tests/support/WorldRootTest.h"

#include <QDir>
#include <QFile>

namespace qvil::test {

/// A world root with a program folder of its own (where language files and dumps live) and
/// access to the error log that the language store writes to.
class LangTest : public WorldRootTest {
public:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        m_previousInstall = qgetenv("QVIL_INSTALL_DIR");
        m_install = RootPath(QStringLiteral("install"));
        QDir().mkpath(m_install);
        qputenv("QVIL_INSTALL_DIR", QFile::encodeName(m_install));
    }

    void TearDown() override
    {
        qputenv("QVIL_INSTALL_DIR", m_previousInstall);
        WorldRootTest::TearDown();
    }

    QString Install() const { return m_install; }

    /// Writes a language file into the program folder; "\n" in body becomes CR LF.
    QString WriteLng(const QString& name, QByteArray body) const
    {
        body.replace("\n", "\r\n");
        const QString path = m_install + u'/' + name;
        WriteFile(path, body);
        return path;
    }

    /// The lines "Errors.log" got since the last call.
    QStringList NewErrors()
    {
        const QString all
            = QString::fromUtf8(ReadFile(mLogger::GetLogFolder() + QStringLiteral("/Errors.log")));
        const QString fresh = all.mid(m_errorsSeen);
        m_errorsSeen = all.size();
        return fresh.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }

    /// True when exactly one new line contains every fragment.
    bool Logged(std::initializer_list<QString> fragments, const QStringList& lines)
    {
        int matches = 0;
        for (const QString& line : lines) {
            bool all = true;
            for (const QString& fragment : fragments)
                all = all && line.contains(fragment);
            matches += all ? 1 : 0;
        }
        return matches == 1;
    }

private:
    QByteArray m_previousInstall;
    QString m_install;
    qsizetype m_errorsSeen = 0;
};

/// A valid file with one main section "app", a text section and the given text entries.
inline QByteArray TextFile(const QByteArray& entries, const QByteArray& langId = "EN")
{
    return "[version]\nsignature=\"Korvane.LangLngFile\"\nlang=\"Lang " + langId + "\"\nlangid=\""
        + langId + "\"\n[app]\nglobals=\"texts\"\nforms=\"\"\n[app.texts]\n" + entries + "\n";
}

} // namespace qvil::test
