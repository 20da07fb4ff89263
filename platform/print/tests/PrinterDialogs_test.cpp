#include "platform/print/PrinterDialogs.h"

#include "platform/forms/Form.h"
#include "platform/print/Spooler.h"
#include "tests/support/WorldRootTest.h"

#include <QComboBox>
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

} // namespace
