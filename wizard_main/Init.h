#pragma once

#include "wizard_main/common/MainCommandLine.h"

#include <QStringList>

/// The worker of one run of the main program: one member per verb of the command line.
/// Verbs whose windows and services are not part of this build have no member yet; the verb
/// table in mMisc reports them.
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

    /// "sender": the sender information of the default sending profile, modeless; OK, Cancel
    /// and the close box end the run. Without a default profile a message says so. True when the
    /// dialog is open.
    bool FaxSender();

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
    void SendNow(const QStringList& names, const QStringList& numbers, const QStringList& files);
    /// The "sendnow" verb: the wizard when there is no default profile or nothing to print,
    /// else the first-use choice and the send.
    void SendNowVerb();
    /// The "preview" verb.
    void PreviewVerb();

    /// "pause": with the fax service, resumes the first paused job of the outgoing queue or
    /// pauses the first one under way (never a job of the incoming queue) and says which; the
    /// fax-modem engine says it cannot. A second run while one is busy does nothing.
    void FaxPause();
    /// "stop": cancels the first fax under way, received before sent (the fax service), or has
    /// the tray stop the engine's current fax. A second run while one is busy does nothing.
    void FaxStop();

private:
    // Another copy of this program runs in this world root.
    static bool OtherCopyRunning();
    // Opens the fax wizard with the command line's lists (a log line while the wizard is not
    // part of this build).
    void ShowFaxNew();
    // The tray stops the engine's current fax.
    void FaxStop_Telvox();

    const MainCommandLine& m_command;
};
