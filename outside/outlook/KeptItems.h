#pragma once

#include <QMap>
#include <QString>
#include <expected>
#include <vector>

/// The words of item windows that the end of a session found unkept (a mail being written that
/// Drafts could not take, a contact changed and not saved), kept until the user sends, keeps,
/// saves or lets them go, so that none is lost when the session ends the mail program before
/// anyone answered: its next start opens them again. Each lies in a folder of its own below
/// KeptItemsFolder(), as "item.json" (platform/core/KeptWork.h says whose a folder is).
namespace outlook {

struct KeptItem {
    QString folder; ///< where it is kept; "" for words not kept yet
    QString kind; ///< "mail" or "contact"
    QString entryId; ///< the mail's or the contact's entry id
    QString title; ///< the window's caption when it was kept
    QMap<QString, QString> fields; ///< the item's members and the words they were given
};

/// "Kept Items" in the mail program's folder, beside the store's Maildir folders.
QString KeptItemsFolder();

/// Writes the item's words whole (again, when it was kept before; item.folder tells where); the
/// folder, or why they could not be kept.
[[nodiscard]] std::expected<QString, QString> KeepItem(KeptItem& item);

/// Removes the item's kept words, if it has any.
void DropKeptItem(KeptItem& item);

/// Takes the items of mail programs that have ended, oldest first; a folder whose words cannot
/// be read is left where it is, with one log line.
std::vector<KeptItem> TakeKeptItems();

} // namespace outlook
