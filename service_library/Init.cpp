#include "service_library/Init.h"

#include "foundation/CLang.h"
#include "foundation/CWinReg.h"
#include "foundation/mCommon.h"
#include "foundation/mLogger.h"
#include "import/mFwdRule.h"
#include "interfax_client/CInterfaxAccounts.h"
#include "main_services/mFaxCommon.h"
#include "platform/process/Process.h"
#include "platform/shell/Shell.h"
#include "rendering/mPrintDocuments2.h"
#include "service_library/mCatchUp.h"
#include "service_library/mCommon.h"
#include "service_library/mReceiveSetup.h"

#include <QTimer>
#include <array>
#include <exception>

namespace qviloffice {
namespace {

using platform::com::ComError;
using platform::com::DispId;
using platform::com::InvokeKind;
using platform::com::InvokeResult;
using platform::com::Variant;

// The members in interface order; their dispatch ids follow that order.
enum Member : DispId {
    kInitFaxHandlers = 0x60030000,
    kReloadFrmTelvox,
    kFaxAbout,
    kFaxHelp,
    kFaxConfigure,
    kFaxOptn,
    kFaxNow,
    kFaxNowEx,
    kFaxPreview,
    kShowFaxNew,
    kShowFaxNewLeaveCoverEx,
    kShowFaxCover,
    kFaxCover,
    kFaxSender,
    kFaxConsole,
    kFaxStop,
    kFaxFolder,
    kFaxAutoReceive,
    kFaxPause,
    kFaxRecv,
    kFaxScan,
    kFaxScanToDesktop,
    kFaxSetCoverPage,
    kBugReport,
    kFwdRules,
    kFwdRulesEnabled,
    kCheckNewFax,
    kCantPrintDoc,
    kGetInternationalCallPrefix,
    kGetCountryISO3166,
    kSetParentWnd,
};

constexpr std::array<const char*, 31> kMemberNames = { "InitFaxHandlers", "ReloadFrmTelvox",
    "FaxAbout", "FaxHelp", "FaxConfigure", "FaxOptn", "FaxNow", "FaxNowEx", "FaxPreview",
    "ShowFaxNew", "ShowFaxNewLeaveCoverEx", "ShowFaxCover", "FaxCover", "FaxSender", "FaxConsole",
    "FaxStop", "FaxFolder", "FaxAutoReceive", "FaxPause", "FaxRecv", "FaxScan", "FaxScanToDesktop",
    "FaxSetCoverPage", "BugReport", "FwdRules", "FwdRulesEnabled", "CheckNewFax", "CantPrintDoc",
    "GetInternationalCallPrefix", "GetCountryISO3166", "SetParentWnd" };

// The list index is a 16-bit integer: a list holds at most this many items after item 0.
constexpr qsizetype kMaxListItems = 32767;
constexpr platform::com::HResult kSubscriptOutOfRange
    = static_cast<platform::com::HResult>(0x800A0009);
constexpr int kShowNormal = 1;

ComError SubscriptOutOfRange()
{
    return { kSubscriptOutOfRange, QStringLiteral("Subscript out of range") };
}

// A list argument as the class reads it: items 1 up to the upper bound, as text; element 0 of
// the result is empty. Anything that is no array of texts and numbers, or too long, fails.
std::expected<QStringList, ComError> ReadList(const Variant& value)
{
    const platform::com::VariantArray* array = value.Array();
    // An array without elements is a list without items (upper bound -1).
    if (!array || qsizetype(array->size()) - 1 > kMaxListItems)
        return std::unexpected(SubscriptOutOfRange());
    QStringList list { QString() };
    for (std::size_t i = 1; i < array->size(); ++i) {
        auto text = (*array)[i].ToText();
        if (!text)
            return std::unexpected(text.error());
        list << *text;
    }
    return list;
}

std::expected<QString, ComError> OptionalText(const std::vector<Variant>& args, std::size_t i)
{
    if (args.size() <= i)
        return QString();
    return args[i].ToText();
}

ComError BadParamCount()
{
    return { platform::com::kDispEBadParamCount, QStringLiteral("Invalid number of parameters") };
}

// The system shell's "open" of the main program with the verb as its parameters. A start that
// failed is the caller's error and a log line: a command that did nothing is never a success.
platform::com::InvokeResult ShellStart(const QString& parameters)
{
    const QString dir = mCommon::GetInstallDir();
    const std::int32_t result = platform::shell::ShellExecute(
        0, QStringLiteral("open"), dir + u"/qvilwzrd.exe", parameters, QString(), kShowNormal);
    if (result > 32)
        return Variant();
    const QString reason = dir.isEmpty() ? u"no install folder is set (\"DestDir\")"_qs
                                         : u"the main program "_qs + dir
            + u"/QvilWzrd cannot be started (error "_qs + QString::number(result) + u')';
    mLogger::LogError(result, u"\""_qs + parameters + u"\" was not carried out: "_qs + reason,
        u"QvilOffice.ShellStart"_qs);
    return std::unexpected(ComError { platform::com::kEFail, u"QvilWzrd: "_qs + reason });
}

struct FaxLists {
    QStringList names;
    QStringList numbers;
    QStringList files;
};

std::expected<FaxLists, ComError> ReadLists(const std::vector<Variant>& args, std::size_t count)
{
    if (args.size() < count)
        return std::unexpected(BadParamCount());
    FaxLists lists;
    QStringList* targets[] = { &lists.names, &lists.numbers, &lists.files };
    for (std::size_t i = 0; i < count; ++i) {
        auto list = ReadList(args[i]);
        if (!list)
            return std::unexpected(list.error());
        *targets[i] = *list;
    }
    return lists;
}

} // namespace

Init::Init()
{
    // Each step on its own: a client must get its object whatever fails here.
    try {
        Lang().InitEx(QStringLiteral("QvilWzrd"));
    } catch (const std::exception&) {
    }
    try {
        (void)mFaxCommon::GetInternationalCallPrefix();
    } catch (const std::exception&) {
    }
    try {
        std::int32_t runWatchpost = -1;
        CWinReg key;
        if (key.InitForRead(
                CWinReg::HKEY_CURRENT_USER, QStringLiteral("Software\\Korvane\\QvilOffice")))
            runWatchpost = key.GetLong(QStringLiteral("_RunWatchpost"), -1);
        if (runWatchpost != 0)
            mCommon::StartWatchpost();
    } catch (const std::exception&) {
    }
}

Init::~Init()
{
    mCommon::Dispose();
}

std::vector<std::pair<QString, DispId>> Init::MemberNames() const
{
    std::vector<std::pair<QString, DispId>> names;
    for (std::size_t i = 0; i < kMemberNames.size(); ++i)
        names.emplace_back(
            QLatin1StringView(kMemberNames[i]), DispId(kInitFaxHandlers + DispId(i)));
    return names;
}

QString Init::MakeRecipientArgs(const QStringList& names, const QStringList& numbers)
{
    QString args;
    for (qsizetype i = 1; i < names.size(); ++i)
        args += mCommon::EscapeCmdArg(names.at(i)) + u'#';
    args += u';';
    for (qsizetype i = 1; i < numbers.size(); ++i)
        args += mCommon::EscapeCmdArg(numbers.at(i)) + u'#';
    return args;
}

QString Init::MakeFaxArgs(
    const QStringList& names, const QStringList& numbers, const QStringList& files)
{
    QString args = MakeRecipientArgs(names, numbers) + u';';
    // The caller's names are whole for the main program, whichever folder it works in.
    for (qsizetype i = 1; i < files.size(); ++i)
        args += u'"' + mCommon::EscapeCmdArg(platform::shell::WholeDocumentName(files.at(i)))
            + QStringLiteral("\"#");
    return args;
}

QString Init::WindowField() const
{
    return m_parentWindow == -1 ? QString() : u';' + QString::number(m_parentWindow);
}

std::int32_t Init::ProcessStart(const QString& method, const QString& verbLine)
{
    // The program's path is quoted, so an install folder with blanks stays one argument; the
    // verb line after it reaches the main program as it stands.
    const QString commandLine
        = platform::process::QuoteArgument(mCommon::GetInstallDir() + u"/QvilWzrd.exe") + u' '
        + verbLine;
    platform::process::StartOptions options;
    options.showWindow = kShowNormal;
    options.applyShowWindow = true;
    platform::ProcessId pid = 0;
    const std::int32_t error = platform::process::StartCommandLine(commandLine, options, &pid);
    if (error != 0) {
        mLogger::LogError(error, u"CreateProcess failed, sCmdLine="_qs + commandLine,
            QStringLiteral("mCreateProcess::SuperShell"));
        mLogger::LogError(error, QStringLiteral("LastDllError"), u"QvilOffice."_qs + method);
        return 0;
    }
    return std::int32_t(pid);
}

InvokeResult Init::Invoke(DispId id, InvokeKind kind, std::vector<Variant>& args)
{
    const bool isPut = kind == InvokeKind::PropertyPut;
    if (isPut && id != kFwdRulesEnabled)
        return std::unexpected(
            ComError { platform::com::kDispEMemberNotFound, QStringLiteral("Member not found") });

    // Members that start the main program with the fax lists and hand back its process id.
    const auto startWithLists = [&](const QString& method, const QString& verb) -> InvokeResult {
        auto lists = ReadLists(args, 3);
        if (!lists) {
            // Never the main program with an empty line: a caller's unreadable list starts
            // nothing.
            mLogger::LogError(lists.error().code,
                u"a list argument cannot be read: "_qs + lists.error().description,
                u"QvilOffice."_qs + method);
            return Variant(std::int32_t(0));
        }
        return Variant(ProcessStart(method,
            verb + MakeFaxArgs(lists->names, lists->numbers, lists->files) + WindowField()));
    };
    const auto shellWithLists = [&](const QString& verb, std::size_t count) -> InvokeResult {
        auto lists = ReadLists(args, count);
        if (!lists)
            return std::unexpected(lists.error());
        return ShellStart(verb
            + (count == 3 ? MakeFaxArgs(lists->names, lists->numbers, lists->files)
                          : MakeRecipientArgs(lists->names, lists->numbers)));
    };
    const auto shell
        = [](const char* verb) -> InvokeResult { return ShellStart(QLatin1StringView(verb)); };

    switch (id) {
    case kInitFaxHandlers:
        mReceiveSetup::InitFaxHandlers();
        // What came in while no host heard it is handled from the event loop, once the host's
        // window that announces it listens, so the host's start does not wait for it.
        QTimer::singleShot(0, [] { mCatchUp::CatchUp(); });
        // A second call puts a new list in place of the held one.
        m_accounts = std::make_unique<CInterfaxAccounts>();
        return Variant();
    case kReloadFrmTelvox:
        mReceiveSetup::ReloadFrmTelvox();
        return Variant();
    case kFaxAbout:
        return shell("about;;");
    case kFaxHelp:
        // There is no compiled help file: the main program's "help" verb shows the pages.
        mCommon::ShowHelpTopic(QString());
        return Variant();
    case kFaxConfigure: {
        auto tab = OptionalText(args, 0);
        if (!tab)
            return std::unexpected(tab.error());
        return ShellStart(u"config;"_qs + *tab);
    }
    case kFaxOptn:
        return shell("config;");
    case kFaxNow:
        return shellWithLists(QStringLiteral("sendnow;;"), 3);
    case kFaxNowEx:
        return startWithLists(QStringLiteral("FaxNowEx"), QStringLiteral("sendnow;;"));
    case kFaxPreview:
        return startWithLists(QStringLiteral("FaxPreview"), QStringLiteral("preview;;"));
    case kShowFaxNew:
        return shellWithLists(QStringLiteral("new;;"), 3);
    case kShowFaxNewLeaveCoverEx:
        return startWithLists(QStringLiteral("ShowFaxNewLeaveCoverEx"), QStringLiteral("new;3;"));
    case kShowFaxCover:
        return shellWithLists(QStringLiteral("cover;;"), 2);
    case kFaxCover:
        return shell("runcover;;");
    case kFaxSender:
        return shell("sender;;");
    case kFaxConsole: {
        auto command = OptionalText(args, 0);
        if (!command)
            return std::unexpected(command.error());
        mFaxCommon::RunAndNotifyFaxConsole(QStringLiteral("ShowConsole"));
        if (!command->isEmpty())
            mFaxCommon::NotifyFaxConsole(*command);
        return Variant();
    }
    case kFaxStop:
        return shell("stop;;");
    case kFaxFolder:
        return shell("folder;;");
    case kFaxAutoReceive:
        return shell("autorecv;;");
    case kFaxPause:
        return shell("pause;;");
    case kFaxRecv:
        return shell("recv;");
    case kFaxScan:
        return shell("scan;");
    case kFaxScanToDesktop: {
        const QString window
            = m_parentWindow == -1 ? QString() : u";;;;"_qs + QString::number(m_parentWindow);
        return Variant(ProcessStart(QStringLiteral("FaxScanEx"), u"scan;2"_qs + window));
    }
    case kFaxSetCoverPage:
        return shell("setcover;");
    case kBugReport:
        return shell("bugreport;");
    case kFwdRules:
        return shell("fwdrules;");
    case kFwdRulesEnabled: {
        if (!isPut)
            return Variant(mFwdRule::GetFwdRulesEnabled());
        if (args.empty())
            return std::unexpected(BadParamCount());
        auto enabled = args.back().ToBool();
        if (!enabled)
            return std::unexpected(enabled.error());
        const bool wasEnabled = mFwdRule::GetFwdRulesEnabled();
        mFwdRule::SetFwdRulesEnabled(*enabled);
        if (wasEnabled || !*enabled)
            return Variant();
        QList<FwdRule> rules;
        mFwdRule::LoadFwdRules(rules);
        // Switched on with nothing to forward by: the main program opens a first rule.
        // The switch is stored: a first rule that cannot be opened is the log's line only.
        if (rules.isEmpty())
            (void)ShellStart(QStringLiteral("fwdrules;new;"));
        return Variant();
    }
    case kCheckNewFax:
        return Variant();
    case kCantPrintDoc: {
        try {
            auto file = OptionalText(args, 0);
            return Variant(file ? mPrintDocuments2::CantPrintDocument(*file) : false);
        } catch (const std::exception&) {
            return Variant(false);
        }
    }
    case kGetInternationalCallPrefix:
        try {
            return Variant(mFaxCommon::GetInternationalCallPrefix());
        } catch (const std::exception&) {
            return Variant(QString());
        }
    case kGetCountryISO3166:
        try {
            bool fromSystem = false;
            return Variant(mFaxCommon::GetCountryISO3166(fromSystem));
        } catch (const std::exception&) {
            return Variant(QString());
        }
    case kSetParentWnd: {
        if (args.empty())
            return std::unexpected(BadParamCount());
        auto window = args[0].ToInt32();
        if (!window)
            return std::unexpected(window.error());
        m_parentWindow = *window;
        return Variant();
    }
    default:
        return std::unexpected(
            ComError { platform::com::kDispEMemberNotFound, QStringLiteral("Member not found") });
    }
}

} // namespace qviloffice
