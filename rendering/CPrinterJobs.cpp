/*
 * Keeps a snapshot of one printer's job queue and sends commands to single jobs, with a printer
 * handle opened and closed around each operation. Refresh rebuilds the list from the spooler;
 * setting the name, a count that differs from the list and a control command that reached the
 * printer all lead to it. The list holds shared pointers, so a job object taken by a caller
 * outlives its removal from the list.
 */
#include "rendering/CPrinterJobs.h"

#include "platform/core/WindowsVersion.h"
#include "platform/print/Spooler.h"

#include <algorithm>

namespace pp = platform::print;

void CPrinterJobs::SetDeviceName(const QString& name)
{
    m_deviceName = name;
    Refresh();
}

QString CPrinterJobs::Key(std::int32_t jobId)
{
    // The unsigned cast keeps a negative id from giving a minus sign: 26 becomes "1A", -1 becomes
    // "FFFFFFFF".
    return QString::number(std::uint32_t(jobId), 16).toUpper();
}

std::int32_t CPrinterJobs::Count()
{
    const std::int32_t count = GetJobCount(std::nullopt);
    if (count != std::int32_t(m_jobs.size()))
        Refresh();
    return count;
}

std::shared_ptr<CPrinterJobInfo> CPrinterJobs::Item(int index) const
{
    if (index < 1 || index > int(m_jobs.size()))
        return nullptr;
    return m_jobs[size_t(index - 1)];
}

std::shared_ptr<CPrinterJobInfo> CPrinterJobs::Item(const QString& key) const
{
    for (const auto& job : m_jobs) {
        // The comparison minds case, so "1a" does not find job 26.
        if (Key(job->JobId()) == key)
            return job;
    }
    return nullptr;
}

bool CPrinterJobs::ControlCancel(std::int32_t jobId)
{
    const platform::WindowsVersion version = platform::GetWindowsVersion();
    // On platform 2, version 4.0 gets the delete command and 3.51 the cancel command; other
    // platforms get cancel too.
    const bool nt4OrLater = version.platformId == 2 && version.major > 3;
    return ControlJob(jobId, nt4OrLater ? pp::kJobControlDelete : pp::kJobControlCancel);
}

bool CPrinterJobs::ControlRestart(std::int32_t jobId)
{
    return ControlJob(jobId, pp::kJobControlRestart);
}

bool CPrinterJobs::ControlResume(std::int32_t jobId)
{
    return ControlJob(jobId, pp::kJobControlResume);
}

bool CPrinterJobs::ControlPause(std::int32_t jobId)
{
    return ControlJob(jobId, pp::kJobControlPause);
}

bool CPrinterJobs::PositionMoveDown(std::int32_t jobId)
{
    return MoveJobPosition(jobId, 1);
}

bool CPrinterJobs::PositionMoveUp(std::int32_t jobId)
{
    return MoveJobPosition(jobId, -1);
}

void CPrinterJobs::Refresh()
{
    std::int32_t count = 0;
    std::vector<std::int32_t> ids;
    pp::PrinterHandle handle = 0;
    if (pp::OpenPrinter(m_deviceName, 0, &handle) == 0) {
        count = GetJobCount(handle);
        std::vector<pp::JobInfo2> records;
        if (count > 0 && pp::EnumJobs(handle, 0, std::uint32_t(count), &records) == 0) {
            for (const pp::JobInfo2& record : records) {
                auto job = std::make_shared<CPrinterJobInfo>();
                job->Init(record);
                // A known job is replaced by a fresh object at the end of the list. Its maxima are
                // carried over before the old object goes, and re-adding in record order gives the
                // list the spooler's order.
                if (const auto old = GetJobById(job->JobId())) {
                    job->MergeSizeMax(old->SizeMax());
                    job->MergeTotalPagesMax(old->TotalPagesMax());
                    std::erase(m_jobs, old);
                }
                m_jobs.push_back(job);
                ids.push_back(job->JobId());
            }
        }
        pp::ClosePrinter(handle);
    }
    if (count <= 0) {
        m_jobs.clear();
        return;
    }
    // Drops the jobs the spooler no longer reports: with 1, 2, 3 in the list and records 3, 4, the
    // loop leaves 1, 2, 3, 4 and this keeps 3, 4. After a failed enumeration ids is empty, so
    // everything goes.
    std::erase_if(m_jobs, [&](const std::shared_ptr<CPrinterJobInfo>& job) {
        return std::find(ids.begin(), ids.end(), job->JobId()) == ids.end();
    });
}

bool CPrinterJobs::MoveJobPosition(std::int32_t jobId, std::int32_t delta)
{
    pp::PrinterHandle handle = 0;
    if (pp::OpenPrinter(m_deviceName, pp::kPrinterAccessAdminister, &handle) != 0)
        return false;
    bool ok = false;
    pp::JobInfo1 job;
    if (pp::GetJob(handle, std::uint32_t(jobId), &job) == 0) {
        // Signed 64-bit arithmetic lets a move up from 0 stay at 0 instead of wrapping to
        // 4294967295.
        job.position = std::uint32_t(std::max<std::int64_t>(0, std::int64_t(job.position) + delta));
        ok = pp::SetJob(handle, std::uint32_t(jobId), 1, &job, 0) == 0;
    }
    pp::ClosePrinter(handle);
    return ok;
}

std::shared_ptr<CPrinterJobInfo> CPrinterJobs::GetJobById(std::int32_t jobId) const
{
    return Item(Key(jobId));
}

std::int32_t CPrinterJobs::GetJobCount(std::optional<std::uint32_t> handle)
{
    pp::PrinterHandle own = 0;
    if (!handle) {
        if (pp::OpenPrinter(m_deviceName, 0, &own) != 0)
            return 0;
        handle = own;
    }
    std::int32_t count = 0;
    pp::PrinterInfo2 info;
    const std::int32_t error = pp::GetPrinter(*handle, &info);
    if (error == 0)
        count = std::int32_t(info.jobs);
    m_getPrinterError = error;
    // Only a handle opened here is closed; one passed in stays the caller's, and Refresh goes on
    // using it.
    if (own != 0)
        pp::ClosePrinter(own);
    return count;
}

bool CPrinterJobs::ControlJob(std::int32_t jobId, std::uint32_t command)
{
    pp::PrinterHandle handle = 0;
    if (pp::OpenPrinter(m_deviceName, 0, &handle) != 0)
        return false;
    const bool ok = pp::SetJob(handle, std::uint32_t(jobId), 0, nullptr, command) == 0;
    pp::ClosePrinter(handle);
    // Runs after a refused command too, and does not change the result.
    Refresh();
    return ok;
}
