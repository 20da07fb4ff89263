/*
 * Runs the QvilSetup program as a process of its own against a root that starts empty, then checks
 * from outside what it left there: registry values, folders, printers, the sending profile, access
 * rights, exit codes and messages. Tests that need a plain run go through RunSetup; those that
 * vary the arguments or the environment start their own QProcess. Results are read back through
 * the registry and print layers of this process once the set-up has ended. Some tests run the
 * set-up repeatedly in one root, so a later run meets what an earlier one stored.
 */
#include "foundation/CWinReg.h"
#include "platform/core/FileVersion.h"
#include "platform/core/WorldRoot.h"
#include "platform/print/Spooler.h"
#include "tests/support/WorldRootTest.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <sys/stat.h>

namespace {

using SetupTest = qvil::test::WorldRootTest;

// Runs the set-up without arguments and returns its exit code, or -1 when it did not start, did
// not end in time or crashed. In the first two cases output is left as it was, so in a repeated
// run it can still hold the text of the run before.
int RunSetup(QByteArray* output)
{
    QProcess setup;
    setup.start(platform::InstallDir() + u"/QvilSetup", {});
    // On a timeout the QProcess destructor kills the child, so no set-up goes on writing into the
    // root after the return.
    if (!setup.waitForFinished(30000))
        return -1;
    *output = setup.readAllStandardOutput() + setup.readAllStandardError();
    // The exit code means nothing after a crash, so the exit status is asked first.
    return setup.exitStatus() == QProcess::NormalExit ? setup.exitCode() : -1;
}

TEST_F(SetupTest, WritesTheMachineValuesAndTheSpoolFolder)
{
    QByteArray output;
    ASSERT_EQ(RunSetup(&output), 0) << output.toStdString();

    CWinReg machine;
    ASSERT_TRUE(machine.InitForRead(
        CWinReg::HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Korvane\\QvilOffice")));
    EXPECT_EQ(machine.GetString(QStringLiteral("!PhoneFaxAPI"), {}), u"TELVOX");
    EXPECT_EQ(machine.GetString(QStringLiteral("DestDir"), {}), platform::InstallDir());
    EXPECT_EQ(machine.GetString(QStringLiteral("CommonCoverPages"), {}),
        platform::InstallDir() + u"/CoverPages");
    // The version the programs carry, as every program names it.
    EXPECT_EQ(machine.GetString(QStringLiteral("Version"), {}), platform::ProgramVersionText());
    // The spool folder must lie inside this test's root and must already exist, not merely be
    // named in the registry.
    const QString spool = machine.GetString(QStringLiteral("QvilSpool"), {});
    EXPECT_TRUE(spool.startsWith(Root())) << spool.toStdString();
    EXPECT_TRUE(QFileInfo(spool).isDir());
    EXPECT_TRUE(output.contains("\"!PhoneFaxAPI\" = \"TELVOX\""));
    // The internet fax stand-in of this root: two ports of its own on loopback.
    const QString host = machine.GetString(QStringLiteral("InterfaxHost"), {});
    const QString secureHost = machine.GetString(QStringLiteral("InterfaxSecureHost"), {});
    EXPECT_TRUE(host.startsWith(u"127.0.0.1:")) << host.toStdString();
    EXPECT_TRUE(secureHost.startsWith(u"127.0.0.1:")) << secureHost.toStdString();
    // Takes what follows the first colon: a host ending in ":40001" gives 40001. toInt() gives 0
    // for a missing or unreadable port, so this check catches both.
    EXPECT_GT(host.section(u':', 1).toInt(), 0);
    EXPECT_GT(secureHost.section(u':', 1).toInt(), 0);
    EXPECT_NE(host, secureHost);

    // Running it again changes nothing (the ports stay) and succeeds.
    ASSERT_EQ(RunSetup(&output), 0) << output.toStdString();
    CWinReg again;
    // Spelled "Software" here and "SOFTWARE" above: both must open the same key, as registry names
    // ignore case.
    ASSERT_TRUE(again.InitForRead(
        CWinReg::HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Korvane\\QvilOffice")));
    std::uint32_t keys = 0, values = 0;
    ASSERT_TRUE(again.QueryInfo(&keys, &values));
    // The seven are those read above: !PhoneFaxAPI, DestDir, CommonCoverPages, Version, QvilSpool,
    // InterfaxHost and InterfaxSecureHost. A value added to the set-up has to raise this number.
    EXPECT_EQ(values, 7u);
    EXPECT_EQ(again.GetString(QStringLiteral("InterfaxHost"), {}), host);
    EXPECT_EQ(again.GetString(QStringLiteral("InterfaxSecureHost"), {}), secureHost);
}

// The internet fax stand-in started without ports listens where the set-up told this root's
// clients to look for it.
TEST_F(SetupTest, TheInternetFaxStandInListensOnThePortsOfItsRoot)
{
    QByteArray output;
    ASSERT_EQ(RunSetup(&output), 0) << output.toStdString();
    CWinReg machine;
    ASSERT_TRUE(machine.InitForRead(
        CWinReg::HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Korvane\\QvilOffice")));
    // Built from the registry, not from fixed ports, so it matches only if the service took both
    // addresses from this root.
    const QString expected = u"ready http "_qs
        + machine.GetString(QStringLiteral("InterfaxHost"), {}) + u" https "
        + machine.GetString(QStringLiteral("InterfaxSecureHost"), {});

    QProcess service;
    // With --exit-with-stdin the service runs until its input closes; closeWriteChannel() below is
    // what ends it.
    service.start(platform::InstallDir() + u"/InterfaxService",
        { QStringLiteral("serve"), QStringLiteral("--exit-with-stdin") });
    ASSERT_TRUE(service.waitForStarted(30000));
    QByteArray said;
    // Output may arrive in pieces, so it is gathered until the line is complete. The loop also
    // ends when nothing comes for 30 seconds or the service exits; the comparison then fails and
    // shows the error stream.
    while (!said.contains('\n') && service.waitForReadyRead(30000))
        said += service.readAllStandardOutput();
    EXPECT_EQ(QString::fromUtf8(said).trimmed(), expected)
        << service.readAllStandardError().toStdString();
    service.closeWriteChannel();
    // A service that does not end by itself is killed, so that it cannot outlive the test and keep
    // its ports.
    if (!service.waitForFinished(30000)) {
        service.kill();
        service.waitForFinished();
    }
}

TEST_F(SetupTest, CreatesOneDefaultSendingProfileThroughTheModemEngine)
{
    QByteArray output;
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_EQ(RunSetup(&output), 0) << output.toStdString();
        CWinReg profiles;
        ASSERT_TRUE(profiles.InitForRead(CWinReg::HKEY_CURRENT_USER,
            QStringLiteral("Software\\Korvane\\QvilOffice\\SendingProfiles")));
        const QString key = profiles.GetString(QStringLiteral("DefaultProfile"), {});
        EXPECT_EQ(key.size(), 23);
        // Exactly one subkey, and it is the one DefaultProfile names: index 0 gives that key, and
        // index 1 gives an empty string because there is no second.
        EXPECT_EQ(profiles.Keys(0), key);
        EXPECT_EQ(profiles.Keys(1), QString()); // a second run adds none
        CWinReg profile;
        ASSERT_TRUE(profile.InitForRead(CWinReg::HKEY_CURRENT_USER,
            QStringLiteral("Software\\Korvane\\QvilOffice\\SendingProfiles\\") + key));
        // The default of -1 keeps a missing value from passing as the expected 4.
        EXPECT_EQ(profile.GetLong(QStringLiteral("SendBy"), -1), 4);
        EXPECT_EQ(profile.GetString(QStringLiteral("ProfileName"), {}), u"Fax modem profile 1");
    }
}

// Both runs must leave the same printers with the same settings: the second finds them in place
// and may neither add to them nor alter them.
TEST_F(SetupTest, CreatesTheFaxPrinters)
{
    namespace pp = platform::print;
    QByteArray output;
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_EQ(RunSetup(&output), 0) << output.toStdString();
        // Compares the whole list, so an extra printer, a duplicate or another order fails too.
        EXPECT_EQ(pp::EnumPrinterNames(),
            (QStringList { u"QvilOutlook"_qs, u"QvilOutlook Cover Page"_qs, u"Fax"_qs }));
        // The fax service's own printer is known by its driver.
        pp::PrinterHandle service = 0;
        ASSERT_EQ(pp::OpenPrinter(u"Fax"_qs, 0, &service), 0);
        pp::PrinterInfo2 serviceInfo;
        ASSERT_EQ(pp::GetPrinter(service, &serviceInfo), 0);
        pp::ClosePrinter(service);
        EXPECT_EQ(serviceInfo.driverName, u"Microsoft Shared Fax Driver");
        struct Expected {
            QString name;
            QString processor;
        };
        // The two printers share driver, data type, attributes and priorities; only the print
        // processor differs, so it is the one setting held in the table.
        for (const Expected& e : { Expected { u"QvilOutlook"_qs, u"derazoz"_qs },
                 Expected { u"QvilOutlook Cover Page"_qs, u"telvoxfp"_qs } }) {
            SCOPED_TRACE(e.name.toStdString());
            pp::PrinterHandle h = 0;
            ASSERT_EQ(pp::OpenPrinter(e.name, 0, &h), 0);
            pp::PrinterInfo2 info;
            ASSERT_EQ(pp::GetPrinter(h, &info), 0);
            pp::ClosePrinter(h);
            EXPECT_EQ(info.driverName, u"QvilOutlook");
            EXPECT_EQ(info.datatype, u"NT EMF 1.008");
            EXPECT_EQ(info.printProcessor, e.processor);
            // Masked with the flag itself, so other attribute bits may be set without failing the
            // check.
            EXPECT_EQ(info.attributes & pp::kPrinterAttributeQueued, pp::kPrinterAttributeQueued);
            EXPECT_EQ(info.attributes & pp::kPrinterAttributeDoCompleteFirst,
                pp::kPrinterAttributeDoCompleteFirst);
            EXPECT_EQ(info.priority, 1u);
            EXPECT_EQ(info.defaultPriority, 0u);
        }
        QString command;
        // The processor's command must name the Jobmirror of this installation, not one found
        // elsewhere.
        ASSERT_EQ(pp::GetPrintProcessorCommand(u"derazoz"_qs, &command), 0);
        EXPECT_TRUE(command.contains(platform::InstallDir() + u"/Jobmirror"_qs))
            << command.toStdString();
    }
    // RunSetup replaces the text at each run, so this is the output of the second one: the set-up
    // names the printer even when it was there before.
    EXPECT_TRUE(output.contains("Printer \"QvilOutlook\""));
}

// A hive that cannot be read must stop the set-up with exit code 1 and a message naming the hive.
// The file has to stay byte for byte as it was, since putting a new one in its place would destroy
// data that might still be recovered.
TEST_F(SetupTest, CorruptMachineHiveFailsClearlyAndIsKept)
{
    const QString hive = platform::RootFolderPath(platform::RootFolder::Registry) + u"/machine.db";
    const QByteArray garbage(8192, 'x');
    qvil::test::WriteFile(hive, garbage);
    QByteArray output;
    EXPECT_EQ(RunSetup(&output), 1);
    EXPECT_TRUE(output.contains("cannot open HKEY_LOCAL_MACHINE")) << output.toStdString();
    EXPECT_EQ(qvil::test::ReadFile(hive), garbage);
}

TEST_F(SetupTest, HelpSaysWhatItDoesAndChangesNothing)
{
    struct Case {
        const char* argument;
        int exitCode;
        const char* where; // the stream that holds the text
    };
    // Help that was asked for is a success and goes to standard output. An unknown option prints
    // the same usage to the error stream and ends with 2.
    const Case cases[] = {
        { "--help", 0, "out" },
        { "-h", 0, "out" },
        { "--frobnicate", 2, "err" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        QProcess setup;
        setup.start(platform::InstallDir() + u"/QvilSetup", { QString::fromLatin1(c.argument) });
        ASSERT_TRUE(setup.waitForFinished(30000));
        EXPECT_EQ(setup.exitCode(), c.exitCode);
        const QByteArray out = setup.readAllStandardOutput();
        const QByteArray err = setup.readAllStandardError();
        // Wrapped in QByteArray to compare the text; a bare == on the two char pointers would
        // compare addresses.
        const QByteArray& text = QByteArray(c.where) == "out" ? out : err;
        EXPECT_TRUE(text.contains("Usage: QvilSetup")) << text.toStdString();
        EXPECT_TRUE(text.contains("-h, --help")) << text.toStdString();
        EXPECT_TRUE(text.contains("QVIL_ROOT")) << text.toStdString();
        // Checked after each case: not even the registry folder may appear in the root.
        EXPECT_EQ(QDir(Root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }
}

// The location numbers are dialled from: asked for, kept, or the locale's country; a root the
// set-up can give none is told so. A code the prefixes file does not know changes nothing.
TEST_F(SetupTest, TakesTheLocationAskedForOrTheLocalesAndSaysWhenThereIsNone)
{
    struct Case {
        const char* what;
        QStringList arguments;
        QStringList environment; // NAME=VALUE; the three locale variables are unset first
        int exitCode;
        QString location; // the stored location afterwards
        QByteArray said; // a part of the output
    };
    // The rows share one root and build on each other, so their order matters. The second stores
    // GB, the third keeps it despite a German locale, the fourth replaces it with US, and the
    // refused XQ of the fifth leaves US in place.
    const Case cases[] = {
        { "a locale without a country", {}, { "LANG=C.UTF-8" }, 0, {},
            "Location: none (the system's locale names no country" },
        { "the telephone numbers' locale", {}, { "LANG=C.UTF-8", "LC_TELEPHONE=en_GB.UTF-8" }, 0,
            "GB",
            "Location GB (United Kingdom, from the system's locale), international call "
            "prefix 00" },
        { "kept at the next run, whatever the locale", {}, { "LANG=de_DE.UTF-8" }, 0, "GB",
            "Location GB (United Kingdom, kept)" },
        { "asked for, in any case", { "--location=us" }, { "LANG=C.UTF-8" }, 0, "US",
            "Location US (United States, asked for), international call prefix 011" },
        { "a country the file does not know", { "--location=XQ" }, {}, 2, "US",
            "QvilSetup: unknown location \"XQ\"" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The tester's own locale must not decide the result. LC_ALL overrides LC_TELEPHONE, which
        // overrides LANG; that is why en_GB wins over C in the second row.
        for (const char* name : { "LC_ALL", "LC_TELEPHONE", "LANG" })
            env.remove(QString::fromLatin1(name));
        // Splits at the first "=" only: "LANG=C.UTF-8" gives the name LANG and the value C.UTF-8,
        // and a further "=" would stay in the value.
        for (const QString& pair : c.environment)
            env.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
        QProcess setup;
        setup.setProcessEnvironment(env);
        setup.start(platform::InstallDir() + u"/QvilSetup", c.arguments);
        ASSERT_TRUE(setup.waitForFinished(60000));
        const QByteArray output = setup.readAllStandardOutput() + setup.readAllStandardError();
        EXPECT_EQ(setup.exitCode(), c.exitCode) << output.toStdString();
        EXPECT_TRUE(output.contains(c.said)) << output.toStdString();
        CWinReg user;
        QString stored;
        // A key that cannot be opened leaves stored empty, so "no key" and "no value" both count
        // as no location, as the first row expects.
        if (user.InitForRead(
                CWinReg::HKEY_CURRENT_USER, QStringLiteral("Software\\Korvane\\QvilOffice")))
            stored = user.GetString(QStringLiteral("CountryISO3166"), {});
        EXPECT_EQ(stored, c.location);
    }
}

TEST_F(SetupTest, TheWorldRootIsPrivate)
{
    struct Case {
        const char* what;
        QString root; // as the set-up finds it
        QString rootVariable; // null: QVIL_ROOT not set
        QString dataHome;
    };
    // The first row reaches its root only through XDG_DATA_HOME, below which the set-up must add
    // "qviloffice" itself. The second names a root that already exists with rights that are too
    // wide.
    const Case cases[] = {
        // The default root under the user's data folder, which does not exist yet.
        { "the default root", RootPath(QStringLiteral("home/.local/share/qviloffice")), QString(),
            RootPath(QStringLiteral("home/.local/share")) },
        { "a root open to everyone", RootPath(QStringLiteral("open")),
            RootPath(QStringLiteral("open")), QString() },
    };
    ASSERT_TRUE(QDir().mkpath(cases[1].root));
    // The mode is set separately because mkpath() makes folders under the current mask, which
    // would normally take some of these bits away.
    ASSERT_EQ(::chmod(QFile::encodeName(cases[1].root).constData(), 0777), 0);
    // The set-up must not rely on the mask it inherits.
    const mode_t previousMask = ::umask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Null means "not set", which differs from set but empty. The variable is removed because
        // an inherited one would choose the root instead of the default path.
        if (c.rootVariable.isNull())
            env.remove(QStringLiteral("QVIL_ROOT"));
        else
            env.insert(QStringLiteral("QVIL_ROOT"), c.rootVariable);
        if (!c.dataHome.isNull())
            env.insert(QStringLiteral("XDG_DATA_HOME"), c.dataHome);
        QProcess setup;
        setup.setProcessEnvironment(env);
        setup.start(platform::InstallDir() + u"/QvilSetup", {});
        ASSERT_TRUE(setup.waitForFinished(60000));
        ASSERT_EQ(setup.exitCode(), 0) << setup.readAllStandardError().toStdString();
        struct stat info { };
        ASSERT_EQ(::stat(QFile::encodeName(c.root).constData(), &info), 0);
        // The mask drops the file type bits that st_mode also carries and leaves the nine
        // permission bits.
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        EXPECT_TRUE(QFileInfo::exists(c.root + u"/registry/machine.db"));
        // Joined into one string so that a failure prints the entries themselves.
        EXPECT_EQ(qvil::test::OpenToOthers(c.root).join(u'\n').toStdString(), "");
    }
    ::umask(previousMask);
}

TEST_F(SetupTest, ALongRootIsSetUpOrRefusedAtOnceWithTheReason)
{
    struct Case {
        int length; // of the root's path, in characters
        bool supported;
    };
    // The lengths lie on both sides of the limit of 400 bytes that the refusal names. The added
    // folder names are plain ASCII, so each of their characters counts as one byte.
    const Case cases[] = { { 206, true }, { 255, true }, { 1000, false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        // Folders of 100 characters at most, as a user would make them.
        QString root = RootPath(QString::number(c.length));
        // Each round adds a slash and up to 100 letters; the -1 leaves room for the slash. From 50
        // characters towards 206, the first round gives 151 and the second adds a slash and 54
        // letters, which makes 206 exactly.
        while (root.size() < c.length)
            root += u'/' + QString(std::min<qsizetype>(100, c.length - root.size() - 1), u'r');
        // Fails if the test's own root is already longer than the length wanted, as the loop can
        // only add.
        ASSERT_EQ(root.size(), c.length);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QVIL_ROOT"), root);
        QProcess setup;
        setup.setProcessEnvironment(env);
        setup.start(platform::InstallDir() + u"/QvilSetup", {});
        ASSERT_TRUE(setup.waitForFinished(60000));
        const QString errors = QString::fromUtf8(setup.readAllStandardError());
        if (c.supported) {
            EXPECT_EQ(setup.exitCode(), 0) << errors.toStdString();
            EXPECT_TRUE(QFileInfo::exists(root + u"/registry/machine.db"));
        } else {
            EXPECT_EQ(setup.exitCode(), 1);
            EXPECT_TRUE(errors.contains(u"1000 bytes long, longer than the 400"_qs))
                << errors.toStdString();
            // This is the topmost folder of the long path. If it is absent, nothing below it was
            // made either.
            EXPECT_FALSE(QFileInfo::exists(RootPath(QString::number(c.length))))
                << "nothing is made for a root that cannot be used";
        }
    }
}

} // namespace
