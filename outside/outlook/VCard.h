#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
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
};

/// Reads every card of a file's bytes. Folded lines, quoted-printable values and the charsets
/// UTF-8 and Latin-1 are understood; a card with odd encodings or missing fields gives what
/// could be read, and text that is no card is skipped. A card without a UID gets one made of
/// source (the file's name) and its position, unique within a folder of files.
std::vector<VCardEntry> ParseVCards(const QByteArray& bytes, const QString& source = {});

/// Every card of the .vcf files of a folder, files in name order.
std::vector<VCardEntry> ReadVCardFolder(const QString& folder);

} // namespace outlook
