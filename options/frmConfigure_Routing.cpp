// The send/receive options page of the options dialog.
#include "foundation/CIniFile.h"
#include "foundation/CLang.h"
#include "foundation/mCommon.h"
#include "foundation/mConfig.h"
#include "foundation/mLogger.h"
#include "foundation/mMailFuncs.h"
#include "foundation/mSetWindowStyle.h"
#include "main_services/mFaxCommon.h"
#include "options/frmConfigure.h"
#include "options/frmConfigureFolders.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Ui.h"
#include "rendering/CPrinterInfo.h"
#include "rendering/CPrinters.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>

using platform::forms::TwipsRect;

namespace {

const QString kRoutingSource = QStringLiteral("frmConfigure");
// The location's country key, the printer's device name and whether it is the default.
constexpr int kLocationKeyRole = Qt::UserRole + 1;
// The device name is kept apart from the visible text, which may carry the "(default)" postfix.
// GetSelectedPrinter reads this role, so the text shown does not end up in the settings.
constexpr int kPrinterDeviceRole = Qt::UserRole + 2;
constexpr int kPrinterDefaultRole = Qt::UserRole + 3;
// A typed page count above this is no number.
constexpr qint64 kMaxPagesLimit = 0x7fffffff;

// The note under the import box takes a row of its own: the rows below it move down, the
// automatic printing a little less, into the gap above it, so that the page still holds all.
constexpr int kImportNoteHeight = 240;
// With the note the interval box ends at 1320 + 315 + 240 = 1875, and the autoprint row starts at
// 1800 + 180 = 1980, so they stay clear of each other. The status box then ends at 2940 + 975 +
// 180 = 4095, where a shift of 240 would take it to 4155.
constexpr int kPrintingShift = 180;

// The controls below the import box, where they stand without the note, and how far the note
// moves them.
struct RoutingRow {
    // The object name of the control. BuildRoutingPage places the control by it and
    // LoadRoutingPage finds it again by it, so a name in the table needs a control of that name on
    // the page.
    const char* name;
    int left;
    int top;
    int width;
    int height;
    int shift;
};
// The places are in twips. The status box and the label for a missing printer share one place,
// because LoadRoutingPage shows one of them and hides the other.
constexpr RoutingRow kRowsBelowImport[] = {
    { "chkImportToDisk", 120, 900, 4095, 255, kImportNoteHeight },
    { "btnConfigureFolders", 4320, 870, 2175, 375, kImportNoteHeight },
    { "lblCheckInterval", 120, 1380, 3015, 255, kImportNoteHeight },
    { "cboCheckInterval", 3240, 1320, 1935, 315, kImportNoteHeight },
    { "chkAutoprint", 120, 1800, 6375, 255, kPrintingShift },
    { "chkPrintMaxPages", 360, 2160, 1575, 255, kPrintingShift },
    { "txtMaxPrintPagesPerFax", 2040, 2130, 615, 315, kPrintingShift },
    { "lblPages", 2760, 2160, 975, 255, kPrintingShift },
    { "lblSelectPrinter", 360, 2580, 1455, 255, kPrintingShift },
    { "cboPrinters", 1920, 2520, 4575, 315, kPrintingShift },
    { "txtPrinterStatus", 360, 2940, 6135, 975, kPrintingShift },
    { "lblNoPaperPrinter", 360, 2940, 6135, 975, kPrintingShift },
};

// A row's place, with or without the note above it.
QRect RowRect(const char* name, bool withNote = false)
{
    // Example: cboPrinters stands at 2520 and, with the note, at 2520 + 180 = 2700. A name that is
    // not in the table is a programming error: it stops a debug build, and otherwise the control
    // gets an empty rectangle.
    for (const RoutingRow& row : kRowsBelowImport) {
        if (qstrcmp(row.name, name) == 0)
            return TwipsRect(row.left, row.top + (withNote ? row.shift : 0), row.width, row.height);
    }
    Q_ASSERT(false);
    return {};
}

QCheckBox* RoutingCheckBox(QWidget* page, const char* name, const char* caption, QRect rect)
{
    auto* box = new QCheckBox(QLatin1StringView(caption), page);
    box->setObjectName(QLatin1StringView(name));
    box->setGeometry(rect);
    return box;
}

QLabel* RoutingLabel(QWidget* parent, const char* name, const char* caption, QRect rect)
{
    auto* label = new QLabel(QLatin1StringView(caption), parent);
    label->setObjectName(QLatin1StringView(name));
    label->setGeometry(rect);
    return label;
}

// The page count as typed: a whole number that fits 32 bits, else 0 (not a number).
std::int32_t PagesFromText(const QString& text)
{
    // Examples: " 25 " gives 25, while "abc", "-3", "2.5" and "3000000000" give 0. A typed "0"
    // gives 0 as well, so the callers test for less than 1 and need no separate error flag.
    // Reading 64 bits first lets a value too large for 32 bits be recognised instead of cut.
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    if (!ok || value < 0 || value > kMaxPagesLimit)
        return 0;
    return std::int32_t(value);
}

} // namespace

// Creates the controls and connects them; the stored values come later from LoadRoutingPage. The
// kind of signal matters: a check box's toggled also fires when code changes the box, while a
// combo box's activated and a line edit's textEdited fire on the user's input alone. After filling
// the combo boxes, LoadRoutingPage must therefore call the click handlers itself.
void frmConfigure::BuildRoutingPage(QWidget* page)
{
    RoutingLabel(page, "lblLocation", "Location:", TwipsRect(120, 180, 1335, 255));
    auto* location = new QComboBox(page);
    location->setObjectName(u"cboLocation"_qs);
    location->setGeometry(TwipsRect(1560, 120, 4935, 315));
    connect(location, &QComboBox::activated, this, [this] { cboLocation_Click(); });

    // A box set by a control message counts as a click, as it does on the platform.
    auto* outlook = RoutingCheckBox(page, "chkImportToOutlook",
        "Import sent and received Fax messages to Outlook Fax folders",
        TwipsRect(120, 600, 6375, 255));
    auto* disk = RoutingCheckBox(page, "chkImportToDisk",
        "Save sent and received Fax messages to disk", RowRect("chkImportToDisk"));
    // The forwarding page warns when received faxes are not filed in the mail program, so it has
    // to learn of a change of this box at once and not just when it is applied.
    connect(outlook, &QCheckBox::toggled, this, [this] {
        SetChanged(kPageRouting);
        ShowFwdFilingNote();
    });
    // Shown under the import box while it is greyed for want of the mail program.
    auto* needsMail = RoutingLabel(page, "lblImportNeedsMail",
        "This needs the mail program, which is not set up on this computer.",
        TwipsRect(360, 870, 6135, kImportNoteHeight));
    needsMail->setWordWrap(true);
    needsMail->hide();
    connect(disk, &QCheckBox::toggled, this, [this] { SetChanged(kPageRouting); });
    auto* folders = new QPushButton(QStringLiteral("Configure Fax folders..."), page);
    folders->setObjectName(u"btnConfigureFolders"_qs);
    folders->setGeometry(RowRect("btnConfigureFolders"));
    connect(folders, &QPushButton::clicked, this, [this] { btnConfigureFolders_Click(); });

    RoutingLabel(
        page, "lblCheckInterval", "Check for new Fax messages every ", RowRect("lblCheckInterval"));
    auto* interval = new QComboBox(page);
    interval->setObjectName(u"cboCheckInterval"_qs);
    interval->setGeometry(RowRect("cboCheckInterval"));
    connect(interval, &QComboBox::activated, this, [this] { SetChanged(kPageRouting); });

    auto* autoprint = RoutingCheckBox(page, "chkAutoprint",
        "Autoprint incoming Fax messages (only faxes received by phone line)",
        RowRect("chkAutoprint"));
    // The handler first greys or frees the controls that depend on the box, then the Apply button
    // is brought up to date.
    connect(autoprint, &QCheckBox::toggled, this, [this] {
        chkAutoprint_Click();
        EnableApply();
    });
    auto* maxPages
        = RoutingCheckBox(page, "chkPrintMaxPages", "Print maximum", RowRect("chkPrintMaxPages"));
    connect(maxPages, &QCheckBox::toggled, this, [this] {
        chkPrintMaxPages_Click();
        EnableApply();
    });
    // The page count shown until LoadRoutingPage puts in the stored one. SaveRoutingPage falls
    // back to the same 25.
    auto* pages = new QLineEdit(QStringLiteral("25"), page);
    pages->setObjectName(u"txtMaxPrintPagesPerFax"_qs);
    pages->setGeometry(RowRect("txtMaxPrintPagesPerFax"));
    connect(pages, &QLineEdit::textEdited, this, [this] { EnableApply(); });
    RoutingLabel(page, "lblPages", "pages.", RowRect("lblPages"));

    RoutingLabel(page, "lblSelectPrinter", "Select printer:", RowRect("lblSelectPrinter"));
    auto* printers = new QComboBox(page);
    printers->setObjectName(u"cboPrinters"_qs);
    printers->setGeometry(RowRect("cboPrinters"));
    connect(printers, &QComboBox::activated, this, [this] {
        cboPrinters_Click();
        EnableApply();
    });
    auto* status = new QPlainTextEdit(page);
    status->setObjectName(u"txtPrinterStatus"_qs);
    status->setReadOnly(true);
    status->setGeometry(RowRect("txtPrinterStatus"));
    // Shown in the status box's place while no printer can take the faxes.
    auto* none = RoutingLabel(page, "lblNoPaperPrinter",
        "No printer that prints on paper is set up, so received faxes cannot be printed "
        "automatically. Set up a printer and open this window again.",
        RowRect("lblNoPaperPrinter"));
    none->setWordWrap(true);
    none->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    none->hide();

    // Text resources, translated with the window.
    RoutingLabel(page, "lblCheckInterval_",
        "5=5 minutes;10=10 minutes;15=15 minutes;30=30 minutes;60=1 hour;120=2 hours;180=3 "
        "hours;240=4 hours;300=5 hours;360=6 hours;420=7 hours;480=8 hours;540=9 hours;600=10 "
        "hours;660=11 hours;720=12 hours;1080=18 hours;1440=1 day",
        QRect())
        ->hide();
    RoutingLabel(page, "lblLocationSystem", "[System]", QRect())->hide();
    // A template: cboPrinters_Click replaces the three marked places with the chosen printer's
    // values. It works on a copy of the text, so the label keeps its markers for the next printer.
    RoutingLabel(page, "lblPrinterStatus",
        "Printer status:\t<status>\r\nPrinter location:\t<location>\r\nPrinter "
        "comment:\t<comment>\r\n",
        QRect())
        ->hide();
    RoutingLabel(page, "lblPrintersDefaultPostfix", " (default)", QRect())->hide();
}

void frmConfigure::LoadRoutingPage()
{
    auto* outlook = Control<QCheckBox>(u"chkImportToOutlook"_qs);
    const bool outlookInstalled = mMailFuncs::IsOutlookInstalled();
    // Without the mail program the box is shown unticked and greyed, whatever is stored. It
    // therefore does not tell the stored setting, and SaveRoutingPage has to check that the user
    // could set the box before writing it.
    outlook->setChecked(outlookInstalled && mConfig::GetImport2OutlookEnabled());
    outlook->setEnabled(outlookInstalled);
    // A greyed box says why, as the forwarding page does.
    Control<QLabel>(u"lblImportNeedsMail"_qs)->setVisible(!outlookInstalled);
    // The places are set on every load, with or without the note, and are worked out from the
    // table and not from the current position, so repeated loads do not push the rows further
    // down. With the note, the disk box moves from 900 to 1140, below the note's end at 870 + 240
    // = 1110.
    for (const RoutingRow& row : kRowsBelowImport)
        Control<QWidget>(QLatin1StringView(row.name))
            ->setGeometry(RowRect(row.name, !outlookInstalled));
    Control<QCheckBox>(u"chkImportToDisk"_qs)->setChecked(mConfig::GetImport2DiskEnabled());

    auto* interval = Control<QComboBox>(u"cboCheckInterval"_qs);
    interval->clear();
    // Each entry is minutes, an equals sign and a caption: "60=1 hour" becomes the text "1 hour"
    // with 60 as its data. An entry without the sign, without a caption or without a positive
    // number is skipped, so a faulty text resource costs one entry and not the list.
    for (const QString& item : Control<QLabel>(u"lblCheckInterval_"_qs)->text().split(u';')) {
        const qsizetype eq = item.indexOf(u'=');
        bool ok = false;
        const int minutes = item.left(eq < 0 ? item.size() : eq).trimmed().toInt(&ok);
        const QString text = eq < 0 ? QString() : item.mid(eq + 1).trimmed();
        if (ok && minutes > 0 && !text.isEmpty())
            interval->addItem(text, minutes);
    }
    // Keeps the list from being empty when no entry could be read, so that there is an interval to
    // select and store.
    if (interval->count() == 0)
        interval->addItem(QStringLiteral("5"), 5);
    const int stored = mConfig::GetAutoImportInterval();
    // The stored interval is looked up by minutes, not by caption. One that is not offered, such
    // as 7, selects the first entry.
    const int found = interval->findData(stored);
    interval->setCurrentIndex(found < 0 ? 0 : found);

    cboLocation_Fill();

    bool enabled = false;
    bool unlimited = false;
    QString printer;
    std::int32_t maxPages = 25;
    mConfig::GetAutoprintIncoming(enabled, printer, unlimited, maxPages);
    auto yesNo = [](bool b) { return b ? u"True"_qs : u"False"_qs; };
    mLogger::LogInfo(kRoutingSource + u"::Form_Load",
        u"AutoprintIncomingOptions: " + yesNo(enabled) + u", " + printer + u", " + yesNo(unlimited)
            + u", " + QString::number(maxPages));
    Control<QCheckBox>(u"chkAutoprint"_qs)->setChecked(enabled);
    // The setting says "unlimited" and the box says "Print maximum", so the value is turned round
    // here and back again in SaveRoutingPage.
    Control<QCheckBox>(u"chkPrintMaxPages"_qs)->setChecked(!unlimited);
    Control<QLineEdit>(u"txtMaxPrintPagesPerFax"_qs)->setText(QString::number(maxPages));

    // Kept as a member because cboPrinters_Click looks up the chosen printer in it long after this
    // method has ended.
    m_printers = std::make_unique<CPrinters>();
    const QString postfix = Control<QLabel>(u"lblPrintersDefaultPostfix"_qs)->text();
    auto* printers = Control<QComboBox>(u"cboPrinters"_qs);
    printers->clear();
    int selected = -1;
    int byDefault = -1;
    // Cleared on each load, so that a printer reported missing earlier is not named again once it
    // is back.
    m_autoprintPrinterLost.clear();
    for (const auto& info : m_printers->NewEnum()) {
        // A fax printer would take every received fax as a job that nothing prints.
        if (info->DriverName() == u"QvilOutlook" || info->DisplayName() == u"QvilOutlook Cover Page"
            || !info->PrintsOnPaper())
            continue;
        const bool isDefault = info->IsDefault();
        mLogger::LogInfo(kRoutingSource + u"::Form_Load",
            u"cboPrinters.Add Name=" + info->DisplayName() + u", Default=" + yesNo(isDefault));
        printers->addItem(info->DisplayName() + (isDefault ? postfix : QString()));
        const int row = printers->count() - 1;
        printers->setItemData(row, info->PrinterName(), kPrinterDeviceRole);
        printers->setItemData(row, isDefault, kPrinterDefaultRole);
        // The device name is stored; a display text stored by an older release matches too.
        if (selected < 0 && !printer.isEmpty()
            && (info->PrinterName() == printer || info->DisplayName() == printer)) {
            // The first match wins, as the test for selected < 0 shows. The default printer is
            // noted separately and used only if the stored one is not found.
            selected = row;
            mLogger::LogInfo(
                kRoutingSource + u"::Form_Load", u"cboPrinters.ListIndex=" + info->DisplayName());
        } else if (isDefault && byDefault < 0) {
            byDefault = row;
        }
    }
    // Remembers the name of the missing printer, so that ValidateRoutingPage can tell the user
    // which one is gone. This applies while automatic printing is on and other printers are
    // listed; with an empty list the page shows its own label instead.
    if (enabled && !printer.isEmpty() && selected < 0 && printers->count() > 0) {
        m_autoprintPrinterLost = printer;
        mLogger::LogInfo(kRoutingSource + u"::Form_Load",
            u"the printer \"" + printer
                + u"\" chosen for automatic printing is not listed: it was removed, or prints on "
                  u"no paper");
    }
    // The order of choice is the stored printer, then the default one, then the only one there is.
    // With several printers and no default the selection stays at -1, and ValidateRoutingPage asks
    // the user to choose.
    if (selected < 0 && byDefault >= 0) {
        selected = byDefault;
        mLogger::LogInfo(kRoutingSource + u"::Form_Load",
            u"cboPrinters.ListIndex(D)=" + printers->itemText(byDefault));
    } else if (selected < 0 && printers->count() == 1) {
        // The one printer there is, as the default would be: a tick of the printing needs no
        // further choice.
        selected = 0;
        mLogger::LogInfo(
            kRoutingSource + u"::Form_Load", u"cboPrinters.ListIndex(1)=" + printers->itemText(0));
    }
    // Needed even for -1: a combo box selects its first entry by itself when it is filled, which
    // would look like a choice the user had made.
    printers->setCurrentIndex(selected);
    const bool none = printers->count() == 0;
    Control<QWidget>(u"lblNoPaperPrinter"_qs)->setVisible(none);
    Control<QWidget>(u"txtPrinterStatus"_qs)->setVisible(!none);
    if (none)
        mLogger::LogInfo(
            kRoutingSource + u"::Form_Load", u"cboPrinters: no printer prints on paper"_qs);
    // Setting the index from code does not emit activated, so the status text and the greyed
    // states are worked out here by hand. The printers must be in the list by now, since two of
    // these handlers read their count and the first reads the selection.
    cboPrinters_Click();
    chkPrintMaxPages_Click();
    chkAutoprint_Click();
}

// Fills the country list from InternationalCallPrefixes.ini, sorted by name under a fixed first
// entry for the system's own setting. That entry is added and selected before the file is read, so
// if the file has no keys or reading it fails, the list still offers a valid choice.
void frmConfigure::cboLocation_Fill()
{
    auto* location = Control<QComboBox>(u"cboLocation"_qs);
    location->clear();
    bool fromSystem = false;
    const QString stored = mFaxCommon::GetCountryISO3166(fromSystem);
    QString system = Control<QLabel>(u"lblLocationSystem"_qs)->text();
    // Two spaces serve as the key of the system entry, which sets it apart from the countries.
    // GetLocationKey turns them into an empty key, the form in which the choice is stored.
    location->addItem(system.replace(u"%s"_qs, mFaxCommon::GetSystemCountryName()), u"  "_qs);
    location->setCurrentIndex(0);
    try {
        CIniFile ini;
        ini.SetFileName(mCommon::GetInstallDir() + u"/InternationalCallPrefixes.ini");
        const auto keys = ini.GetKeys(u"Country"_qs);
        if (!keys)
            return;
        // Keys are compared without regard to case, as in the search for the stored country below.
        // A repeated key is reported in the log and does not stop the fill.
        QSet<QString> seen;
        for (const QString& key : keys->Items()) {
            if (seen.contains(key.toLower()))
                mLogger::LogError(0,
                    u"Key(" + key + u") is not unique in InternationalCallPrefixes.ini",
                    kRoutingSource + u".cboLocation_Fill");
            seen.insert(key.toLower());
        }
        QString selectedKey;
        for (const QString& key : keys->Items()) {
            // A value is a prefix, a comma and a name: for the key GB, "44,United Kingdom" gives
            // the prefix "44" and the name "United Kingdom". Without a comma the key serves as the
            // name. An entry with an empty prefix is left out.
            const QString value = ini.GetString(u"Country"_qs, key, QString());
            const qsizetype comma = value.indexOf(u',');
            const QString prefix = comma < 0 ? value : value.left(comma);
            if (prefix.isEmpty())
                continue;
            const QString name = comma < 0 ? key : value.mid(comma + 1);
            // Sorted by name, as the list is; the first entry stays "[System]".
            int at = 1;
            while (at < location->count()
                && QString::localeAwareCompare(location->itemText(at), name) <= 0)
                ++at;
            location->insertItem(at, name, key);
            // When the country comes from the system, the first entry stays selected even though a
            // matching country is in the list. Otherwise the first key that matches the stored one
            // is remembered.
            if (!fromSystem && selectedKey.isEmpty()
                && key.compare(stored, Qt::CaseInsensitive) == 0)
                selectedKey = key;
        }
        // The row is looked up after the loop, because each sorted insertion can move the entries
        // behind it.
        if (!selectedKey.isEmpty())
            location->setCurrentIndex(location->findData(selectedKey));
    } catch (const std::exception& e) {
        mLogger::LogError(0, QString::fromUtf8(e.what()), kRoutingSource + u".cboLocation_Fill");
    }
}

QString frmConfigure::GetLocationKey(int index)
{
    // An index without an entry, such as -1, has no data and also gives an empty key.
    const QString key = Control<QComboBox>(u"cboLocation"_qs)->itemData(index).toString();
    return key == u"  " ? QString() : key;
}

void frmConfigure::cboLocation_Click()
{
    bool fromSystem = false;
    const QString stored = mFaxCommon::GetCountryISO3166(fromSystem);
    auto* location = Control<QComboBox>(u"cboLocation"_qs);
    const QString chosen = GetLocationKey(location->currentIndex());
    // Choosing what is already in force does not mark the page as changed. The system entry needs
    // its own test, because its key is empty while the stored value may name a country taken from
    // the system.
    if ((fromSystem && location->currentIndex() == 0) || chosen == stored)
        return;
    SetChanged(kPageRouting);
}

QString frmConfigure::GetSelectedPrinter()
{
    // Returns the device name of the chosen printer, or an empty string with no choice made.
    // ValidateRoutingPage and SaveRoutingPage take the empty string to mean that no printer is
    // chosen.
    auto* printers = Control<QComboBox>(u"cboPrinters"_qs);
    if (printers->currentIndex() < 0)
        return {};
    return printers->currentData(kPrinterDeviceRole).toString();
}

void frmConfigure::cboPrinters_Click()
{
    QString status = Control<QLabel>(u"lblPrinterStatus"_qs)->text();
    // Null before the printers have been read or when the name is unknown. The three values are
    // then replaced with nothing, so the captions remain without text from an earlier printer.
    const auto info = m_printers ? m_printers->Item(GetSelectedPrinter()) : nullptr;
    const QString name = GetSelectedPrinter();
    status.replace(u"<status>"_qs, info && !name.isEmpty() ? info->StatusText() : QString());
    status.replace(u"<location>"_qs, info && !name.isEmpty() ? info->Location() : QString());
    status.replace(u"<comment>"_qs, info && !name.isEmpty() ? info->Comment() : QString());
    Control<QPlainTextEdit>(u"txtPrinterStatus"_qs)
        ->setPlainText(status.replace(u"\r\n"_qs, u"\n"_qs));
}

void frmConfigure::chkAutoprint_Click()
{
    // Without a printer to choose there is nothing to switch on.
    const bool printable = Control<QComboBox>(u"cboPrinters"_qs)->count() > 0;
    auto* autoprint = Control<QCheckBox>(u"chkAutoprint"_qs);
    autoprint->setEnabled(printable);
    const bool on = autoprint->isChecked() && printable;
    for (const char* name : { "chkPrintMaxPages", "cboPrinters", "txtPrinterStatus" })
        Control<QWidget>(QLatin1StringView(name))->setEnabled(on);
    Control<QWidget>(u"txtMaxPrintPagesPerFax"_qs)
        ->setEnabled(on && Control<QCheckBox>(u"chkPrintMaxPages"_qs)->isChecked());
}

void frmConfigure::chkPrintMaxPages_Click()
{
    // The page count can be typed under three conditions: its own box is ticked, automatic
    // printing is ticked, and a printer is listed. chkAutoprint_Click applies the same three, so
    // the two handlers agree in whatever order they run.
    const bool on = Control<QCheckBox>(u"chkPrintMaxPages"_qs)->isChecked();
    Control<QWidget>(u"txtMaxPrintPagesPerFax"_qs)
        ->setEnabled(on && Control<QCheckBox>(u"chkAutoprint"_qs)->isChecked()
            && Control<QComboBox>(u"cboPrinters"_qs)->count() > 0);
}

void frmConfigure::btnConfigureFolders_Click()
{
    // The folders dialog runs modally over this one and is unloaded when Show returns. Nothing
    // here marks the routing page as changed.
    frmConfigureFolders folders;
    folders.Show(platform::forms::Form::Modality::Modal, HWnd());
    folders.Unload();
}

bool frmConfigure::ValidateRoutingPage()
{
    // Without a printer the page says so and the printing stays as stored.
    auto* printers = Control<QComboBox>(u"cboPrinters"_qs);
    // A page that was not loaded has no values from the user to check, and with printing off its
    // details do not matter.
    if (!m_pageLoaded.at(kPageRouting) || !Control<QCheckBox>(u"chkAutoprint"_qs)->isChecked()
        || printers->count() == 0)
        return true;
    // Several printers and none the default: the choice is the user's, and storing the printing
    // without a printer would switch it off unseen.
    if (GetSelectedPrinter().isEmpty()) {
        // The page is brought to the front before the focus is set, so the message refers to a box
        // that the user can see.
        ShowTab(u"Routing"_qs);
        printers->setFocus();
        mLogger::LogInfo(kRoutingSource + u"::Apply",
            u"Automatic printing is ticked with no printer chosen among "_qs
                + QString::number(printers->count()) + u"; nothing was stored"_qs);
        // The text depends on the cause: either no printer was ever chosen, or the one chosen
        // earlier is no longer listed and is named in the message.
        mSetWindowStyle::MsgBoxEx(m_autoprintPrinterLost.isEmpty()
                ? Lang().Item(u"LID_OPTIONS_AUTOPRINT_NO_PRINTER"_qs)
                : Lang().Item(u"LID_OPTIONS_AUTOPRINT_PRINTER_GONE"_qs, m_autoprintPrinterLost),
            platform::forms::kMbOk | platform::forms::kMbIconExclamation, QString(), HWnd());
        return false;
    }
    if (!Control<QCheckBox>(u"chkPrintMaxPages"_qs)->isChecked())
        return true;
    auto* pages = Control<QLineEdit>(u"txtMaxPrintPagesPerFax"_qs);
    // The limit must be at least 1. An empty box, letters and 0 come back as 0 and lead to the
    // message, with the text selected for retyping.
    if (PagesFromText(pages->text()) >= 1)
        return true;
    ShowTab(u"Routing"_qs);
    pages->setFocus();
    pages->selectAll();
    mSetWindowStyle::MsgBoxEx(Lang().Item(u"LID_OPTIONS_MAX_PAGES_INVALID"_qs),
        platform::forms::kMbOk | platform::forms::kMbIconExclamation, QString(), HWnd());
    return false;
}

// Writes the page's values one by one. The &= keeps going after a failure, so one setting that
// cannot be stored does not hold up the rest, and the result is true only if each attempted write
// succeeded.
bool frmConfigure::SaveRoutingPage()
{
    bool stored = true;
    auto* location = Control<QComboBox>(u"cboLocation"_qs);
    // The country is written only when the page was marked as changed, so saving an untouched page
    // leaves the stored country alone.
    if (m_bPageChanged.at(kPageRouting) && UserCanSet(location))
        stored &= mFaxCommon::SetCountryISO3166(GetLocationKey(location->currentIndex()));
    // The import box is greyed while the mail program is missing: what is stored stays for
    // the day it is set up.
    if (auto* outlook = Control<QCheckBox>(u"chkImportToOutlook"_qs); UserCanSet(outlook))
        stored &= mConfig::SetImport2OutlookEnabled(outlook->isChecked());
    if (auto* disk = Control<QCheckBox>(u"chkImportToDisk"_qs); UserCanSet(disk))
        stored &= mConfig::SetImport2DiskEnabled(disk->isChecked());
    auto* interval = Control<QComboBox>(u"cboCheckInterval"_qs);
    if (interval->currentIndex() >= 0 && UserCanSet(interval))
        stored &= mConfig::SetAutoImportInterval(interval->currentData().toInt());

    // Each autoprint value comes from its box where the user could set it, else it stays as
    // stored: while no printer can take faxes the printing and its printer are kept for the
    // day one can, and with the printing off the list shows the default printer, not a choice.
    auto* autoprint = Control<QCheckBox>(u"chkAutoprint"_qs);
    auto* maxPages = Control<QCheckBox>(u"chkPrintMaxPages"_qs);
    auto* pagesBox = Control<QLineEdit>(u"txtMaxPrintPagesPerFax"_qs);
    auto* printers = Control<QComboBox>(u"cboPrinters"_qs);
    // If none of the four controls was open to the user, the stored printing options are left
    // exactly as they are, without being read and written back.
    if (!UserCanSet(autoprint) && !UserCanSet(maxPages) && !UserCanSet(pagesBox)
        && !UserCanSet(printers))
        return stored;
    bool enabled = false;
    bool unlimited = true;
    QString printer;
    std::int32_t pages = 25;
    // The four options are stored together in one call, so the current ones are read first and
    // then replaced one at a time. A value whose control was greyed goes back as it was read.
    mConfig::GetAutoprintIncoming(enabled, printer, unlimited, pages);
    if (UserCanSet(autoprint))
        enabled = autoprint->isChecked();
    if (UserCanSet(maxPages))
        unlimited = !maxPages->isChecked();
    if (UserCanSet(printers)) {
        printer = GetSelectedPrinter();
        // Printing cannot stay on without a printer, so the setting and the visible tick are
        // switched off together. ValidateRoutingPage stops this case while the box is ticked.
        if (printer.isEmpty()) {
            enabled = false;
            autoprint->setChecked(false);
        }
    }
    if (UserCanSet(pagesBox)) {
        // An unusable count is replaced with 25 in the setting and in the box, and printing is
        // switched off, so that a limit the user did not type does not take effect unseen.
        pages = PagesFromText(pagesBox->text());
        if (pages < 1) {
            pages = 25;
            pagesBox->setText(u"25"_qs);
            enabled = false;
            autoprint->setChecked(false);
        }
    }
    // The steps above may have unticked the box, so the greyed states are worked out again to
    // match.
    chkPrintMaxPages_Click();
    chkAutoprint_Click();
    // The call stands before "stored" on purpose: && stops at a false left side, and the other way
    // round an earlier failure would keep the printing options from being written.
    return mConfig::SetAutoprintIncoming(enabled, printer, unlimited, pages) && stored;
}
