#pragma once

#include <QString>
#include <QTemporaryDir>
#include <expected>
#include <memory>

/// What the print helpers decide before anything is drawn: a document that is missing or
/// empty fails here, without loading the renderer.
namespace imaging {

/// http and https addresses; a local file is never taken for one.
bool IsWebAddress(const QString& location);

/// The path a location names ("file:" addresses become local paths; web addresses stay as
/// they are); an error text for a local file that does not exist or is empty.
std::expected<QString, QString> PrintableLocation(const QString& location);

/// The type a file's content shows, as the extension that prints it: ".pdf", a picture's
/// (".png", ".jpg", ".gif", ".bmp", ".tif", ".ico") or ".txt" for text (in its first 64 KiB,
/// UTF-8, or UTF-16 or UTF-32 after its byte order mark, without control characters but tab,
/// line ends and form feed); "" for anything else and for a file that cannot be read. Used for
/// documents without an extension, which have no type to go by.
QString DocumentTypeByContent(const QString& path);

/// The kinds of documents the print helpers tell apart.
enum class DocumentType { Pdf, Picture, Text, Office, Web, Unknown };

/// The kind of document a path or web address names: by its extension, or by its content
/// (DocumentTypeByContent) when it has none.
DocumentType TypeOfDocument(const QString& path);

/// PrintFileToPrinter (DocumentPrint.h) through the module that prints the document's type
/// (LoadPrinterFor), which is loaded only for a document that can be printed; an error text
/// too when that module cannot be loaded. Text and web pages need the process's QApplication
/// (MakeGuiApplicationFor).
std::expected<int, QString> PrintFile(
    const QString& location, const QString& printer, int maxPages = 0);

/// A new work folder for converting one document before it prints: in the world root's
/// temporary folder, named after this process ("QvilPrintTo-<process id>-XXXXXX"), so that a
/// later start removes it when the process was killed before it could (RemoveEndedWorkFolders).
/// Removed with its content when the object goes; not valid when it cannot be made.
std::unique_ptr<QTemporaryDir> MakeWorkFolder();
/// Removes what print helpers killed on the way left of their work folders: the world root's
/// "QvilPrintTo-<process id>-..." folders whose process has ended, and in the system's
/// temporary folder the empty "QvilPrintTo-XXXXXX" folders an older version made there, once
/// no print helper that uses that folder runs. No other name is touched.
void RemoveEndedWorkFolders();

/// Why a document could not be printed, left by the helper that failed (the print helper, the
/// PDF viewer, the imaging program) for the program that asked for the print: that program
/// started the helper through the shell and cannot read its output. One note a document (a
/// local path is taken whole, from the working folder), in the world root's run folder;
/// recording replaces the document's note, written into the room PrintFailureRoom made for it
/// when there is one, so a helper that failed on a full disk still leaves its reason. A note
/// that cannot be written is kept in this process for TakePrintFailure, and said in the log
/// and in one line on the standard error, with the system's reason.
void RecordPrintFailure(const QString& location, const QString& reason);
/// Keeps a reason for TakePrintFailure in this process only (the program that asked for the
/// print found it itself).
void KeepPrintFailure(const QString& location, const QString& reason);
/// The document's note, removed as it is taken; "" when there is none.
QString TakePrintFailure(const QString& location);

/// The document printed: the room made for its note that nobody wrote into goes, so that the
/// program that asked for the print knows the helper printed (PrintFailureRoom::Untouched).
void RecordPrinted(const QString& location);

/// Room for the document's note, made by the program that asks for a print before a helper is
/// started, and let go with this object when no helper wrote a reason into it. Made() is the
/// system's reason when there is no room ("No space left on device"): then nothing could be
/// printed either.
class PrintFailureRoom {
public:
    explicit PrintFailureRoom(const QString& location);
    ~PrintFailureRoom();
    PrintFailureRoom(const PrintFailureRoom&) = delete;
    PrintFailureRoom& operator=(const PrintFailureRoom&) = delete;
    const std::expected<void, QString>& Made() const { return m_made; }
    /// The room is there as it was made: the helper that ended since neither printed
    /// (RecordPrinted) nor left its reason; it was killed or crashed, say.
    bool Untouched() const;

private:
    QString m_note;
    std::expected<void, QString> m_made;
};

} // namespace imaging
