#include "foundation/FaxNumber.h"

namespace faxnumber {

QString DialableCharacters(const QString& number)
{
    QString dialable;
    for (const QChar c : number.trimmed()) {
        if (c == u' ' || c == u'-' || c == u'/' || c == u'(' || c == u')')
            continue;
        dialable += c;
    }
    return dialable;
}

bool FitsPhoneNetwork(const QString& number)
{
    return DialableCharacters(number).size() <= kMaxDialableCharacters;
}

} // namespace faxnumber
