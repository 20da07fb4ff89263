#include "platform/core/FileVersion.h"
#include "platform/core/WorldRoot.h"
#include "platform/windows/ControlMessages.h"
#include "platform/windows/WindowTable.h"
#include "tests/e2e/InstalledRootTest.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

namespace {

// While the print watcher runs, a "sendnow" is killed at one moment of its run (before, while
// and after the imaging program renders its pages) as another program prints a PDF to the fax
// printer. The other program's job is never part of the run: each time its wizard opens with
// its three pages, whole, and with nothing else.
class SpoolKillTest : public qvil::test::InstalledRootTest {
protected:
    // What the folder holds, for the message of a failed round.
    QString SpoolState() const
    {
        QStringList lines;
        for (const QString& folder : QStringList { m_spool, m_spool + u"/Jobs"_qs }) {
            const QDir dir(folder);
            for (const QString& name :
                dir.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
                QString line = dir.filePath(name);
                if (name.startsWith(u"job-"_qs) || name.startsWith(u"printed-"_qs))
                    line += u": "_qs
                        + QString::fromUtf8(qvil::test::ReadFile(dir.filePath(name)))
                              .replace(u'\n', u' ');
                else if (QFileInfo(dir.filePath(name)).isDir())
                    line += u": "_qs + QDir(dir.filePath(name)).entryList(QDir::Files).join(u' ');
                lines << line;
            }
        }
        return lines.join(u'\n');
    }

    QString m_spool;
};

TEST_F(SpoolKillTest, AnotherProgramsJobOutlivesASendNowKilledAtAnyMoment)
{
    namespace win = platform::windows;
    SetUserValue(u"Software\\Korvane\\QvilOffice"_qs, u"frmSendnowFirstTime.Show"_qs,
        platform::ProgramVersionText());
    m_spool = RootPath(u"common/Korvane/QvilOffice/QvilSpool"_qs);
    const QString letter = RootPath(u"A.txt"_qs);
    QByteArray text;
    for (int line = 1; line <= 220; ++line)
        text += "Line " + QByteArray::number(line) + " of the letter.\r\n";
    qvil::test::WriteFile(letter, text);
    const QString report = RootPath(u"B.pdf"_qs);
    qvil::test::WriteFile(report, qvil::test::PagesPdf(3));
    const QString script = RootPath(u"dialogs"_qs);
    qvil::test::WriteFile(script, {});

    QProcess watcher;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QVIL_DIALOG_SCRIPT"_qs, script);
    watcher.setProcessEnvironment(env);
    watcher.start(platform::InstallDir() + u"/Jobcatch"_qs, {});
    ASSERT_TRUE(watcher.waitForStarted(10000));
    ASSERT_TRUE(qvil::test::PumpUntil(
        [] { return win::FindWindow(u"JOBCATCH"_qs, u"Jobcatch"_qs) != 0; }, 20000));

    // From the run's first steps to well after its pages are rendered.
    for (int round = 0; round < 30; ++round) {
        const int killAfterMs = 100 + round * 100;
        SCOPED_TRACE(killAfterMs);
        QProcess sendNow;
        qvil::test::StartMainProgram(
            sendNow, u"sendnow;;Bob#;555-0102#;"_qs + letter + u"#"_qs, script);
        QProcess printTo;
        printTo.setProcessChannelMode(QProcess::MergedChannels);
        printTo.start(platform::InstallDir() + u"/QvilPrintTo"_qs, { report, u"QvilOutlook"_qs });
        QThread::msleep(killAfterMs);
        sendNow.kill();
        ASSERT_TRUE(sendNow.waitForFinished(20000));
        ASSERT_TRUE(printTo.waitForFinished(120000));
        ASSERT_EQ(printTo.exitCode(), 0) << printTo.readAll().toStdString();

        // A wizard started on the copier's report can find the folder held by the run that
        // took it over: it opens on nothing, and the job, held again whole, comes to the next.
        QStringList listed;
        for (int wizard = 0; wizard < 3 && listed.isEmpty(); ++wizard) {
            const platform::Hwnd page = win::WaitForWindow(u"ThunderRT6FormDC"_qs,
                u"New Fax Wizard - Cover Page"_qs, 60000, win::Visibility::Shown);
            ASSERT_NE(page, 0u) << SpoolState().toStdString();
            listed = qvil::test::ListedDocuments(page);
            // Its close box ends the wizard's run; a job it took goes with it, and its record.
            ASSERT_TRUE(win::CloseWindow(page).has_value());
            ASSERT_TRUE(win::WaitForWindowEnd(page, 60000));
        }
        ASSERT_EQ(listed, QStringList { u"B.pdf (3 pages)"_qs }) << SpoolState().toStdString();
        ASSERT_TRUE(qvil::test::PumpUntil(
            [&] {
                return QDir(m_spool).entryList({ u"*.emf"_qs }, QDir::Files).isEmpty()
                    && QDir(m_spool + u"/Jobs"_qs)
                           .entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)
                           .isEmpty();
            },
            60000))
            << SpoolState().toStdString();
    }
    ASSERT_EQ(win::PostMessage(win::FindWindow(u"JOBCATCH"_qs, u"Jobcatch"_qs), 0x0111, 105, 0), 0);
    EXPECT_TRUE(watcher.waitForFinished(20000));
}

} // namespace
