#pragma once

#include <QString>
#include <QStringList>
#include <expected>
#include <functional>
#include <optional>

/// The imaging program's spool rendering: the spool folder's page files ("00000000.emf" is
/// the cover page, then "00000001.emf" upward; each holds PDF pages, normally one) become
/// "FaxCover.tif" (the cover page), "Fax.tif" (the document pages) and "FaxPreview.tif" (the
/// whole fax) in the same folder.
namespace imaging {

inline const QString kPreviewTiff = QStringLiteral("FaxPreview.tif");
inline const QString kBodyTiff = QStringLiteral("Fax.tif");
inline const QString kCoverTiff = QStringLiteral("FaxCover.tif");

/// The options of "spool;": "keep;" leaves the page files in the folder (else the files that
/// were rendered are deleted once every image is in place, and only they: a name that by then
/// names another file is left alone); "preview;" marks a run whose images are only looked
/// at (the same three images are made); "fast;" lets the starter go on at once while the
/// rendering runs on in a process of its own; "silent;" shows no progress window; "draft;"
/// renders at 204 x 98 dpi instead of 204 x 196.
struct SpoolOptions {
    bool keep = false;
    bool preview = false;
    bool fast = false;
    bool silent = false;
    bool draft = false;
};

/// Parses a command line such as "spool;keep;silent;" (blanks around it and the case of
/// the words do not matter; unknown words are ignored). nullopt when it is not a spool command.
std::optional<SpoolOptions> ParseSpoolCommand(const QString& commandLine);

struct SpoolResult {
    int coverPages = 0;
    int documentPages = 0;
    QStringList images; ///< full paths of the images written
    /// Page files whose name named another file by the time the images were in place (another
    /// program's pages that came in under the same names): they are not this run's to delete.
    QStringList replacedPages;
};

/// Called on the calling thread after each page is written: pages done, pages in all.
using SpoolProgress = std::function<void(int done, int total)>;

/// What the machine offers page workers at the moment.
struct CpuState {
    int usable = 1; ///< cores this process may run on (its affinity mask)
    int online = 1; ///< cores of the machine
    int runnable = 1; ///< threads of the whole machine ready to run now, the caller's included
};

/// The state of this machine now; on a system that does not say, every usable core counts as
/// idle.
CpuState CurrentCpuState();

/// How many workers render pages: no more than the pages, the usable cores and the cores that
/// others leave idle, at most 8, and at least one.
int PageWorkers(int pages, const CpuState& cpus);

/// Renders the page files of folder. Images left by an earlier run are removed first, so a
/// failed run never leaves an old image that looks like this run's. Fails, with an error text
/// and no image written, when the folder holds no page files or when any page file is not a
/// readable PDF (damaged, encrypted, empty); then the page files stay too. The page files are
/// numbered from 1 upward until a number is missing; names compare without regard to case.
std::expected<SpoolResult, QString> RenderSpool(
    const QString& folder, const SpoolOptions& options, const SpoolProgress& progress = {});

} // namespace imaging
