#pragma once

#include <QString>
#include <QStringList>
#include <expected>
#include <utility>
#include <vector>

/// Printing a mail as the mail program's Print does: onto a printer of the spooler, as one job.
namespace outlook {

/// What a printed mail shows: its subject as the title, its head's fields ("From:", the
/// sender) in their order, the names of its attachments, then its text.
struct MailPrintout {
    QString subject;
    std::vector<std::pair<QString, QString>> fields;
    QStringList attachments;
    QString body;
};

/// Prints the mail on the printer as one job named after its subject ("Untitled" without one),
/// its text laid out in pages. The pages printed, or why the mail was not printed: an unknown
/// printer or a page that could not be spooled leaves no job; a job the machine's printer
/// refused stays in the queue with the reason, as the spooler keeps it.
std::expected<int, QString> PrintMail(const QString& printer, const MailPrintout& mail);

} // namespace outlook
