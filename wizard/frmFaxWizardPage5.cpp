#include "wizard/frmFaxWizardPage5.h"

#include "foundation/CLang.h"
#include "foundation/mLogger.h"
#include "foundation/mSetWindowStyle.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Ui.h"
#include "rendering/CPrinterInfo.h"
#include "rendering/CPrinters.h"
#include "wizard/PageControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <exception>

using platform::forms::TwipsRect;

namespace {

// The entries' item data: the display text and the printer's real name, which differ for a
// network printer.
constexpr int kIsDefaultRole = Qt::UserRole;
constexpr int kPrinterNameRole = Qt::UserRole + 1;

} // namespace

frmFaxWizardPage5::frmFaxWizardPage5(QObject* parent)
    : FaxWizardPage(QStringLiteral("frmFaxWizardPage5"), WizardPage::Page5, parent)
{
}

frmFaxWizardPage5::~frmFaxWizardPage5() = default;

void frmFaxWizardPage5::BuildPage(QWidget* window)
{
    window->setWindowTitle(QStringLiteral("New Fax Wizard - Priority, Printing Settings"));
    AddHeaderTitle(
        QStringLiteral("Label1"), QStringLiteral("Fax sending priority and printing settings"));
    AddHeaderText(QStringLiteral("Label4"),
        QStringLiteral("Set fax sending priority. Higher priority faxes will be sent first.\n"
                       "Select fax printing options"));

    PageBoldLabel(QStringLiteral("Label2"), QStringLiteral("Select fax sending priority:"), window,
        TwipsRect(240, 1050, 7300, 255));
    const char* priorities[] = { "High", "Normal", "Low" };
    for (int i = 0; i < 3; ++i) {
        auto* option = new QRadioButton(QString::fromLatin1(priorities[i]), window);
        option->setObjectName(QStringLiteral("optFaxPriority(%1)").arg(i));
        option->setGeometry(TwipsRect(480 + i * 1800, 1350, 1700, 285));
    }

    PageBoldLabel(QStringLiteral("Label3"), QStringLiteral("Select fax printing settings:"), window,
        TwipsRect(240, 1800, 7300, 255));
    auto* print = new QCheckBox(QStringLiteral("Send && Print"), window);
    print->setObjectName(QStringLiteral("chkPrint"));
    print->setGeometry(TwipsRect(480, 2100, 3000, 285));
    auto* maxPages = new QCheckBox(QStringLiteral("Print maximum"), window);
    maxPages->setObjectName(QStringLiteral("chkMaxPages"));
    maxPages->setGeometry(TwipsRect(480, 2460, 1900, 285));
    auto* pages = new QLineEdit(QStringLiteral("25"), window);
    pages->setObjectName(QStringLiteral("txtPages"));
    pages->setGeometry(TwipsRect(2400, 2430, 700, 315));
    auto* pagesLabel = new QLabel(QStringLiteral("pages."), window);
    pagesLabel->setObjectName(QStringLiteral("lblPages"));
    pagesLabel->setGeometry(TwipsRect(3180, 2460, 1500, 255));

    auto* printerLabel = new QLabel(QStringLiteral("Select printer:"), window);
    printerLabel->setObjectName(QStringLiteral("lblSelectPrinter"));
    printerLabel->setGeometry(TwipsRect(480, 2880, 1850, 255));
    auto* printers = new QComboBox(window);
    printers->setObjectName(QStringLiteral("cboPrinter"));
    printers->setGeometry(TwipsRect(2400, 2840, 5160, 330));

    auto* frame = new QGroupBox(window);
    frame->setObjectName(QStringLiteral("Frame2"));
    frame->setGeometry(TwipsRect(480, 3300, 7080, 1560));
    const char* details[][2]
        = { { "Label7", "Status:" }, { "Label8", "Location:" }, { "Label9", "Comment:" } };
    const char* boxes[] = { "txtPrinterStatus", "txtPrinterLocation", "txtPrinterComment" };
    for (int i = 0; i < 3; ++i) {
        auto* label = new QLabel(QString::fromLatin1(details[i][1]), frame);
        label->setObjectName(QString::fromLatin1(details[i][0]));
        label->setGeometry(TwipsRect(180, 240 + i * 420, 1500, 255));
        auto* box = new QLineEdit(frame);
        box->setObjectName(QString::fromLatin1(boxes[i]));
        box->setReadOnly(true);
        box->setFrame(false);
        box->setStyleSheet(QStringLiteral("background: palette(button)"));
        box->setGeometry(TwipsRect(1740, 225 + i * 420, 5160, 285));
    }

    // Shown in the printer details' place while no printer can print the paper copy.
    auto* none = new QLabel(QStringLiteral("No printer that prints on paper is set up, so no "
                                           "paper copy can be printed. Set up a printer and "
                                           "open this page again."),
        window);
    none->setObjectName(QStringLiteral("lblNoPaperPrinter"));
    none->setWordWrap(true);
    none->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    none->setGeometry(TwipsRect(480, 3300, 7080, 1560));
    none->hide();

    auto* postfix = new QLabel(QStringLiteral(" (default)"), window);
    postfix->setObjectName(QStringLiteral("lblPrinterDefaultPostfix_"));
    postfix->hide();

    QObject::connect(print, &QCheckBox::clicked, this, [this] { UpdatePrintControls(); });
    QObject::connect(printers, &QComboBox::activated, this, [this] { cboPrinter_Click(); });
}

void frmFaxWizardPage5::OnLoad()
{
    try {
        Lang().LocalizeForm(Window());
        const FaxWizardState& state = mFaxWizard::State();
        const int priority = state.Priority == 0 ? 2 : state.Priority == 2 ? 0 : 1;
        Control<QRadioButton>(QStringLiteral("optFaxPriority(%1)").arg(priority))->setChecked(true);
        Control<QCheckBox>(QStringLiteral("chkPrint"))->setChecked(state.PrintOutcomes);
        Control<QCheckBox>(QStringLiteral("chkMaxPages"))->setChecked(state.LimitPages);
        Control<QLineEdit>(QStringLiteral("txtPages"))
            ->setText(state.MaxPages > 0 ? QString::number(state.MaxPages) : QStringLiteral("25"));

        m_Printers = std::make_unique<CPrinters>();
        const QString postfix
            = Control<QLabel>(QStringLiteral("lblPrinterDefaultPostfix_"))->text();
        auto* combo = Control<QComboBox>(QStringLiteral("cboPrinter"));
        combo->clear();
        int selected = -1;
        for (const auto& printer : m_Printers->NewEnum()) {
            // The copy is for paper: a fax printer or one that prints to a file keeps none.
            if (printer->DisplayName() == u"QvilOutlook Cover Page"
                || printer->DriverName() == u"QvilOutlook" || !printer->PrintsOnPaper())
                continue;
            const bool isDefault = printer->IsDefault();
            combo->addItem(printer->DisplayName() + (isDefault ? postfix : QString()));
            combo->setItemData(combo->count() - 1, isDefault ? 1 : 0, kIsDefaultRole);
            combo->setItemData(combo->count() - 1, printer->PrinterName(), kPrinterNameRole);
            if (isDefault)
                selected = combo->count() - 1;
        }
        if (selected < 0 && combo->count() > 0)
            selected = 0;
        // The stored name is the printer's real name; a display text stored before matches too.
        for (int i = 0; i < combo->count(); ++i) {
            const bool isDefault = combo->itemData(i, kIsDefaultRole).toInt() == 1;
            const QString text = combo->itemText(i);
            if ((!isDefault && text == state.PrinterName)
                || (isDefault && text == state.PrinterName + postfix)
                || (!state.PrinterName.isEmpty()
                    && combo->itemData(i, kPrinterNameRole).toString() == state.PrinterName)) {
                selected = i;
                break;
            }
        }
        combo->setCurrentIndex(selected);
        const bool noPrinter = combo->count() == 0;
        if (noPrinter)
            Control<QCheckBox>(QStringLiteral("chkPrint"))->setChecked(false);
        Control<QWidget>(QStringLiteral("lblNoPaperPrinter"))->setVisible(noPrinter);
        Control<QWidget>(QStringLiteral("Frame2"))->setVisible(!noPrinter);
        cboPrinter_Click();
        UpdatePrintControls();
    } catch (const std::exception& e) {
        mLogger::LogError(0, QString::fromUtf8(e.what()), Source("Form_Load"));
    }
}

void frmFaxWizardPage5::OnUnload()
{
    m_Printers.reset();
}

QString frmFaxWizardPage5::SelectedPrinterName() const
{
    auto* self = const_cast<frmFaxWizardPage5*>(this);
    auto* combo = self->Control<QComboBox>(QStringLiteral("cboPrinter"));
    if (combo->currentIndex() < 0)
        return {};
    return combo->currentData(kPrinterNameRole).toString();
}

void frmFaxWizardPage5::cboPrinter_Click()
{
    const char* boxes[] = { "txtPrinterStatus", "txtPrinterLocation", "txtPrinterComment" };
    QString texts[3];
    if (m_Printers) {
        const QString name = SelectedPrinterName();
        if (!name.isEmpty()) {
            if (auto printer = m_Printers->Item(name)) {
                texts[0] = printer->StatusText();
                texts[1] = printer->Location();
                texts[2] = printer->Comment();
            }
        }
    }
    for (int i = 0; i < 3; ++i)
        Control<QLineEdit>(QString::fromLatin1(boxes[i]))->setText(texts[i]);
}

void frmFaxWizardPage5::UpdatePrintControls()
{
    const bool hasPrinters = Control<QComboBox>(QStringLiteral("cboPrinter"))->count() > 0;
    auto* print = Control<QCheckBox>(QStringLiteral("chkPrint"));
    const bool printing = print->isChecked() && hasPrinters;
    print->setEnabled(hasPrinters);
    for (const char* name :
        { "chkMaxPages", "txtPages", "lblPages", "lblSelectPrinter", "cboPrinter", "Label7",
            "txtPrinterStatus", "Label8", "txtPrinterLocation", "Label9", "txtPrinterComment" }) {
        if (auto* control = Control<QWidget>(QString::fromLatin1(name)))
            control->setEnabled(printing);
    }
}

bool frmFaxWizardPage5::Apply(bool silent, bool dontStop)
{
    try {
        FaxWizardState& state = mFaxWizard::State();
        bool ok = false;
        int pages = Control<QLineEdit>(QStringLiteral("txtPages"))->text().trimmed().toInt(&ok);
        if (!ok)
            pages = 0;
        if (pages < 1) {
            if (!silent)
                mSetWindowStyle::MsgBoxEx(Lang().Item(QStringLiteral("LID_BAD_PRINT_PAGES")),
                    platform::forms::kMbOk, QString(), HWnd());
            if (!dontStop)
                return false;
            pages = state.MaxPages;
        }
        if (Control<QRadioButton>(QStringLiteral("optFaxPriority(2)"))->isChecked())
            state.Priority = 0;
        else if (Control<QRadioButton>(QStringLiteral("optFaxPriority(0)"))->isChecked())
            state.Priority = 2;
        else
            state.Priority = 1;
        state.PrintOutcomes = Control<QCheckBox>(QStringLiteral("chkPrint"))->isChecked();
        state.LimitPages = Control<QCheckBox>(QStringLiteral("chkMaxPages"))->isChecked();
        state.MaxPages = pages;
        // The real name, which the printing after the send opens; the display text of a
        // network printer names no printer.
        state.PrinterName = SelectedPrinterName();
        return true;
    } catch (const std::exception& e) {
        mLogger::LogError(0, QString::fromUtf8(e.what()), Source("Apply"));
        return false;
    }
}
