#include "platform/print/PrinterDialogs.h"

#include "platform/forms/Dialogs.h"
#include "platform/forms/Form.h"
#include "platform/forms/Ui.h"
#include "platform/log/Log.h"
#include "platform/print/CupsClient.h"
#include "platform/print/Spooler.h"

#include <QComboBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <array>
#include <optional>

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

// The papers of a CUPS printer that a device mode names by number.
struct MediaPaper {
    const char* keyword;
    std::int16_t size;
    const char* name;
};
constexpr std::array kMediaPapers { MediaPaper { "iso_a4_210x297mm", kDmPaperA4, "A4" },
    MediaPaper { "na_letter_8.5x11in", kDmPaperLetter, "Letter" },
    MediaPaper { "na_legal_8.5x14in", kDmPaperLegal, "Legal" } };

// "iso_a5_148x210mm" reads "A5 (148x210mm)"; the three papers above by their names.
QString MediaName(const QString& keyword)
{
    for (const MediaPaper& paper : kMediaPapers)
        if (keyword == QLatin1StringView(paper.keyword))
            return QString::fromLatin1(paper.name);
    const QStringList parts = keyword.split(u'_');
    if (parts.size() < 3 || parts[1].isEmpty())
        return keyword;
    return parts[1].left(1).toUpper() + parts[1].mid(1) + u" (" + parts.mid(2).join(u'_') + u')';
}

QString SidesName(const QString& keyword)
{
    if (keyword == u"one-sided")
        return QStringLiteral("Off");
    if (keyword == u"two-sided-long-edge")
        return QStringLiteral("Long edge");
    if (keyword == u"two-sided-short-edge")
        return QStringLiteral("Short edge");
    return keyword;
}

// A device mode's duplex value for a sides keyword, and back.
std::int16_t DuplexOf(const QString& sides)
{
    return sides == u"two-sided-long-edge" ? 2 : sides == u"two-sided-short-edge" ? 3 : 1;
}

QString SidesOf(std::int16_t duplex)
{
    return duplex == 2 ? QStringLiteral("two-sided-long-edge")
        : duplex == 3  ? QStringLiteral("two-sided-short-edge")
                       : QStringLiteral("one-sided");
}

QPoint ResolutionPoint(const QString& keyword)
{
    QString body = keyword;
    body.chop(3); // "dpi"
    const QStringList parts = body.split(u'x');
    const int x = parts.value(0).toInt();
    return QPoint(x, parts.size() > 1 ? parts[1].toInt() : x);
}

class frmPrinterSettings final : public forms::Form {
public:
    // With a CUPS printer's options, its own choices are offered and its values shown.
    frmPrinterSettings(const QString& caption, const DevMode& mode,
        std::optional<cups::DestinationOptions> cupsOptions = std::nullopt)
        : Form(QStringLiteral("frmPrinterSettings"))
        , m_caption(caption)
        , m_mode(mode)
        , m_cups(std::move(cupsOptions))
    {
        SetStartUpPosition(StartUpPosition::CentreOwner);
    }

    bool accepted = false;
    DevMode edited;
    cups::DestinationOptions editedOptions; ///< with a CUPS printer: its chosen defaults

protected:
    void Build(QWidget* window) override
    {
        window->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        window->setWindowTitle(m_caption);
        const bool sides = m_cups && !m_cups->sides.isEmpty();
        // The two-sided row of a CUPS printer takes the place below the copies.
        const int extra = sides ? 480 : 0;
        window->setFixedSize(forms::TwipsRect(0, 0, 4950, 3000 + extra).size());
        const auto label = [window](const char* name, const char* text, int y) {
            auto* l = new QLabel(QString::fromLatin1(text), window);
            l->setObjectName(QString::fromLatin1(name));
            l->setGeometry(forms::TwipsRect(180, (y + 3) * 15, 1500, 300));
        };
        label("lblPaper", "Paper size:", 12);
        auto* paper = new QComboBox(window);
        paper->setObjectName(QStringLiteral("cboPaper"));
        paper->setGeometry(forms::TwipsRect(1740, 180, 3000, 360));
        if (m_cups) {
            for (const QString& media : m_cups->media)
                paper->addItem(MediaName(media), media);
        } else {
            for (const PaperChoice& choice : kPapers)
                paper->addItem(QString::fromLatin1(choice.name), int(choice.size));
        }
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
        if (m_cups) {
            for (const QString& keyword : m_cups->resolutions) {
                const QPoint dpi = ResolutionPoint(keyword);
                resolution->addItem(QStringLiteral("%1 x %2 dpi").arg(dpi.x()).arg(dpi.y()), dpi);
            }
        } else {
            for (const ResolutionChoice& choice : kResolutions)
                resolution->addItem(QStringLiteral("%1 x %2 dpi").arg(choice.x).arg(choice.y),
                    QPoint(choice.x, choice.y));
        }
        label("lblCopies", "Copies:", 108);
        auto* copies = new QLineEdit(window);
        copies->setObjectName(QStringLiteral("txtCopies"));
        copies->setValidator(new QIntValidator(1, MaxCopies(), copies));
        copies->setGeometry(forms::TwipsRect(1740, 1620, 900, 360));
        if (sides) {
            label("lblSides", "Two-sided:", 140);
            auto* box = new QComboBox(window);
            box->setObjectName(QStringLiteral("cboSides"));
            box->setGeometry(forms::TwipsRect(1740, 2100, 3000, 360));
            for (const QString& keyword : m_cups->sides)
                box->addItem(SidesName(keyword), keyword);
        }
        auto* ok = new QPushButton(QStringLiteral("OK"), window);
        ok->setObjectName(QStringLiteral("btnOK"));
        ok->setDefault(true);
        ok->setGeometry(forms::TwipsRect(2040, 2400 + extra, 1275, 420));
        auto* cancel = new QPushButton(QStringLiteral("Cancel"), window);
        cancel->setObjectName(QStringLiteral("btnCancel"));
        cancel->setShortcut(QKeySequence(Qt::Key_Escape));
        cancel->setGeometry(forms::TwipsRect(3465, 2400 + extra, 1275, 420));
        QObject::connect(ok, &QPushButton::clicked, this, [this] { Ok(); });
        QObject::connect(cancel, &QPushButton::clicked, this, [this] { Unload(); });
    }

    void OnLoad() override
    {
        if (m_cups) {
            LoadCups();
            return;
        }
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
    int MaxCopies() const { return m_cups ? std::clamp(m_cups->copiesMax, 1, 9999) : kMaxCopies; }

    // The CUPS printer's own values (its defaults, as the caller gave them).
    void LoadCups()
    {
        const auto select = [this](const char* name, const QVariant& value) {
            if (auto* box = Control<QComboBox>(QString::fromLatin1(name)))
                box->setCurrentIndex(std::max(0, box->findData(value)));
        };
        select("cboPaper", m_cups->mediaDefault);
        select("cboResolution", ResolutionPoint(m_cups->resolutionDefault));
        select("cboSides", m_cups->sidesDefault);
        Control<QRadioButton>(
            m_cups->landscape ? QStringLiteral("optLandscape") : QStringLiteral("optPortrait"))
            ->setChecked(true);
        Control<QLineEdit>(QStringLiteral("txtCopies"))
            ->setText(QString::number(std::clamp(m_cups->copiesDefault, 1, MaxCopies())));
    }

    void Ok()
    {
        if (m_cups) {
            OkCups();
            return;
        }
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

    // The chosen defaults, and the device mode that says the same where it can.
    void OkCups()
    {
        editedOptions = *m_cups;
        editedOptions.mediaDefault
            = Control<QComboBox>(QStringLiteral("cboPaper"))->currentData().toString();
        const QPoint dpi
            = Control<QComboBox>(QStringLiteral("cboResolution"))->currentData().toPoint();
        if (!dpi.isNull())
            editedOptions.resolutionDefault = QStringLiteral("%1x%2dpi").arg(dpi.x()).arg(dpi.y());
        if (auto* sides = Control<QComboBox>(QStringLiteral("cboSides")))
            editedOptions.sidesDefault = sides->currentData().toString();
        editedOptions.landscape
            = Control<QRadioButton>(QStringLiteral("optLandscape"))->isChecked();
        bool number = false;
        const int copies = Control<QLineEdit>(QStringLiteral("txtCopies"))->text().toInt(&number);
        editedOptions.copiesDefault = number ? std::clamp(copies, 1, MaxCopies()) : 1;

        edited = m_mode;
        for (const MediaPaper& paper : kMediaPapers)
            if (editedOptions.mediaDefault == QLatin1StringView(paper.keyword)) {
                edited.paperSize = paper.size;
                edited.fields |= kDmPaperSize;
            }
        edited.orientation = editedOptions.landscape ? kDmOrientLandscape : kDmOrientPortrait;
        if (!dpi.isNull()) {
            edited.printQuality = std::int16_t(dpi.x());
            edited.yResolution = std::int16_t(dpi.y());
            edited.fields |= kDmPrintQuality | kDmYResolution;
        }
        edited.copies = std::int16_t(editedOptions.copiesDefault);
        edited.duplex = DuplexOf(editedOptions.sidesDefault);
        edited.fields |= kDmOrientation | kDmCopies;
        accepted = true;
        Unload();
    }

    QString m_caption;
    DevMode m_mode;
    std::optional<cups::DestinationOptions> m_cups;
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

void SettingsFailed(std::int32_t error, const QString& text)
{
    platform::log::Write(
        platform::log::Kind::Error, error, QStringLiteral("platform::print::PrinterDialogs"), text);
    forms::MessageBoxRequest box;
    box.prompt = text;
    box.title = QStringLiteral("Printer settings");
    box.style = forms::kMbOk | forms::kMbIconExclamation;
    (void)forms::Dialogs().MessageBox(box);
}

// A CUPS printer's options, or nothing after saying why they cannot be had.
std::optional<cups::DestinationOptions> CupsOptions(const QString& printer)
{
    auto options = cups::GetDestinationOptions(printer);
    if (!options) {
        SettingsFailed(options.error(),
            QStringLiteral("The settings of the printer \"%1\" cannot be read from CUPS (%2).")
                .arg(printer, SystemMessage(options.error()).trimmed()));
        return std::nullopt;
    }
    return *options;
}

} // namespace

int AdvancedDocumentProperties(Hwnd owner, std::uint32_t printerHandle, const QString& deviceName,
    DevMode* out, const DevMode& in)
{
    if (!out)
        return 0;
    const QString caption = deviceName + QStringLiteral(" Printing Preferences");
    if (!IsMachinePrinter(printerHandle))
        return ShowSettings(owner, caption, in, out) ? 1 : 0;
    auto options = CupsOptions(deviceName);
    if (!options)
        return 0;
    // The document's own values where its mode names them, else the printer's defaults.
    if (in.fields & kDmPaperSize)
        for (const MediaPaper& paper : kMediaPapers)
            if (paper.size == in.paperSize
                && options->media.contains(QLatin1StringView(paper.keyword)))
                options->mediaDefault = QString::fromLatin1(paper.keyword);
    if (in.fields & kDmOrientation)
        options->landscape = in.orientation == kDmOrientLandscape;
    if (in.fields & kDmCopies && in.copies > 0)
        options->copiesDefault = in.copies;
    if (in.duplex > 0 && options->sides.contains(SidesOf(in.duplex)))
        options->sidesDefault = SidesOf(in.duplex);
    const QString dpi = QStringLiteral("%1x%2dpi").arg(in.printQuality).arg(in.yResolution);
    if (in.fields & kDmPrintQuality && options->resolutions.contains(dpi))
        options->resolutionDefault = dpi;
    frmPrinterSettings dialog(caption, in, std::move(options));
    dialog.Show(forms::Form::Modality::Modal, owner);
    if (!dialog.accepted)
        return 0;
    *out = dialog.edited;
    return 1;
}

bool PrinterProperties(Hwnd owner, std::uint32_t printerHandle)
{
    PrinterInfo2 info;
    if (GetPrinter(printerHandle, &info) != 0)
        return false;
    DevMode mode = info.devMode.isEmpty() ? FaxDevMode(info.printerName.toUtf8().left(32))
                                          : DevMode::FromBytes(info.devMode);
    const QString caption = info.printerName + QStringLiteral(" Properties");
    DevMode edited;
    if (!IsMachinePrinter(printerHandle)) {
        if (!ShowSettings(owner, caption, mode, &edited))
            return false;
        return UpdatePrinter(printerHandle, [&edited](PrinterInfo2& record) {
            record.devMode = edited.ToBytes();
        }) == 0;
    }
    // A CUPS printer's defaults are CUPS's: shown from there and written back there.
    auto options = CupsOptions(info.printerName);
    if (!options)
        return false;
    frmPrinterSettings dialog(caption, mode, std::move(options));
    dialog.Show(forms::Form::Modality::Modal, owner);
    if (!dialog.accepted)
        return false;
    // The record first: a handle that may not change the printer changes nothing in CUPS.
    if (UpdatePrinter(printerHandle,
            [&dialog](PrinterInfo2& record) { record.devMode = dialog.edited.ToBytes(); })
        != 0)
        return false;
    QString detail;
    if (auto written
        = cups::SetDestinationDefaults(info.printerName, dialog.editedOptions, &detail);
        !written) {
        (void)UpdatePrinter(
            printerHandle, [&info](PrinterInfo2& record) { record.devMode = info.devMode; });
        SettingsFailed(written.error(),
            QStringLiteral("CUPS did not take the settings of the printer \"%1\": %2")
                .arg(info.printerName,
                    detail.isEmpty() ? SystemMessage(written.error()).trimmed() : detail));
        return false;
    }
    return true;
}

} // namespace platform::print
