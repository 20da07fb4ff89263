// Office documents and web pages faxed end to end through the real converters: "sendnow"
// prints each through its "printto" association, the fax-modem engine sends it, and the
// other virtual modem receives every page, pictures included.
#include "foundation/CWinReg.h"
#include "foundation/mLogger.h"
#include "outside/imaging/DocumentPrint.h"
#include "outside/telvox/EngineProtocol.h"
#include "outside/telvox/TelvoxControl.h"
#include "outside/telvox/TiffPages.h"
#include "platform/core/FileVersion.h"
#include "platform/core/WorldRoot.h"
#include "tests/e2e/InstalledRootTest.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTimer>
#include <QUrl>

namespace {

using qvil::test::PumpUntil;

// A solid black picture of 4 × 2 cm: on a fax page at 204 × 196 dpi about 321 × 154 pixels.
QByteArray PicturePng()
{
    // The 2:1 shape matches the 4 × 2 cm frame, so scaling keeps the proportions. Solid black
    // leaves no grey tones to be dithered into broken runs on a one-bit fax page.
    QImage picture(160, 80, QImage::Format_RGB32);
    picture.fill(Qt::black);
    QByteArray png;
    QBuffer buffer(&png);
    // QImage::save needs a device open for writing; the buffer writes straight into png, which is
    // returned.
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return png;
}

// A letter of two pages with the picture on the first.
QByteArray FlatLetter()
{
    // The flat format is one XML file, so the picture travels inside it as base64 text. The
    // frame's size in centimetres, not the pixel count, decides how large it prints, and style P2
    // forces the page break before the last paragraph.
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
<office:automatic-styles><style:style style:name="P2" style:family="paragraph">
<style:paragraph-properties fo:break-before="page"/></style:style></office:automatic-styles>
<office:body><office:text>
<text:p>Dear customer, our logo:</text:p>
<text:p><draw:frame text:anchor-type="as-char" svg:width="4cm" svg:height="2cm">
<draw:image><office:binary-data>)"
        + PicturePng().toBase64() + R"(</office:binary-data></draw:image></draw:frame></text:p>
<text:p text:style-name="P2">And this is the second page.</text:p>
</office:text></office:body></office:document>
)";
}

// A spreadsheet of two pages: the second row starts a new page.
const QByteArray kFlatSheet = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:automatic-styles><style:style style:name="ro2" style:family="table-row">
<style:table-row-properties fo:break-before="page"/></style:style></office:automatic-styles>
<office:body><office:spreadsheet><table:table table:name="Rates">
<table:table-row><table:table-cell office:value-type="float" office:value="12.5">
<text:p>12.5</text:p></table:table-cell></table:table-row>
<table:table-row table:style-name="ro2"><table:table-cell office:value-type="string">
<text:p>Second page</text:p></table:table-cell></table:table-row>
</table:table></office:spreadsheet></office:body></office:document>
)";

// A web page of two pages: the picture and a table on the first.
const QByteArray kPage = R"(<html><body><h1>Price list</h1>
<p><img src="logo.png" style="width: 4cm; height: 2cm"></p>
<table border="1" style="page-break-after: always"><tr><th>Item</th><th>Price</th></tr>
<tr><td>Paper</td><td>4.50</td></tr><tr><td>Toner</td><td>39.00</td></tr></table>
<h1>Terms</h1><p>Second page.</p></body></html>)";

// The rows of the page that hold a black run at least minRun pixels long: the picture's rows.
int RowsWithBlackRun(const telvox::FaxPage& page, int minRun)
{
    int rows = 0;
    for (int y = 0; y < page.height; ++y) {
        // Rows are BytesPerRow apart, so the start of row y is found by bytes and not by pixel
        // count.
        const auto* row = reinterpret_cast<const unsigned char*>(page.bits.constData())
            + y * page.BytesPerRow();
        int run = 0;
        int longest = 0;
        for (int x = 0; x < page.width; ++x) {
            // Eight pixels share a byte, the leftmost in the highest bit, and a set bit is black.
            // Pixel 10 is in byte 1 under mask 0x20. A white pixel sets the run back to 0, so only
            // unbroken black adds up.
            run = (row[x / 8] & (0x80 >> (x % 8))) ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        // A row counts once, by its longest run; several short runs, as in a line of text, do not
        // add up to minRun.
        rows += longest >= minRun ? 1 : 0;
    }
    return rows;
}

class ConvertedFaxTest : public qvil::test::InstalledRootTest {
protected:
    // Makes a zipped format from a flat one with the converter, as a user's program saves it.
    void Convert(const QString& flat, const QString& format)
    {
        // The result lands beside the flat file under the same base name: letter.fodt with format
        // docx becomes letter.docx. The profile folder inside this root keeps the conversion apart
        // from the user's own office profile and from an office instance already running on it.
        QProcess run;
        // Puts error output into the same stream, so that readAll below shows it when the exit
        // code is not 0.
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(imaging::OfficeConverter(),
            { u"-env:UserInstallation="_qs
                    + QUrl::fromLocalFile(RootPath(QStringLiteral("office-profile"))).toString(),
                QStringLiteral("--headless"), QStringLiteral("--norestore"),
                QStringLiteral("--convert-to"), format, QStringLiteral("--outdir"),
                QFileInfo(flat).path(), flat });
        // False for a converter that did not start as well as for one that ran out of time, so the
        // exit code is read only after a real end.
        ASSERT_TRUE(run.waitForFinished(imaging::kConverterTimeoutMs));
        ASSERT_EQ(run.exitCode(), 0) << run.readAll().toStdString();
    }
};

TEST_F(ConvertedFaxTest, OfficeDocumentsAndAWebPageArriveWithEveryPage)
{
    // Both converters are checked before anything is written, since the cases below need the two
    // of them.
    if (imaging::OfficeConverter().isEmpty())
        QVIL_SKIP_OR_FAIL("LibreOffice is not installed");
    if (imaging::WebConverter().isEmpty())
        QVIL_SKIP_OR_FAIL("Chromium is not installed");
    {
        // The user has ticked "do not show" in the first-use choice of this version.
        CWinReg key;
        ASSERT_TRUE(key.InitForWrite(
            CWinReg::HKEY_CURRENT_USER, QStringLiteral("Software\\Korvane\\QvilOffice"), true));
        // The value is the program's version text and not a plain flag, so it is taken from the
        // program at run time instead of being written out here.
        key.SetString(QStringLiteral("frmSendnowFirstTime.Show"), platform::ProgramVersionText());
    }
    // The blank in the folder name, like the one in "price list.html", makes the paths prove that
    // they survive the way to the converters in one piece.
    const QString folder = RootPath(QStringLiteral("documents/to send"));
    qvil::test::WriteFile(folder + u"/letter.fodt", FlatLetter());
    qvil::test::WriteFile(folder + u"/rates.fods", kFlatSheet);
    qvil::test::WriteFile(folder + u"/price list.html", kPage);
    // The page names its picture by a relative path, so the file has to lie in the same folder as
    // the page.
    qvil::test::WriteFile(folder + u"/logo.png", PicturePng());
    ASSERT_NO_FATAL_FAILURE(Convert(folder + u"/letter.fodt", QStringLiteral("docx")));
    ASSERT_NO_FATAL_FAILURE(Convert(folder + u"/rates.fods", QStringLiteral("xlsx")));

    // Has to come before CreateObject, which looks the class up by its ProgID.
    telvox::RegisterTelvoxClasses();
    auto control = platform::com::CreateObject(QStringLiteral("TelvoxCtrl.Telvox"));
    ASSERT_TRUE(control.has_value());
    platform::com::DispatchPtr ctl = *control;
    // Collects the log entry ids of received faxes over all the cases; the handler appends, and
    // the loop below watches the list grow.
    QList<int> received;
    ctl->Events()->Advise([&](const platform::com::EventInfo& e,
                              std::vector<platform::com::Variant>& a) {
        // The position is tested first, so the arguments are read only for the event whose layout
        // is known: the kind of addition in a[0], the entry id in a[1]. Additions of other kinds
        // are passed over.
        if (e.position == telvox::kEventFaxLogAdd && a[0].ToInt32().value() == telvox::kAddReceived)
            received << a[1].ToInt32().value();
    });

    const struct {
        QString document;
        bool hasPicture;
    } cases[] = {
        { QStringLiteral("letter.docx"), true },
        { QStringLiteral("rates.xlsx"), false },
        { QStringLiteral("price list.html"), true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document.toStdString());
        // The list is not emptied between cases, so a new fax is recognised by growth: for the
        // second document the count is 1 and the wait below ends at 2.
        const qsizetype before = received.size();
        QProcess wizard;
        // The whole verb is one argument, with fields parted by semicolons and each entry closed
        // by "#". As an element of the argument list it needs no quoting for the blanks in the
        // path.
        wizard.start(platform::InstallDir() + u"/QvilWzrd",
            { u"sendnow;;Bob Example#;555-0102#;" + folder + u'/' + c.document + u"#" });
        // Polls while events are being handled instead of blocking in waitForFinished: QProcess
        // updates its state through the event loop, and this thread stays free for other events.
        ASSERT_TRUE(PumpUntil([&] { return wizard.state() == QProcess::NotRunning; }, 180000));
        ASSERT_EQ(wizard.exitCode(), 0);
        // Checked before the wait for the fax, so an error logged while sending stops the test at
        // once with the log's text, not after two minutes without a fax.
        ASSERT_EQ(qvil::test::ReadFile(mLogger::GetLogFolder() + u"/Errors.log"), QByteArray());

        ASSERT_TRUE(PumpUntil([&] { return received.size() > before; }, 120000));
        // Looks up the newest entry by the id the event delivered; the braces keep the argument a
        // 32-bit integer.
        auto fax = ctl->Get(48, { platform::com::Variant(std::int32_t { received.last() }) });
        ASSERT_TRUE(fax.has_value() && fax->ToObject());
        EXPECT_EQ(fax->ToObject()->Get(27).value().ToInt32().value(), telvox::kLogReceived);
        auto pages = telvox::ReadFaxPages(fax->ToObject()->Get(7).value().ToText().value());
        ASSERT_TRUE(pages.has_value()) << pages.error().toStdString();
        // Each of the three documents is made to fill exactly two pages. The check is fatal
        // because front() below needs a page to exist.
        ASSERT_EQ(pages->size(), 2U);
        // The picture arrives as a solid block: over a hundred rows with a long black run.
        const int pictureRows = RowsWithBlackRun(pages->front(), 250);
        // Both limits leave room below the expected 321 × 154 pixels: a row needs a run of 250,
        // and more than 100 such rows are asked for. A few ruled lines could therefore not pass
        // for the picture, while the spreadsheet must not have a single such row.
        if (c.hasPicture)
            EXPECT_GT(pictureRows, 100);
        else
            EXPECT_EQ(pictureRows, 0);
    }
}

} // namespace
