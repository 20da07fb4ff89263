#include "platform/print/PrinterDialogs.h"

#include "platform/forms/Form.h"
#include "platform/forms/Ui.h"
#include "platform/print/Spooler.h"

#include <QComboBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <array>

namespace platform::print {

namespace {

struct PaperChoice {
    std::int16_t size;
    const char* name;
};
constexpr std::array kPapers { PaperChoice { kDmPaperA4, "A4" },
    PaperChoice { kDmPaperLetter, "Letter" }, PaperChoice { kDmPaperLegal, "Legal" } };

struct ResolutionChoice {
    std::int16_t x;
    std::int16_t y;
};
// The fax resolutions first: the suite's printers are fax printers.
constexpr std::array kResolutions { ResolutionChoice { 204, 196 }, ResolutionChoice { 204, 98 },
    ResolutionChoice { 300, 300 }, ResolutionChoice { 600, 600 } };

// The copies a device mode field holds; what a person types is bounded to it.
constexpr int kMaxCopies = 999;

class frmPrinterSettings final : public forms::Form {
public:
    frmPrinterSettings(const QString& caption, const DevMode& mode)
        : Form(QStringLiteral("frmPrinterSettings"))
        , m_caption(caption)
        , m_mode(mode)
    {
        SetStartUpPosition(StartUpPosition::CentreOwner);
    }

    bool accepted = false;
    DevMode edited;

protected:
    void Build(QWidget* window) override
    {
        window->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        window->setWindowTitle(m_caption);
        window->setFixedSize(forms::TwipsRect(0, 0, 4950, 3000).size());
        const auto label = [window](const char* name, const char* text, int y) {
            auto* l = new QLabel(QString::fromLatin1(text), window);
            l->setObjectName(QString::fromLatin1(name));
            l->setGeometry(forms::TwipsRect(180, (y + 3) * 15, 1500, 300));
        };
        label("lblPaper", "Paper size:", 12);
        auto* paper = new QComboBox(window);
        paper->setObjectName(QStringLiteral("cboPaper"));
        paper->setGeometry(forms::TwipsRect(1740, 180, 3000, 360));
        for (const PaperChoice& choice : kPapers)
            paper->addItem(QString::fromLatin1(choice.name), int(choice.size));
        label("lblOrientation", "Orientation:", 44);
        auto* portrait = new QRadioButton(QStringLiteral("Portrait"), window);
        portrait->setObjectName(QStringLiteral("optPortrait"));
        portrait->setGeometry(forms::TwipsRect(1740, 690, 1425, 300));
        auto* landscape = new QRadioButton(QStringLiteral("Landscape"), window);
        landscape->setObjectName(QStringLiteral("optLandscape"));
        landscape->setGeometry(forms::TwipsRect(3240, 690, 1500, 300));
        label("lblResolution", "Resolution:", 76);
        auto* resolution = new QComboBox(window);
        resolution->setObjectName(QStringLiteral("cboResolution"));
        resolution->setGeometry(forms::TwipsRect(1740, 1140, 3000, 360));
        for (const ResolutionChoice& choice : kResolutions)
            resolution->addItem(QStringLiteral("%1 x %2 dpi").arg(choice.x).arg(choice.y),
                QPoint(choice.x, choice.y));
        label("lblCopies", "Copies:", 108);
        auto* copies = new QLineEdit(window);
        copies->setObjectName(QStringLiteral("txtCopies"));
        copies->setValidator(new QIntValidator(1, kMaxCopies, copies));
        copies->setGeometry(forms::TwipsRect(1740, 1620, 900, 360));
        auto* ok = new QPushButton(QStringLiteral("OK"), window);
        ok->setObjectName(QStringLiteral("btnOK"));
        ok->setDefault(true);
        ok->setGeometry(forms::TwipsRect(2040, 2400, 1275, 420));
        auto* cancel = new QPushButton(QStringLiteral("Cancel"), window);
        cancel->setObjectName(QStringLiteral("btnCancel"));
        cancel->setShortcut(QKeySequence(Qt::Key_Escape));
        cancel->setGeometry(forms::TwipsRect(3465, 2400, 1275, 420));
        QObject::connect(ok, &QPushButton::clicked, this, [this] { Ok(); });
        QObject::connect(cancel, &QPushButton::clicked, this, [this] { Unload(); });
    }

    void OnLoad() override
    {
        auto* paper = Control<QComboBox>(QStringLiteral("cboPaper"));
        paper->setCurrentIndex(std::max(0, paper->findData(int(m_mode.paperSize))));
        Control<QRadioButton>(m_mode.orientation == kDmOrientLandscape
                ? QStringLiteral("optLandscape")
                : QStringLiteral("optPortrait"))
            ->setChecked(true);
        auto* resolution = Control<QComboBox>(QStringLiteral("cboResolution"));
        const QPoint current(m_mode.printQuality, m_mode.yResolution);
        // A resolution of the printer's own that the list lacks is kept as a choice of its own.
        if (current.x() > 0 && current.y() > 0 && resolution->findData(current) < 0)
            resolution->addItem(
                QStringLiteral("%1 x %2 dpi").arg(current.x()).arg(current.y()), current);
        resolution->setCurrentIndex(std::max(0, resolution->findData(current)));
        Control<QLineEdit>(QStringLiteral("txtCopies"))
            ->setText(QString::number(std::clamp(int(m_mode.copies), 1, kMaxCopies)));
    }

private:
    void Ok()
    {
        edited = m_mode;
        edited.paperSize
            = std::int16_t(Control<QComboBox>(QStringLiteral("cboPaper"))->currentData().toInt());
        edited.orientation = Control<QRadioButton>(QStringLiteral("optLandscape"))->isChecked()
            ? kDmOrientLandscape
            : kDmOrientPortrait;
        const QPoint dpi
            = Control<QComboBox>(QStringLiteral("cboResolution"))->currentData().toPoint();
        edited.printQuality = std::int16_t(dpi.x());
        edited.yResolution = std::int16_t(dpi.y());
        bool number = false;
        const int copies = Control<QLineEdit>(QStringLiteral("txtCopies"))->text().toInt(&number);
        edited.copies = std::int16_t(number ? std::clamp(copies, 1, kMaxCopies) : 1);
        edited.fields
            |= kDmOrientation | kDmPaperSize | kDmCopies | kDmPrintQuality | kDmYResolution;
        accepted = true;
        Unload();
    }

    QString m_caption;
    DevMode m_mode;
};

bool ShowSettings(Hwnd owner, const QString& caption, const DevMode& in, DevMode* out)
{
    frmPrinterSettings dialog(caption, in);
    dialog.Show(forms::Form::Modality::Modal, owner);
    if (!dialog.accepted)
        return false;
    *out = dialog.edited;
    return true;
}

} // namespace

int AdvancedDocumentProperties(
    Hwnd owner, std::uint32_t, const QString& deviceName, DevMode* out, const DevMode& in)
{
    if (!out)
        return 0;
    return ShowSettings(owner, deviceName + QStringLiteral(" Printing Preferences"), in, out) ? 1
                                                                                              : 0;
}

bool PrinterProperties(Hwnd owner, std::uint32_t printerHandle)
{
    PrinterInfo2 info;
    if (GetPrinter(printerHandle, &info) != 0)
        return false;
    DevMode mode = info.devMode.isEmpty() ? FaxDevMode(info.printerName.toUtf8().left(32))
                                          : DevMode::FromBytes(info.devMode);
    DevMode edited;
    if (!ShowSettings(owner, info.printerName + QStringLiteral(" Properties"), mode, &edited))
        return false;
    return UpdatePrinter(printerHandle, [&edited](PrinterInfo2& record) {
        record.devMode = edited.ToBytes();
    }) == 0;
}

} // namespace platform::print
