// The browser's link of ours, opened as the desktop runs its handler: QvilBrowse loads the
// real fax command module, which starts a stand-in main program with the page's address and
// shows its wait box until that program ends.
#include "outside/browser/Browser.h"

#include "platform/com/Com.h"
#include "platform/core/WorldRoot.h"
#include "platform/log/Log.h"
#include "platform/registry/Registry.h"
#include "platform/windows/ControlMessages.h"
#include "tests/support/WindowDriver.h"
#include "tests/support/WorldRootTest.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

namespace {

namespace win = platform::windows;

// The upper limit for each single wait, not for a whole test; a wait returns as soon as its
// condition holds.
constexpr int kBrowseTimeoutMs = 60000;
const QString kCommandClsid = QStringLiteral("{413639C6-038E-41EC-8AF0-3D94860E692B}");

// Runs the event loop in slices of 20 ms and calls done between them, so process and window events
// are handled while waiting. done is called once more at the end, so a condition that comes true
// in the last slice still counts; it must therefore bear being called repeatedly.
template <typename Done> bool PumpBrowseUntil(Done done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired()) {
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

// What the main program's list reader gives back from an escaped item.
QString DecodeItem(QString item)
{
    // "&amp" has to be replaced last. An address holding the plain text "&semi" is escaped to
    // "&ampsemi"; in this order it comes back as "&semi", while replacing "&amp" first would go on
    // to turn it into ";".
    return item.replace(QStringLiteral("&semi"), QStringLiteral(";"))
        .replace(QStringLiteral("&slash"), QStringLiteral("#"))
        .replace(QStringLiteral("&amp"), QStringLiteral("&"));
}

// Sets up an installed system under the test's own root: a main program that is a shell script,
// the DestDir value that points to it, the registered command module and the extension entry. Each
// test then runs the real QvilBrowse against it and judges by the files, log and windows it
// leaves.
class BrowseTest : public qvil::test::WorldRootTest {
    // The tests answer the windows they open, so they say so as every driver does.
    qvil::test::DrivingWindows m_driving;

protected:
    void SetUp() override
    {
        WorldRootTest::SetUp();
        m_install = RootPath(QStringLiteral("install"));
        m_args = RootPath(QStringLiteral("args.txt"));
        m_release = RootPath(QStringLiteral("release"));
        m_script = RootPath(QStringLiteral("dialogs.txt"));
        // The main program's stand-in writes its command line, then runs until the test lets
        // it end (bounded, so a failed test leaves nothing running).
        qvil::test::WriteFile(m_install + u"/QvilWzrd",
            "#!/bin/sh\nprintf '%s' \"$*\" > '" + QFile::encodeName(m_args) + ".part' && mv '"
                + QFile::encodeName(m_args) + ".part' '" + QFile::encodeName(m_args)
                + "'\ni=0\nwhile [ ! -e '" + QFile::encodeName(m_release)
                + "' ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n");
        // The file was written as plain data; without the execute permission it could not be
        // started.
        QFile::setPermissions(
            m_install + u"/QvilWzrd", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        namespace reg = platform::registry;
        reg::Key machine = 0;
        ASSERT_EQ(reg::CreateKey(reg::kLocalMachine,
                      QStringLiteral("Software\\Korvane\\QvilOffice"), reg::kKeySetValue, &machine),
            0);
        ASSERT_EQ(reg::SetValue(machine, QStringLiteral("DestDir"), reg::kRegSz,
                      reg::TextData(m_install + u'/')),
            0);
        reg::CloseKey(machine);
        // Both steps are needed before QvilBrowse starts: the extension entry only names a class
        // id, and registering the module is what lets that id be created.
        ASSERT_EQ(platform::com::RegisterServer(
                      QStringLiteral("QvilIE.so"), platform::com::ServerRegistration::Register),
            platform::com::kOk);
        ASSERT_TRUE(browser::WriteExtensionEntry(kCommandClsid, QStringLiteral("Send Fax")));
        // Makes sure that the entry just written is the one found first, since RunCommand would
        // otherwise run some other command.
        ASSERT_EQ(browser::ExtensionClass(), kCommandClsid);
        qvil::test::WriteFile(m_script, {});
    }

    // Uses ASSERT, which only leaves this function, so callers wrap it in ASSERT_NO_FATAL_FAILURE
    // to stop the test too.
    void StartBrowse(QProcess& browse, const QString& link)
    {
        // Starts from the test's own environment, so that the variables set for the test reach the
        // child as well.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QVIL_DIALOG_SCRIPT"), m_script);
        browse.setProcessEnvironment(env);
        browse.setProcessChannelMode(QProcess::ForwardedChannels);
        browse.start(platform::InstallDir() + u"/QvilBrowse", { link });
        ASSERT_TRUE(browse.waitForStarted(kBrowseTimeoutMs));
    }

    QString Errors() const
    {
        return QString::fromUtf8(qvil::test::ReadFile(platform::log::LogFolder() + u"/Errors.log"));
    }

    QString m_install;
    // The script writes a ".part" file and renames it to this, so once the file exists it holds
    // the whole command line. Its absence shows that the main program never ran.
    QString m_args;
    // The script looks for this file every 0.05 seconds, at most 1200 times, so it ends by itself
    // after about 60 seconds.
    QString m_release;
    // Passed to QvilBrowse in QVIL_DIALOG_SCRIPT. The tests read the file of the same name plus
    // ".shown" to learn whether a message box came up.
    QString m_script;
};

TEST_F(BrowseTest, ThePageAddressReachesTheMainProgramWholeWhileTheWaitBoxShows)
{
    // Every character the command line or the list reader could cut at, non-ASCII and a long
    // query.
    QString address = QStringLiteral("https://127.0.0.1:8080/d\u00e9j\u00e0/\u65e5\u672c;p=1"
                                     "?a=1&b=%41%20c&amp=x;y#frag&semi");
    // "&q=" takes 3 characters, so the run of z fills the address to exactly 4000.
    address += u"&q=" + QString(4000 - address.size() - 3, u'z');
    ASSERT_EQ(address.size(), 4000);
    // Percent signs in the address are encoded too: "%41" travels as "%2541", and a handler that
    // decoded twice would deliver "A" and fail the comparison below.
    const QString link
        = browser::kLinkScheme + u':' + QString::fromLatin1(QUrl::toPercentEncoding(address));

    QProcess browse;
    ASSERT_NO_FATAL_FAILURE(StartBrowse(browse, link));
    // The last argument reports that QvilBrowse has ended, as no box can be expected after that.
    const platform::Hwnd box
        = win::WaitForWindow(QString(), QStringLiteral("QvilIE"), kBrowseTimeoutMs,
            win::Visibility::Shown, [&] { return browse.state() == QProcess::NotRunning; });
    ASSERT_NE(box, 0u) << Errors().toStdString();
    EXPECT_EQ(win::GetControlText(box, QStringLiteral("lblWait")).value_or(QString()),
        QStringLiteral("Please wait, converting to fax."));
    ASSERT_TRUE(PumpBrowseUntil([&] { return QFile::exists(m_args); }, kBrowseTimeoutMs));
    const QString args = QString::fromUtf8(qvil::test::ReadFile(m_args));
    ASSERT_TRUE(args.startsWith(QStringLiteral("new;2;;;"))) << args.left(200).toStdString();
    ASSERT_TRUE(args.endsWith(QStringLiteral("#;"))) << args.right(200).toStdString();
    // The leading "new;2;;;" is 8 characters and the closing "#;" is 2, so the item is the size
    // less 10, starting at 8.
    const QString item = args.mid(8, args.size() - 10);
    // The address holds both characters, so finding either one here would mean it was not escaped
    // and the list reader would cut the item there.
    EXPECT_FALSE(item.contains(u';') || item.contains(u'#'));
    EXPECT_EQ(DecodeItem(item), address);

    // The box stays while the main program runs, and goes with it; then the browser ends.
    EXPECT_EQ(browse.state(), QProcess::Running);
    qvil::test::WriteFile(m_release, {});
    EXPECT_TRUE(win::WaitForWindowEnd(box, kBrowseTimeoutMs));
    // The wait above runs the event loop, where the browser's end may be heard already.
    ASSERT_TRUE(browse.state() == QProcess::NotRunning || browse.waitForFinished(kBrowseTimeoutMs));
    EXPECT_EQ(browse.exitCode(), 0);
    EXPECT_TRUE(qvil::test::ReadFile(m_script + u".shown").isEmpty());
}

TEST_F(BrowseTest, AMainProgramThatCannotStartShowsTheErrorBox)
{
    // Removed after SetUp, so the class, the entry and the link are all good and only the start of
    // the main program fails.
    QFile::remove(m_install + u"/QvilWzrd");
    QProcess browse;
    ASSERT_NO_FATAL_FAILURE(
        StartBrowse(browse, browser::kLinkScheme + u":https%3A%2F%2Fexample.test%2F"));
    ASSERT_TRUE(browse.waitForFinished(kBrowseTimeoutMs));
    EXPECT_EQ(browse.exitCode(), 1);
    const QByteArray shown = qvil::test::ReadFile(m_script + u".shown");
    EXPECT_FALSE(shown.isEmpty());
    EXPECT_TRUE(Errors().contains(QStringLiteral("the main program cannot be started")))
        << Errors().toStdString();
    EXPECT_FALSE(QFile::exists(m_args));
}

TEST_F(BrowseTest, GarbageLinksAndOtherSchemesAreLoggedAndStartNothing)
{
    // The first link has an empty address, the next three decode to something that is not http or
    // https, and the last two lack our prefix. The final one is a proper web address, yet is
    // refused for that reason.
    const char* const links[] = {
        "qvilfax:",
        "qvilfax:file%3A%2F%2F%2Fetc%2Fpasswd",
        "qvilfax:javascript%3Aalert(1)",
        "qvilfax:%E0%80%ZZ",
        "mailto:someone@example.test",
        "https://example.test/",
    };
    // The log is not cleared between links, so the count after the loop covers all of them.
    for (const char* link : links) {
        SCOPED_TRACE(link);
        QProcess browse;
        ASSERT_NO_FATAL_FAILURE(StartBrowse(browse, QString::fromUtf8(link)));
        ASSERT_TRUE(browse.waitForFinished(kBrowseTimeoutMs));
        EXPECT_EQ(browse.exitCode(), 1);
        EXPECT_FALSE(QFile::exists(m_args));
    }
    // One line each.
    EXPECT_EQ(Errors().split(u'\n', Qt::SkipEmptyParts).size(), qsizetype(std::size(links)))
        << Errors().toStdString();
}

TEST_F(BrowseTest, TheDesktopFileIsValidAndHandlesOurScheme)
{
    ASSERT_TRUE(browser::WriteLinkDesktopFile(platform::InstallDir() + u"/QvilBrowse"));
    const QByteArray entry = qvil::test::ReadFile(browser::LinkDesktopFilePath());
    EXPECT_TRUE(entry.contains("MimeType=x-scheme-handler/qvilfax;\n")) << entry.toStdString();
    EXPECT_TRUE(entry.contains(" %u\n")) << entry.toStdString();
    const QString validator
        = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    // The checks above need no outside tool, so they have already run when the validator is
    // missing.
    if (validator.isEmpty())
        QVIL_SKIP_OR_FAIL("desktop-file-validate is not installed");
    QProcess validate;
    // Merged so that the text shown on failure includes what the validator wrote to its error
    // output.
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start(validator, { browser::LinkDesktopFilePath() });
    ASSERT_TRUE(validate.waitForFinished(kBrowseTimeoutMs));
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAll().toStdString();
}

} // namespace
