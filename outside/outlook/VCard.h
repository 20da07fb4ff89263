#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <expected>
#include <vector>

/// Contacts and contact lists as vCard files (versions 2.1, 3.0 and 4.0) hold them, as far as
/// the address books need: names, e-mail addresses, fax numbers and list members.
namespace outlook {

struct VCardEntry {
    QString uid; ///< the card's UID; made from its file and position when it has none
    QString name; ///< FN, else the N parts as "given family"
    QString fullName; ///< FN as the card gives it; "" without one
    QString givenName; ///< the given name of N
    QString surname; ///< the family name of N
    QStringList emails; ///< in card order
    QString businessFax; ///< TEL with the types fax and work
    QString homeFax; ///< TEL with the types fax and home
    QString primaryFax; ///< any other TEL of type fax
    bool isList = false; ///< KIND:group (or the older group kinds)
    QStringList members; ///< member references: "urn:uuid:...", "mailto:..." or a bare UID
    QString file; ///< the file it was read from (ReadVCardFolder); "" for bytes read otherwise
    int position = 0; ///< its place among the cards of its bytes, from 0
};

/// What the mail program's contact window edits of a card: the full name, the first e-mail
/// address and the three fax numbers, as VCardEntry reads them.
struct VCardEdit {
    QString fullName;
    QString email;
    QString businessFax;
    QString homeFax;
    QString otherFax;
};

/// The values a card shows for editing (the full name falls back to the name made of N).
VCardEdit EditOf(const VCardEntry& card);

/// Reads every card of a file's bytes. Folded lines, quoted-printable values and the charsets
/// UTF-8 and Latin-1 are understood; a card with odd encodings or missing fields gives what
/// could be read, and text that is no card is skipped. A card without a UID gets one made of
/// source (the file's name) and its position, unique within a folder of files.
std::vector<VCardEntry> ParseVCards(const QByteArray& bytes, const QString& source = {});

/// Every card of the .vcf files of a folder, files in name order.
std::vector<VCardEntry> ReadVCardFolder(const QString& folder);

/// The bytes with the card at position (as ParseVCards counts) changed where edited differs
/// from shown (what the card showed when it was read), so a change another program made to
/// another field meanwhile stays. A changed value replaces the line it was read from (its
/// group and types kept, its old encoding dropped), an added one goes before END, an emptied
/// one loses its line. A changed full name also rewrites the card's structured name (N), if it
/// has one, from the new name's words: common titles ("Dr.", "Mrs.") before them and suffixes
/// ("Jr.", "Ph.D.") after them are its prefix and suffix, as are the card's own where the new
/// name still carries them. Every other line and every other card stays byte for byte; new lines
/// take the card's line ends. An error when no card is at position.
std::expected<QByteArray, QString> EditVCard(
    const QByteArray& bytes, int position, const VCardEdit& shown, const VCardEdit& edited);

/// Writes an edit of a card read by ReadVCardFolder into its file: atomically, under the
/// contacts' lock, and only while the card at its place is still the one read (by its UID); an
/// error says why nothing was written.
std::expected<void, QString> SaveVCardEdit(
    const VCardEntry& card, const VCardEdit& shown, const VCardEdit& edited);

} // namespace outlook
