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
/// first, second and fourth parts of the file version) in decimal joined by ".".
QString ProgramVersionText();

/// The four parts of the program's file version joined by "." ("1.0.0.1"): the product's
/// version as the set-up stores it and the about box shows it.
QString ProgramFullVersionText();

} // namespace platform
