#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <cstdint>

/// Where cover pages live and how they are listed, ordered, named, drawn and edited. Nothing
/// here raises an error to its caller: failures are logged and give the neutral result.
namespace mCoverCommon {

/// Folder kinds.
constexpr std::int32_t kPersonalFolder = 1;
constexpr std::int32_t kCommonFolder = 2;

/// Moves the personal cover pages (the modem engine's and the fax service's) that lie below the
/// root's own documents folder, where earlier releases kept "My Documents" with the default
/// root, into the personal folders of today, with a log line; once a process. A name taken
/// there gets a free one ("Memo (2).pg"), nothing is overwritten, and every stored path of a
/// moved page follows it; what cannot be moved stays and is logged. Readers of stored cover
/// page paths call it first. Nothing to do while QVIL_ROOT names the root.
void MoveFormerPersonalPages();
/// The personal (1) or common (2) cover page folder of the installed phone transport, created
/// where the transport's folder may be; "" for another kind (logged).
QString GetCoverPageFolder(std::int32_t folder);
/// "pg" for the modem engine, "cov" for the fax service.
QString CoverPageExtension();
/// True when the file's extension is the transport's cover page extension, in any case.
bool IsCoverPageFile(const QString& path);
/// Appends the cover pages directly in the folder, in listing order; True when one was
/// appended. A folder that cannot be read (or "") adds nothing.
bool GetCoverPageFiles(const QString& folder, QStringList& list);
/// The paths in the stored order, the others after them in their given order; the list
/// itself when no order is stored.
QStringList LoadCoverpageOrder(const QStringList& list);
/// Stores the paths as the order; logs "no access" when the key cannot be written.
void SaveCoverpageOrder(const QStringList& list);
/// The page's base name, with the personal postfix for a page of the personal folder.
QString GetCoverPageDisplayName(const QString& path);
/// True when the page's own folder is the folder, compared without regard to case; an empty
/// folder or path holds no page.
bool IsInFolder(const QString& path, const QString& folder);
/// True for a page of the fax service's common folder; always False under the modem engine.
bool IsCommonCoverPage(const QString& path);
/// The stored default cover page; "" when none.
QString GetDefaultCoverpage();
/// Stores the default cover page; a failure leaves the old value.
void SetDefaultCoverpage(const QString& path);
/// True when the path is not empty and is the default cover page in any case.
bool IsDefaultCoverpage(const QString& path);
/// Opens the page in the program its type is associated with, or, for "", starts the
/// transport's editor in the personal folder for a new page. Does not wait; a failed start is
/// logged and told in a message box.
void RunCoverPageEditor(const QString& path);
/// The editor program of the installed phone transport (the modem engine's is ours).
QString CoverPageEditorProgram();

/// The picture of a page at a size in pixels for the installed transport; null when it
/// cannot be drawn (logged).
QImage RenderCoverPage(const QString& path, int width, int height);

} // namespace mCoverCommon
