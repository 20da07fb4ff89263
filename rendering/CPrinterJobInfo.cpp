/*
 * Holds a copy of one print job's spooler record and turns its status and time into values for
 * display. Init fills the copy and then feeds the job's size and page count into two running
 * maxima, which the merge methods can also raise with values from outside.
 */
#include "rendering/CPrinterJobInfo.h"

#include "foundation/CLang.h"
#include "platform/print/Spooler.h"

namespace pp = platform::print;

bool CPrinterJobInfo::IsPaused() const
{
    return (m_status & pp::kJobStatusPaused) != 0;
}

// Only raises the maximum: with 800 stored, a value of 500 changes nothing. Init does not reset
// it, so it outlasts a second Init with a smaller job.
void CPrinterJobInfo::MergeSizeMax(std::int32_t value)
{
    if (value > m_sizeMax)
        m_sizeMax = value;
}

void CPrinterJobInfo::MergeTotalPagesMax(std::int32_t value)
{
    if (value > m_totalPagesMax)
        m_totalPagesMax = value;
}

// Gives local time cut to whole seconds, so 12:30:15.480 becomes 12:30:15. A job without a valid
// time gives an invalid date.
QDateTime CPrinterJobInfo::Submitted() const
{
    if (!m_submitted.isValid())
        return {};
    const QDateTime local = m_submitted.toLocalTime();
    return QDateTime(
        local.date(), QTime(local.time().hour(), local.time().minute(), local.time().second()));
}

// A text supplied with the job wins over anything derived from the status bits.
QString CPrinterJobInfo::StatusText() const
{
    if (!m_statusText.isEmpty())
        return m_statusText;
    const auto status = std::uint32_t(m_status);
    QString text;
    // The first three replace one another, so the last of them that is set wins.
    if (status & pp::kJobStatusPaused)
        text = Lang().Item(QStringLiteral("LID_JOB_STATUS_PAUSED"));
    if (status & pp::kJobStatusError)
        text = Lang().Item(QStringLiteral("LID_JOB_STATUS_ERROR"));
    if (status & pp::kJobStatusUserIntervention)
        text = Lang().Item(QStringLiteral("LID_JOB_STATUS_USER_INTERVENTION"));
    // These texts add up in the order of the rows, not of the bit values, so moving a row changes
    // what is shown.
    static const std::pair<std::uint32_t, const char*> kAppended[] = {
        { pp::kJobStatusOffline, "LID_JOB_STATUS_OFFLINE" },
        { pp::kJobStatusPaperOut, "LID_JOB_STATUS_PAPEROUT" },
        { pp::kJobStatusDeleting, "LID_JOB_STATUS_DELETING" },
        { pp::kJobStatusSpooling, "LID_JOB_STATUS_SPOOLING" },
        { pp::kJobStatusPrinting, "LID_JOB_STATUS_PRINTING" },
        { pp::kJobStatusRestart, "LID_JOB_STATUS_RESTART" },
        { pp::kJobStatusPrinted, "LID_JOB_STATUS_PRINTED" },
        { pp::kJobStatusDeleted, "LID_JOB_STATUS_DELETED" },
        { pp::kJobStatusBlockedDevq, "LID_JOB_STATUS_BLOCKED_DEVQ" },
    };
    for (const auto& [bit, key] : kAppended) {
        if (!(status & bit))
            continue;
        const QString more = Lang().Item(QString::fromLatin1(key));
        // The separator is put in only when there is text before it. A job with the paused, error,
        // offline and printing bits reads as the error text, then offline, then printing, joined
        // by " - ". With no known bit set the result stays empty.
        text = text.isEmpty() ? more : text + u" - " + more;
    }
    return text;
}

void CPrinterJobInfo::Init(const platform::print::JobInfo2& record)
{
    m_jobId = std::int32_t(record.jobId);
    m_printerName = record.printerName;
    m_machineName = record.machineName;
    m_userName = record.userName;
    m_document = record.document;
    m_notifyName = record.notifyName;
    m_datatype = record.datatype;
    m_printProcessor = record.printProcessor;
    m_parameters = record.parameters;
    m_driverName = record.driverName;
    m_statusText = record.statusText;
    m_status = std::int32_t(record.status);
    m_priority = std::int32_t(record.priority);
    m_position = std::int32_t(record.position);
    m_startTime = std::int32_t(record.startTime);
    m_untilTime = std::int32_t(record.untilTime);
    m_totalPages = std::int32_t(record.totalPages);
    m_size = std::int32_t(record.size);
    m_submitted = record.submitted;
    m_time = std::int32_t(record.time);
    m_pagesPrinted = std::int32_t(record.pagesPrinted);
    // A fresh object for each Init keeps values of an earlier record from remaining when this one
    // has no device mode.
    m_devMode = std::make_shared<CDevMode>();
    m_devMode->Init(record.devMode.isEmpty() ? nullptr : &record.devMode);
    // Must follow the assignments above, as both maxima are raised from the fields just stored.
    MergeSizeMax(m_size);
    MergeTotalPagesMax(m_totalPages);
}
