#pragma once

#include "platform/core/Types.h"
#include "rendering/CDevMode.h"
#include "rendering/CPrinterJobs.h"

#include <QString>
#include <cstdint>
#include <memory>

/// One printer, addressed by its name: a snapshot of the spooler's level-2 record taken by
/// Refresh, its default device mode and its job list. Only IsDefault and the job count are
/// read live. No printer handle stays open between calls; no spooler failure is raised or
/// logged (GetPrinterError keeps the code of the last failed record query).
class CPrinterInfo {
public:
    CPrinterInfo();

    QString DeviceName() const { return m_deviceName; }
    /// Stores the name and refreshes.
    void SetDeviceName(const QString& name);
    bool IsDefault() const;
    /// True makes this printer the default; False does nothing.
    void SetIsDefault(bool value);
    bool CanAdminister() const;
    QString DisplayName() const { return m_displayName; }
    std::int32_t GetPrinterError() const { return m_getPrinterError; }
    bool IsPaused() const;
    bool IsShared() const;
    bool IsToFile() const;
    bool IsLocal() const;
    bool IsNetwork() const;
    /// False for a fax printer (the suite's own, or the fax service's) and a printer that
    /// prints to a file: what is printed there never reaches paper.
    bool PrintsOnPaper() const;
    /// The system's text for a recorded error, else the text of the status.
    QString StatusText() const;

    std::int32_t Attributes() const { return m_attributes; }
    std::int32_t AveragePPM() const { return m_averagePpm; }
    QString Comment() const { return m_comment; }
    QString Datatype() const { return m_datatype; }
    std::int32_t DefaultPriority() const { return m_defaultPriority; }
    std::shared_ptr<CDevMode> DevMode() const { return m_devMode; }
    QString DriverName() const { return m_driverName; }
    CPrinterJobs& Jobs() { return *m_jobs; }
    QString Location() const { return m_location; }
    QString Parameters() const { return m_parameters; }
    QString PortName() const { return m_portName; }
    QString PrinterName() const { return m_printerName; }
    QString PrintProcessor() const { return m_printProcessor; }
    std::int32_t Priority() const { return m_priority; }
    QString SeparatorPageFile() const { return m_separatorPageFile; }
    QString ServerName() const { return m_serverName; }
    QString ShareName() const { return m_shareName; }
    std::int32_t StartTime() const { return m_startTime; }
    std::int32_t Status() const { return m_status; }
    std::int32_t UntilTime() const { return m_untilTime; }

    bool ControlPause();
    bool ControlPurge();
    bool ControlResume();

    void Refresh();

    /// The printers here have no driver dialogs of their own: both open the printer as the
    /// dialogs would and change nothing.
    void ShowPropertiesDialog(platform::Hwnd hWndParent);
    void ShowAdvancedPropertiesDialog(platform::Hwnd hWndParent);

private:
    static QString GetApiErrorText(std::int32_t code);
    bool SetAsDefault();
    void SetDefault9x();
    void SetDefaultNT(int majorVersion);
    static QString GetDefaultPrinterName();
    bool ControlPrinter(std::uint32_t command);
    std::uint32_t OpenForDialogs() const;

    QString m_deviceName;
    QString m_displayName;
    std::int32_t m_getPrinterError = 0;
    QString m_serverName;
    QString m_printerName;
    QString m_shareName;
    QString m_portName;
    QString m_driverName;
    QString m_comment;
    QString m_location;
    QString m_separatorPageFile;
    QString m_printProcessor;
    QString m_datatype;
    QString m_parameters;
    std::int32_t m_attributes = 0;
    std::int32_t m_priority = 0;
    std::int32_t m_defaultPriority = 0;
    std::int32_t m_startTime = 0;
    std::int32_t m_untilTime = 0;
    std::int32_t m_status = 0;
    std::int32_t m_jobCount = 0;
    std::int32_t m_averagePpm = 0;
    std::shared_ptr<CDevMode> m_devMode;
    std::unique_ptr<CPrinterJobs> m_jobs;
};
