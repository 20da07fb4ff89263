#pragma once

#include "foundation/SpoolJobs.h"
#include "tests/support/WorldRootTest.h"

#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>

namespace qvil::test {

/// Another program's print job of one page, claimed by this process as the wizard that shows it
/// claims it, with its send to these recipients (1-based lists) written down as the dispatcher
/// writes it; its home, "" when it cannot be made.
inline QString ClaimedPrintJob(
    const QString& spool, const QStringList& names, const QStringList& numbers)
{
    const QString work = SpoolJobs::BeginHome(spool);
    if (work.isEmpty())
        return {};
    WriteFile(work + QStringLiteral("/00000001.emf"), "page");
    const QString home = SpoolJobs::CommitHome(
        spool, work, 1, QDateTime::fromMSecsSinceEpoch(1000), QStringLiteral("B.pdf"));
    if (home.isEmpty() || !SpoolJobs::ClaimWaitingJob(spool))
        return {};
    // A new fax of this process: its own record starts afresh.
    SpoolJobs::ForgetOwnSends();
    SpoolJobs::SendStarts(names, numbers);
    return home;
}

/// The lines of a print job's record of its sends.
inline QString SendsOf(const QString& home)
{
    return QString::fromUtf8(ReadFile(home + QStringLiteral("/Sends.txt")));
}

} // namespace qvil::test
