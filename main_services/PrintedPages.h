#pragma once

#include <QString>
#include <optional>

/// A run's copies of a printed document's page files (a print job's, or a web page's the run
/// printed itself): one folder of the temporary folder whose name carries the document's title,
/// so every window of the run shows the pages as that one document.
namespace PrintedPages {

/// Makes a new folder for the copies of one document's pages, named "QvilPages-", this
/// process's id, "-", the title made fit for a file name, "-" and six random characters. ""
/// when it cannot be made; *why, when given, then says why in the system's words.
QString MakeFolder(const QString& title, QString* why = nullptr);

/// Removes the folders of copies that processes which have ended left in the temporary folder
/// (a run that was killed has no end to remove its own), and those an earlier version named
/// without its process ("QvilPages-<title>-XXXXXX") while no other run of the main program of
/// this world root runs; a folder of a live process, and any name this module did not make,
/// stay. Safe at any moment.
void RemoveLeftBehind();

/// For a page file in such a folder, the document's title ("" when it had none); nothing for
/// any other path.
std::optional<QString> TitleOf(const QString& pagePath);

} // namespace PrintedPages
