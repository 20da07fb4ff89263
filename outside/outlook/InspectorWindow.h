#pragma once

#include "platform/com/Com.h"

#include <QString>

class QMainWindow;

/// The mail program's window of an open item (an inspector of the application's object model):
/// "<subject> - Message" (frmInspector) with txtFrom, txtTo, txtSubject, txtReceived (txtSent
/// for a mail sent; for a mail of the Outbox txtStatus, why it is still there, whole), txtBody
/// and the attachments' names in lstAttachments, or "<full name> - Contact" with txtFullName,
/// txtEmail, txtBusinessFax, txtHomeFax and txtOtherFax; the inspector's command bars above
/// them. A mail of the Drafts folder is one being written: To, Subject and the text take the
/// user's words, cmdSend sends it (a refusal is told in a message box, the window stays), and
/// closing the window keeps it in Drafts as it was left; one that cannot be kept says why and
/// closes only when the user lets it go. A mail received or sent is only read: Forward opens a
/// new mail of Drafts with its subject after "FW: ", its text below a head that says whose it
/// was, and its attachments; Delete moves it to Deleted Items (there, after the user said yes,
/// it is deleted for good) and closes the window; Previous Item and Next Item open the mail
/// above or below in its folder's list as the folder's view shows it in place of this one, and
/// are off where there is none; Print prints it on the default printer. A mail that waits in
/// the Outbox after a try that did not go has cmdSendAgain: it has the mail sent now, whatever
/// the server answered last (a refusal for good too, which nothing else sends again), and closes
/// the window. Reply and Reply to All
/// are hidden: the store keeps no sender's address. A contact's fields take the user's words:
/// File > Save and Save and Close write them into its card, and a changed contact closed any
/// other way asks whether to save it. Commands a window does not carry out are hidden, never
/// removed, so add-ins find the controls they place theirs beside. Activating the window
/// activates the inspector and the other way round; closing it closes the inspector, and an
/// inspector closed by anyone closes its window. The window joins the window table.
namespace outlook {

/// Shows the inspector's window and brings it to the front; nullptr for an object that is not
/// an inspector.
QMainWindow* ShowInspectorWindow(
    const platform::com::DispatchPtr& application, const platform::com::DispatchPtr& inspector);

/// Whether an item window shows a message box now (its question waits for the user).
bool ItemWindowAsks();

/// The session asks the program to end (why: the signal): before any window asks its question,
/// every item window keeps what it can without asking. A mail being written goes to Drafts as it
/// stands; the words Drafts cannot take, and a changed contact's, go to the kept items
/// (KeptItems.h) until the window is answered. One log line for each such window.
void KeepItemWindowsAtSessionEnd(const QString& why);

/// The program ends before the user answered (the session insisted): every item window keeps
/// what it can without asking, as KeepItemWindowsAtSessionEnd does, and the words it kept aside
/// open again at the mail program's next start (OfferKeptItems). One log line for each window
/// whose work is not in the store, with why the program ended and where its words are.
void KeepItemWindowsAtForcedEnd(const QString& why);

/// Opens the items that a mail program which ended before its windows were answered kept aside,
/// each in its window with the words it was left with (a contact marked as changed, so closing
/// asks again). Words whose item is gone (a contact deleted since) are told in a message and let
/// go. One log line for each.
void OfferKeptItems(const platform::com::DispatchPtr& application);

} // namespace outlook
