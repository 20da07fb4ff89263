#pragma once

#include <QString>

/// The engine's print processor: started by the spooler after each job spooled to the
/// engine's fax printer "QvilOutlook Cover Page", it renders every finished job of that
/// printer into a fax image (".tvf", a TIFF Class F of fine resolution, one page per printed
/// page) in the engine's folder, removes the job, and asks the engine server to tell the
/// applications registered under the printer's name (telvox4d.h).
namespace telvox {

inline constexpr char kCoverPagePrinter[] = "QvilOutlook Cover Page";
/// The print processor's name in the spooler, and the argument of the server program that
/// runs it.
inline constexpr char kPrintProcessorName[] = "telvoxfp";
inline constexpr char kPrintProcessorArgument[] = "/printjobs";

/// <root>/outside/telvox/Converted: the fax images made from printed documents.
QString ConvertedFolder();

/// Handles every finished job of the printer, one processor at a time per world root: each
/// job is removed from the queue whatever its outcome, and announced with its fax image or
/// an error code. A fax image nobody was told of is removed again. Returns the number of jobs
/// handled; -1 when the printer cannot be opened.
int ConvertPrintJobs(const QString& printerName = QString::fromLatin1(kCoverPagePrinter));

/// The program's main in print processor mode.
int RunPrintProcessor(int argc, char** argv);

} // namespace telvox
