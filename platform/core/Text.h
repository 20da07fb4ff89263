#pragma once

#include <QByteArray>
#include <QString>

namespace platform {

/// The system's "ANSI code page" is UTF-8 (65001): the conversions at every file, registry
/// and socket boundary that the suite's code calls ANSI.
inline QByteArray ToAnsi(const QString& text)
{
    return text.toUtf8();
}

inline QString FromAnsi(const QByteArray& bytes)
{
    return QString::fromUtf8(bytes);
}

/// A name or text the code writes as a plain ASCII literal.
inline QString Latin1(const char* text)
{
    return QString::fromLatin1(text);
}

/// Windows compares file names, registry names and commands without regard to case.
inline bool EqualsNoCase(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace platform
