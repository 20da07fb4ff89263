#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <vector>

namespace desktop {

/// The phone-code database "database.ini": [country] maps a country's name to its calling
/// code, and a section named after a country lists its area codes. Read as a private-profile
/// file: section and key names without regard to case, values trimmed and unquoted, the first
/// line of a key wins. The file is read once, when it is set, into an index that every look-up
/// uses. A missing, empty, damaged or unreadable file (or a folder) is a database without
/// entries, and one line of the program's log; lines longer than kMaxLineLength are left out,
/// with one line of the log.
class CPhoneCodes {
public:
    /// The largest file read; a larger one is refused as unreadable.
    static constexpr qint64 kMaxFileSize = 64 * 1024 * 1024;
    /// The longest line read (blanks at its ends not counted); a longer one is left out, with
    /// one line of the log for all of them.
    static constexpr qsizetype kMaxLineLength = 512;

    CPhoneCodes() = default;
    virtual ~CPhoneCodes() = default;

    /// Replaces the file, forgets everything read from the old one and reads the new one.
    void SetFile(const QString& path);
    /// The shortest and longest country code; 1 to 3 without usable countries.
    bool GetCountryCodeLens(int& min, int& max);
    /// The countries that share the code, in file order; false for an unknown code.
    bool GetCountryNames(const QString& code, QStringList* names);
    /// The shortest and longest area code listed for the country; false when it lists none.
    bool GetAreaCodeLens(const QString& countryName, int& min, int& max);
    /// True when the country's section lists the area code with a non-empty name.
    bool GetAreaName(const QString& countryName, const QString& areaCode, QString& areaName);
    /// The value of a key; "" when missing.
    QString ReadString(const QString& section, const QString& key);
    /// The key names of a section in file order; false when there are none.
    bool ReadKeys(const QString& section, QStringList& keys);

    static QString DigitsOnly(const QString& text);

private:
    struct Section {
        QString name;
        QStringList keys; ///< in file order
        QHash<QString, QString> values; ///< by the case-folded key
        int shortestCode = 0; ///< of the keys that are digits only; 0 for none
        int longestCode = 0;
        QStringList otherKeys; ///< keys with characters other than digits
    };
    /// Reads the file into the index; the reason it is of no use, or empty.
    QString Load();
    const Section* FindSection(const QString& name) const;

    QString m_path;
    std::vector<Section> m_sections;
    QHash<QString, std::size_t> m_sectionIndex; ///< by the case-folded name
    std::map<QString, QStringList> m_countries;
    bool m_countriesBuilt = false;
    int m_minCountry = -1;
    int m_maxCountry = -1;
    std::map<QString, std::pair<int, int>> m_areaLens;
    qsizetype m_firstLongLine = 0; ///< of the file read last; 0 for none
    qsizetype m_longLines = 0;
};

/// The parts of a number: prefix ("+" or the dialling prefix as entered), country and area
/// code, the rest and the country's name; each empty when not found. Together the first four
/// hold every character of the number but its separators (faxnumber::DialableCharacters), in
/// order: dial characters and anything no road dials stay where they stand.
struct NumberParts {
    QString prefix;
    QString countryCode;
    QString areaCode;
    QString rest;
    QString countryName;
};

/// The user's international call prefix and country, asked for each number as it is analysed.
using TextLookup = std::function<QString()>;

/// Splits a number into its parts with the database and the user's prefix.
NumberParts SplitNumber(const QString& number, CPhoneCodes& codes, const TextLookup& prefix);
/// The shortest beginning of text that holds n digits, with what follows the n-th digit up to
/// the next digit; false when the text holds fewer.
bool TakeDigitPrefix(const QString& text, int n, QString& prefix);
/// The text with "-" between groups of 3 digits (up to 4 in the last group, 2 after 3-3-3).
QString GroupDigits(const QString& text);
/// The display form of a number; splitPos is where the country's name begins, or -1. An
/// international number shows every character it is dialled with, "-" between its parts and
/// groups. A national number written with separators (blanks, "-", "/", brackets) is shown as
/// written; one of dial characters alone is grouped.
QString FormatNumber(const QString& number, CPhoneCodes& codes, const TextLookup& prefix,
    const TextLookup& country, int* splitPos);

} // namespace desktop
