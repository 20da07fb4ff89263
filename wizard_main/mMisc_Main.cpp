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

#include <exception>
#include <memory>

namespace mMisc {

namespace {

// Whether the run ends when its verb returns, or a window the verb left open ends it later.
enum class RunEnd { Ends, Stays };

using VerbAction = RunEnd (*)(Init& init, const MainCommandLine& command);

struct Verb {
    const char* name;
    VerbAction action;
    // The window the verb is for, as the user knows it (a window by its caption): where nobody
    // could answer it, the run is refused at once instead of waiting for good.
    const char* window = nullptr;
};

// The verbs in the order they are matched, exactly and with regard to case.
const Verb kVerbs[] = {
    { "firstrun",
        [](Init&, const MainCommandLine&) {
            FirstRun();
            return RunEnd::Ends;
        } },
    { "help",
        [](Init&, const MainCommandLine& command) {
            ShowHelp(command.Argument());
            return RunEnd::Ends;
        },
        "window 'QvilOffice Help'" },
    { "about",
        [](Init& init, const MainCommandLine&) {
            init.FaxAbout();
            return RunEnd::Ends;
        },
        "window 'About QvilOffice'" },
    { "bugreport",
        [](Init&, const MainCommandLine&) {
            ReportProblem();
            return RunEnd::Ends;
        } },
    { "sendnow",
        [](Init& init, const MainCommandLine&) {
            return init.SendNowVerb() ? RunEnd::Stays : RunEnd::Ends;
        } },
    { "preview",
        [](Init& init, const MainCommandLine&) {
            init.PreviewVerb();
            return RunEnd::Ends;
        } },
    { "cover",
        [](Init& init, const MainCommandLine&) {
            return init.ShowFaxCover() ? RunEnd::Stays : RunEnd::Ends;
        } },
    { "import",
        [](Init& init, const MainCommandLine&) {
            init.FaxImport();
            return RunEnd::Stays;
        } },
    { "setcover",
        [](Init& init, const MainCommandLine&) {
            init.SetCoverPage();
            return RunEnd::Ends;
        },
        "window 'Set Cover Page'" },
    { "sender",
        [](Init& init, const MainCommandLine&) {
            return init.FaxSender() ? RunEnd::Stays : RunEnd::Ends;
        },
        "window 'Sender Information'" },
    { "recv",
        [](Init& init, const MainCommandLine&) {
            init.FaxRecv();
            return RunEnd::Ends;
        } },
    { "autorecv",
        [](Init& init, const MainCommandLine&) {
            init.AutoRecv();
            return RunEnd::Ends;
        } },
    { "pause",
        [](Init& init, const MainCommandLine&) {
            init.FaxPause();
            return RunEnd::Ends;
        } },
    { "stop",
        [](Init& init, const MainCommandLine&) {
            init.FaxStop();
            return RunEnd::Ends;
        } },
    { "folder",
        [](Init& init, const MainCommandLine&) {
            init.FaxFolder();
            return RunEnd::Ends;
        } },
    { "runcover",
        [](Init& init, const MainCommandLine&) {
            init.FaxCover(QString());
            return RunEnd::Stays;
        },
        "window 'Manage Cover Pages'" },
    { "config",
        [](Init& init, const MainCommandLine&) {
            return init.Config() ? RunEnd::Stays : RunEnd::Ends;
        },
        "window 'QvilOffice Options'" },
    { "scan",
        [](Init& init, const MainCommandLine&) {
            return init.ScanVerb() ? RunEnd::Stays : RunEnd::Ends;
        } },
    { "fwdrules",
        [](Init& init, const MainCommandLine& command) {
            return init.FwdRules(command.Argument()) ? RunEnd::Stays : RunEnd::Ends;
        } },
    { "faxconsole",
        [](Init& init, const MainCommandLine&) {
            init.FaxConsole();
            return RunEnd::Ends;
        },
        "fax console" },
    { "addabrecipient",
        [](Init& init, const MainCommandLine&) {
            init.AddAbRecipient();
            return RunEnd::Ends;
        },
        "window 'Address Book'" },
    { "test", [](Init&, const MainCommandLine&) { return RunEnd::Ends; } },
    { "new",
        [](Init& init, const MainCommandLine&) {
            return init.NewVerb() ? RunEnd::Stays : RunEnd::Ends;
        } },
};

const QString kSource = QStringLiteral("mMisc::Main");

// The run's start logger: its "}" line closes the run's lines when the process ends.
std::unique_ptr<CExtLogger>& StartLogger()
{
    static std::unique_ptr<CExtLogger> logger;
    return logger;
}

// Dispatches the verb; returns whether the run ends here.
RunEnd Dispatch(Init& init, const MainCommandLine& command)
{
    const QString verb = command.Verb();
    for (const Verb& v : kVerbs) {
        if (verb != QLatin1StringView(v.name))
            continue;
        if (v.window != nullptr && Init::RefuseWindowNobodyCanAnswer(QString::fromLatin1(v.window)))
            return RunEnd::Ends;
        return v.action(init, command);
    }
    if (!verb.trimmed().isEmpty()) {
        mLogger::LogError(0, u"invalid argument - " + verb, kSource);
        RunFailed(u"no such verb: " + verb);
    }
    return RunEnd::Ends;
}

} // namespace

void Main(const QString& commandLine)
{
    try {
        if (!StartLogger())
            StartLogger() = std::make_unique<CExtLogger>(commandLine);
        mLogger::LogInfo(QStringLiteral("Main"), QStringLiteral("{"));
        IsEmfInput = false;
        bool runEnds = true;

        Lang().InitEx(QStringLiteral("qvilwzrd"), CLang::Remember::Later);
        InitSupportLibrary();
        // A fax this run files ("recv", "import") is forwarded by the rules as the tray's are.
        mFwdRule::InstallForwarding();

        const MainCommandLine command = MainCommandLine::Parse(commandLine);
        if (!command.fields.isEmpty()) {
            CallerWindow = command.windowField == -1 ? platform::forms::ForegroundWindow()
                                                     : platform::Hwnd(qint32(command.windowField));
            FromZedOvizeza = false;
            if (command.windowField != -1 && command.windowField != 0) {
                const platform::Hwnd desktop = mFaxCommon::FindZedOvizezaWindow();
                FromZedOvizeza = desktop != 0 && mCommon::GetOwnerWindow(desktop) == CallerWindow;
            }
            mLogger::LogInfo(kSource,
                QStringLiteral("FromZedOvizeza = ")
                    + QLatin1StringView(FromZedOvizeza ? "yes" : "no"));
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

void EndRun()
{
    StartLogger().reset();
}

} // namespace mMisc
