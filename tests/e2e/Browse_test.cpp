// Faxing a web page after the set-up: a link of ours for a loopback page, opened as the
// desktop opens it, runs the browser's fax command; the real main program prints the page and
// opens the wizard, and the fax arrives at the other virtual modem.
#include "outside/imaging/DocumentPrint.h"
#include "outside/telvox/EngineProtocol.h"
#include "outside/telvox/TelvoxControl.h"
#include "outside/telvox/TiffPages.h"
#include "platform/com/Com.h"
#include "platform/core/WorldRoot.h"
#include "platform/forms/WindowHandles.h"
#include "platform/windows/ControlMessages.h"
#include "platform/windows/WindowTable.h"
#include "tests/e2e/InstalledRootTest.h"
#include "tests/support/LoopbackPageServer.h"
#include "tests/support/WindowDriver.h"

#include <QProcess>
#include <QUrl>
#include <algorithm>

namespace {

using qvil::test::PumpUntil;
using qvil::test::StartMainProgram;
namespace win = platform::windows;

constexpr int kBrowsePageTimeoutMs = 120000;

class BrowseE2eTest : public qvil::test::InstalledRootTest {
    // The test answers the windows of the runs it starts, from outside.
    qvil::test::DrivingWindows m_driving;
};

TEST_F(BrowseE2eTest, ALoopbackPageFromItsLinkArrivesAt5550102)
{
    if (imaging::WebConverter().isEmpty())
        QVIL_SKIP_OR_FAIL("Chromium is not installed");
    telvox::RegisterTelvoxClasses();
    auto engine = platform::com::CreateObject(QStringLiteral("TelvoxCtrl.Telvox"));
    ASSERT_TRUE(engine.has_value());
    QList<int> received;
    (*engine)->Events()->Advise([&](const platform::com::EventInfo& e,
                                    std::vector<platform::com::Variant>& a) {
        if (e.position == telvox::kEventFaxLogAdd && a[0].ToInt32().value() == telvox::kAddReceived)
            received << a[1].ToInt32().value();
    });
    qvil::test::LoopbackPageServer server(
        "<html><head><title>Order 42 &amp; co</title></head><body>"
        "<h1>Order 42; ship #7 &amp; more</h1>"
        "<p>A page of the loopback server.</p></body></html>");
    ASSERT_TRUE(server.Listen());
    const QString address
        = u"http://127.0.0.1:"_qs + QString::number(server.Port()) + u"/order;42?a=1&b=2#top"_qs;
    const QString link = u"qvilfax:"_qs + QString::fromLatin1(QUrl::toPercentEncoding(address));

    QProcess browse;
    browse.setProcessChannelMode(QProcess::ForwardedChannels);
    browse.start(platform::InstallDir() + u"/QvilBrowse"_qs, { link });
    const platform::Hwnd box = win::WaitForWindow(QString(), u"QvilIE"_qs, kBrowsePageTimeoutMs,
        win::Visibility::Shown, [&] { return browse.state() == QProcess::NotRunning; });
    ASSERT_NE(box, 0u);
    const platform::Hwnd cover = win::WaitForWindow(
        QString(), u"New Fax Wizard - Cover Page"_qs, kBrowsePageTimeoutMs, win::Visibility::Shown);
    ASSERT_NE(cover, 0u);
    // The page is converted: the box that said so goes, and with it the browser stand-in,
    // which has no window of its own; the wizard runs on.
    EXPECT_TRUE(win::WaitForWindowEnd(box, kBrowsePageTimeoutMs));
    // It may have ended already while the events ran, when waitForFinished says false.
    ASSERT_TRUE(
        browse.state() == QProcess::NotRunning || browse.waitForFinished(kBrowsePageTimeoutMs));
    EXPECT_EQ(browse.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(browse.exitCode(), 0);
    // Its log says what it handed to the wizard.
    const QByteArray log
        = qvil::test::ReadFile(RootPath(u"appdata/Korvane/QvilOffice/Logs/QvilBrowse.log"_qs));
    const QByteArray handed = QByteArray(
        "Inf[0] in QvilBrowse: the page " + address.toUtf8() + " was handed to the main program");
    const qsizetype at = log.indexOf(handed);
    ASSERT_GE(at, 0) << log.toStdString();
    EXPECT_TRUE(
        log.mid(at, log.indexOf("\r\n", at) - at).endsWith("), which opened the wizard with it"))
        << log.toStdString();
    // The page was fetched once, by its address, ";" and "&" whole.
    EXPECT_EQ(server.Requests().count(u"GET /order;42?a=1&b=2 HTTP/1.1"_qs), 1)
        << server.Requests().join(u'\n').toStdString();
    // The wizard lists the page by its title.
    ASSERT_TRUE(win::SelectControlItem(cover, u"lvAttaches"_qs, 0).has_value());
    EXPECT_EQ(win::GetControlText(cover, u"lvAttaches"_qs).value_or(QString()),
        u"Order 42 & co (1 page)"_qs);
    EXPECT_FALSE(win::SelectControlItem(cover, u"lvAttaches"_qs, 1).has_value());
    ASSERT_TRUE(win::SetControlCheck(cover, u"chkCoverPage"_qs, win::kBstUnchecked));
    ASSERT_TRUE(win::ClickControl(cover, u"btnNext"_qs).has_value());
    const platform::Hwnd send = win::WaitForWindow(
        QString(), u"Send a Fax..."_qs, kBrowsePageTimeoutMs, win::Visibility::Shown);
    ASSERT_NE(send, 0u);
    ASSERT_TRUE(win::SetControlText(send, u"txtRecipName"_qs, u"Bob"_qs));
    ASSERT_TRUE(win::SetControlText(send, u"txtRecipFax"_qs, u"5550102"_qs));
    ASSERT_TRUE(win::ClickControl(send, u"btnFinish"_qs).has_value());

    ASSERT_TRUE(PumpUntil([&] { return !received.isEmpty(); }, 240000)) << "no fax arrived";
    auto fax = (*engine)->Get(48, { platform::com::Variant(std::int32_t { received.last() }) });
    ASSERT_TRUE(fax.has_value() && fax->ToObject());
    auto pages = telvox::ReadFaxPages(fax->ToObject()->Get(7).value().ToText().value());
    ASSERT_TRUE(pages.has_value());
    EXPECT_EQ(pages->size(), 1u);
}

// A page that cannot be loaded: the main program says why at once (the print helper's reason),
// opens no wizard and ends with 1; the wait box goes with the message. A page whose server
// sends the browser on to an address that cannot be loaded is refused naming that address.
TEST_F(BrowseE2eTest, APageThatCannotBeLoadedIsRefusedAtOnceWithItsReason)
{
    const quint16 port = qvil::test::ClosedLoopbackPort();
    ASSERT_NE(port, 0);
    const QString address = QStringLiteral("http://127.0.0.1:%1/rates.htm").arg(port);
    qvil::test::RedirectingServer server(address.toUtf8());
    ASSERT_TRUE(server.Listen());
    const QString moved = QStringLiteral("http://127.0.0.1:%1/old-rates.htm").arg(server.Port());
    const struct {
        QString page;
        QString reason;
    } cases[] = {
        { address, address + u" cannot be loaded"_qs },
        { moved, moved + u" went on to "_qs + address + u", which cannot be loaded"_qs },
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page.toStdString());
        const QString script = RootPath(u"dialogs%1"_qs.arg(++run));
        qvil::test::WriteFile(script, "1\n");
        QProcess browse;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QVIL_DIALOG_SCRIPT"_qs, script);
        browse.setProcessEnvironment(env);
        browse.setProcessChannelMode(QProcess::ForwardedChannels);
        browse.start(platform::InstallDir() + u"/QvilBrowse"_qs,
            { u"qvilfax:"_qs + QString::fromLatin1(QUrl::toPercentEncoding(c.page)) });
        ASSERT_TRUE(
            PumpUntil([&] { return browse.state() == QProcess::NotRunning; }, kBrowsePageTimeoutMs))
            << "the command still waits";
        // The page was not faxed: whoever started the browser's command learns it.
        EXPECT_EQ(browse.exitCode(), 1);
        const QString shown = QString::fromUtf8(qvil::test::ReadFile(script + u".shown"_qs));
        EXPECT_EQ(shown.count(u'\n'), 1) << shown.toStdString();
        EXPECT_TRUE(shown.contains(u"The web page could not be faxed"_qs)) << shown.toStdString();
        if (!imaging::WebConverter().isEmpty()) {
            EXPECT_TRUE(shown.contains(c.reason)) << shown.toStdString();
        }
        EXPECT_EQ(win::FindWindow(QString(), u"New Fax Wizard - Cover Page"_qs), 0u);
    }
    const QByteArray errors
        = qvil::test::ReadFile(RootPath(u"appdata/Korvane/QvilOffice/Logs/Errors.log"_qs));
    EXPECT_FALSE(errors.contains("time-out")) << errors.toStdString();
}

// A page that never finishes loading (a line a second): the print gives it up at the web
// print's bound and the user is told so; the command ends with 1, and no main program lives on
// to hold the wizard against the next page.
TEST_F(BrowseE2eTest, APageThatNeverFinishesLoadingIsGivenUpAtTheBoundWithItsReason)
{
    if (imaging::WebConverter().isEmpty())
        QVIL_SKIP_OR_FAIL("Chromium is not installed");
    constexpr int kWaitMs = imaging::kConverterTimeoutMs + 60000;
    // Lines for longer than the test waits: the page would end only long after the bound.
    qvil::test::TricklingPageServer server(2 * kWaitMs / 1000);
    ASSERT_TRUE(server.Listen());
    const QString address = QStringLiteral("http://127.0.0.1:%1/order.htm").arg(server.Port());
    const QString script = RootPath(u"dialogs"_qs);
    qvil::test::WriteFile(script, "1\n");
    QProcess browse;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QVIL_DIALOG_SCRIPT"_qs, script);
    browse.setProcessEnvironment(env);
    browse.setProcessChannelMode(QProcess::ForwardedChannels);
    browse.start(platform::InstallDir() + u"/QvilBrowse"_qs,
        { u"qvilfax:"_qs + QString::fromLatin1(QUrl::toPercentEncoding(address)) });
    ASSERT_TRUE(PumpUntil([&] { return browse.state() == QProcess::NotRunning; }, kWaitMs))
        << "the command still waits";
    EXPECT_EQ(browse.exitCode(), 1);
    const QString shown = QString::fromUtf8(qvil::test::ReadFile(script + u".shown"_qs));
    EXPECT_EQ(shown.count(u'\n'), 1) << shown.toStdString();
    EXPECT_TRUE(shown.contains(u"The web page could not be faxed: "_qs + address
        + u" did not load within %1 s"_qs.arg(imaging::kConverterTimeoutMs / 1000)))
        << shown.toStdString();
    EXPECT_TRUE(PumpUntil([&] { return server.HungUp() == 1; }, 30000))
        << "the print did not hang up on the page";
    EXPECT_EQ(server.Served(), 0);
    for (const platform::process::ProcessEntry& process : RootProcesses())
        EXPECT_NE(process.name, u"QvilWzrd"_qs) << "a main program lives on";
    const QByteArray errors
        = qvil::test::ReadFile(RootPath(u"appdata/Korvane/QvilOffice/Logs/Errors.log"_qs));
    EXPECT_FALSE(errors.contains("time-out")) << errors.toStdString();
}

// A page that cannot be loaded, with the main program's message shown on the screen: the
// browser's command waits until the user has read it, and then ends with 1.
TEST_F(BrowseE2eTest, APageThatCannotBeLoadedEndsTheCommandWith1AfterTheMessage)
{
    const quint16 port = qvil::test::ClosedLoopbackPort();
    ASSERT_NE(port, 0);
    const QString address = QStringLiteral("http://127.0.0.1:%1/rates.htm").arg(port);
    QProcess browse;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(u"QVIL_DIALOG_SCRIPT"_qs);
    browse.setProcessEnvironment(env);
    browse.setProcessChannelMode(QProcess::ForwardedChannels);
    browse.start(platform::InstallDir() + u"/QvilBrowse"_qs,
        { u"qvilfax:"_qs + QString::fromLatin1(QUrl::toPercentEncoding(address)) });
    const platform::Hwnd box = win::WaitForWindow(
        QString::fromLatin1(platform::forms::kDialogWindowClass), QString(), kBrowsePageTimeoutMs,
        win::Visibility::Shown, [&] { return browse.state() == QProcess::NotRunning; });
    ASSERT_NE(box, 0u) << "no message came";
    EXPECT_TRUE(win::GetControlText(box, u"lblMessage"_qs)
                    .value_or(QString())
                    .contains(u"The web page could not be faxed"_qs));
    EXPECT_EQ(browse.state(), QProcess::Running);
    ASSERT_TRUE(win::ClickControl(box, u"OK"_qs).has_value());
    ASSERT_TRUE(
        PumpUntil([&] { return browse.state() == QProcess::NotRunning; }, kBrowsePageTimeoutMs))
        << "the command still waits";
    EXPECT_EQ(browse.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(browse.exitCode(), 1);
}

// A link whose page is not a web page of the net, or that is not ours, is refused in a window
// that names it and says why, as well as on standard error; the command ends with 1.
TEST_F(BrowseE2eTest, ALinkThatIsNotAWebPageIsRefusedInAWindow)
{
    struct Case {
        const char* link;
        const char* named; ///< what the window names
    };
    const Case cases[] = {
        { "qvilfax:file%3A%2F%2F%2Fnonexistent",
            "only http and https pages are faxed: file:///nonexistent" },
        { "qvilfax:ftp%3A%2F%2Fexample.com%2Fa.htm",
            "only http and https pages are faxed: ftp://example.com/a.htm" },
        { "mailto:someone@example.com", "not a link of ours: mailto:someone@example.com" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        QProcess browse;
        browse.start(platform::InstallDir() + u"/QvilBrowse"_qs, { QString::fromLatin1(c.link) });
        const platform::Hwnd box
            = win::WaitForWindow(QString::fromLatin1(platform::forms::kDialogWindowClass),
                u"Fax Web Page"_qs, kBrowsePageTimeoutMs, win::Visibility::Shown,
                [&] { return browse.state() == QProcess::NotRunning; });
        ASSERT_NE(box, 0u) << "no window says why";
        EXPECT_EQ(win::GetControlText(box, u"lblMessage"_qs).value_or(QString()),
            QString(u"The page cannot be faxed: "_qs + QString::fromUtf8(c.named) + u'.'));
        ASSERT_TRUE(win::ClickControl(box, u"OK"_qs).has_value());
        ASSERT_TRUE(browse.waitForFinished(kBrowsePageTimeoutMs));
        EXPECT_EQ(browse.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(browse.exitCode(), 1);
        // Its own line; the offscreen platform adds warnings of its own when a window shows.
        const QList<QByteArray> lines = browse.readAllStandardError().split('\n');
        EXPECT_EQ(lines.count(QByteArray("QvilBrowse: " + QByteArray(c.named))), 1);
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                      [](const QByteArray& line) { return line.startsWith("QvilBrowse: "); }),
            1);
    }
    EXPECT_EQ(win::FindWindow(QString(), u"New Fax Wizard - Cover Page"_qs), 0u);
}

// A page asked for while the wizard is open with another fax is not dropped without a word:
// the user is told that it waits for that wizard's window, and may choose not to fax it now.
TEST_F(BrowseE2eTest, APageAskedForWhileAWizardIsOpenIsNotDroppedSilently)
{
    QProcess open;
    StartMainProgram(open, u"new"_qs, RootPath(u"open-dialogs"_qs));
    const platform::Hwnd cover = win::WaitForWindow(
        QString(), u"New Fax Wizard - Cover Page"_qs, kBrowsePageTimeoutMs, win::Visibility::Shown);
    ASSERT_NE(cover, 0u);
    const QString script = RootPath(u"dialogs"_qs);
    // Cancel: not now.
    qvil::test::WriteFile(script, "2\n");
    QProcess page;
    StartMainProgram(page, u"new;2;;;http://127.0.0.1:9/rates.htm#;"_qs, script);
    ASSERT_TRUE(page.waitForFinished(kBrowsePageTimeoutMs));
    EXPECT_EQ(page.exitCode(), 0);
    const QString shown = QString::fromUtf8(qvil::test::ReadFile(script + u".shown"_qs));
    EXPECT_TRUE(shown.contains(u"QvilOffice shows 'New Fax Wizard - Cover Page' in another run"_qs))
        << shown.toStdString();
    ASSERT_TRUE(win::ClickControl(cover, u"btnCancel"_qs).has_value());
    EXPECT_TRUE(open.waitForFinished(kBrowsePageTimeoutMs));
}

// The "waits" box of the main program's run with this page, once it shows.
platform::Hwnd WaitsBox(const QProcess& run)
{
    platform::Hwnd box = 0;
    PumpUntil(
        [&] {
            for (const win::WindowInfo& window : win::EnumWindows())
                if (window.visible && window.className == u"#32770"_qs
                    && qint64(window.process) == run.processId())
                    box = window.handle;
            return box != 0 || run.state() == QProcess::NotRunning;
        },
        kBrowsePageTimeoutMs);
    return box;
}

// A second page asked for while the first one's "waits" box is up names the wizard it waits
// for, not the first page's box, which bears the program's name.
TEST_F(BrowseE2eTest, ASecondPageThatWaitsNamesTheWizardNotTheFirstPagesBox)
{
    QProcess open;
    StartMainProgram(open, u"new"_qs, RootPath(u"open-dialogs"_qs));
    const platform::Hwnd cover = win::WaitForWindow(
        QString(), u"New Fax Wizard - Cover Page"_qs, kBrowsePageTimeoutMs, win::Visibility::Shown);
    ASSERT_NE(cover, 0u);
    QProcess first;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(u"QVIL_DIALOG_SCRIPT"_qs);
    first.setProcessEnvironment(env);
    first.start(
        platform::InstallDir() + u"/QvilWzrd"_qs, { u"new;2;;;http://127.0.0.1:9/page1.htm#;"_qs });
    const platform::Hwnd box = WaitsBox(first);
    ASSERT_NE(box, 0u);
    const QString script = RootPath(u"dialogs"_qs);
    // Cancel: not now.
    qvil::test::WriteFile(script, "2\n");
    QProcess second;
    StartMainProgram(second, u"new;2;;;http://127.0.0.1:9/page2.htm#;"_qs, script);
    ASSERT_TRUE(second.waitForFinished(kBrowsePageTimeoutMs));
    EXPECT_EQ(second.exitCode(), 0);
    const QString shown = QString::fromUtf8(qvil::test::ReadFile(script + u".shown"_qs));
    EXPECT_TRUE(shown.contains(u"QvilOffice shows 'New Fax Wizard - Cover Page' in another run"_qs))
        << shown.toStdString();
    ASSERT_TRUE(win::ClickControl(box, u"Cancel"_qs).has_value());
    EXPECT_TRUE(first.waitForFinished(kBrowsePageTimeoutMs));
    ASSERT_TRUE(win::ClickControl(cover, u"btnCancel"_qs).has_value());
    EXPECT_TRUE(open.waitForFinished(kBrowsePageTimeoutMs));
}

// Pages asked for while a wizard is open wait their turn, and are served in the order they
// came once it closes: whether their users said they wait or left the "waits" box up.
TEST_F(BrowseE2eTest, PagesThatWaitForAWizardAreServedInTheOrderTheyCame)
{
    if (imaging::WebConverter().isEmpty())
        QVIL_SKIP_OR_FAIL("Chromium is not installed");
    struct Case {
        const char* what;
        bool firstSaysItWaits;
    };
    for (const Case& c : { Case { "the first said it waits, the second's box is up", true },
             Case { "both boxes are up", false } }) {
        SCOPED_TRACE(c.what);
        qvil::test::LoopbackPageServer server(
            "<html><head><title>Rates</title></head><body><p>Rates</p></body></html>");
        ASSERT_TRUE(server.Listen());
        const QString base = u"http://127.0.0.1:"_qs + QString::number(server.Port());
        QProcess open;
        StartMainProgram(open, u"new"_qs, RootPath(u"open-dialogs"_qs));
        const platform::Hwnd cover = win::WaitForWindow(QString(),
            u"New Fax Wizard - Cover Page"_qs, kBrowsePageTimeoutMs, win::Visibility::Shown);
        ASSERT_NE(cover, 0u);
        // Each asks while the wizard is open, with the box a user sees.
        std::vector<std::unique_ptr<QProcess>> pages;
        for (int page = 1; page <= 2; ++page) {
            pages.push_back(std::make_unique<QProcess>());
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.remove(u"QVIL_DIALOG_SCRIPT"_qs);
            pages.back()->setProcessEnvironment(env);
            pages.back()->start(platform::InstallDir() + u"/QvilWzrd"_qs,
                { u"new;2;;;%1/page%2.htm#;"_qs.arg(base).arg(page) });
            const platform::Hwnd box = WaitsBox(*pages.back());
            ASSERT_NE(box, 0u);
            if (page == 1 && c.firstSaysItWaits) {
                ASSERT_TRUE(win::ClickControl(box, u"OK"_qs).has_value());
            }
        }
        ASSERT_TRUE(win::ClickControl(cover, u"btnCancel"_qs).has_value());
        ASSERT_TRUE(open.waitForFinished(kBrowsePageTimeoutMs));
        // Each page's wizard in turn, the first page's first; the other waits meanwhile.
        for (int page = 1; page <= 2; ++page) {
            SCOPED_TRACE(page);
            platform::Hwnd next = 0;
            ASSERT_TRUE(PumpUntil(
                [&] {
                    next = win::FindWindow(QString(), u"New Fax Wizard - Cover Page"_qs);
                    return next != 0;
                },
                kBrowsePageTimeoutMs));
            const auto shownBy = win::GetWindowInfo(next);
            ASSERT_TRUE(shownBy.has_value());
            EXPECT_EQ(qint64(shownBy->process), pages[page - 1]->processId());
            EXPECT_EQ(server.Requests().size(), page)
                << server.Requests().join(u'\n').toStdString();
            ASSERT_TRUE(win::ClickControl(next, u"btnCancel"_qs).has_value());
            ASSERT_TRUE(win::WaitForWindowEnd(next, kBrowsePageTimeoutMs));
        }
        // A run may have ended already while the events ran, when waitForFinished says false.
        for (const auto& page : pages)
            EXPECT_TRUE(page->state() == QProcess::NotRunning
                || page->waitForFinished(kBrowsePageTimeoutMs));
        EXPECT_EQ(server.Requests().join(u", ").toStdString(),
            "GET /page1.htm HTTP/1.1, GET /page2.htm HTTP/1.1");
    }
}

} // namespace
