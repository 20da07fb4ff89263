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

/// True for the separators written between a number's groups: a blank, "-", "/", "(" and ")".
bool IsSeparator(QChar c);

/// True for the dial characters a number may hold besides its digits: the pauses "p", "P", ","
/// and "d" and the waits "w" and "W".
bool IsDialCharacter(QChar c);

/// The number without blanks at its ends and without the separators "-", "/", "(", ")" and
/// blanks between its groups; every other character is kept, in order. Never fails.
QString DialableCharacters(const QString& number);

/// True when DialableCharacters(number) holds at most kMaxDialableCharacters characters. An
/// empty number fits: whether one is needed is the caller's question.
bool FitsPhoneNetwork(const QString& number);

/// The one check of a fax number: true when the number holds no control character anywhere,
/// fits a phone network as it is dialled (without a trunk digit "(0)", WithoutTrunkZero), a "+"
/// stands only as the first of DialableCharacters(number), and what is left of it without the dial
/// characters "p", "P", "w", "W", "," and "d" is digits 0 to 9 after that optional "+". False for
/// an empty number or one of separators only.
bool IsFaxNumber(const QString& number);

/// Where the "+" that IsFaxNumber reads as the international call prefix stands in
/// number.trimmed(): the first of DialableCharacters(number), with only separators before it
/// ("(+49) 30" gives 1). -1 when the first character dialled is no "+". Never fails.
qsizetype LeadingPlus(const QString& number);

/// How many digits of `digits` make the country calling code it starts with (2 for "44207946",
/// 1 for "1617", 3 for "3531"): the codes the ITU has given out to countries and world-wide
/// services. No code is the start of another, so at most one fits. 0 when `digits` starts with
/// none (a "0", an unassigned code, a separator). Never fails.
qsizetype CountryCodeLength(QStringView digits);

/// `number` as it is dialled from abroad, without the trunk digit "(0)" that a number written
/// for callers at home and abroad alike holds right after its country code ("+44 (0)20 7946
/// 0000": a caller from abroad leaves it out). The country code starts at codeStart (the
/// character after the "+" or after the international call prefix; separators may come first);
/// the "(0)" counts only when the digits there are exactly one country code (CountryCodeLength)
/// and only blanks, "-", "/" or ")" stand between them and it. Blanks may stand inside its
/// brackets. It goes with the blanks after it, and one blank keeps the country code apart from
/// what followed it. Italy (39), San Marino (378) and the Vatican (379) dial that 0 from abroad
/// too: for them only the brackets and the blanks after it go ("+39 (0)6 6988" is "+39 06
/// 6988"). Any other "(0)" is a digit to dial, and the number comes back unchanged. Never fails.
QString WithoutTrunkZero(const QString& number, qsizetype codeStart);

/// number.trimmed() as it is dialled after its "+": read as WithoutTrunkZero reads the country
/// code of its leading "+" (LeadingPlus); a number without a leading "+" comes back trimmed.
/// Never fails.
QString WithoutTrunkZero(const QString& number);

/// Where the first character stands that makes IsFaxNumber refuse the number by itself (a
/// control character anywhere; inside the blanks at its ends, anything that is no digit,
/// separator or dial character, or a "+" after the first character dialled); -1 when there is
/// none, though the number may still be too long or hold no digit. Never fails.
qsizetype FirstWrongCharacter(const QString& number);

/// The number as a message or a log line names it: control characters written as "\xNN", so
/// that a line feed or an escape cannot start a line of its own, and the marks that show
/// nothing or turn the text round (format characters such as the right-to-left mark, the
/// zero-width space, the byte-order mark and the soft hyphen, and the line and paragraph
/// separators) as "\uNNNN" ("\UNNNNNNNN" beyond the basic plane). A number of more than 60
/// characters is cut to 60 around its first wrong character (FirstWrongCharacter; its start
/// when it has none), with "..." where it was cut. Never fails.
QString Shown(const QString& number);

} // namespace faxnumber
