#pragma once

#include "outside/libkorvane/LibKorvane.h"

#include <QString>
#include <cstdint>

/// The support library's work behind its exports (LibKorvane.h): it keeps the callbacks of the
/// init record and shows its three windows. Every function answers a libkorvane result code,
/// never throws, and needs the caller's Qt widget application on the calling thread.
namespace korvane {

std::int32_t InitEx(std::uint32_t module, const LibKorvaneInitRecord* record);
std::int32_t ShowAbout(std::uint32_t module);
std::int32_t ShowContextHelp(std::uint32_t module, const char* topic);
std::int32_t ReportProblem(std::uint32_t module);

/// The help's folder: "Help" in the install folder.
QString HelpFolder();
/// The page a topic opens: the start page "index.htm" for a null or empty topic, else the
/// help file of that name (letter case ignored). A topic that is not a plain file name, or
/// that the help does not have, gives the start page.
QString HelpPage(const char* topic);

/// A warning line in the suite's logs, for what went wrong that the windows do not show.
void LogProblem(const QString& text);

} // namespace korvane
