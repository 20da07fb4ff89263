#pragma once

#include "rendering/CPrinterJobInfo.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

/// The jobs of one printer, in the spooler's order, keyed by their ids in upper-case
/// hexadecimal. The list is a snapshot; only Count asks the spooler at each call. No spooler
/// failure is raised or logged: operations answer False, the list empties.
class CPrinterJobs {
public:
    QString DeviceName() const { return m_deviceName; }
    /// Stores the name and refreshes the list.
    void SetDeviceName(const QString& name);

    /// The spooler's job count now (0 when the printer cannot be read); the list is refreshed
    /// first when its size differs.
    std::int32_t Count();
    /// By 1-based position; nullptr when there is none.
    std::shared_ptr<CPrinterJobInfo> Item(int index) const;
    /// By hexadecimal key ("1A"); nullptr when there is none.
    std::shared_ptr<CPrinterJobInfo> Item(const QString& key) const;
    std::int32_t GetPrinterError() const { return m_getPrinterError; }
    /// The job objects in list order.
    const std::vector<std::shared_ptr<CPrinterJobInfo>>& NewEnum() const { return m_jobs; }

    bool ControlCancel(std::int32_t jobId);
    bool ControlRestart(std::int32_t jobId);
    bool ControlResume(std::int32_t jobId);
    bool ControlPause(std::int32_t jobId);
    bool PositionMoveDown(std::int32_t jobId);
    bool PositionMoveUp(std::int32_t jobId);

    void Refresh();

    /// The key of a job id: upper-case hexadecimal without prefix or leading zeros.
    static QString Key(std::int32_t jobId);

private:
    bool MoveJobPosition(std::int32_t jobId, std::int32_t delta);
    std::shared_ptr<CPrinterJobInfo> GetJobById(std::int32_t jobId) const;
    std::int32_t GetJobCount(std::optional<std::uint32_t> handle);
    bool ControlJob(std::int32_t jobId, std::uint32_t command);

    QString m_deviceName;
    std::int32_t m_getPrinterError = 0;
    std::vector<std::shared_ptr<CPrinterJobInfo>> m_jobs;
};
