#include "cover_editor/LytProps.h"

#include "platform/forms/Dialogs.h"
#include "platform/shell/Shell.h"
#include "platform/windows/WindowTable.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QFileInfo>
#include <QFontComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QtEndian>

using namespace platform::gdi;

namespace {

BMPProps::ImportTarget& ImportTargetHandler()
{
    static BMPProps::ImportTarget handler;
    return handler;
}

int& ImportWaitMs()
{
    static int ms = BMPProps::kDefaultImportWaitMs;
    return ms;
}

QColor ToColor(ColorRef c)
{
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

ColorRef ToColorRef(const QColor& c)
{
    return Rgb(c.red(), c.green(), c.blue());
}

// A colour swatch: a one-pixel black outline filled with the colour.
class Swatch final : public QWidget {
public:
    Swatch(QWidget* parent, ColorRef* colour, const QString& name)
        : QWidget(parent)
        , m_colour(colour)
    {
        setObjectName(name);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(Qt::black);
        painter.setBrush(ToColor(*m_colour));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }

private:
    ColorRef* m_colour;
};

QComboBox* List(QWidget* parent, const QString& name, const QStringList& items, int selected)
{
    auto* list = new QComboBox(parent);
    list->setObjectName(name);
    list->addItems(items);
    // A value no item stands for (only from a file) shows no selection.
    list->setCurrentIndex(selected >= 0 && selected < items.size() ? selected : -1);
    return list;
}

QPushButton* Button(QWidget* parent, const QString& name, const QString& text)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    return button;
}

QLabel* Label(QWidget* parent, const QString& text, QRect geometry)
{
    auto* label = new QLabel(text, parent);
    label->setGeometry(geometry);
    return label;
}

// The layouts are in dialog units of an 8-point sans-serif font; the desktop's larger default
// would clip the labels against their lists.
QDialog* NewDialog()
{
    auto* dialog = new QDialog;
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    dialog->setFont(font);
    return dialog;
}

// The list part of a font dialog's combo box, which shows its items below it at all times.
void ListBelow(QDialog* dialog, QComboBox* combo, QRect geometry)
{
    auto* list = new QListView(dialog);
    list->setObjectName(combo->objectName() + QStringLiteral("list"));
    list->setModel(combo->model());
    list->setGeometry(geometry);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The item of the text shown, typed or chosen; none for a text no item has.
    const auto follow = [combo, list] {
        const int row = combo->findText(combo->currentText(), Qt::MatchFixedString);
        if (row >= 0)
            list->setCurrentIndex(combo->model()->index(row, 0));
        else
            list->clearSelection();
    };
    follow();
    QObject::connect(combo, &QComboBox::currentTextChanged, list, follow);
    if (combo->isEditable())
        QObject::connect(combo, &QComboBox::editTextChanged, list, follow);
    QObject::connect(list, &QListView::clicked, combo,
        [combo](const QModelIndex& index) { combo->setCurrentIndex(index.row()); });
}

// Dialog units of the templates to pixels (8-point system font: about 1.5 x 1.625).
QRect Du(int x, int y, int w, int h)
{
    return { x * 3 / 2, y * 13 / 8, w * 3 / 2, h * 13 / 8 };
}

void AddOkCancel(QDialog* dialog, QRect ok, QRect cancel)
{
    QPushButton* okButton = Button(dialog, QStringLiteral("1"), QStringLiteral("OK"));
    okButton->setDefault(true);
    okButton->setGeometry(ok);
    QPushButton* cancelButton = Button(dialog, QStringLiteral("2"), QStringLiteral("Cancel"));
    cancelButton->setGeometry(cancel);
    QObject::connect(cancelButton, &QPushButton::clicked, dialog, &QDialog::reject);
}

// A colour button: the standard colour dialog, the swatch painted again.
void ColourButton(
    QDialog* dialog, const QString& name, QRect geometry, ColorRef* colour, QWidget* swatch)
{
    QPushButton* button = Button(dialog, name, QStringLiteral(">>"));
    button->setGeometry(geometry);
    QObject::connect(button, &QPushButton::clicked, dialog, [dialog, colour, swatch] {
        const QColor chosen = QColorDialog::getColor(ToColor(*colour), dialog);
        if (chosen.isValid()) // Cancel keeps the colour
            *colour = ToColorRef(chosen);
        swatch->update();
    });
}

const QStringList kWidths { QStringLiteral("1 Pixel"), QStringLiteral("2 Pixels"),
    QStringLiteral("3 Pixels"), QStringLiteral("4 Pixels"), QStringLiteral("5 Pixels") };
const QStringList kStyles { QStringLiteral("Solid"), QStringLiteral("Dash"), QStringLiteral("Dot"),
    QStringLiteral("Dash-Dot"), QStringLiteral("Dash-Dot-Dot") };

// A list without a selection keeps the value it was opened with (never -1).
std::int16_t Chosen(const QComboBox* list, std::int16_t current, int offset)
{
    return list->currentIndex() < 0 ? current : std::int16_t(list->currentIndex() + offset);
}

} // namespace

int EditorMessage(const QString& text, std::uint32_t style)
{
    platform::forms::MessageBoxRequest request;
    request.prompt = text;
    request.title = QStringLiteral("Cover Page Editor");
    request.style = style;
    return platform::forms::Dialogs().MessageBox(request);
}

QString JobRecordPath(const QByteArray& record)
{
    if (record.size() <= kJobRecordPathOffset)
        return {};
    // The path field ends at the error code at the latest, whatever the record holds.
    const QByteArray field = record.mid(kJobRecordPathOffset,
        std::min<qsizetype>(record.size(), kJobRecordErrorOffset) - kJobRecordPathOffset);
    const qsizetype end = field.indexOf('\0');
    return QString::fromUtf8(end < 0 ? field : field.left(end));
}

int JobRecordError(const QByteArray& record)
{
    if (record.size() < kJobRecordErrorOffset + 2)
        return -1;
    return qFromLittleEndian<std::int16_t>(record.constData() + kJobRecordErrorOffset);
}

LytProps::LytProps(QString className)
    : m_className(std::move(className))
{
}

LytProps::~LytProps()
{
    delete m_window.data();
}

std::unique_ptr<LytProps> LytProps::CreateForType(std::int16_t typeCode)
{
    switch (typeCode) {
    case pgfile::kImage:
        return std::make_unique<BMPProps>();
    case pgfile::kLine:
        return std::make_unique<LineProps>();
    case pgfile::kRectangle:
        return std::make_unique<RectProps>();
    case pgfile::kText:
        return std::make_unique<TextProps>();
    default:
        return nullptr;
    }
}

int LytProps::ShowDialog(const LytProperties*)
{
    return 0;
}

int LytProps::Run(QDialog* dialog)
{
    m_window = dialog;
    dialog->setWindowTitle(m_title);
    dialog->setParent(QApplication::activeWindow(), Qt::Dialog);
    dialog->setModal(true);
    const int result = dialog->exec() == QDialog::Accepted ? 1 : 2;
    delete dialog;
    return result;
}

LineProps::LineProps()
    : LytProps(QStringLiteral("LytLine"))
{
}

int LineProps::ShowDialog(const LytProperties* block)
{
    const auto* given = block ? std::get_if<LineAttributes>(block) : nullptr;
    m_current = given ? *given : m_defaults;
    m_title = given ? QStringLiteral("Selected Line Properties")
                    : QStringLiteral("Default Line Properties");
    QDialog* dialog = NewDialog();
    dialog->setObjectName(QStringLiteral("LineProps"));
    dialog->setFixedSize(Du(0, 0, 169, 70).size());
    Label(dialog, QStringLiteral("Width"), Du(7, 6, 28, 10));
    Label(dialog, QStringLiteral("Style"), Du(7, 24, 28, 10));
    Label(dialog, QStringLiteral("Color"), Du(7, 42, 28, 10));
    QComboBox* width = List(dialog, QStringLiteral("1010"), kWidths, m_current.width - 1);
    width->setGeometry(Du(39, 5, 62, 12));
    QComboBox* style = List(dialog, QStringLiteral("1011"), kStyles, m_current.style);
    style->setGeometry(Du(39, 22, 62, 12));
    auto* swatch = new Swatch(dialog, &m_current.colour, QStringLiteral("swatch"));
    swatch->setGeometry(Du(39, 41, 22, 12));
    ColourButton(dialog, QStringLiteral("1012"), Du(70, 41, 24, 12), &m_current.colour, swatch);
    AddOkCancel(dialog, Du(110, 36, 48, 17), Du(110, 7, 48, 18));
    QObject::connect(dialog->findChild<QPushButton*>(QStringLiteral("1")), &QPushButton::clicked,
        dialog, [this, dialog, width, style] {
            m_current.width = Chosen(width, m_current.width, 1);
            m_current.style = Chosen(style, m_current.style, 0);
            dialog->accept();
        });
    return Run(dialog);
}

RectProps::RectProps()
    : LytProps(QStringLiteral("LytRect"))
{
}

int RectProps::ShowDialog(const LytProperties* block)
{
    const auto* given = block ? std::get_if<RectAttributes>(block) : nullptr;
    m_current = given ? *given : m_defaults;
    m_title = given ? QStringLiteral("Selected Rectangle Properties")
                    : QStringLiteral("Default Rectangle Properties");
    QDialog* dialog = NewDialog();
    dialog->setObjectName(QStringLiteral("RectProps"));
    dialog->setFixedSize(Du(0, 0, 169, 90).size());
    Label(dialog, QStringLiteral("Line Width"), Du(5, 6, 40, 10));
    Label(dialog, QStringLiteral("Line Style"), Du(5, 21, 40, 10));
    Label(dialog, QStringLiteral("Line Color"), Du(5, 36, 40, 10));
    QComboBox* width = List(dialog, QStringLiteral("1010"), kWidths, m_current.lineWidth - 1);
    width->setGeometry(Du(45, 5, 62, 12));
    QComboBox* style = List(dialog, QStringLiteral("1011"), kStyles, m_current.lineStyle);
    style->setGeometry(Du(45, 20, 62, 12));
    auto* lineSwatch = new Swatch(dialog, &m_current.lineColour, QStringLiteral("lineSwatch"));
    lineSwatch->setGeometry(Du(45, 38, 22, 12));
    ColourButton(
        dialog, QStringLiteral("1012"), Du(70, 38, 24, 12), &m_current.lineColour, lineSwatch);
    auto* filled = new QCheckBox(QStringLiteral("Filled"), dialog);
    filled->setObjectName(QStringLiteral("1016"));
    filled->setGeometry(Du(5, 51, 40, 10));
    filled->setChecked(m_current.filled != 0);
    Label(dialog, QStringLiteral("Fill Color"), Du(5, 66, 40, 10));
    auto* fillSwatch = new Swatch(dialog, &m_current.fillColour, QStringLiteral("fillSwatch"));
    fillSwatch->setGeometry(Du(45, 66, 22, 12));
    ColourButton(
        dialog, QStringLiteral("1013"), Du(70, 66, 24, 12), &m_current.fillColour, fillSwatch);
    AddOkCancel(dialog, Du(115, 62, 48, 17), Du(115, 30, 48, 18));
    QObject::connect(dialog->findChild<QPushButton*>(QStringLiteral("1")), &QPushButton::clicked,
        dialog, [this, dialog, width, style, filled] {
            m_current.lineWidth = Chosen(width, m_current.lineWidth, 1);
            m_current.lineStyle = Chosen(style, m_current.lineStyle, 0);
            m_current.filled = filled->isChecked() ? 1 : 0;
            dialog->accept();
        });
    return Run(dialog);
}

TextAttributes TextProps::InitialDefaults()
{
    TextAttributes a;
    a.colour = 0;
    a.format = 16;
    a.font.height = -19;
    a.font.weight = 400;
    a.font.pitchAndFamily = 0x30;
    a.font.SetFace(QStringLiteral("Arial"));
    return a;
}

TextProps::TextProps()
    : LytProps(QStringLiteral("LytText"))
    , m_defaults(InitialDefaults())
    , m_current(m_defaults)
{
}

namespace {

// The sixteen colours of the font dialog's colour list.
struct NamedColour {
    const char* name;
    ColorRef colour;
};
constexpr NamedColour kFontColours[] = { { "Black", Rgb(0, 0, 0) }, { "Maroon", Rgb(128, 0, 0) },
    { "Green", Rgb(0, 128, 0) }, { "Olive", Rgb(128, 128, 0) }, { "Navy", Rgb(0, 0, 128) },
    { "Purple", Rgb(128, 0, 128) }, { "Teal", Rgb(0, 128, 128) }, { "Gray", Rgb(128, 128, 128) },
    { "Silver", Rgb(192, 192, 192) }, { "Red", Rgb(255, 0, 0) }, { "Lime", Rgb(0, 255, 0) },
    { "Yellow", Rgb(255, 255, 0) }, { "Blue", Rgb(0, 0, 255) }, { "Fuchsia", Rgb(255, 0, 255) },
    { "Aqua", Rgb(0, 255, 255) }, { "White", Rgb(255, 255, 255) } };

} // namespace

int TextProps::ShowDialog(const LytProperties* block)
{
    const auto* given = block ? std::get_if<TextAttributes>(block) : nullptr;
    m_current = given ? *given : m_defaults;
    m_title = given ? QStringLiteral("Selected Text Properties")
                    : QStringLiteral("Default Text Properties");
    // The font dialog of the editor (MyFontDlg): face, style, size, effects, colour and the
    // text's alignment.
    QDialog* dialog = NewDialog();
    dialog->setObjectName(QStringLiteral("MyFontDlg"));
    dialog->setFixedSize(Du(0, 0, 222, 180).size());
    QLabel* faceLabel = Label(dialog, QStringLiteral("&Font:"), Du(6, 3, 40, 9));
    auto* face = new QFontComboBox(dialog);
    faceLabel->setBuddy(face);
    face->setObjectName(QStringLiteral("1136"));
    face->setEditable(true);
    face->setGeometry(Du(6, 13, 94, 13));
    face->setEditText(m_current.font.Face());
    ListBelow(dialog, face, Du(6, 27, 94, 40));
    QLabel* styleLabel = Label(dialog, QStringLiteral("Font St&yle:"), Du(108, 3, 44, 9));
    QComboBox* style = List(dialog, QStringLiteral("1137"),
        { QStringLiteral("Regular"), QStringLiteral("Italic"), QStringLiteral("Bold"),
            QStringLiteral("Bold Italic") },
        (m_current.font.weight >= 700 ? 2 : 0) + (m_current.font.italic ? 1 : 0));
    style->setGeometry(Du(108, 13, 64, 13));
    styleLabel->setBuddy(style);
    ListBelow(dialog, style, Du(108, 27, 64, 40));
    QLabel* sizeLabel = Label(dialog, QStringLiteral("&Size:"), Du(179, 3, 30, 9));
    QStringList sizes;
    for (int points : { 8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72 })
        sizes << QString::number(points);
    auto* size = new QComboBox(dialog);
    size->setObjectName(QStringLiteral("1138"));
    size->setEditable(true);
    size->addItems(sizes);
    size->setGeometry(Du(179, 13, 36, 13));
    sizeLabel->setBuddy(size);
    ListBelow(dialog, size, Du(179, 27, 36, 40));
    // The page's font heights are screen pixels: the size shown and chosen is in points at the
    // screen's real resolution, so that the size chosen is the size drawn and saved.
    const int logPixelsY = std::max(m_metrics.logPixelsY, 1);
    const int points = int(std::lround(std::abs(m_current.font.height) * 72.0 / logPixelsY));
    size->setEditText(QString::number(points));

    auto* alignGroup = new QGroupBox(QStringLiteral("Align Text"), dialog);
    alignGroup->setGeometry(Du(5, 70, 55, 50));
    auto* alignment = new QButtonGroup(dialog);
    const char* alignNames[] = { "Left", "Center", "Right" };
    for (int i = 0; i < 3; ++i) {
        auto* radio = new QRadioButton(QString::fromLatin1(alignNames[i]), alignGroup);
        radio->setObjectName(QString::number(1020 + i));
        radio->setGeometry(Du(6, 10 + 12 * i, 44, 10));
        alignment->addButton(radio, 16 + i);
        radio->setChecked(m_current.format == 16 + i);
    }
    auto* effects = new QGroupBox(QStringLiteral("Effects"), dialog);
    effects->setObjectName(QStringLiteral("1072"));
    effects->setGeometry(Du(70, 70, 84, 23));
    auto* underline = new QCheckBox(QStringLiteral("&Underline"), effects);
    underline->setObjectName(QStringLiteral("1041"));
    // Inside the frame, which the style draws below the group's title.
    const QRect box = Du(5, 0, 60, 10);
    const int title = effects->fontMetrics().height();
    underline->setGeometry(
        box.x(), title + (effects->height() - title - box.height()) / 2, box.width(), box.height());
    underline->setChecked(m_current.font.underline);
    QLabel* colourLabel = Label(dialog, QStringLiteral("&Color:"), Du(70, 95, 30, 9));
    auto* colour = new QComboBox(dialog);
    colourLabel->setBuddy(colour);
    colour->setObjectName(QStringLiteral("1139"));
    colour->setGeometry(Du(70, 105, 84, 13));
    for (const NamedColour& c : kFontColours) {
        QPixmap chip(12, 12);
        chip.fill(ToColor(c.colour));
        colour->addItem(QIcon(chip), QString::fromLatin1(c.name), QVariant::fromValue(c.colour));
    }
    colour->setCurrentIndex(colour->findData(QVariant::fromValue(m_current.colour)));
    if (colour->currentIndex() < 0) {
        colour->addItem(QStringLiteral("Custom"), QVariant::fromValue(m_current.colour));
        colour->setCurrentIndex(colour->count() - 1);
    }
    auto* sample = new QGroupBox(QStringLiteral("Sample"), dialog);
    sample->setObjectName(QStringLiteral("1073"));
    sample->setGeometry(Du(5, 125, 145, 49));
    AddOkCancel(dialog, Du(165, 125, 44, 24), Du(165, 90, 44, 25));
    QObject::connect(dialog->findChild<QPushButton*>(QStringLiteral("1")), &QPushButton::clicked,
        dialog, [=, this] {
            LogFont& font = m_current.font;
            font.SetFace(face->currentText());
            font.weight = style->currentIndex() >= 2 ? 700 : 400;
            font.italic = (style->currentIndex() % 2) == 1;
            font.underline = underline->isChecked();
            bool ok = false;
            const int chosenPoints = size->currentText().toInt(&ok);
            if (ok && chosenPoints > 0 && chosenPoints <= 1638)
                font.height = -int(std::lround(chosenPoints * double(logPixelsY) / 72.0));
            if (colour->currentIndex() >= 0)
                m_current.colour = colour->currentData().value<ColorRef>();
            if (alignment->checkedId() >= 16)
                m_current.format = std::int16_t(alignment->checkedId());
            dialog->accept();
        });
    return Run(dialog);
}

BMPProps::BMPProps()
    : LytProps(QStringLiteral("LytBitmap"))
{
}

BMPProps::~BMPProps()
{
    if (ImportTargetHandler())
        ImportTargetHandler()(nullptr, this);
}

void BMPProps::SetImportTargetHandler(ImportTarget handler)
{
    ImportTargetHandler() = std::move(handler);
}

int BMPProps::ShowDialog(const LytProperties* block)
{
    const auto* given = block ? std::get_if<QString>(block) : nullptr;
    if (given)
        m_fileName = *given;
    m_title = QStringLiteral("Bitmap Properties");
    QDialog* dialog = NewDialog();
    dialog->setObjectName(QStringLiteral("BMPProps"));
    dialog->setFixedSize(Du(0, 0, 219, 52).size());
    Label(dialog, QStringLiteral("Bitmap Filename (*.tvf):"), Du(7, 5, 190, 8));
    auto* edit = new QLineEdit(m_fileName, dialog);
    edit->setObjectName(QStringLiteral("1017"));
    edit->setGeometry(Du(7, 16, 191, 12));
    QPushButton* browse = Button(dialog, QStringLiteral("1018"), QStringLiteral("..."));
    browse->setGeometry(Du(198, 16, 14, 12));
    AddOkCancel(dialog, Du(65, 34, 42, 12), Du(111, 34, 42, 12));
    QObject::connect(browse, &QPushButton::clicked, dialog, [this] { OnBrowse(); });
    QObject::connect(dialog->findChild<QPushButton*>(QStringLiteral("1")), &QPushButton::clicked,
        dialog, [this, dialog, edit] {
            m_fileName = edit->text();
            dialog->accept();
        });
    const int result = Run(dialog);
    if (ImportTargetHandler())
        ImportTargetHandler()(nullptr, this);
    return result;
}

void BMPProps::SetImportWait(int ms)
{
    ImportWaitMs() = ms;
}

void BMPProps::SetWaiting(bool waiting)
{
    if (!m_window)
        return;
    if (auto* old = m_window->findChild<QTimer*>(QStringLiteral("importWait"))) {
        old->stop();
        old->setObjectName(QString());
        old->deleteLater(); // it may be the timer whose time-out runs this
    }
    if (waiting) {
        // A print that never becomes a fax image (a printing program that fails, a printer
        // that is gone) must not leave the dialog waiting for ever.
        auto* wait = new QTimer(m_window);
        wait->setObjectName(QStringLiteral("importWait"));
        wait->setSingleShot(true);
        QObject::connect(wait, &QTimer::timeout, m_window, [this] {
            if (ImportTargetHandler())
                ImportTargetHandler()(nullptr, this);
            SetWaiting(false);
            EditorMessage(QStringLiteral("Error - file is not imported"));
        });
        wait->start(ImportWaitMs());
    }
    for (const char* name : { "1017", "1018", "1" }) {
        if (QWidget* control = m_window->findChild<QWidget*>(QString::fromLatin1(name)))
            control->setEnabled(!waiting);
    }
}

void BMPProps::OnBrowse()
{
    if (!m_window)
        return;
    auto* edit = m_window->findChild<QLineEdit*>(QStringLiteral("1017"));
    platform::forms::OpenFileRequest request;
    request.initialPath = edit ? edit->text() : QString();
    request.filter = QStringLiteral("Bitmap Files (*.tvf)") + QChar(0) + QStringLiteral("*.tvf")
        + QChar(0) + QStringLiteral("All Files(import)") + QChar(0) + QStringLiteral("*.*")
        + QChar(0);
    request.hideReadOnly = true;
    const std::optional<QString> chosen = platform::forms::Dialogs().OpenFile(request);
    if (!chosen || !m_window)
        return;
    const QFileInfo file(*chosen);
    const QString name = file.fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString extension = dot < 0 ? QString() : name.mid(dot + 1);
    if (extension.isEmpty() || extension.compare(u"pg", Qt::CaseInsensitive) == 0) {
        EditorMessage(QStringLiteral("Select other file"));
        return;
    }
    if (extension.compare(u"tvf", Qt::CaseInsensitive) == 0) {
        if (edit)
            edit->setText(file.absoluteFilePath());
        return;
    }
    SetWaiting(true);
    if (ImportTargetHandler())
        ImportTargetHandler()(m_window, this);
    const std::int32_t result
        = platform::shell::ShellExecute(0, QStringLiteral("printto"), file.absoluteFilePath(),
            QStringLiteral("\"%1\"").arg(QString::fromLatin1(kCoverPagePrinter)), QString(),
            platform::windows::kSwHide);
    if (result <= 32) {
        EditorMessage(QStringLiteral("Error[%1] - file is not imported").arg(result));
        SetWaiting(false);
    }
}

std::intptr_t BMPProps::OnEngineNotify(std::uintptr_t wParam, const QByteArray* record)
{
    if (wParam != 1 || !record)
        return 0;
    if (ImportTargetHandler())
        ImportTargetHandler()(nullptr, this);
    if (JobRecordError(*record) != 0) {
        EditorMessage(QStringLiteral("Error - file is not imported"));
    } else if (m_window) {
        if (auto* edit = m_window->findChild<QLineEdit*>(QStringLiteral("1017")))
            edit->setText(JobRecordPath(*record));
    }
    SetWaiting(false);
    return 0;
}
