#pragma once

#include "tests/support/WorldRootTest.h"

#include <QFile>
#include <QStringList>

namespace qvil::test {

/// Puts an imaging program into folder that writes each argument it was started with on a line
/// of its own into "arguments.txt" beside itself (its working folder is its caller's).
inline void WriteImagingStub(const QString& folder)
{
    const QString program = folder + u"/console";
    WriteFile(program,
        "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname "
        "\"$0\")/arguments.txt\"\n");
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

/// The arguments the stub in folder was last started with.
inline QStringList ImagingStubArguments(const QString& folder)
{
    QString text = QString::fromUtf8(ReadFile(folder + u"/arguments.txt"));
    text.chop(1);
    return text.split(u'\n');
}

} // namespace qvil::test
