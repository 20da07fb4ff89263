#pragma once

#include "platform/core/Types.h"

#include <QString>

class CPrinterInfo;

/// Printing a PDF document through the PDF viewer of the ".pdf" "printto" association, with
/// the viewer's window kept hidden, and closing the viewer when the program is done with it.
/// The print is followed by the viewer's window caption ("Acrobat Reader", with " - [name]"
/// while a document is open) and by the printer's job count.
namespace mPrintPDF {

/// Prints the file to the printer and returns when a wait has timed out (logged; a viewer left
/// behind is closed after the user was told), or when the print has been followed to its end
/// or the viewer window has gone and the program that handed the file to the viewer has ended
/// (a reason it noted is there then). The caller learns nothing else of the outcome.
void PrintPDF(const QString& file, platform::Hwnd owner, CPrinterInfo& printer);
/// Asks the viewer window to close, up to 50 times 100 ms apart; logs nothing when there is
/// none, and shows it minimised when it does not close.
void CloseAcrobat();

/// When this run opened the viewer (PdfViewerOpened), closes it as CloseAcrobat does and
/// clears the flag; nothing otherwise.
void CloseOpenedAcrobat();

/// A caption of the viewer: begins with "Acrobat Reader" and, when it holds " - ", the text
/// after the last one is a name in square brackets.
bool ParseAcrobatCaption(const QString& title);
/// The viewer's window, hidden ones included; 0 when there is none.
platform::Hwnd FindAcrobatWindow();

/// Bounds the waits for the viewer's windows (default 30000 polls of 1 ms each) and for the
/// end of the print (default two minutes).
void SetWaitLimits(int pollCount, int printTimeoutMs);

} // namespace mPrintPDF
