#include "platform/print/PrinterDialogs.h"

#include "platform/forms/Dialogs.h"
#include "platform/forms/Form.h"
#include "platform/print/CupsClient.h"
#include "platform/print/Spooler.h"
#include "tests/support/CupsFilePrinter.h"
#include "tests/support/WindowDriver.h"
#include "tests/support/WorldRootTest.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <functional>

namespace {

namespace pp = platform::print;
using PrinterDialogsTest = qvil::test::WorldRootTest;

// Acts on the settings dialog as soon as it shows, as a person would.
void WhenShown(std::function<void(platform::forms::Form&)> act)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        for (platform::forms::Form* form : platform::forms::Form::LoadedForms()) {
            if (form->Name() == u"frmPrinterSettings" && form->IsVisible()) {
                timer->stop();
                timer->deleteLater();
                act(*form);
                return;
            }
        }
    });
    timer->start();
}

pp::DevMode DefaultMode(const QString& printer)
{
    pp::PrinterHandle handle = 0;
    pp::PrinterInfo2 info;
    if (pp::OpenPrinter(printer, pp::kPrinterAccessUse, &handle) == 0) {
        EXPECT_EQ(pp::GetPrinter(handle, &info), 0);
        pp::ClosePrinter(handle);
    }
    return pp::DevMode::FromBytes(info.devMode);
}

TEST_F(PrinterDialogsTest, ThePropertiesDialogStoresPaperOrientationResolutionAndCopies)
{
    // The test answers the windows it opens, so it says so as every driver does.
    const qvil::test::DrivingWindows driving;
    pp::PrinterInfo2 printer;
    printer.printerName = u"Fax Desk"_qs;
    printer.portName = u"QVILFAX:"_qs;
    printer.devMode = pp::FaxDevMode("Fax Desk").ToBytes();
    ASSERT_EQ(pp::AddPrinter(printer), 0);
    const struct {
        const char* what;
        std::uint32_t access;
        bool ok; // OK pressed, else Cancel
        bool stored;
    } cases[] = {
        { "Cancel keeps the default", pp::kPrinterAccessAdminister | pp::kPrinterAccessUse, false,
            false },
        { "a handle that may only use the printer cannot store", pp::kPrinterAccessUse, true,
            false },
        { "OK stores the edited mode", pp::kPrinterAccessAdminister | pp::kPrinterAccessUse, true,
            true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QString caption;
        WhenShown([&](platform::forms::Form& dialog) {
            caption = dialog.Window()->windowTitle();
            EXPECT_EQ(dialog.Control<QComboBox>(u"cboPaper"_qs)->currentText(), u"A4"_qs);
            EXPECT_TRUE(dialog.Control<QRadioButton>(u"optPortrait"_qs)->isChecked());
            EXPECT_EQ(
                dialog.Control<QComboBox>(u"cboResolution"_qs)->currentText(), u"204 x 196 dpi"_qs);
            dialog.Control<QComboBox>(u"cboPaper"_qs)->setCurrentIndex(1);
            dialog.Control<QRadioButton>(u"optLandscape"_qs)->setChecked(true);
            dialog.Control<QComboBox>(u"cboResolution"_qs)->setCurrentIndex(1);
            dialog.Control<QLineEdit>(u"txtCopies"_qs)->setText(u"3"_qs);
            dialog.Control<QPushButton>(c.ok ? u"btnOK"_qs : u"btnCancel"_qs)->click();
        });
        pp::PrinterHandle handle = 0;
        ASSERT_EQ(pp::OpenPrinter(printer.printerName, c.access, &handle), 0);
        EXPECT_EQ(pp::PrinterProperties(0, handle), c.stored);
        pp::ClosePrinter(handle);
        EXPECT_EQ(caption, u"Fax Desk Properties"_qs);
        const pp::DevMode mode = DefaultMode(printer.printerName);
        EXPECT_EQ(mode.paperSize, c.stored ? pp::kDmPaperLetter : pp::kDmPaperA4);
        EXPECT_EQ(mode.orientation, c.stored ? pp::kDmOrientLandscape : pp::kDmOrientPortrait);
        EXPECT_EQ(mode.yResolution, c.stored ? 98 : 196);
        EXPECT_EQ(mode.copies, c.stored ? 3 : 1);
    }

    // The document defaults dialog hands the edited mode back; its printer keeps its own.
    WhenShown([](platform::forms::Form& dialog) {
        dialog.Control<QLineEdit>(u"txtCopies"_qs)->setText(u"2"_qs);
        dialog.Control<QPushButton>(u"btnOK"_qs)->click();
    });
    const pp::DevMode in = pp::FaxDevMode("Fax Desk");
    pp::DevMode out;
    EXPECT_EQ(pp::AdvancedDocumentProperties(0, 0, u"Fax Desk"_qs, &out, in), 1);
    EXPECT_EQ(out.copies, 2);
    EXPECT_EQ(out.paperSize, in.paperSize);
}

// A printer of the machine: its dialog is over its CUPS options, with the machine's scheduler
// and a destination that prints into a file.
class CupsPrinterDialogsTest : public qvil::test::MachineCupsTest {
protected:
    void SetUp() override
    {
        MachineCupsTest::SetUp();
        if (IsSkipped())
            return;
        m_printer = AddDestination(QStringLiteral("Dialogs"));
        ASSERT_TRUE(m_printer);
        ASSERT_TRUE(pp::EnumPrinterNames().contains(m_printer->Name()));
    }

    qvil::test::CupsFilePrinter* m_printer = nullptr;
};

TEST_F(CupsPrinterDialogsTest, ThePrintersOwnOptionsAreShownAndWrittenBackToCups)
{
    // The test answers the windows it opens, so it says so as every driver does.
    const qvil::test::DrivingWindows driving;
    const QString name = m_printer->Name();
    const auto before = pp::cups::GetDestinationOptions(name);
    ASSERT_TRUE(before.has_value());
    ASSERT_TRUE(before->media.contains(u"iso_a4_210x297mm"_qs));
    ASSERT_TRUE(before->sides.contains(u"two-sided-long-edge"_qs));
    ASSERT_TRUE(before->resolutions.contains(u"300x300dpi"_qs));
    QStringList papers;
    QString paper, sides;
    WhenShown([&](platform::forms::Form& dialog) {
        auto* paperBox = dialog.Control<QComboBox>(u"cboPaper"_qs);
        for (int i = 0; i < paperBox->count(); ++i)
            papers << paperBox->itemText(i);
        paper = paperBox->currentText();
        sides = dialog.Control<QComboBox>(u"cboSides"_qs)->currentText();
        paperBox->setCurrentIndex(paperBox->findText(u"A4"_qs));
        auto* sidesBox = dialog.Control<QComboBox>(u"cboSides"_qs);
        sidesBox->setCurrentIndex(sidesBox->findText(u"Long edge"_qs));
        auto* resolution = dialog.Control<QComboBox>(u"cboResolution"_qs);
        resolution->setCurrentIndex(resolution->findText(u"300 x 300 dpi"_qs));
        dialog.Control<QRadioButton>(u"optLandscape"_qs)->setChecked(true);
        dialog.Control<QLineEdit>(u"txtCopies"_qs)->setText(u"3"_qs);
        dialog.Control<QPushButton>(u"btnOK"_qs)->click();
    });
    pp::PrinterHandle handle = 0;
    ASSERT_EQ(
        pp::OpenPrinter(name, pp::kPrinterAccessAdminister | pp::kPrinterAccessUse, &handle), 0);
    EXPECT_TRUE(pp::PrinterProperties(0, handle));
    // Its own papers, not the three of a fax printer; its defaults shown.
    EXPECT_EQ(papers.size(), before->media.size());
    EXPECT_TRUE(papers.contains(u"A5 (148x210mm)"_qs)) << papers.join(u", ").toStdString();
    EXPECT_EQ(paper, u"Letter"_qs);
    EXPECT_EQ(sides, u"Off"_qs);

    // CUPS has them now, as its own tools see them.
    const auto after = pp::cups::GetDestinationOptions(name);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->mediaDefault, u"iso_a4_210x297mm"_qs);
    EXPECT_EQ(after->sidesDefault, u"two-sided-long-edge"_qs);
    EXPECT_EQ(after->resolutionDefault, u"300x300dpi"_qs);
    EXPECT_TRUE(after->landscape);
    EXPECT_EQ(after->copiesDefault, 3);
    QString options;
    ASSERT_TRUE(qvil::test::CupsFilePrinter::Run(u"lpoptions"_qs, { u"-p"_qs, name }, &options));
    EXPECT_TRUE(options.contains(u"media=iso_a4_210x297mm"_qs)) << options.toStdString();
    EXPECT_TRUE(options.contains(u"copies=3"_qs)) << options.toStdString();
    // The printer's record says the same where a device mode can.
    const pp::DevMode mode = DefaultMode(name);
    EXPECT_EQ(mode.paperSize, pp::kDmPaperA4);
    EXPECT_EQ(mode.orientation, pp::kDmOrientLandscape);
    EXPECT_EQ(mode.duplex, 2);
    EXPECT_EQ(mode.copies, 3);

    // The document dialog starts from the document's values and writes nothing to CUPS.
    WhenShown([&](platform::forms::Form& dialog) {
        paper = dialog.Control<QComboBox>(u"cboPaper"_qs)->currentText();
        dialog.Control<QLineEdit>(u"txtCopies"_qs)->setText(u"5"_qs);
        dialog.Control<QPushButton>(u"btnOK"_qs)->click();
    });
    pp::DevMode in = mode;
    in.paperSize = pp::kDmPaperLegal;
    pp::DevMode out;
    EXPECT_EQ(pp::AdvancedDocumentProperties(0, handle, name, &out, in), 1);
    EXPECT_EQ(paper, u"Legal"_qs);
    EXPECT_EQ(out.paperSize, pp::kDmPaperLegal);
    EXPECT_EQ(out.copies, 5);
    EXPECT_EQ(pp::cups::GetDestinationOptions(name)->copiesDefault, 3);

    // Without CUPS answering, the suite says it cannot and nothing is shown or stored.
    qputenv("CUPS_SERVER", QFile::encodeName(RootPath(u"no-scheduler.sock"_qs)));
    platform::forms::ScriptedDialogs dialogs;
    EXPECT_FALSE(pp::PrinterProperties(0, handle));
    ASSERT_EQ(dialogs.MessagePrompts().size(), 1);
    EXPECT_TRUE(dialogs.MessagePrompts()[0].startsWith(
        u"The settings of the printer \""_qs + name + u"\" cannot be read from CUPS"_qs))
        << dialogs.MessagePrompts()[0].toStdString();
    pp::ClosePrinter(handle);
    EXPECT_EQ(DefaultMode(name).copies, 3);
}

} // namespace
