// Faxing from the office hosts after the set-up: the host loads the add-in its list names, the
// New fax control clicked by name starts the real wizard with the saved document, and the
// document arrives at the other virtual modem with its pages.
#include "outside/imaging/DocumentPrint.h"
#include "outside/telvox/EngineProtocol.h"
#include "outside/telvox/TelvoxControl.h"
#include "outside/telvox/TiffPages.h"
#include "platform/com/Com.h"
#include "platform/core/WorldRoot.h"
#include "platform/windows/ControlMessages.h"
#include "platform/windows/WindowTable.h"
#include "tests/e2e/InstalledRootTest.h"
#include "tests/support/WindowDriver.h"

#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace {

using qvil::test::PumpUntil;
namespace win = platform::windows;

// Each wait gets this bound for itself, so a test that fails late can last several times 60
// seconds. The fax's arrival has a longer bound of its own.
constexpr int kHostPageTimeoutMs = 60000;

// A letter of two pages.
const QByteArray kFlatLetter = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
<office:automatic-styles><style:style style:name="P2" style:family="paragraph">
<style:paragraph-properties fo:break-before="page"/></style:style></office:automatic-styles>
<office:body><office:text>
<text:p>Dear customer, this is the first page.</text:p>
<text:p text:style-name="P2">And this is the second page.</text:p>
</office:text></office:body></office:document>
)";

// The tests check only that the workbook's path reaches the wizard, so one cell is enough for the
// converter to make an xlsx from.
const QByteArray kOneCellSheet = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:body><office:spreadsheet><table:table table:name="Rates">
<table:table-row><table:table-cell office:value-type="float" office:value="12.5">
<text:p>12.5</text:p></table:table-cell></table:table-row>
</table:table></office:spreadsheet></office:body></office:document>
)";

// Each test makes its document under the root, starts one host on it with StartHost, and then
// works the host and the wizard by window and control names. What the host reports is read back
// from the script's path with ".shown" added.
class OfficeHostsTest : public qvil::test::InstalledRootTest {
    // The test answers the windows of the runs it starts, from outside.
    qvil::test::DrivingWindows m_driving;

protected:
    void SetUp() override
    {
        InstalledRootTest::SetUp();
        // A fatal failure in the base's SetUp returns only from that function, so it is looked for
        // here before the root is used.
        if (HasFatalFailure())
            return;
        m_script = RootPath(QStringLiteral("dialogs"));
        qvil::test::WriteFile(m_script, {});
    }
    void TearDown() override
    {
        // A failed ASSERT leaves the host running, and the Word test ends with it running on
        // purpose. Left to QProcess's destructor, it would be killed only after the base's
        // TearDown.
        if (m_host.state() != QProcess::NotRunning) {
            m_host.kill();
            m_host.waitForFinished(10000);
        }
        InstalledRootTest::TearDown();
    }

    // The document as the user's office program saved it.
    void Convert(const QString& flat, const QString& format)
    {
        // The converter writes its result beside the flat file with the extension changed:
        // "rates.fods" with "xlsx" gives "rates.xlsx", the path the callers build for themselves.
        // The ASSERTs end only this function, so call it inside ASSERT_NO_FATAL_FAILURE.
        QProcess run;
        run.setProcessChannelMode(QProcess::MergedChannels);
        // The profile under the root keeps this run apart from a LibreOffice the user has open.
        // The arguments go as a list, so blanks and signs in the file's name need no quoting.
        run.start(imaging::OfficeConverter(),
            { QStringLiteral("-env:UserInstallation=")
                    + QUrl::fromLocalFile(RootPath(QStringLiteral("office-profile"))).toString(),
                QStringLiteral("--headless"), QStringLiteral("--norestore"),
                QStringLiteral("--convert-to"), format, QStringLiteral("--outdir"),
                QFileInfo(flat).path(), flat });
        // This is false as well when the converter could not be started at all.
        ASSERT_TRUE(run.waitForFinished(imaging::kConverterTimeoutMs));
        ASSERT_EQ(run.exitCode(), 0) << run.readAll().toStdString();
    }

    // Starts the host as the user does and returns its shown window.
    platform::Hwnd StartHost(const QStringList& arguments, const QString& caption)
    {
        // The script variable is added to a copy of the environment: the host gets it along with
        // all the others, and this process stays as it was.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QVIL_DIALOG_SCRIPT"), m_script);
        m_host.setProcessEnvironment(env);
        m_host.setProcessChannelMode(QProcess::ForwardedChannels);
        m_host.start(platform::InstallDir() + u"/OfficeHost", arguments);
        // The last argument reports that the host has ended, so a host that dies at its start need
        // not cost the whole wait. Callers must check the result for 0 before they use it.
        return win::WaitForWindow(QString(), caption, kHostPageTimeoutMs, win::Visibility::Shown,
            [this] { return m_host.state() == QProcess::NotRunning; });
    }

    static platform::Hwnd Page(const QString& caption)
    {
        // The wizard is not a process this test started, so there is no QProcess whose end could
        // cut this wait short.
        const platform::Hwnd page
            = win::WaitForWindow(QString(), caption, kHostPageTimeoutMs, win::Visibility::Shown);
        // An ASSERT cannot be used in a function that returns a value, so the failure is only
        // noted here and the caller has to stop on 0.
        EXPECT_NE(page, 0u) << "no page \"" << caption.toStdString() << '"';
        return page;
    }

    // The wizard's cover page lists the document; with its cover page off, Next.
    static QStringList ListedDocuments(platform::Hwnd page)
    {
        auto controls = win::ListControls(page);
        EXPECT_TRUE(controls.has_value());
        // EXPECT_TRUE does not stop the function, and this return keeps the loop from reading a
        // result that is not there.
        if (!controls)
            return {};
        for (const auto& control : *controls) {
            if (control.name == u"lvAttaches")
                return control.items;
        }
        // A page without the list gives an empty one, which fails the callers' comparison with a
        // single path.
        return {};
    }

    QString m_script;
    QProcess m_host;
};

TEST_F(OfficeHostsTest, ASavedDocumentFromTheWordHostArrivesWithItsPages)
{
    if (imaging::OfficeConverter().isEmpty())
        QVIL_SKIP_OR_FAIL("LibreOffice is not installed");
    telvox::RegisterTelvoxClasses();
    // The engine's classes have to be registered before the object is made by name, and the
    // handler is attached before any fax is sent so that the arrival cannot be missed.
    auto engine = platform::com::CreateObject(QStringLiteral("TelvoxCtrl.Telvox"));
    ASSERT_TRUE(engine.has_value());
    QList<int> received;
    (*engine)->Events()->Advise([&](const platform::com::EventInfo& e,
                                    std::vector<platform::com::Variant>& a) {
        // The position is compared first, so the arguments are read only for this event. The
        // second argument is kept: it is what fetches the fax from the engine below.
        if (e.position == telvox::kEventFaxLogAdd && a[0].ToInt32().value() == telvox::kAddReceived)
            received << a[1].ToInt32().value();
    });
    // The name holds ';' and '#', which also stand between the fields of the main program's
    // command line, as well as blanks and '&'. A path cut at one of them would show in the
    // wizard's list.
    const QString flat = RootPath(QStringLiteral("documents/Offer; #2 & more.fodt"));
    qvil::test::WriteFile(flat, kFlatLetter);
    ASSERT_NO_FATAL_FAILURE(Convert(flat, QStringLiteral("docx")));
    const QString docx = RootPath(QStringLiteral("documents/Offer; #2 & more.docx"));
    ASSERT_TRUE(QFileInfo::exists(docx));

    // The caption carries the document's name, so finding this window also shows that the host
    // opened the document. Without one its caption is just "Word host".
    const platform::Hwnd host = StartHost(
        { QStringLiteral("--word"), QStringLiteral("--version"), QStringLiteral("11"), docx },
        QStringLiteral("Offer; #2 & more.docx - Word host"));
    ASSERT_NE(host, 0u);
    // The New fax button the add-in put on the toolbar, after the print controls.
    auto text = win::GetControlText(host, QStringLiteral("Standard.6"));
    // The control's name is a place on the toolbar, so its text is checked before the click: a
    // control added ahead of it would shift the number.
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, QStringLiteral("&New Fax..."));
    ASSERT_TRUE(win::ClickControl(host, QStringLiteral("Standard.6")).has_value());

    const platform::Hwnd cover = Page(QStringLiteral("New Fax Wizard - Cover Page"));
    ASSERT_NE(cover, 0u);
    EXPECT_EQ(ListedDocuments(cover), QStringList { docx });
    // Without a cover page, the pages counted at the end are the letter's own.
    ASSERT_TRUE(win::SetControlCheck(cover, QStringLiteral("chkCoverPage"), win::kBstUnchecked));
    ASSERT_TRUE(win::ClickControl(cover, QStringLiteral("btnNext")).has_value());
    const platform::Hwnd send = Page(QStringLiteral("Send a Fax..."));
    ASSERT_NE(send, 0u);
    ASSERT_TRUE(win::SetControlText(send, QStringLiteral("txtRecipName"), QStringLiteral("Bob")));
    ASSERT_TRUE(
        win::SetControlText(send, QStringLiteral("txtRecipFax"), QStringLiteral("5550102")));
    ASSERT_TRUE(win::ClickControl(send, QStringLiteral("btnFinish")).has_value());

    // The handler fills the list while this wait runs the process's events. The bound covers
    // printing the document, sending it and receiving it.
    ASSERT_TRUE(PumpUntil([&] { return !received.isEmpty(); }, 240000)) << "no fax arrived";
    auto fax = (*engine)->Get(48, { platform::com::Variant(std::int32_t { received.last() }) });
    ASSERT_TRUE(fax.has_value() && fax->ToObject());
    // Item 7 of the fax is the path of its image file, from which the pages are read.
    auto pages = telvox::ReadFaxPages(fax->ToObject()->Get(7).value().ToText().value());
    ASSERT_TRUE(pages.has_value());
    // The second paragraph's style breaks the page before it, so one break makes two pages.
    EXPECT_EQ(pages->size(), 2u);
    // The host still runs, and nothing asked or failed.
    EXPECT_EQ(m_host.state(), QProcess::Running);
    EXPECT_EQ(qvil::test::ReadFile(m_script + u".shown"), QByteArray());
}

TEST_F(OfficeHostsTest, TheExcelHostsRibbonHandsTheWorkbookToTheWizard)
{
    if (imaging::OfficeConverter().isEmpty())
        QVIL_SKIP_OR_FAIL("LibreOffice is not installed");
    const QString flat = RootPath(QStringLiteral("documents/rates.fods"));
    qvil::test::WriteFile(flat, kOneCellSheet);
    ASSERT_NO_FATAL_FAILURE(Convert(flat, QStringLiteral("xlsx")));
    const QString xlsx = RootPath(QStringLiteral("documents/rates.xlsx"));
    const platform::Hwnd host
        = StartHost({ QStringLiteral("--excel"), xlsx }, QStringLiteral("rates.xlsx - Excel host"));
    ASSERT_NE(host, 0u);
    ASSERT_TRUE(win::ClickControl(host, QStringLiteral("Zendari.btnFaxNew")).has_value());
    const platform::Hwnd cover = Page(QStringLiteral("New Fax Wizard - Cover Page"));
    ASSERT_NE(cover, 0u);
    EXPECT_EQ(ListedDocuments(cover), QStringList { xlsx });
    ASSERT_TRUE(win::ClickControl(cover, QStringLiteral("btnCancel")).has_value());
    // The wizard has to be gone before the next part, which looks for a window of the same caption
    // and expects none.
    EXPECT_TRUE(win::WaitForWindowEnd(cover, kHostPageTimeoutMs));

    // Changed since it was saved: the add-in asks for a save and no wizard starts.
    ASSERT_TRUE(win::ClickControl(host, QStringLiteral("Worksheet Menu Bar.1.2")).has_value());
    ASSERT_TRUE(win::ClickControl(host, QStringLiteral("Zendari.btnFaxNew")).has_value());
    EXPECT_TRUE(PumpUntil(
        [&] { return qvil::test::ReadFile(m_script + u".shown").contains("save the document"); },
        kHostPageTimeoutMs))
        << qvil::test::ReadFile(m_script + u".shown").toStdString();
    // This is looked at only after the message has come, when the add-in has already decided; any
    // earlier, finding no wizard would prove nothing.
    EXPECT_EQ(win::FindWindow(QString(), QStringLiteral("New Fax Wizard - Cover Page")), 0u);
    ASSERT_TRUE(win::CloseWindow(host).has_value());
    ASSERT_TRUE(m_host.waitForFinished(kHostPageTimeoutMs));
    EXPECT_EQ(m_host.exitCode(), 0);
}

// A saved document of a type that no program here prints is refused by the add-in with its
// type named, as the desktop program refuses it, and no wizard starts.
TEST_F(OfficeHostsTest, ADocumentTypeNothingPrintsIsRefusedBeforeTheWizard)
{
    const QString csv = RootPath(QStringLiteral("documents/rates.csv"));
    // The file is written directly, so this test runs without LibreOffice.
    qvil::test::WriteFile(csv, "rate;12.5\r\n");
    const platform::Hwnd host
        = StartHost({ QStringLiteral("--excel"), csv }, QStringLiteral("rates.csv - Excel host"));
    ASSERT_NE(host, 0u);
    ASSERT_TRUE(win::ClickControl(host, QStringLiteral("Zendari.btnFaxNew")).has_value());
    const auto refused
        = [&] { return qvil::test::ReadFile(m_script + u".shown").contains(".csv"); };
    const auto wizard
        = [] { return win::FindWindow(QString(), QStringLiteral("New Fax Wizard - Cover Page")); };
    // Either outcome ends the wait, so a wizard opened by mistake fails the test at once instead
    // of after the full minute. The two checks that follow tell which one happened.
    EXPECT_TRUE(PumpUntil([&] { return refused() || wizard() != 0; }, kHostPageTimeoutMs));
    EXPECT_TRUE(refused()) << qvil::test::ReadFile(m_script + u".shown").toStdString();
    EXPECT_EQ(wizard(), 0u);
    // The add-in refused it in the host: the main program never started.
    EXPECT_EQ(qvil::test::ReadFile(m_script + u".shown").count('\n'), 1);
    ASSERT_TRUE(win::CloseWindow(host).has_value());
    ASSERT_TRUE(m_host.waitForFinished(kHostPageTimeoutMs));
}

// A document that is not there: the host says so, once, and opens without a document rather
// than show one that does not exist.
TEST_F(OfficeHostsTest, ADocumentThatIsNotThereIsSaidAndNotOpened)
{
    const QString missing = RootPath(QStringLiteral("documents/gone.docx"));
    const platform::Hwnd host = StartHost({ QStringLiteral("--word"), missing }, u"Word host"_qs);
    ASSERT_NE(host, 0u) << qvil::test::ReadFile(m_script + u".shown").toStdString();
    // A label that cannot be read gives an empty text and fails the comparison.
    EXPECT_EQ(win::GetControlText(host, u"lblDocument"_qs).value_or(QString()),
        u"No document is open."_qs);
    // There is no wait here: the host must have recorded its message by the time its window shows.
    const QString shown = QString::fromUtf8(qvil::test::ReadFile(m_script + u".shown"));
    EXPECT_EQ(shown.count(u'\n'), 1) << shown.toStdString();
    EXPECT_TRUE(shown.contains(u"The document '"_qs + missing + u"' does not exist."_qs))
        << shown.toStdString();
    ASSERT_TRUE(win::CloseWindow(host).has_value());
    ASSERT_TRUE(m_host.waitForFinished(kHostPageTimeoutMs));
}

} // namespace
