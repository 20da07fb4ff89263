#include "foundation/FaxNumber.h"

#include <utility>

namespace faxnumber {

namespace {

bool IsSeparator(QChar c)
{
    return c == u' ' || c == u'-' || c == u'/' || c == u'(' || c == u')';
}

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
        if (c == u'p' || c == u'P' || c == u'w' || c == u'W' || c == u',' || c == u'd')
            continue;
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

QString Shown(const QString& number)
{
    QString shown;
    for (const QChar c : number.left(60)) {
        if (c.category() == QChar::Other_Control)
            shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QChar(u'0'));
        else
            shown += c;
    }
    if (number.size() > 60)
        shown += QStringLiteral("...");
    return shown;
}

} // namespace faxnumber
