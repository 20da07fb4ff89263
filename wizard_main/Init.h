#pragma once

#include "main_services/MainCommandLine.h"

#include <QStringList>
#include <cstdint>
#include <vector>

/// The worker of one run of the main program: one member per verb of the command line.
class Init {
public:
    explicit Init(const MainCommandLine& command)
        : m_command(command)
    {
    }

    /// "faxconsole": shows the fax console, starting the tray program when it is not running.
    void FaxConsole();
    /// "about": the support library's about box, modal; another running copy of the program is
    /// brought to the front instead. Throws mMisc::RunFailure when the library cannot be called.
    void FaxAbout();

    /// "runcover": the cover page manager, modeless, with the page selected; its OK and Cancel
    /// end the run. Another running copy of the program is brought to the front instead.
    void FaxCover(const QString& coverFile);
    /// "addabrecipient": the desktop program's address-book pick, sent back to its window.
    void AddAbRecipient();

    /// "sender": the sender information of the default sending profile, modeless; OK, Cancel
    /// and the close box end the run. Without a default profile a message says so. True when the
    /// dialog is open.
    bool FaxSender();

    /// "fwdrules": the forwarding rules window, modeless, which ends the run when it closes;
    /// command "new" (any case) starts it with the wizard for a new rule. Without the mail
    /// program a message says so; another running copy is brought to the front instead. True
    /// when the window is open.
    bool FwdRules(const QString& command);
    /// "config": the options dialog, modeless, on the tab the argument names (the first for
    /// none or an unknown key); its unload ends the run. Another running copy of the program is
    /// brought to the front instead. True when the dialog is open.
    bool Config();

    /// "import": the hidden import window, which runs the import and ends the run; nothing
    /// when another copy of the program runs (that copy is not brought forward).
    void FaxImport();

    /// "setcover": the Set Cover Page dialog, modal; the run ends after it. Another running copy
    /// of the program is brought to the front instead.
    void SetCoverPage();

    /// "preview": renders the fax the default profile would send and opens its image. Every
    /// failure is logged, empties the spool folder and shows "LID_PREVIEW_FAILED".
    void FaxPreview(const QStringList& names, const QStringList& numbers, const QStringList& files);
    /// The checks of "sendnow", in order; true when the fax may be sent. nothingToPrint is set
    /// when the wizard could supply what is missing (the content messages are shown only with
    /// showNothingToPrint).
    bool SendNow_ValidateArgs(const QStringList& names, const QStringList& numbers,
        const QStringList& files, bool showNothingToPrint, bool& nothingToPrint);
    /// Sends with the default profile and ends the run with the spool clean-up in every case.
    /// A recipient listed twice (mFaxWizard::WithoutRepeats) is sent the fax once, and a line
    /// on standard error says who was.
    void SendNow(const QStringList& names, const QStringList& numbers, const QStringList& files);
    /// The "sendnow" verb: the wizard when there is no default profile or nothing to print,
    /// else the first-use choice and the send. True when the wizard was opened (the run then
    /// lives on until the wizard ends it).
    bool SendNowVerb();
    /// The "preview" verb.
    void PreviewVerb();

    /// "new": the fax wizard with the command line's lists. Argument "1" (print capture) claims
    /// the print job the watcher names (QVIL_PRINT_JOB; else the one printed first) and tells
    /// the watcher how it ended up; "2" (web page) prints the page first and takes its pages; the
    /// pages are copied into a temporary folder of this run. True when the wizard was opened.
    /// Where nobody could answer the wizard (no display and no driver declared) the run is
    /// refused with the reason once its documents are found usable, before anything is claimed
    /// or printed.
    bool NewVerb();
    /// "cover": the fax wizard with the command line's names and numbers and no documents.
    /// True when the wizard was opened; refused as "new" is where nobody could answer it.
    bool ShowFaxCover();
    /// "folder": opens the fax inbox folder (made when missing) in the file manager.
    void FaxFolder();
    /// "scan": one page from the scanner; with argument "2" handed to the desktop program
    /// ("AddScan,<path>"), else the fax wizard with the page as its last document. True when the
    /// wizard was opened.
    bool ScanVerb();
    /// Scans one page into the first free scan file (another running copy is brought to the
    /// front instead); its path, or "" when no page came (the user is told why).
    QString scan_sync();

    /// The fax wizard in send mode (modeless; its end ends the run when exitApp), unless
    /// another copy of the program runs, which is brought to the front instead. True when the
    /// wizard was opened. Failures are logged under "Init.ShowFaxNew".
    bool ShowFaxNew(const QStringList& names, const QStringList& numbers, const QStringList& files,
        bool leaveCoverInfo, bool exitApp);
    /// "autorecv": switches automatic answering on or off and says which; nothing while
    /// another run of the verb is busy.
    void AutoRecv();
    /// The answer-mode half of "firstrun": the setting "AutoReceive" brought in line with the
    /// device.
    static void AutoRecv_InitRegVal();
    /// "recv": one fax received by hand in the manual-receive window, automatic answering off
    /// while it is open.
    void FaxRecv();
    /// "pause": with the fax service, resumes the first paused job of the outgoing queue or
    /// pauses the first one under way (never a job of the incoming queue) and says which; the
    /// fax-modem engine says it cannot. A second run while one is busy does nothing.
    void FaxPause();
    /// "stop": cancels the first fax under way, received before sent (the fax service; on
    /// Windows 2000 the first send under way of its one queue), or has the tray stop the engine's
    /// current fax. A second run while one is busy does nothing.
    void FaxStop();

    /// True when the run left the documents of the command line untaken, so that its "@@" list
    /// files stay.
    bool KeepsListFiles() const { return m_keepListFiles; }

    // Where nobody could answer a window a verb opens ("window 'Address Book'"), says why on
    // standard error and in the log (platform::forms::RefuseWindowNobodyCanAnswer), fails the
    // run with it and gives true.
    static bool RefuseWindowNobodyCanAnswer(const QString& window);

private:
    void FaxRecv_TelvoxJr();
    void FaxRecv_TelvoxJr_ShowForm(const std::vector<std::int32_t>& ports,
        const std::vector<std::int32_t>& classes, const std::vector<QString>& names);

    // Another copy of this program runs in this world root. For a run that waits in line for the
    // other copies (WaitForOtherCopy), a copy that came to wait after it does not count, and one
    // that came before it counts as long as it runs.
    static bool OtherCopyRunning();
    // Brings the other copy's window to the front in place of the window this run was asked
    // for (asked, as the user knows it; captions: how its windows' captions begin). Where the
    // other copy shows another window, or none (it imports, prints or sends), a box tells the
    // user why the asked one did not open, and the run fails with it.
    static void ShowOtherCopyInstead(const QString& asked, const QStringList& captions);
    // A list file of the command line that could not be read, or a document of the list
    // (1-based) that is not there, is a folder, cannot be read or is empty, is named to the
    // user with its reason, before any window of the fax opens, and the run fails; true when
    // one was.
    bool RefuseUnusableDocuments(const QStringList& files) const;
    // Tells the user that this run waits for the other copy (its window that is open, or the
    // fax it makes without one) and waits while it runs; the box goes by itself when the other
    // copy ends. Runs that wait are served in the order they came. False when the user chose
    // not to wait.
    static bool WaitForOtherCopy();
    // Tells the user why the web page of "new;2" cannot be faxed, logs it, fails the run and
    // gives false.
    static bool RefuseWebPage(const QString& text);
    // Where nobody could answer the wizard's window, says why on standard error and in the log
    // (platform::forms::RefuseWindowNobodyCanAnswer), fails the run with it, tells the print
    // watcher of a print job's run, and gives true.
    static bool RefuseWizardNobodyCanAnswer();
    // The page files this run printed into the spool folder, copied into a new temporary
    // folder of this run (deleted when the run ends) under their own names; a 1-based list of
    // the copies.
    static QStringList TakeSpoolPages();
    // Claims the print job that waits longest for a wizard and lists copies of its pages as
    // TakeSpoolPages does; the job stays in its home until a transport accepted its fax or the
    // user cancels it. A list of no page when no job waits. A job an earlier wizard handed over
    // for some recipients before it ended is offered to the others only: they become names and
    // numbers (1-based), and the user is told who has it.
    static QStringList TakePrintJob(QStringList& names, QStringList& numbers);
    // The tray stops the engine's current fax.
    void FaxStop_Telvox();

    const MainCommandLine& m_command;
    bool m_keepListFiles = false;
    // The run shows a print job ("new;1;"): it never waits for another run with the job held.
    bool m_printJob = false;
};
