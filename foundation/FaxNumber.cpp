#include "foundation/FaxNumber.h"

#include "platform/log/Log.h"

#include <algorithm>
#include <utility>

namespace faxnumber {

namespace {

bool IsSeparator(QChar c)
{
    return c == u' ' || c == u'-' || c == u'/' || c == u'(' || c == u')';
}

bool IsDialCharacter(QChar c)
{
    return c == u'p' || c == u'P' || c == u'w' || c == u'W' || c == u',' || c == u'd';
}

// The most characters of a number a message or a log line shows.
constexpr qsizetype kShownMax = 60;
// How many of them stand before the wrong character of a cut number.
constexpr qsizetype kShownBefore = 30;

} // namespace

QString DialableCharacters(const QString& number)
{
    QString dialable;
    for (const QChar c : number.trimmed()) {
        if (!IsSeparator(c))
            dialable += c;
    }
    return dialable;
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
    if (!FitsPhoneNetwork(number))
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
