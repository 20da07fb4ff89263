#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <expected>

/// Joins the one-page PDFs of a spool file into one document, as a printer of the machine
/// takes a job: one file, its pages in order. The pages are the ones the spooler's device
/// contexts write (PDF with a classic cross-reference table); their objects are copied as
/// they are, renumbered, under one new page tree, so nothing is rendered again.
namespace platform::print::pdfjoin {

/// The joined document, or a short English text saying which page cannot be read (a page
/// without a readable cross-reference table or catalog, or an empty list). Never reads
/// outside the given bytes, whatever they hold.
[[nodiscard]] std::expected<QByteArray, QString> JoinPages(const QList<QByteArray>& pages);

} // namespace platform::print::pdfjoin
