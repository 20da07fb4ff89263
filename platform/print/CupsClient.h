#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <expected>
#include <vector>

/// The machine's printers, as the CUPS scheduler has them: the spooler lists them beside the
/// suite's own printers and hands their jobs on. Every call talks to the scheduler named by
/// CUPS's own settings ($CUPS_SERVER, client.conf) over a new connection with bounded
/// time-outs, so a scheduler that is gone or hung costs seconds, never a hang. Failures are
/// the spooler's error codes: 1722 when the scheduler does not answer, 1460 when it stops
/// answering, 1905 for a destination that is not there, 1906 for one that refuses jobs.
namespace platform::print::cups {

/// The scheduler does not answer (not installed, not running).
constexpr std::int32_t kErrorSchedulerUnavailable = 1722;

/// One destination of the scheduler, with the fields the spooler's printer records take.
struct Destination {
    QString name;
    QString deviceUri;
    QString info;
    QString location;
    QString makeAndModel;
    int state = 3; ///< 3 idle, 4 processing, 5 stopped
    QStringList reasons; ///< printer-state-reasons, "none" left out
    bool accepting = true;
    bool shared = false;
    bool remote = false;
    bool isDefault = false; ///< the user's or the machine's default destination
};

/// The destinations (instances of lpoptions left out), or the error.
[[nodiscard]] std::expected<std::vector<Destination>, std::int32_t> ListDestinations();

/// Hands one PDF document to a destination as one job with the title and copies given; the
/// CUPS job's id once the scheduler has accepted the whole document. A destination that is
/// gone, stopped or not accepting jobs gets no job. *detail gets the scheduler's own words on
/// failure.
[[nodiscard]] std::expected<int, std::int32_t> PrintPdf(const QString& destination,
    const QString& title, int copies, const QByteArray& pdf, QString* detail);

/// Stops (paused) or starts a destination in the scheduler, as "cupsdisable" and "cupsenable"
/// do. 5 when the scheduler refuses this user, 1905 for a destination that is not there;
/// *detail gets the scheduler's own words on failure.
[[nodiscard]] std::expected<void, std::int32_t> SetDestinationPaused(
    const QString& destination, bool paused, QString* detail);

enum class JobState { Waiting, Printing, Printed, Failed, Forgotten };

/// The state of a job handed on; *detail gets the scheduler's message for a failed job.
/// Forgotten: the scheduler no longer knows the job (it purged its history, or the job's
/// destination was removed), and so never said that it failed.
[[nodiscard]] std::expected<JobState, std::int32_t> GetJobState(int jobId, QString* detail);

/// A destination's own printing options as the scheduler has them: each one's supported
/// values and default, as IPP keywords ("iso_a4_210x297mm", "two-sided-long-edge") and
/// resolutions as "<x>x<y>dpi".
struct DestinationOptions {
    QStringList media;
    QString mediaDefault;
    QStringList sides; ///< empty when the destination has no choice
    QString sidesDefault;
    QStringList resolutions;
    QString resolutionDefault;
    bool landscape = false; ///< orientation-requested-default is landscape
    int copiesMax = 1;
    int copiesDefault = 1;
};

/// Reads the destination's options (Get-Printer-Attributes, as cupsCopyDestInfo asks them).
/// 1905 when the destination is not there.
[[nodiscard]] std::expected<DestinationOptions, std::int32_t> GetDestinationOptions(
    const QString& destination);

/// Makes the defaults of options the destination's defaults in the scheduler (the
/// "<option>-default" attributes of CUPS-Add-Modify-Printer, as "lpadmin -o" sets them), so
/// every job there takes them. 5 when the scheduler refuses this user; *detail gets the
/// scheduler's own words on failure.
[[nodiscard]] std::expected<void, std::int32_t> SetDestinationDefaults(
    const QString& destination, const DestinationOptions& options, QString* detail);

/// The policy the scheduler checks a destination's job operations against (its
/// printer-op-policy), or the error; 1905 when the destination is not there.
[[nodiscard]] std::expected<QString, std::int32_t> OperationPolicy(const QString& destination);

} // namespace platform::print::cups
