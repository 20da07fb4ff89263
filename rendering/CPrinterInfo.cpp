/*
 * Keeps a copy of the spooler's record for one printer name and answers most questions from that
 * copy. Refresh fills the copy, and SetDeviceName runs it, so a name has to be set before the
 * fields mean anything. The calls that pause, purge, resume or make the printer the default write
 * to the spooler first and then run Refresh, so that the copy shows the outcome. Each spooler
 * handle is opened for one call and closed before that call returns.
 */
#include "rendering/CPrinterInfo.h"

#include "foundation/CLang.h"
#include "outside/msfax/FaxServiceProtocol.h"
#include "platform/core/WindowsVersion.h"
#include "platform/print/PrinterDialogs.h"
#include "platform/print/Spooler.h"

namespace pp = platform::print;

namespace {

// Pairs one whole status value with the key of its text in the language table.
struct StatusKey {
    std::uint32_t status;
    const char* key;
};

// Holds zero and single bits only. StatusText compares for equality, so the order of the rows does
// not matter, but a row for a combination would need the combined value.
constexpr StatusKey kStatusTexts[] = {
    { 0x0, "LID_PRINTER_STATUS_READY" },
    { 0x1, "LID_PRINTER_STATUS_PAUSED" },
    { 0x2, "LID_PRINTER_STATUS_ERROR" },
    { 0x4, "LID_PRINTER_STATUS_PENDING_DELETION" },
    { 0x8, "LID_PRINTER_STATUS_PAPER_JAM" },
    { 0x10, "LID_PRINTER_STATUS_PAPER_OUT" },
    { 0x20, "LID_PRINTER_STATUS_MANUAL_FEED" },
    { 0x40, "LID_PRINTER_STATUS_PAPER_PROBLEM" },
    { 0x80, "LID_PRINTER_STATUS_OFFLINE" },
    { 0x100, "LID_PRINTER_STATUS_IO_ACTIVE" },
    { 0x200, "LID_PRINTER_STATUS_BUSY" },
    { 0x400, "LID_PRINTER_STATUS_PRINTING" },
    { 0x800, "LID_PRINTER_STATUS_OUTPUT_BIN_FULL" },
    { 0x1000, "LID_PRINTER_STATUS_NOT_AVAILABLE" },
    { 0x2000, "LID_PRINTER_STATUS_WAITING" },
    { 0x4000, "LID_PRINTER_STATUS_PROCESSING" },
    { 0x8000, "LID_PRINTER_STATUS_INITIALIZING" },
    { 0x10000, "LID_PRINTER_STATUS_WARMING_UP" },
    { 0x20000, "LID_PRINTER_STATUS_TONER_LOW" },
    { 0x40000, "LID_PRINTER_STATUS_NO_TONER" },
    { 0x80000, "LID_PRINTER_STATUS_PAGE_PUNT" },
    { 0x100000, "LID_PRINTER_STATUS_USER_INTERVENTION" },
    { 0x200000, "LID_PRINTER_STATUS_OUT_OF_MEMORY" },
    { 0x400000, "LID_PRINTER_STATUS_DOOR_OPEN" },
    { 0x800000, "LID_PRINTER_STATUS_SERVER_UNKNOWN" },
    { 0x1000000, "LID_PRINTER_STATUS_POWER_SAVE" },
};

} // namespace

// Both objects exist from the start because Refresh uses them without a null check. The job list
// is made once and kept for the object's life, since Jobs hands out a reference to it.
CPrinterInfo::CPrinterInfo()
    : m_devMode(std::make_shared<CDevMode>())
    , m_jobs(std::make_unique<CPrinterJobs>())
{
}

void CPrinterInfo::SetDeviceName(const QString& name)
{
    m_deviceName = name;
    Refresh();
}

// Asks the system for the current default instead of reading the copied attributes, and compares
// without regard to case. The check for an empty name keeps an object without a name from matching
// a system without a default.
bool CPrinterInfo::IsDefault() const
{
    const QString name = GetDefaultPrinterName();
    return !name.isEmpty() && name.toUpper() == m_deviceName.toUpper();
}

void CPrinterInfo::SetIsDefault(bool value)
{
    if (value)
        SetAsDefault();
}

// Finds out by trying: the printer is opened with administer access and closed again at once. Any
// failure to open counts as no, including a printer that does not exist.
bool CPrinterInfo::CanAdminister() const
{
    pp::PrinterHandle handle = 0;
    if (pp::OpenPrinter(m_deviceName, pp::kPrinterAccessAdminister, &handle) != 0)
        return false;
    pp::ClosePrinter(handle);
    return true;
}

// Tests the bit alone, so a status of 0x401 (paused and printing) counts as paused, although
// StatusText has no row for it.
bool CPrinterInfo::IsPaused() const
{
    return (m_status & 0x1) != 0;
}

bool CPrinterInfo::IsShared() const
{
    return (m_attributes & pp::kPrinterAttributeShared) != 0;
}

// Searches within the port name instead of comparing it whole, so "FILE:" is also found in a list
// of several ports.
bool CPrinterInfo::IsToFile() const
{
    return m_portName.contains(u"FILE:", Qt::CaseSensitive);
}

bool CPrinterInfo::IsLocal() const
{
    return (m_attributes & pp::kPrinterAttributeLocal) != 0;
}

bool CPrinterInfo::IsNetwork() const
{
    return (m_attributes & pp::kPrinterAttributeNetwork) != 0;
}

bool CPrinterInfo::PrintsOnPaper() const
{
    // The fax service's printer is known by its driver and its fax port, the suite's fax
    // printers by their driver.
    const bool fax = m_driverName == u"QvilOutlook"
        || m_driverName == QLatin1StringView(msfax::kFaxDriverName)
        || m_portName.compare(u"SHRFAX:", Qt::CaseInsensitive) == 0;
    return !fax && !IsToFile();
}

// A recorded query error goes first, because the status was cleared to 0 by the same Refresh and
// would otherwise read as ready.
QString CPrinterInfo::StatusText() const
{
    if (m_getPrinterError != 0)
        return GetApiErrorText(m_getPrinterError);
    // The status is looked up whole: a combination of bits has no text of its own.
    for (const StatusKey& entry : kStatusTexts) {
        if (entry.status == std::uint32_t(m_status))
            return Lang().Item(QString::fromLatin1(entry.key));
    }
    // Without a row the number itself is shown in hexadecimal: 0x400 and 0x800 together give
    // "C00".
    return QString::number(std::uint32_t(m_status), 16).toUpper();
}

bool CPrinterInfo::ControlPause()
{
    return ControlPrinter(pp::kPrinterControlPause);
}

bool CPrinterInfo::ControlPurge()
{
    return ControlPrinter(pp::kPrinterControlPurge);
}

bool CPrinterInfo::ControlResume()
{
    return ControlPrinter(pp::kPrinterControlResume);
}

void CPrinterInfo::Refresh()
{
    // Everything is cleared before the spooler is asked, so a printer that cannot be opened or
    // queried shows empty fields and not those of the previous name or state.
    m_serverName.clear();
    m_printerName.clear();
    m_shareName.clear();
    m_portName.clear();
    m_driverName.clear();
    m_comment.clear();
    m_location.clear();
    m_separatorPageFile.clear();
    m_printProcessor.clear();
    m_datatype.clear();
    m_parameters.clear();
    m_attributes = m_priority = m_defaultPriority = m_startTime = m_untilTime = m_status = 0;
    m_jobCount = m_averagePpm = 0;
    // A new object is made instead of refilling the old one: a caller still holding the pointer
    // from DevMode keeps the values it was given.
    m_devMode = std::make_shared<CDevMode>();

    pp::PrinterHandle handle = 0;
    // Access 0 asks for no particular right, as reading the record does not need the administer
    // access that ControlPrinter asks for.
    if (pp::OpenPrinter(m_deviceName, 0, &handle) == 0) {
        pp::PrinterInfo2 info;
        const std::int32_t error = pp::GetPrinter(handle, &info);
        if (error == 0) {
            m_serverName = info.serverName;
            m_printerName = info.printerName;
            m_shareName = info.shareName;
            m_portName = info.portName;
            m_driverName = info.driverName;
            m_comment = info.comment;
            m_location = info.location;
            m_separatorPageFile = info.sepFile;
            m_printProcessor = info.printProcessor;
            m_datatype = info.datatype;
            m_parameters = info.parameters;
            m_attributes = std::int32_t(info.attributes);
            m_priority = std::int32_t(info.priority);
            m_defaultPriority = std::int32_t(info.defaultPriority);
            m_startTime = std::int32_t(info.startTime);
            m_untilTime = std::int32_t(info.untilTime);
            m_status = std::int32_t(info.status);
            m_jobCount = std::int32_t(info.jobs);
            m_averagePpm = std::int32_t(info.averagePpm);
            // A record without a device mode is passed on as null, which leaves the new object at
            // its zeros.
            m_devMode->Init(info.devMode.isEmpty() ? nullptr : &info.devMode);
        }
        m_getPrinterError = error;
        pp::ClosePrinter(handle);
    }

    m_displayName = m_deviceName;
    // The search starts at index 2 to pass over the two leading backslashes of a network name.
    // With the printer name "\\SRV\Laser" it finds index 5, so the text is built from "Laser" and,
    // out of the server name "\\SRV", from "SRV". A printer that fails any of the tests below
    // keeps its device name as display name.
    const qsizetype slash = m_printerName.indexOf(u'\\', 2);
    if ((m_attributes & pp::kPrinterAttributeNetwork) && m_serverName.size() > 2
        && m_serverName.startsWith(u"\\\\") && slash >= 2) {
        m_displayName = Lang().Item(QStringLiteral("LID_PRINTER_NETWORK_DISPLAY_NAME"),
            m_printerName.mid(slash + 1), m_serverName.mid(2));
    }

    // Comes last, so the job list follows the printer's name. A changed name is handed over; with
    // the same name the list is only refreshed.
    if (m_jobs->DeviceName() != m_deviceName)
        m_jobs->SetDeviceName(m_deviceName);
    else
        m_jobs->Refresh();
}

void CPrinterInfo::ShowPropertiesDialog(platform::Hwnd hWndParent)
{
    if (const std::uint32_t handle = OpenForDialogs()) {
        (void)pp::PrinterProperties(hWndParent, handle);
        pp::ClosePrinter(handle);
    }
}

void CPrinterInfo::ShowAdvancedPropertiesDialog(platform::Hwnd hWndParent)
{
    // Zero means neither kind of access was granted, and the dialog is then silently left out. One
    // handle serves the reading, the dialog and the writing, so it is closed only at the end.
    const std::uint32_t handle = OpenForDialogs();
    if (!handle)
        return;
    pp::PrinterInfo2 record;
    if (pp::GetPrinter(handle, &record) == 0) {
        // The dialog needs a mode to start from. If the record has none, one is built from the
        // printer's name, limited to its first 32 bytes in UTF-8.
        const pp::DevMode current = record.devMode.isEmpty()
            ? pp::FaxDevMode(m_deviceName.toUtf8().left(32))
            : pp::DevMode::FromBytes(record.devMode);
        // Starts as a copy, so settings the dialog does not touch are written back with their
        // present values.
        pp::DevMode edited = current;
        // The edited mode becomes the printer's default; a refused write leaves the old one.
        if (pp::AdvancedDocumentProperties(hWndParent, handle, m_deviceName, &edited, current) != 0)
            (void)pp::UpdatePrinter(
                handle, [&edited](pp::PrinterInfo2& info) { info.devMode = edited.ToBytes(); });
    }
    pp::ClosePrinter(handle);
}

QString CPrinterInfo::GetApiErrorText(std::int32_t code)
{
    const QString message = pp::SystemMessage(code);
    // The last two characters are dropped, which relies on a system message ending in a carriage
    // return and a line feed.
    if (!message.isEmpty())
        return message.left(message.size() - 2);
    return QStringLiteral("Error (%1) not defined.").arg(code);
}

// Platform 1 is the Windows 95 family and 2 is Windows NT; with another platform nothing is
// written. The result comes from asking for the default again, not from the return codes of the
// writes.
bool CPrinterInfo::SetAsDefault()
{
    const platform::WindowsVersion version = platform::GetWindowsVersion();
    if (version.platformId == 1)
        SetDefault9x();
    else if (version.platformId == 2)
        SetDefaultNT(version.major);
    Refresh();
    return IsDefault();
}

// The record is read first and written back whole with one more attribute bit, so the printer's
// other settings stay as they were.
void CPrinterInfo::SetDefault9x()
{
    pp::PrinterHandle handle = 0;
    if (pp::OpenPrinter(m_deviceName, 0, &handle) != 0)
        return;
    pp::PrinterInfo2 info;
    if (pp::GetPrinter(handle, &info) == 0) {
        info.attributes |= pp::kPrinterAttributeDefault;
        // Nothing here caches the profile, so no window needs telling of the change.
        pp::SetPrinter(handle, 2, &info, 0);
    }
    pp::ClosePrinter(handle);
}

void CPrinterInfo::SetDefaultNT(int majorVersion)
{
    if (majorVersion >= 5) {
        pp::SetDefaultPrinter(m_deviceName);
        return;
    }
    // Before version 5 the default is a profile entry made of name, driver and port. The driver
    // and port come from the printer's own entry: for "winspool,Ne00:,15,45" the commas are at 8
    // and 14, and the first 14 characters, "winspool,Ne00:", are put behind the name. An entry
    // with fewer than two commas leaves the default unchanged.
    QString value;
    pp::GetProfileString(QStringLiteral("PrinterPorts"), m_deviceName, {}, &value, 1024);
    const qsizetype first = value.indexOf(u',');
    const qsizetype second = first < 0 ? -1 : value.indexOf(u',', first + 1);
    if (second < 0)
        return;
    pp::WriteProfileString(QStringLiteral("Windows"), QStringLiteral("device"),
        m_deviceName + u',' + value.left(second));
}

// Reads from the place the matching setter writes to, so the version tests here and in
// SetAsDefault must be changed together. An empty text means no default or a failed query.
QString CPrinterInfo::GetDefaultPrinterName()
{
    const platform::WindowsVersion version = platform::GetWindowsVersion();
    QString name;
    if (version.platformId == 1 || (version.platformId == 2 && version.major >= 5)) {
        if (pp::GetDefaultPrinter(&name) != 0)
            return {};
        return name;
    }
    if (version.platformId == 2) {
        pp::GetProfileString(QStringLiteral("Windows"), QStringLiteral("device"), {}, &name, 1024);
        // The entry starts with the printer's name, so "Laser,winspool,Ne00:" gives "Laser".
        return name.section(u',', 0, 0);
    }
    return {};
}

bool CPrinterInfo::ControlPrinter(std::uint32_t command)
{
    pp::PrinterHandle handle = 0;
    if (pp::OpenPrinter(m_deviceName, pp::kPrinterAccessAdminister, &handle) != 0)
        return false;
    // Level 0 with no record makes this a command and not a change of settings. The outcome is
    // kept before Refresh, which does not affect what is returned.
    const bool ok = pp::SetPrinter(handle, 0, nullptr, command) == 0;
    pp::ClosePrinter(handle);
    Refresh();
    return ok;
}

// Tries full access first and then settles for plain use, so a user without administer rights
// still gets a handle. The caller must close any handle that is not zero.
std::uint32_t CPrinterInfo::OpenForDialogs() const
{
    pp::PrinterHandle handle = 0;
    if (pp::OpenPrinter(m_deviceName, pp::kPrinterAllAccess, &handle) == 0)
        return handle;
    if (pp::OpenPrinter(m_deviceName, pp::kStandardRightsRequired | pp::kPrinterAccessUse, &handle)
        == 0)
        return handle;
    return 0;
}
