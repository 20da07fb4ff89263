#include "service_library/Init.h"

#include "foundation/CWinReg.h"
#include "foundation/mLogger.h"
#include "interfax_client/CInterfaxAccounts.h"
#include "main_services/WmCopyDataCommand.h"
#include "outside/outlook/ObjectModel.h"
#include "platform/core/WorldRoot.h"
#include "platform/kernel/NamedObjects.h"
#include "service_library/mReceiveSetup.h"
#include "tests/support/WorldRootTest.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// The class as other programs reach it: a real client process creates it by its ProgID from
// the module of an install folder whose main program and tray are recorders.
class InitClassTest : public qvil::test::WorldRootTest {
protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        m_staged = platform::InstallDir();
        // A blank in the folder: the program's path must never be split.
        m_install = RootPath(QStringLiteral("install dir"));
        ASSERT_TRUE(QDir().mkpath(m_install));
        const std::pair<QString, QString> links[] = {
            { m_staged + u"/QvilOffice.so", QStringLiteral("QvilOffice.so") },
            { m_staged + u"/English.lng", QStringLiteral("English.lng") },
            { m_staged + u"/InternationalCallPrefixes.ini",
                QStringLiteral("InternationalCallPrefixes.ini") },
            { QStringLiteral(QVIL_COMMAND_RECORDER), QStringLiteral("QvilWzrd") },
            { QStringLiteral(QVIL_TRAY_RECEIVER), QStringLiteral("Watchpost") },
        };
        for (const auto& [target, name] : links)
            ASSERT_TRUE(QFile::link(target, m_install + u'/' + name)) << name.toStdString();
        ASSERT_EQ(qviloffice::WriteInitRegistration(), 0);
        // The forwarding switch reads as on only where the mail program is installed.
        ASSERT_EQ(outlook::WriteOutlookRegistration(), 0);
        SetRunWatchpost(0);
    }

    static void SetRunWatchpost(std::int32_t value)
    {
        CWinReg key;
        ASSERT_TRUE(key.InitForWrite(
            CWinReg::HKEY_CURRENT_USER, QStringLiteral("Software\\Korvane\\QvilOffice"), true));
        ASSERT_TRUE(key.SetLong(QStringLiteral("_RunWatchpost"), value));
    }

    // Runs the client with the calls; its output lines, one a call.
    QStringList Client(const QStringList& calls, const QString& install = {})
    {
        QProcess client;
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(
            QStringLiteral("QVIL_INSTALL_DIR"), install.isEmpty() ? m_install : install);
        client.setProcessEnvironment(environment);
        client.setWorkingDirectory(Root());
        client.start(QStringLiteral(QVIL_INIT_CLIENT), calls);
        if (!client.waitForFinished(60000)) {
            client.kill();
            client.waitForFinished();
            ADD_FAILURE() << "the client did not end";
            return {};
        }
        EXPECT_EQ(client.exitCode(), 0) << client.readAllStandardError().toStdString();
        return QString::fromUtf8(client.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    }

    // What the main program's recorder got, once at least count lines are there, sorted.
    QStringList Recorded(qsizetype count) const
    {
        const QString path = RootPath(QStringLiteral("recorder/commands.txt"));
        QDeadlineTimer deadline(60000);
        QStringList lines;
        do {
            lines = QString::fromUtf8(qvil::test::ReadFile(path)).split(u'\n', Qt::SkipEmptyParts);
            if (lines.size() >= count)
                break;
            QThread::msleep(50);
        } while (!deadline.hasExpired());
        lines.sort();
        return lines;
    }

    QString Canonical(const QString& path) const { return QFileInfo(path).canonicalFilePath(); }

    QString m_staged;
    QString m_install;
};

TEST_F(InitClassTest, MembersStartTheMainProgramWithTheirCommandLines)
{
    // Every start works in the caller's folder, the shell's as the process's: none in the
    // install folder.
    const QString shell = u'\t' + Canonical(Root());
    const QString process = u'\t' + Canonical(Root());
    struct Row {
        QStringList call;
        QString result; ///< the client's line; "pid" for a process id above 0
        QString started; ///< the recorded line; "" when the call starts nothing
    };
    const Row rows[] = {
        { { "call:ShowFaxNew", "a:", "a:", "a:/a b/c.doc" }, "ok ",
            "new;;;;\"/a b/c.doc\"#" + shell },
        // A name relative to the caller's folder reaches the main program whole.
        { { "call:ShowFaxNew", "a:", "a:", "a:sub/../c.doc" }, "ok ",
            "new;;;;\"" + Canonical(Root()) + "/c.doc\"#" + shell },
        { { "call:FaxNowEx", "a:N", "a:1", "a:f.pdf" }, "pid",
            "sendnow;;N#;1#;\"" + Canonical(Root()) + "/f.pdf\"#" + process },
        { { "call:ShowFaxNew", "a:A&B #1", "a:555 1", "a:" }, "ok ",
            "new;;A&ampB &slash1#;555 1#;" + shell },
        // A ";" would split the line's fields; the main program decodes "&semi".
        { { "call:ShowFaxCover", "a:x;y|Z", "a:1|2" }, "ok ", "cover;;x&semiy#Z#;1#2#" + shell },
        { { "call:FaxNow", "a:N", "a:1", "a:" }, "ok ", "sendnow;;N#;1#;" + shell },
        { { "call:FaxNowEx", "a:N", "a:1", "a:/f.pdf" }, "pid",
            "sendnow;;N#;1#;\"/f.pdf\"#" + process },
        { { "call:SetParentWnd", "i:1234" }, "ok ", "" },
        { { "call:FaxPreview", "a:", "a:", "a:" }, "pid", "preview;;;;;1234" + process },
        { { "call:ShowFaxNewLeaveCoverEx", "a:N", "a:1", "a:" }, "pid",
            "new;3;N#;1#;;1234" + process },
        { { "call:SetParentWnd", "i:-1" }, "ok ", "" },
        { { "call:FaxNowEx", "a:", "a:2", "a:" }, "pid", "sendnow;;;2#;" + process },
        { { "call:FaxScanToDesktop" }, "pid", "scan;2" + process },
        { { "call:SetParentWnd", "i:777" }, "ok ", "" },
        { { "call:FaxScanToDesktop" }, "pid", "scan;2;;;;777" + process },
        { { "call:FaxConfigure" }, "ok ", "config;" + shell },
        { { "call:FaxConfigure", "s:InterfaxAccounts" }, "ok ", "config;InterfaxAccounts" + shell },
        { { "call:FaxOptn" }, "ok ", "config;" + shell },
        { { "call:FaxAbout" }, "ok ", "about;;" + shell },
        // No compiled help file: the main program's "help" verb shows the help's start page.
        { { "call:FaxHelp" }, "ok ", "help;;" + shell },
        { { "call:FaxCover", "s:ignored.cov" }, "ok ", "runcover;;" + shell },
        { { "call:FaxSender" }, "ok ", "sender;;" + shell },
        { { "call:FaxStop" }, "ok ", "stop;;" + shell },
        { { "call:FaxFolder" }, "ok ", "folder;;" + shell },
        { { "call:FaxAutoReceive" }, "ok ", "autorecv;;" + shell },
        { { "call:FaxPause" }, "ok ", "pause;;" + shell },
        { { "call:FaxRecv" }, "ok ", "recv;" + shell },
        { { "call:FaxScan" }, "ok ", "scan;" + shell },
        { { "call:FaxSetCoverPage" }, "ok ", "setcover;" + shell },
        { { "call:BugReport" }, "ok ", "bugreport;" + shell },
        { { "call:FwdRules" }, "ok ", "fwdrules;" + shell },
        { { "call:CheckNewFax" }, "ok ", "" },
        // Switched on with no rule stored: the main program opens a first rule, once.
        { { "get:FwdRulesEnabled" }, "ok False", "" },
        { { "put:FwdRulesEnabled", "b:1" }, "ok ", "fwdrules;new;" + shell },
        { { "put:FwdRulesEnabled", "b:1" }, "ok ", "" },
        { { "get:FwdRulesEnabled" }, "ok True", "" },
        { { "put:FwdRulesEnabled", "b:0" }, "ok ", "" },
    };
    QStringList calls;
    QStringList expected;
    for (const Row& row : rows) {
        calls << row.call;
        if (!row.started.isEmpty())
            expected << row.started;
    }
    const QStringList results = Client(calls);
    ASSERT_EQ(results.size(), qsizetype(std::size(rows))) << results.join(u'\n').toStdString();
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].call.join(u' ').toStdString());
        if (rows[i].result == u"pid")
            EXPECT_GT(results[i].mid(3).toInt(), 0) << results[i].toStdString();
        else
            EXPECT_EQ(results[i], rows[i].result);
    }
    expected.sort();
    EXPECT_EQ(
        Recorded(expected.size()).join(u'\n').toStdString(), expected.join(u'\n').toStdString());
}

TEST_F(InitClassTest, UnreadableListsStartNothing)
{
    QString tooLong = QStringLiteral("a:");
    for (int i = 0; i < 32768; ++i)
        tooLong += i == 0 ? QStringLiteral("x") : QStringLiteral("|x");
    const QStringList results = Client({ "call:FaxNowEx", "n:", "a:", "a:", //
        "call:FaxPreview", "a:", tooLong, "a:", //
        "call:ShowFaxNewLeaveCoverEx", "a:", "a:", "i:5", //
        "call:ShowFaxNew", "a:", "n:", "a:", //
        "call:ShowFaxCover", "a:x" }); // a list missing
    const QStringList expected = { "ok 0", "ok 0", "ok 0", "err 800a0009", "err 8002000e" };
    EXPECT_EQ(results, expected);
    // A start that comes after them all is the only one.
    EXPECT_EQ(Client({ "call:FaxAbout" }), QStringList { "ok " });
    EXPECT_EQ(Recorded(1), QStringList { u"about;;\t"_qs + Canonical(Root()) });
    const QByteArray errors = qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log");
    for (const char* source :
        { "QvilOffice.FaxNowEx", "QvilOffice.FaxPreview", "QvilOffice.ShowFaxNewLeaveCoverEx" })
        EXPECT_TRUE(errors.contains(source)) << source;
}

TEST_F(InitClassTest, AMainProgramThatCannotStartIsTheCallersErrorAndALogLine)
{
    // The main program gone from the install folder: a command that did nothing is no success.
    ASSERT_TRUE(QFile::remove(m_install + u"/QvilWzrd"_qs));
    const QStringList results = Client({ "call:FaxAbout", "call:FaxConfigure", "call:ShowFaxNew",
        "a:", "a:", "a:", "put:FwdRulesEnabled", "b:1" });
    const QStringList expected = { "err 80004005", "err 80004005", "err 80004005", "ok " };
    EXPECT_EQ(results, expected);
    const QString errors
        = QString::fromUtf8(qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log"));
    for (const char* verb : { "about;;", "config;", "new;;;;", "fwdrules;new;" })
        EXPECT_TRUE(
            errors.contains(u"\""_qs + QLatin1StringView(verb) + u"\" was not carried out"_qs))
            << verb << "\n"
            << errors.toStdString();
}

TEST_F(InitClassTest, CreatingAnObjectStartsTheTrayUnlessSwitchedOff)
{
    const QString starts = RootPath(QStringLiteral("receiver/starts.txt"));
    // Switched off: a start made after the object's creation arrives, the tray does not.
    EXPECT_EQ(Client({ "call:FaxAbout" }), QStringList { "ok " });
    ASSERT_EQ(Recorded(1).size(), 1);
    EXPECT_FALSE(QFile::exists(starts));

    SetRunWatchpost(1);
    EXPECT_EQ(Client({}), QStringList {});
    QDeadlineTimer deadline(60000);
    while (!platform::kernel::NamedMutex::Open(WmCopyDataCommand::kTrayMutex)
        && !deadline.hasExpired())
        QThread::msleep(50);
    // The console command waits for the tray's window, then both commands are handled before
    // the client ends.
    EXPECT_EQ(Client({ "call:FaxConsole", "s:ShowNewFaxes" }), QStringList { "ok " });
    const QByteArray commands
        = qvil::test::ReadFile(RootPath(QStringLiteral("receiver/commands.txt")));
    EXPECT_TRUE(commands.contains("ShowConsole\n")) << commands.toStdString();
    EXPECT_TRUE(commands.contains("ShowNewFaxes\n")) << commands.toStdString();
    // One tray: later objects find its mutex.
    EXPECT_EQ(qvil::test::ReadFile(starts).count('\n'), 1)
        << qvil::test::ReadFile(starts).toStdString();
}

TEST_F(InitClassTest, TheSetUpRegistersTheClassOfTheInstallFolder)
{
    ASSERT_NO_FATAL_FAILURE(qvil::test::RunInstalledSetup());
    SetRunWatchpost(0);
    const QStringList results = Client(
        { "call:GetInternationalCallPrefix", "call:CantPrintDoc", "s:letter.pdf" }, m_staged);
    ASSERT_EQ(results.size(), 2) << results.join(u'\n').toStdString();
    EXPECT_TRUE(results[0].startsWith(u"ok ")) << results[0].toStdString();
    EXPECT_GT(results[0].size(), 3);
    EXPECT_EQ(results[1], u"ok True");
}

} // namespace

namespace {

class InitObjectTest : public qvil::test::WorldRootTest {
protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        m_previousInstall = qgetenv("QVIL_INSTALL_DIR");
        // An install folder without the print watcher: the set-up logs that and goes on.
        const QString install = RootPath(QStringLiteral("install"));
        QDir().mkpath(install);
        qputenv("QVIL_INSTALL_DIR", QFile::encodeName(install));
        CWinReg key;
        ASSERT_TRUE(key.InitForWrite(
            CWinReg::HKEY_CURRENT_USER, QStringLiteral("Software\\Korvane\\QvilOffice"), true));
        ASSERT_TRUE(key.SetLong(QStringLiteral("_RunWatchpost"), 0));
    }
    void TearDown() override
    {
        qputenv("QVIL_INSTALL_DIR", m_previousInstall);
        WorldRootTest::TearDown();
    }

    QByteArray m_previousInstall;
};

TEST_F(InitObjectTest, TheReceiveSetUpHoldsTheAccountListForTheObjectsLife)
{
    const auto blockIsOpen = [] {
        return platform::kernel::FileMapping::Open(CInterfaxAccounts::MapName()) != nullptr;
    };
    auto object = std::make_unique<qviloffice::Init>();
    EXPECT_FALSE(blockIsOpen());
    std::vector<platform::com::Variant> none;
    ASSERT_TRUE(object->InvokeByName(
        QStringLiteral("InitFaxHandlers"), platform::com::InvokeKind::Method, none));
    EXPECT_TRUE(blockIsOpen());
    EXPECT_NE(mReceiveSetup::AutoimportWindow(), nullptr);
    // The object's end unloads the library's windows and lets the block go.
    object.reset();
    EXPECT_FALSE(blockIsOpen());
    EXPECT_EQ(mReceiveSetup::AutoimportWindow(), nullptr);
}

} // namespace
