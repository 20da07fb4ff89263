#pragma once

#include "rendering/CDevMode.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <memory>

namespace platform::print {
struct JobInfo2;
}

/// One job of a printer's queue: a copy of the spooler's level-2 job record, taken when the
/// list was refreshed, with the largest size and page count seen for the job across refreshes.
class CPrinterJobInfo {
public:
    bool IsPaused() const;
    std::int32_t SizeMax() const { return m_sizeMax; }
    void MergeSizeMax(std::int32_t value);
    std::int32_t TotalPagesMax() const { return m_totalPagesMax; }
    void MergeTotalPagesMax(std::int32_t value);

    QString Datatype() const { return m_datatype; }
    std::shared_ptr<CDevMode> DevMode() const { return m_devMode; }
    QString Document() const { return m_document; }
    QString DriverName() const { return m_driverName; }
    std::int32_t JobId() const { return m_jobId; }
    QString MachineName() const { return m_machineName; }
    QString NotifyName() const { return m_notifyName; }
    std::int32_t PagesPrinted() const { return m_pagesPrinted; }
    QString Parameters() const { return m_parameters; }
    std::int32_t Position() const { return m_position; }
    QString PrinterName() const { return m_printerName; }
    QString PrintProcessor() const { return m_printProcessor; }
    std::int32_t Priority() const { return m_priority; }
    std::int32_t Size() const { return m_size; }
    /// The submission time in local time, whole seconds.
    QDateTime Submitted() const;
    std::int32_t StartTime() const { return m_startTime; }
    std::int32_t Status() const { return m_status; }
    /// The spooler's own text when it has one, else the texts of the status bits.
    QString StatusText() const;
    std::int32_t Time() const { return m_time; }
    std::int32_t TotalPages() const { return m_totalPages; }
    std::int32_t UntilTime() const { return m_untilTime; }
    QString UserName() const { return m_userName; }

    /// Fills the object from a job record; the two maxima keep what they had and only grow.
    void Init(const platform::print::JobInfo2& record);

private:
    std::int32_t m_jobId = 0;
    QString m_printerName;
    QString m_machineName;
    QString m_userName;
    QString m_document;
    QString m_notifyName;
    QString m_datatype;
    QString m_printProcessor;
    QString m_parameters;
    QString m_driverName;
    QString m_statusText;
    std::int32_t m_status = 0;
    std::int32_t m_priority = 0;
    std::int32_t m_position = 0;
    std::int32_t m_startTime = 0;
    std::int32_t m_untilTime = 0;
    std::int32_t m_totalPages = 0;
    std::int32_t m_size = 0;
    QDateTime m_submitted; // universal time
    std::int32_t m_time = 0;
    std::int32_t m_pagesPrinted = 0;
    std::int32_t m_sizeMax = 0;
    std::int32_t m_totalPagesMax = 0;
    std::shared_ptr<CDevMode> m_devMode = std::make_shared<CDevMode>();
};
