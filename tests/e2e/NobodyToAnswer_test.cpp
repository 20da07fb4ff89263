// The main program started as cron starts a job: no display and no driver of its windows. It
// never waits on a window nobody can answer: a message box takes the button it opens with
// selected and its text goes once to standard error, and the run ends with its code; the wizard
// is refused at once with the reason; the problem report is written and its place said. A run
// whose starter says that it drives the windows gets its box and waits for the driver.
#include "foundation/CWinReg.h"
#include "foundation/mLogger.h"
#include "outside/outlook/ObjectModel.h"
#include "platform/core/FileVersion.h"
#include "platform/core/WorldRoot.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/WindowHandles.h"
#include "platform/windows/ControlMessages.h"
#include "platform/windows/WindowTable.h"
#include "tests/e2e/EngineRefusal.h"
#include "tests/e2e/InstalledRootTest.h"

#include <QFileInfo>
#include <QProcess>
#include <memory>

namespace {
namespace nobody {

namespace win = platform::windows;

// A send takes its time on a loaded machine; a run that waits for good never ends.
constexpr int kRunBoundMs = 120000;

struct Outcome {
    bool ended = false;
    int exitCode = -1;
    QStringList said; // the program's own lines on standard error
};

class NobodyToAnswerTest : public qvil::test::InstalledRootTest {
protected:
    void SetUp() override
    {
        InstalledRootTest::SetUp();
        if (HasFatalFailure())
            return;
        m_document = RootPath(u"letter.txt"_qs);
        qvil::test::WriteFile(m_document, "Dear Bob,\r\nhello.\r\n");
        // The first-use choice is answered for this version: a sendnow goes straight on.
        SetUserValue(u"Software\\Korvane\\QvilOffice"_qs, u"frmSendnowFirstTime.Show"_qs,
            platform::ProgramVersionText());
        // The engine's server makes its store, which a refusal is written into.
        ASSERT_NO_FATAL_FAILURE(StartEngine(m_engine));
    }

    void TearDown() override
    {
        m_engine.reset();
        InstalledRootTest::TearDown();
    }

    // As cron starts a job, with a driver's word where one answers the run's windows.
    void Start(const QString& commandLine, bool driven)
    {
        QProcessEnvironment env = CronEnvironment();
        if (driven)
            env.insert(QString::fromLatin1(platform::forms::kWindowDriverVariable), u"1"_qs);
        m_run.setProcessEnvironment(env);
        m_run.start(platform::InstallDir() + u"/QvilWzrd"_qs, { commandLine });
    }

    Outcome Finish()
    {
        Outcome outcome;
        outcome.ended = m_run.waitForFinished(kRunBoundMs);
        if (!outcome.ended) {
            m_run.kill();
            m_run.waitForFinished(kRunBoundMs);
        }
        if (outcome.ended && m_run.exitStatus() == QProcess::NormalExit)
            outcome.exitCode = m_run.exitCode();
        for (const QString& line :
            QString::fromUtf8(m_run.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts))
            if (line.startsWith(u"QvilWzrd: "_qs))
                outcome.said << line;
        return outcome;
    }

    static QString Errors()
    {
        return QString::fromUtf8(qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log"));
    }

    platform::com::DispatchPtr m_engine;
    QString m_document;
    QProcess m_run;
};

TEST_F(NobodyToAnswerTest, ARunFromCronEndsWithItsCodeAndSaysWhatItsWindowWouldHaveSaid)
{
    const QString report = mLogger::GetLogFolder() + u"/BugReport.log"_qs;
    struct Case {
        const char* what;
        QString commandLine;
        bool engineRefuses;
        int exitCode;
        QStringList said; // parts of the one line said
        bool withoutProfiles = false; // the sending profiles gone, for this case and the next
        bool withMailProgram = false; // the mail program set up, for this case and the next
    };
    const Case cases[] = {
        { "a number that cannot be dialled", u"sendnow;;Bob#;55x5-01#;"_qs + m_document + u'#',
            false, 1, { u"The fax number of 'Bob' (recipient 1) cannot be dialled"_qs } },
        { "a send the engine refuses", u"sendnow;;Bob#;555-0102#;"_qs + m_document + u'#', true, 1,
            { u"The fax could not be sent: the fax engine failed at the fax to Bob"_qs,
                u"the fax cannot be stored"_qs } },
        { "the wizard", u"new;;Bob#;555-0102#;"_qs + m_document + u'#', false, 1,
            { u"The wizard cannot open: there is no display, and QVIL_WINDOW_DRIVER"_qs } },
        { "the wizard of a cover page", u"cover;;Bob#;555-0102#"_qs, false, 1,
            { u"The wizard cannot open: there is no display, and QVIL_WINDOW_DRIVER"_qs } },
        { "the options", u"config"_qs, false, 1,
            { u"The window 'QvilOffice Options' cannot open: there is no display, and "
              u"QVIL_WINDOW_DRIVER"_qs } },
        { "the sender's details", u"sender"_qs, false, 1,
            { u"The window 'Sender Information' cannot open: there is no display"_qs } },
        { "the forwarding rules without a mail program", u"fwdrules;"_qs, false, 1,
            { u"Fax forwarding needs the mail program, which is not set up"_qs } },
        { "a fax received by hand", u"recv"_qs, false, 1,
            { u"The window 'Receive a Fax' cannot open: there is no display"_qs } },
        { "the problem report", u"bugreport"_qs, false, 0,
            { u"QvilWzrd: The problem report was written to '"_qs + report + u"'."_qs } },
        { "a send without a sending profile", u"sendnow;;Bob#;555-0102#;"_qs + m_document + u'#',
            false, 1, { u"The wizard cannot open: there is no display, and QVIL_WINDOW_DRIVER"_qs },
            true },
        { "the forwarding rules", u"fwdrules;"_qs, false, 1,
            { u"The window 'Fax forwarding rules' cannot open: there is no display"_qs }, false,
            true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.withoutProfiles) {
            CWinReg key;
            ASSERT_TRUE(key.InitForWrite(
                CWinReg::HKEY_CURRENT_USER, u"Software\\Korvane\\QvilOffice"_qs, false));
            ASSERT_TRUE(key.DeleteKeyRec(u"SendingProfiles"_qs));
        }
        if (c.withMailProgram) {
            ASSERT_EQ(outlook::WriteOutlookRegistration(), 0);
        }
        std::unique_ptr<qvil::test::EngineRefusal> refusal;
        if (c.engineRefuses) {
            refusal = std::make_unique<qvil::test::EngineRefusal>(0);
            ASSERT_TRUE(refusal->Armed());
        }
        const qsizetype logged = Errors().size();
        Start(c.commandLine, false);
        const Outcome outcome = Finish();
        ASSERT_TRUE(outcome.ended) << "the run waits on a window nobody can answer";
        EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.said.join(u'\n').toStdString();
        ASSERT_EQ(outcome.said.size(), 1) << outcome.said.join(u'\n').toStdString();
        for (const QString& part : c.said)
            EXPECT_TRUE(outcome.said.first().contains(part)) << outcome.said.first().toStdString();
        if (c.exitCode != 0) {
            const QString added = Errors().mid(logged);
            EXPECT_FALSE(added.isEmpty()) << "the failure is not in Errors.log";
        } else {
            EXPECT_GT(QFileInfo(report).size(), 0);
        }
    }
    EXPECT_TRUE(qvil::test::EngineFaxesByName().isEmpty()) << "a refused run sent a fax";
}

// A starter that says it answers the run's windows (QvilWinCtl's user, the demo) gets the box
// of a failed run and answers it; the run then says its reason once, as it ends.
TEST_F(NobodyToAnswerTest, ARunWhoseStarterDrivesItsWindowsWaitsAtItsBoxForTheDriver)
{
    Start(u"sendnow;;Bob#;55x5-01#;"_qs + m_document + u'#', true);
    const platform::Hwnd box = win::WaitForWindow(
        QString::fromLatin1(platform::forms::kDialogWindowClass), QString(), kRunBoundMs,
        win::Visibility::Shown, [this] { return m_run.state() == QProcess::NotRunning; });
    ASSERT_NE(box, 0u) << "the run did not wait at its box";
    EXPECT_TRUE(win::GetControlText(box, u"lblMessage"_qs)
                    .value_or(QString())
                    .startsWith(u"The fax number of 'Bob' (recipient 1) cannot be dialled"_qs));
    ASSERT_TRUE(win::ClickControl(box, u"OK"_qs).has_value());
    const Outcome outcome = Finish();
    ASSERT_TRUE(outcome.ended);
    EXPECT_EQ(outcome.exitCode, 1);
    ASSERT_EQ(outcome.said.size(), 1) << outcome.said.join(u'\n').toStdString();
    EXPECT_TRUE(outcome.said.first().contains(u"cannot be dialled"_qs))
        << outcome.said.first().toStdString();
}

} // namespace nobody
} // namespace
