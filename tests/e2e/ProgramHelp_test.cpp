#include "platform/core/WorldRoot.h"
#include "tests/support/WorldRootTest.h"

#include <QDir>
#include <QProcess>

namespace {

using ProgramHelpTest = qvil::test::WorldRootTest;

struct Ran {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

Ran RunProgram(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(platform::InstallDir() + u'/' + program, arguments);
    Ran ran;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return ran;
    ran.exitCode = process.exitCode();
    ran.out = process.readAllStandardOutput();
    ran.err = process.readAllStandardError();
    return ran;
}

// Every program a user may start from a shell answers --help and -h on its standard output and
// ends with 0, before it makes anything of the world root: asking for help changes nothing.
TEST_F(ProgramHelpTest, EveryProgramAnswersHelpAndChangesNothing)
{
    const char* const programs[]
        = { "QvilWzrd", "QvilSetup", "QvilDesktop", "Watchpost", "OutlookHost", "OfficeHost",
              "Coverdraft", "console", "QvilPrintTo", "QvilSendTo", "QvilBrowse", "QvilPdfView",
              "fxscover", "MailStore", "Telvox4", "FaxService", "Jobcatch", "InterfaxService" };
    for (const char* program : programs) {
        for (const char* option : { "--help", "-h" }) {
            SCOPED_TRACE(std::string(program) + " " + option);
            const Ran ran
                = RunProgram(QString::fromLatin1(program), { QString::fromLatin1(option) });
            EXPECT_EQ(ran.exitCode, 0) << ran.err.toStdString();
            EXPECT_TRUE(
                ran.out.toLower().startsWith(QByteArray("usage: " + QByteArray(program).toLower())))
                << ran.out.toStdString();
            EXPECT_EQ(ran.err, QByteArray());
            EXPECT_EQ(
                QDir(Root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        }
    }
}

// The main program's help lists its verbs, each with how it is written; a verb it does not know
// and a start without one say where to look.
TEST_F(ProgramHelpTest, TheMainProgramListsItsVerbsAndPointsToThem)
{
    const Ran help = RunProgram(u"QvilWzrd"_qs, { u"--help"_qs });
    ASSERT_EQ(help.exitCode, 0);
    for (const char* form : { "sendnow;;NAMES;NUMBERS;FILES", "new;;NAMES;NUMBERS;FILES",
             "config;TAB", "faxconsole", "recv" }) {
        SCOPED_TRACE(form);
        EXPECT_TRUE(help.out.contains(QByteArray("\n  " + QByteArray(form) + ' ')))
            << help.out.toStdString();
    }
    // Every line fits a terminal.
    for (const QByteArray& line : help.out.split('\n'))
        EXPECT_LE(line.size(), 100) << line.toStdString();

    struct Case {
        const char* what;
        QStringList arguments;
        int exitCode;
    };
    const Case cases[] = {
        { "no verb", {}, 2 },
        { "a verb that does not exist", { u"--frobnicate"_qs }, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Ran ran = RunProgram(u"QvilWzrd"_qs, c.arguments);
        EXPECT_EQ(ran.exitCode, c.exitCode);
        EXPECT_TRUE(ran.err.contains("QvilWzrd --help lists")) << ran.err.toStdString();
    }
}

} // namespace
