#pragma once

#include <QString>
#include <expected>
#include <vector>

class CLyt2Doc;

/// Changed pages the end of a session found open, kept until the user saves them or lets them
/// go, so that none is lost when the session ends the editor before anyone answered its
/// question. Each lies in a folder of its own below KeptPagesFolder(): "page.pg", the page's
/// images when it has no file of its own yet, and "origin", the path of the page's file ("" for
/// a page never saved). The folder's name starts with the process id of the editor that holds
/// it; an editor holds "<pid>.lock" while it runs, so the pages of an editor that ended are
/// those whose lock is free.
namespace keptpages {

/// "Kept Cover Pages" in the user's application data folder; "" when that cannot be had.
QString KeptPagesFolder();

/// Writes the page (again, when it was kept before) and makes the document remember where; the
/// folder kept in, or why the page could not be kept. The page in the editor stays as it is.
[[nodiscard]] std::expected<QString, QString> KeepPage(CLyt2Doc& document);

/// Removes the document's kept copy, if it has one.
void DropKeptPage(CLyt2Doc& document);

struct KeptPage {
    QString folder; ///< the kept folder, now this editor's
    QString origin; ///< the page's file; "" for a page never saved
};

/// Takes the pages of editors that have ended: each is renamed into this editor's name first,
/// so no other editor takes it as well. Oldest first.
std::vector<KeptPage> TakeKeptPages();

} // namespace keptpages
