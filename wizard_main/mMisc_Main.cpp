/*
 * Carries out one command line of the program: Main sets up logging, language and forwarding and
 * parses the fields, then Dispatch looks the verb up in a table and calls its action. The action's
 * result says whether the run ends at once or stays. The same table feeds HelpText, so a verb
 * added there is both runnable and documented. Exceptions that reach Main are logged and handed to
 * RunFailed. The start logger outlives Main and is released by EndRun.
 */
#include "wizard_main/mMisc_Main.h"

#include "foundation/CLang.h"
#include "foundation/mCommon.h"
#include "foundation/mLogger.h"
#include "import/mFwdRule.h"
#include "main_services/MainCommandLine.h"
#include "main_services/mFaxCommon.h"
#include "main_services/mMisc.h"
#include "main_services/mPrevInstance.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/WindowHandles.h"
#include "wizard_main/Init.h"
#include "wizard_main/MainVerbs.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>

namespace mMisc {

namespace {

// Whether the run ends when its verb returns, or a window the verb left open ends it later.
enum class RunEnd { Ends, Stays };

using VerbAction = RunEnd (*)(Init& init, const MainCommandLine& command);

// One row of the verb table. Rows are filled by position, so the order of these fields matters; a
// row that gives no window keeps the null and is not checked for one.
struct Verb {
    const char* name;
    // How the verb is written and what it does, for the program's help.
    const char* form;
    const char* summary;
    // A plain function pointer, so the lambdas in the table cannot capture anything; they work on
    // the Init and command they are given.
    VerbAction action;
    // The window the verb is for, as the user knows it (a window by its caption): where nobody
    // could answer it, the run is refused at once instead of waiting for good.
    const char* window = nullptr;
};

// The verbs in the order they are matched, exactly and with regard to case.
const Verb kVerbs[] = {
    { "firstrun", "firstrun",
        "bring the answer mode in line with the device and put back the fax printer's settings",
        [](Init&, const MainCommandLine&) {
            FirstRun();
            return RunEnd::Ends;
        } },
    { "help", "help;PAGE", "open the help viewer at a page of the help folder, else at its start",
        [](Init&, const MainCommandLine& command) {
            ShowHelp(command.Argument());
            return RunEnd::Ends;
        },
        "window 'QvilOffice Help'" },
    { "about", "about", "show the about box",
        [](Init& init, const MainCommandLine&) {
            init.FaxAbout();
            return RunEnd::Ends;
        },
        "window 'About QvilOffice'" },
    { "bugreport", "bugreport", "write the problem report \"BugReport.log\" and show where it is",
        [](Init&, const MainCommandLine&) {
            ReportProblem();
            return RunEnd::Ends;
        } },
    { "sendnow", "sendnow;;NAMES;NUMBERS;FILES",
        "send the documents to the recipients with the default sending profile",
        [](Init& init, const MainCommandLine&) {
            // The verb's own answer decides: true keeps the run alive after Dispatch returns,
            // false lets Main end it. Several verbs below follow the same pattern.
            return init.SendNowVerb() ? RunEnd::Stays : RunEnd::Ends;
        } },
    { "preview", "preview;;NAMES;NUMBERS;FILES",
        "make the fax the default profile would send and show its image",
        [](Init& init, const MainCommandLine&) {
            init.PreviewVerb();
            return RunEnd::Ends;
        } },
    { "cover", "cover;;NAMES;NUMBERS",
        "open the fax wizard with the recipients and a cover page only",
        [](Init& init, const MainCommandLine&) {
            return init.ShowFaxCover() ? RunEnd::Stays : RunEnd::Ends;
        } },
    { "import", "import",
        "import the faxes every transport received: record, file and forward them",
        [](Init& init, const MainCommandLine&) {
            init.FaxImport();
            // No result is asked of the import, so the run stays in any case and Main does not
            // call exitApp.
            return RunEnd::Stays;
        } },
    { "setcover", "setcover", "choose the default profile's cover page",
        [](Init& init, const MainCommandLine&) {
            init.SetCoverPage();
            return RunEnd::Ends;
        },
        "window 'Set Cover Page'" },
    { "sender", "sender", "edit the default profile's sender information",
        [](Init& init, const MainCommandLine&) {
            return init.FaxSender() ? RunEnd::Stays : RunEnd::Ends;
        },
        "window 'Sender Information'" },
    { "recv", "recv", "receive one fax now (answer the line by hand)",
        [](Init& init, const MainCommandLine&) {
            init.FaxRecv();
            return RunEnd::Ends;
        } },
    { "autorecv", "autorecv", "switch automatic answering on or off",
        [](Init& init, const MainCommandLine&) {
            init.AutoRecv();
            return RunEnd::Ends;
        } },
    { "pause", "pause", "pause or resume the fax service's first outgoing fax",
        [](Init& init, const MainCommandLine&) {
            init.FaxPause();
            return RunEnd::Ends;
        } },
    { "stop", "stop", "cancel the first fax under way",
        [](Init& init, const MainCommandLine&) {
            init.FaxStop();
            return RunEnd::Ends;
        } },
    { "folder", "folder", "open the folder of received faxes in the file manager",
        [](Init& init, const MainCommandLine&) {
            init.FaxFolder();
            return RunEnd::Ends;
        } },
    { "runcover", "runcover", "open the cover page manager",
        [](Init& init, const MainCommandLine&) {
            init.FaxCover(QString());
            return RunEnd::Stays;
        },
        "window 'Manage Cover Pages'" },
    { "config", "config;TAB",
        "open the options on a tab: Profiles, Routing, InterfaxAccounts, FwdRules, Telvox.Options, "
        "Telvox.Devices or Sounds",
        [](Init& init, const MainCommandLine&) {
            return init.Config() ? RunEnd::Stays : RunEnd::Ends;
        },
        "window 'QvilOffice Options'" },
    { "scan", "scan", "scan one page into the fax wizard",
        [](Init& init, const MainCommandLine&) {
            return init.ScanVerb() ? RunEnd::Stays : RunEnd::Ends;
        } },
    { "fwdrules", "fwdrules[;new]", "open the forwarding rules; \"new\" starts the rule wizard",
        [](Init& init, const MainCommandLine& command) {
            return init.FwdRules(command.Argument()) ? RunEnd::Stays : RunEnd::Ends;
        } },
    { "faxconsole", "faxconsole", "open the fax console, starting the tray when it does not run",
        [](Init& init, const MainCommandLine&) {
            init.FaxConsole();
            return RunEnd::Ends;
        },
        "fax console" },
    { "addabrecipient", "addabrecipient",
        "pick a recipient from the address book for the desktop fax window",
        [](Init& init, const MainCommandLine&) {
            init.AddAbRecipient();
            return RunEnd::Ends;
        },
        "window 'Address Book'" },
    { "test", "test", "do nothing: the run starts and ends",
        [](Init&, const MainCommandLine&) { return RunEnd::Ends; } },
    { "new", "new;;NAMES;NUMBERS;FILES",
        "open the fax wizard with the recipients and documents (\"new;1\": the print job that "
        "waits longest)",
        [](Init& init, const MainCommandLine&) {
            return init.NewVerb() ? RunEnd::Stays : RunEnd::Ends;
        } },
};

const QString kSource = QStringLiteral("mMisc::Main");

// The run's start logger: its "}" line closes the run's lines when the process ends.
std::unique_ptr<CExtLogger>& StartLogger()
{
    // Empty until Main fills it. EndRun resets it, which runs the logger's destructor at a chosen
    // moment instead of during static destruction.
    static std::unique_ptr<CExtLogger> logger;
    return logger;
}

// Dispatches the verb; returns whether the run ends here.
RunEnd Dispatch(Init& init, const MainCommandLine& command)
{
    const QString verb = command.Verb();
    for (const Verb& v : kVerbs) {
        // An exact comparison: "Help" finds no row and is reported below as an invalid argument.
        if (verb != QLatin1StringView(v.name))
            continue;
        // Asked before the action runs, so a refused verb has done nothing yet.
        if (v.window != nullptr && Init::RefuseWindowNobodyCanAnswer(QString::fromLatin1(v.window)))
            return RunEnd::Ends;
        return v.action(init, command);
    }
    // A blank verb is no error: the run simply ends. Any other text that matched no row is logged
    // and fails the run.
    if (!verb.trimmed().isEmpty()) {
        mLogger::LogError(0, u"invalid argument - " + verb, kSource);
        RunFailed(u"no such verb: " + verb + u" (QvilWzrd --help lists the verbs)");
    }
    return RunEnd::Ends;
}

} // namespace

QByteArray HelpText()
{
    QByteArray text = R"(usage: QvilWzrd "VERB;ARGUMENT;NAMES;NUMBERS;FILES"

One run carries out one verb. The fields are cut at ";" and those at the end may be left out.
Each item of NAMES, NUMBERS and FILES ends with "#": "Bob#Ann#", "555-0102#555-0103#"; "&", "#"
and ";" inside an item are written "&amp", "&slash" and "&semi". A FILES item "@FILE" names a
file that lists documents, one a line. Numbers written with "+" are dialled from the location
that QvilSetup --location sets. The run ends with 0 when it did what it was asked, else with 1
and one line on standard error that says why. Without a display, set QT_QPA_PLATFORM=offscreen;
a run that would wait for a window nobody can answer is refused at once.

Verbs:
)";
    // The widest form sets the column of the summaries. With the longest form at 28 characters,
    // indent is 32, which leaves 64 columns for the summary up to the limit of 96.
    qsizetype width = 0;
    for (const Verb& v : kVerbs)
        width = std::max(width, qsizetype(std::strlen(v.form)));
    // Each summary wrapped at the help's width, its lines under one another.
    const qsizetype indent = width + 4;
    constexpr qsizetype kColumns = 96;
    for (const Verb& v : kVerbs) {
        // Two blanks in front and at least two behind the form bring the line to exactly indent
        // characters, which is how the loop below knows that no word has been placed yet.
        QByteArray line = "  " + QByteArray(v.form).leftJustified(width + 2);
        for (const QByteArray& word : QByteArray(v.summary).split(' ')) {
            // The 1 is the blank before the word: at 90 characters a word of 5 still fits, one of
            // 6 starts a new line. A line without words takes its first one whatever the length,
            // so no empty lines arise.
            if (line.size() > indent && line.size() + 1 + word.size() > kColumns) {
                text += line + '\n';
                line = QByteArray(indent, ' ');
            } else if (line.size() > indent) {
                line += ' ';
            }
            line += word;
        }
        text += line + '\n';
    }
    text += R"(
Example: QvilWzrd "sendnow;;Bob#;555-0102#;$HOME/letter.pdf#"
)";
    return text;
}

void Main(const QString& commandLine)
{
    try {
        // A second call in the same process keeps the logger made first, which stays until EndRun.
        if (!StartLogger())
            StartLogger() = std::make_unique<CExtLogger>(commandLine);
        mLogger::LogInfo(QStringLiteral("Main"), QStringLiteral("{"));
        IsEmfInput = false;
        // Stays true for a command line without fields, which then goes straight on to exitApp.
        bool runEnds = true;

        // The language comes before the support library, whose callbacks fetch their texts through
        // Lang(). Remember::Later puts off storing the file that was found; KeepFoundFile does it
        // near the end, unless a window was refused.
        Lang().InitEx(QStringLiteral("qvilwzrd"), CLang::Remember::Later);
        InitSupportLibrary();
        // A fax this run files ("recv", "import") is forwarded by the rules as the tray's are.
        mFwdRule::InstallForwarding();

        const MainCommandLine command = MainCommandLine::Parse(commandLine);
        if (!command.fields.isEmpty()) {
            // With -1 in the window field the window in front counts as the caller; any other
            // number is used as the handle itself.
            CallerWindow = command.windowField == -1 ? platform::forms::ForegroundWindow()
                                                     : platform::Hwnd(qint32(command.windowField));
            FromZedOvizeza = false;
            // Only a real handle can own the desktop window, so -1 and 0 leave the flag at no.
            // Otherwise the window found must be owned by the caller; the test for 0 keeps a
            // window that was not found from counting.
            if (command.windowField != -1 && command.windowField != 0) {
                const platform::Hwnd desktop = mFaxCommon::FindZedOvizezaWindow();
                FromZedOvizeza = desktop != 0 && mCommon::GetOwnerWindow(desktop) == CallerWindow;
            }
            mLogger::LogInfo(kSource,
                QStringLiteral("FromZedOvizeza = ")
                    + QLatin1StringView(FromZedOvizeza ? "yes" : "no"));
            // Built after the caller's window and the flag are set, so the verb finds this run's
            // values. It lives only to the end of this block and is gone before exitApp.
            Init init(command);
            runEnds = Dispatch(init, command) == RunEnd::Ends;
            // The caller's "@@" list files go once the verb has taken their documents; a run
            // that left them untaken (the user chose not to wait) keeps them.
            if (!init.KeepsListFiles())
                command.DeleteListFiles();
        }
        // A run refused for want of someone to answer its window stores nothing, not even the
        // language file it found: the next run finds it again.
        if (platform::forms::RefusedWindow().isEmpty())
            Lang().KeepFoundFile();
        if (runEnds)
            exitApp(false);
        mLogger::LogInfo(QStringLiteral("Main"), QStringLiteral("}"));
    } catch (const RunFailure& e) {
        // A failure thrown by a verb passes over the deletion of the list files, the storing of
        // the language file and exitApp above; what follows is the log entry and RunFailed.
        // RunFailure brings its own number, the other handlers log 0.
        mLogger::LogError(
            e.Number(), commandLine + QStringLiteral("\r\n") + e.Description(), kSource);
        RunFailed(e.Description());
    } catch (const std::exception& e) {
        mLogger::LogError(
            0, commandLine + QStringLiteral("\r\n") + QString::fromUtf8(e.what()), kSource);
        RunFailed(QString::fromUtf8(e.what()));
    } catch (...) {
        mLogger::LogError(0, commandLine + QStringLiteral("\r\nunknown failure"), kSource);
        RunFailed(QStringLiteral("unknown failure"));
    }
}

// Destroying the logger is what writes the closing line, so this belongs after the run's last log
// entry; a second call finds nothing to destroy.
void EndRun()
{
    StartLogger().reset();
}

} // namespace mMisc
