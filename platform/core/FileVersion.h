#pragma once

#include <QString>

namespace platform {

/// A program file's version as the system keeps it: four parts.
struct FileVersion {
    int major = 0;
    int minor = 0;
    int build = 0;
    int revision = 0;
};

/// The running program's file version: every program of the suite carries the suite's.
FileVersion ProgramFileVersion();

/// The program's version as the suite shows and stores it: major, minor and revision (the
/// first, second and fourth parts of the file version) in decimal joined by ".". Every
/// program, log, about box and the set-up's "Version" name the suite's version in this one
/// form, so that no two of them seem to name different versions.
QString ProgramVersionText();

} // namespace platform
