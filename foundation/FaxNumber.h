#pragma once

#include <QString>

/// A fax number as a phone network carries it: what is left once the separators a person types
/// between groups of digits are gone, and how long that may be. Every road that takes a fax
/// number (the wizard, the desktop, "sendnow", Send To, the last recipients, the forwarding
/// rules' senders) asks here, so that they refuse the same numbers.
namespace faxnumber {

/// The most characters (digits, a leading "+" and dial characters) a dialled number may hold;
/// a longer one is more than a phone network carries.
constexpr qsizetype kMaxDialableCharacters = 40;

/// The number without blanks at its ends and without the separators "-", "/", "(", ")" and
/// blanks between its groups; every other character is kept, in order. Never fails.
QString DialableCharacters(const QString& number);

/// True when DialableCharacters(number) holds at most kMaxDialableCharacters characters. An
/// empty number fits: whether one is needed is the caller's question.
bool FitsPhoneNetwork(const QString& number);

/// The one check of a fax number: true when the number holds no control character anywhere,
/// fits a phone network, and what is left of DialableCharacters(number) without the dial
/// characters "p", "P", "w", "W", "," and "d" is digits 0 to 9 after one optional "+". False
/// for an empty number or one of separators only.
bool IsFaxNumber(const QString& number);

} // namespace faxnumber
