#pragma once

#include "platform/print/Spooler.h"

#include <QList>
#include <QString>

namespace qvil::test {

/// A fax printer's record as a user may have changed it: direct printing instead of queued,
/// data type "RAW", print processor "winprint", priorities 42 and 7, and a comment ("kept")
/// that no set-up touches.
platform::print::PrinterInfo2 ChangedFaxPrinter(const QString& name);

/// The printer's stored record; fails the test when it cannot be read.
platform::print::PrinterInfo2 StoredPrinter(const QString& name);

/// Checks the settings the fax printer must have for the suite: queued spooling, spooled jobs
/// first, data type "NT EMF 1.008", print processor "derazoz", priorities 1 and 0; and that
/// the comment of ChangedFaxPrinter was kept.
void ExpectFaxPrinterSettings(const platform::print::PrinterInfo2& info);

/// Adds a printer of the spooler that stands for a paper printer (a local port, a driver of no
/// fax): what is printed on it stays queued, where JobPages reads it. Its name.
QString AddPaperPrinter(const QString& name = QStringLiteral("Office printer"));

/// The jobs queued on a printer, each with its page count (-1 for a spool file that cannot
/// be read); { -1 } when the printer cannot be opened.
QList<int> JobPages(const QString& printer);

/// What a test's child does when its standard input closes, in SpoolPartOfADocument.
enum class AtInputEnd { FinishTheDocument, EndWithout };
/// A program in the middle of a document, for a test's child: starts the document on the
/// printer, writes part of it, says the job's id on standard output (a line), waits until its
/// standard input closes (or it is killed) and then finishes the document or not. The child's
/// exit code: 0, or 1 when the document cannot be started or finished.
int SpoolPartOfADocument(const QString& printer, const QString& document, AtInputEnd atEnd);

} // namespace qvil::test
