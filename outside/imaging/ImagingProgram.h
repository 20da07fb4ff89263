#pragma once

#include <QString>
#include <QStringList>

/// The imaging program `console` of the install folder, as the suite starts it:
///   "spool;" with "keep;", "preview;", "fast;", "silent;", "draft;"  render the spool folder
///   ["/maxpages:N"] "/pt" "<TIFF>" "<printer>"                        print a fax image
///   "<TIFF>"                                                          show a fax image
///   "convert; <TIFF>"         write the first page as a JPEG picture beside it (same name, ".jpg")
///   "scan2;"                  scan one page into the first free "FaxScan<n>.bmp" of the scan
///                             folder; no file when the scan failed
/// While it renders the spool folder it holds the named event "QvilOutlookSpool" unsignalled
/// and sets it when done; with "fast;" the rendering goes on in a process of its own after
/// this one has ended, still holding the event, so the starter's wait on it is what tells the
/// end.
/// A starter may start a spool run before the pages are there: it sets QVIL_IMAGING_SPOOL_GO
/// to the name of a named event and QVIL_IMAGING_SPOOL_STARTER to its process id. The program
/// then loads its renderer and waits until the event is set; the first byte of the mapping
/// "<name>.Word" says whether to render (kSpoolGoRender) or to end at once. A starter that
/// ends without setting it ends the run too.
namespace imaging {

inline const QString kSpoolEventName = QStringLiteral("QvilOutlookSpool");
inline constexpr char kSpoolGoRender = 1;
inline constexpr char kSpoolGoDrop = 2;
inline constexpr const char* kSpoolGoVariable = "QVIL_IMAGING_SPOOL_GO";
inline constexpr const char* kSpoolGoStarterVariable = "QVIL_IMAGING_SPOOL_STARTER";

/// Exit codes of the program.
enum ExitCode : int {
    kExitOk = 0,
    kExitFailed = 1, ///< the work could not be done; the log says why
    kExitUsage = 2, ///< the command line is not one of the above
};

/// What a command line asks for.
struct ImagingCommand {
    enum class Kind { Spool, PrintTiff, ShowTiff, Convert, Scan, Invalid };
    Kind kind = Kind::Invalid;
    QString spoolOptions; ///< the whole "spool;...;" text
    QString path; ///< the TIFF to print, show or convert
    QString printer; ///< the printer to print to
    int maxPages = 0; ///< 0 or below: every page
};

/// Parses the text after the program name, exactly as the starter wrote it. Invalid for an
/// empty line, "/pt" without a file or printer, a "/maxpages:" that is not a number, or more
/// arguments than a form takes.
ImagingCommand ParseImagingCommand(const QString& commandLine);

/// False for a command line that shows nothing: a silent spool run. Such a run does without
/// the GUI, whose set-up costs more than several pages take to render.
bool NeedsWindows(const QStringList& arguments);

/// The program's main; the process's QApplication must exist, or its QCoreApplication when
/// NeedsWindows is false.
int RunImaging();

} // namespace imaging
