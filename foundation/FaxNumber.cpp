#include "foundation/FaxNumber.h"

#include "platform/log/Log.h"

#include <algorithm>
#include <utility>

namespace faxnumber {

namespace {

// The country calling codes the ITU has given out, for countries and for world-wide services.
// None is the start of another, so the digits after a "+" begin with at most one of them.
constexpr const char* kCountryCodes[] = { "1", "7", "20", "27", "30", "31", "32", "33", "34", "36",
    "39", "40", "41", "43", "44", "45", "46", "47", "48", "49", "51", "52", "53", "54", "55", "56",
    "57", "58", "60", "61", "62", "63", "64", "65", "66", "81", "82", "84", "86", "90", "91", "92",
    "93", "94", "95", "98", "211", "212", "213", "216", "218", "220", "221", "222", "223", "224",
    "225", "226", "227", "228", "229", "230", "231", "232", "233", "234", "235", "236", "237",
    "238", "239", "240", "241", "242", "243", "244", "245", "246", "247", "248", "249", "250",
    "251", "252", "253", "254", "255", "256", "257", "258", "260", "261", "262", "263", "264",
    "265", "266", "267", "268", "269", "290", "291", "297", "298", "299", "350", "351", "352",
    "353", "354", "355", "356", "357", "358", "359", "370", "371", "372", "373", "374", "375",
    "376", "377", "378", "379", "380", "381", "382", "383", "385", "386", "387", "389", "420",
    "421", "423", "500", "501", "502", "503", "504", "505", "506", "507", "508", "509", "590",
    "591", "592", "593", "594", "595", "596", "597", "598", "599", "670", "672", "673", "674",
    "675", "676", "677", "678", "679", "680", "681", "682", "683", "685", "686", "687", "688",
    "689", "690", "691", "692", "800", "808", "850", "852", "853", "855", "856", "870", "878",
    "880", "881", "882", "883", "886", "888", "960", "961", "962", "963", "964", "965", "966",
    "967", "968", "970", "971", "972", "973", "974", "975", "976", "977", "979", "992", "993",
    "994", "995", "996", "998" };

bool IsDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Italy, San Marino and the Vatican have no trunk digit: the 0 their numbers start with is
// part of the number and is dialled from abroad too (the Vatican's numbers under +39 06 698
// as well as under its own code).
bool DialsItsZeroFromAbroad(QStringView countryCode)
{
    return countryCode == u"39" || countryCode == u"378" || countryCode == u"379";
}

// Where the trunk digit's "(0)" ends when one starts at `at` (blanks allowed inside its
// brackets); -1 when none does.
qsizetype TrunkZeroEnd(const QString& text, qsizetype at)
{
    if (at >= text.size() || text[at] != u'(')
        return -1;
    qsizetype i = at + 1;
    while (i < text.size() && text[i] == u' ')
        ++i;
    if (i >= text.size() || text[i] != u'0')
        return -1;
    ++i;
    while (i < text.size() && text[i] == u' ')
        ++i;
    return i < text.size() && text[i] == u')' ? i + 1 : -1;
}

// The most characters of a number a message or a log line shows.
constexpr qsizetype kShownMax = 60;
// How many of them stand before the wrong character of a cut number.
constexpr qsizetype kShownBefore = 30;

} // namespace

bool IsDialCharacter(QChar c)
{
    return c == u'p' || c == u'P' || c == u'w' || c == u'W' || c == u',' || c == u'd';
}

bool IsSeparator(QChar c)
{
    return c == u' ' || c == u'-' || c == u'/' || c == u'(' || c == u')';
}

QString DialableCharacters(const QString& number)
{
    QString dialable;
    for (const QChar c : number.trimmed()) {
        if (!IsSeparator(c))
            dialable += c;
    }
    return dialable;
}

qsizetype CountryCodeLength(QStringView digits)
{
    for (qsizetype length = 1; length <= 3 && length <= digits.size(); ++length) {
        const QStringView start = digits.left(length);
        for (const char* code : kCountryCodes) {
            if (start == QLatin1StringView(code))
                return length;
        }
    }
    return 0;
}

QString WithoutTrunkZero(const QString& number, qsizetype codeStart)
{
    if (codeStart < 0 || codeStart > number.size())
        return number;
    qsizetype i = codeStart;
    while (i < number.size() && IsSeparator(number[i]))
        ++i;
    const qsizetype codeBegin = i;
    while (i < number.size() && IsDigit(number[i]))
        ++i;
    // More digits than the code: "+441 (0)..." dials its "0" after an area digit.
    const qsizetype codeEnd = i;
    if (codeEnd == codeBegin
        || CountryCodeLength(QStringView(number).mid(codeBegin, codeEnd - codeBegin))
            != codeEnd - codeBegin)
        return number;
    while (i < number.size() && IsSeparator(number[i]) && number[i] != u'(')
        ++i;
    const qsizetype zeroEnd = TrunkZeroEnd(number, i);
    if (zeroEnd < 0)
        return number;
    qsizetype restStart = zeroEnd;
    while (restStart < number.size() && number[restStart] == u' ')
        ++restStart;
    // Where the 0 is dialled it loses only its brackets and opens the group after it:
    // "+39 (0)6 6988" is "+39 06 6988".
    const QString rest
        = (DialsItsZeroFromAbroad(QStringView(number).mid(codeBegin, codeEnd - codeBegin))
                  ? QStringLiteral("0")
                  : QString())
        + number.mid(restStart);
    QString kept = number.left(i);
    // "+44(0)20" becomes "+44 20": the code stays a group of its own, as the writer meant it.
    if (!rest.isEmpty() && !kept.isEmpty() && (!IsSeparator(kept.back()) || kept.back() == u')'))
        kept += u' ';
    if (rest.isEmpty())
        while (!kept.isEmpty() && kept.back() == u' ')
            kept.chop(1);
    return kept + rest;
}

QString WithoutTrunkZero(const QString& number)
{
    const QString trimmed = number.trimmed();
    const qsizetype plus = LeadingPlus(trimmed);
    return plus < 0 ? trimmed : WithoutTrunkZero(trimmed, plus + 1);
}

qsizetype LeadingPlus(const QString& number)
{
    const QString trimmed = number.trimmed();
    for (qsizetype i = 0; i < trimmed.size(); ++i) {
        if (!IsSeparator(trimmed[i]))
            return trimmed[i] == u'+' ? i : -1;
    }
    return -1;
}

bool FitsPhoneNetwork(const QString& number)
{
    return DialableCharacters(number).size() <= kMaxDialableCharacters;
}

bool IsFaxNumber(const QString& number)
{
    // A number longer than a phone network carries would be dialled, retried and kept as a
    // last recipient for nothing.
    if (!FitsPhoneNetwork(WithoutTrunkZero(number)))
        return false;
    // A control character is never part of a number, not even at its ends, where the blanks
    // are trimmed: a line feed or an escape would reach the dial string and every log line.
    for (const QChar c : number) {
        if (c.category() == QChar::Other_Control)
            return false;
    }
    const QString dialable = DialableCharacters(number);
    // A "+" is the international call prefix only as the first character dialled: behind a
    // pause, a wait or a digit no road replaces it, and the modem would dial it raw.
    if (dialable.indexOf(u'+', 1) >= 0)
        return false;
    QString rest;
    for (const QChar c : dialable) {
        if (!IsDialCharacter(c))
            rest += c;
    }
    // Only what a modem can dial: digits 0 to 9 after one optional "+". A number test would
    // also let "-123" or other scripts' digits through, to be dialled as typed.
    if (rest.startsWith(u'+'))
        rest.remove(0, 1);
    if (rest.isEmpty())
        return false;
    for (const QChar c : std::as_const(rest)) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

qsizetype FirstWrongCharacter(const QString& number)
{
    // The blanks at the ends are trimmed before the number is read, so only a control
    // character is wrong there.
    qsizetype first = 0;
    while (first < number.size() && number[first].isSpace())
        ++first;
    qsizetype last = number.size() - 1;
    while (last >= first && number[last].isSpace())
        --last;
    bool dialled = false;
    for (qsizetype i = 0; i < number.size(); ++i) {
        const QChar c = number[i];
        if (c.category() == QChar::Other_Control)
            return i;
        if (i < first || i > last || IsSeparator(c))
            continue;
        if (c == u'+' && !dialled) {
            dialled = true;
            continue;
        }
        if ((c >= u'0' && c <= u'9') || IsDialCharacter(c)) {
            dialled = true;
            continue;
        }
        return i;
    }
    return -1;
}

QString Shown(const QString& number)
{
    qsizetype from = 0;
    qsizetype to = number.size();
    if (number.size() > kShownMax) {
        // Cut where the user sees what is wrong: the first 60 would hide a letter at the 70th.
        const qsizetype wrong = FirstWrongCharacter(number);
        if (wrong >= kShownMax)
            from = std::min(wrong - kShownBefore, number.size() - kShownMax);
        to = from + kShownMax;
        // A pair of surrogates is one character: never cut between them.
        if (from > 0 && number[from].isLowSurrogate())
            --from;
        if (to < number.size() && number[to].isLowSurrogate())
            ++to;
    }
    QString shown = from > 0 ? QStringLiteral("...") : QString();
    for (qsizetype i = from; i < to; ++i) {
        const QChar c = number[i];
        if (c.category() == QChar::Other_Control)
            shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QChar(u'0'));
        else
            shown += c;
    }
    if (to < number.size())
        shown += QStringLiteral("...");
    // The marks that show nothing or turn the text round, as every log line shows them.
    return platform::log::EscapeControls(shown);
}

} // namespace faxnumber
