/*
 * Builds the problem report and answers the support library's requests for a language and for
 * version texts. callback_OnReport takes the text of mCommon::GetSystemReport first, gathers the
 * log files of two folders without duplicates, appends each under a numbered header and writes the
 * result in one call. The single questions run inside Step, which swallows exceptions, so an
 * unreadable setting or file costs a few lines and the rest still appears. Texts made here are
 * turned into ANSI when they join the report, while log contents are copied as bytes.
 */
#include "wizard_main/mBugReport.h"

#include "foundation/CLang.h"
#include "foundation/CWinReg.h"
#include "foundation/mCommon.h"
#include "foundation/mConfig.h"
#include "foundation/mFileUtils.h"
#include "foundation/mLogger.h"
#include "foundation/mMailFuncs.h"
#include "main_services/mFaxCommon.h"
#include "main_services/mMisc.h"
#include "platform/com/Com.h"
#include "platform/core/FileVersion.h"
#include "platform/core/SpecialFolders.h"
#include "platform/core/Text.h"
#include "platform/core/WholeFile.h"
#include "platform/core/WorldRoot.h"
#include "platform/process/Process.h"
#include "rendering/CPrinters.h"
#include "sending_profiles/mCoverCommon.h"
#include "transports/mMSFaxCommon.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <stdexcept>

namespace {

using platform::com::InvokeKind;
using platform::com::Variant;

const QString kCrLf = QStringLiteral("\r\n");
// Both names the new report and keeps the previous one out of the logs gathered; if the two uses
// differed, each report would carry its predecessor.
const QString kReportName = QStringLiteral("BugReport.log");
const QString kNotExists = QStringLiteral(", error! not exists");
const QString kProductKey = QStringLiteral("SOFTWARE\\Korvane\\QvilOffice");

// Copies the text into a malloc block, so whoever ends up owning it must release it with the
// matching free. Gives null when the memory cannot be had, and the callbacks pass that on.
char16_t* NewOleText(const QString& text)
{
    // One unit more than the text for the terminator: "EN" takes 3 units, 6 bytes. The copy below
    // leaves that last unit out, and it is set by hand.
    auto* copy = static_cast<char16_t*>(std::malloc((size_t(text.size()) + 1) * sizeof(char16_t)));
    if (!copy)
        return nullptr;
    std::memcpy(copy, text.utf16(), size_t(text.size()) * sizeof(char16_t));
    copy[text.size()] = u'\0';
    return copy;
}

// Runs one step of the report; a failure only costs that step's lines.
void Step(const std::function<void()>& step)
{
    // Steps append to the report by reference, so what a step added before it threw stays there. A
    // step that wants all or nothing builds its text aside first, as the device list does.
    try {
        step();
    } catch (...) {
    }
}

// Gives a suffix for a folder line rather than a yes or no: an existing folder adds nothing, a
// missing one reads like "Folder[QvilSpool]=D:/spool, error! not exists".
QString Exists(const QString& folder)
{
    return mFileUtils::DirExists(folder) ? QString() : kNotExists;
}

QString ReadRegistry(CWinReg::Handle root, const QString& key, const QString& name)
{
    CWinReg reg;
    if (!reg.InitForRead(root, key))
        return {};
    return reg.GetString(name, {});
}

// The fax service's server and its devices, as far as they can be read.
void AppendFaxServiceBlock(QString& report)
{
    report += u"MsfaxProperlyInstalled = "
        + QLatin1StringView(mMSFaxCommon::MSFaxProperlyInstalled() ? "yes" : "NO!!!") + kCrLf;
    // The two generations of the fax service differ in object name, list method and property
    // names; this one flag picks them all, so they must be changed together.
    const bool xp = mCommon::IsWinXPOrLater();
    const QString objectName
        = xp ? QStringLiteral("FaxComEx.FaxServer") : QStringLiteral("FaxServer.FaxServer");
    auto created = platform::com::CreateObject(objectName);
    // Without the object or a connection nothing below can be asked, so both failures write a line
    // and leave at once; Disconnect is reached only after a Connect that worked.
    if (!created) {
        report += u"The creation of '" + objectName + u"' was failed. "
            + created.error().description + kCrLf;
        return;
    }
    const platform::com::DispatchPtr server = *created;
    auto call = [](const platform::com::DispatchPtr& object, const char* name, InvokeKind kind,
                    std::vector<Variant> args = {}) {
        return object->InvokeByName(QString::fromLatin1(name), kind, args);
    };
    if (!call(server, "Connect", InvokeKind::Method, { mCommon::GetLocalComputerName() })) {
        report += QStringLiteral("The connection to FaxServer was failed.") + kCrLf;
        return;
    }
    report += objectName + u"(local): OK" + kCrLf;
    if (xp) {
        Step([&] {
            auto security = call(server, "Security", InvokeKind::PropertyGet);
            auto rights = security && security->ToObject()
                ? call(security->ToObject(), "GrantedRights", InvokeKind::PropertyGet)
                : security;
            auto number = rights ? rights->ToInt32()
                                 : std::expected<std::int32_t, platform::com::ComError>();
            // The cast to unsigned keeps a value with its top bit set from being printed with a
            // minus sign: 26 gives 0x1A, -1 gives 0xFFFFFFFF.
            if (rights && number)
                report += objectName + u"(local): access rights granted to the user = 0x"
                    + QString::number(std::uint32_t(*number), 16).toUpper() + kCrLf;
        });
    }
    // A device or port with a property that cannot be read is left out.
    const char* listName = xp ? "GetDevices" : "GetPorts";
    // Pairs of the label printed and the property asked for; they differ only for the older
    // service's Tsid and Csid, which are asked for as TSID and CSID.
    const std::vector<std::pair<const char*, const char*>> properties = xp
        ? std::vector<std::pair<const char*, const char*>> { { "Description", "Description" },
              { "PoweredOff", "PoweredOff" }, { "ReceiveMode", "ReceiveMode" },
              { "RingsBeforeAnswer", "RingsBeforeAnswer" }, { "SendEnabled", "SendEnabled" },
              { "CSID", "CSID" }, { "TSID", "TSID" } }
        : std::vector<std::pair<const char*, const char*>> { { "CanModify", "CanModify" },
              { "Send", "Send" }, { "Receive", "Receive" }, { "Rings", "Rings" },
              { "Priority", "Priority" }, { "Tsid", "TSID" }, { "Csid", "CSID" },
              { "DeviceId", "DeviceId" } };
    Step([&] {
        auto list = call(server, listName, InvokeKind::Method);
        if (!list || !list->ToObject())
            return;
        const platform::com::DispatchPtr items = list->ToObject();
        auto count = call(items, "Count", InvokeKind::PropertyGet);
        // A count that cannot be read becomes 0 and the loop does not run. Items are numbered from
        // 1 to n, not from 0.
        const std::int32_t n = count ? count->ToInt32().value_or(0) : 0;
        for (std::int32_t i = 1; i <= n; ++i) {
            auto item = call(items, "Item", InvokeKind::PropertyGet, { i });
            if (!item || !item->ToObject())
                continue;
            auto name = call(item->ToObject(), xp ? "DeviceName" : "name", InvokeKind::PropertyGet);
            if (!name || !name->ToText())
                continue;
            // The device's lines are collected aside and joined to the report only when each
            // property gave a text, so a device failing on its third property leaves no half
            // entry.
            QString lines = (xp ? u"DeviceName = " + *name->ToText() : *name->ToText()) + kCrLf;
            bool complete = true;
            for (const auto& [label, property] : properties) {
                auto value = call(item->ToObject(), property, InvokeKind::PropertyGet);
                auto text
                    = value ? value->ToText() : std::expected<QString, platform::com::ComError>();
                if (!value || !text) {
                    complete = false;
                    break;
                }
                lines += u'\t' + QLatin1StringView(label) + u" = " + *text + kCrLf;
            }
            if (complete)
                report += lines;
        }
    });
    // Reached even if the steps above threw, since Step keeps their exceptions in.
    Step([&] { call(server, "Disconnect", InvokeKind::Method); });
}

// The test of the page-list printer: the "printto" command of ".zqo" files names it.
bool PrinttoIsRegistered()
{
    // The extension's own key names a class, and the command sits under that class: a class "Page"
    // leads to Page\shell\printto\command.
    const QString className = ReadRegistry(CWinReg::HKEY_CLASSES_ROOT, QStringLiteral(".zqo"), {});
    if (className.isEmpty())
        return false;
    const QString command
        = ReadRegistry(CWinReg::HKEY_CLASSES_ROOT, className + u"\\shell\\printto\\command", {});
    if (command.contains(u"Pageplay.exe", Qt::CaseInsensitive))
        return true;
    // Our programs carry no ".exe": the command's program is "Pageplay" itself.
    const QStringList arguments = platform::process::SplitCommandLine(command);
    // The whole file name is compared: "/opt/Pageplay" passes, "/opt/Pageplay2" does not. The
    // emptiness test comes first because first() must not be called on an empty list.
    return !arguments.isEmpty()
        && QFileInfo(arguments.first()).fileName().compare(u"Pageplay", Qt::CaseInsensitive) == 0;
}

QString VersionText()
{
    // Major, minor and revision, the revision being the file version's fourth part.
    const platform::FileVersion v = platform::ProgramFileVersion();
    // Minor and revision are padded with zeros to two and four digits, so 3, 7 and 42 give
    // "3.07.0042".
    return QStringLiteral("%1.%2.%3")
        .arg(v.major)
        .arg(v.minor, 2, 10, QLatin1Char('0'))
        .arg(v.revision, 4, 10, QLatin1Char('0'));
}

struct GatheredLog {
    QString path;
    // What duplicates are judged by: the file name in lower case, with "common\" in front for the
    // common folder, so the same name in both folders counts as two files.
    QString key;
};

// Adds a file unless its key is already there.
void Gather(QList<GatheredLog>& logs, const QString& path, const QString& key)
{
    // The first entry with a key wins and keeps its place, which lets the caller put chosen files
    // in front and then add whole folders.
    for (const GatheredLog& log : logs) {
        if (log.key == key)
            return;
    }
    logs.append({ path, key });
}

// Judges by the ending only, in either case: "Errors.LOG" passes, "errors.log.old" does not.
bool IsLogFile(const QString& name)
{
    return name.endsWith(u".err", Qt::CaseInsensitive)
        || name.endsWith(u".log", Qt::CaseInsensitive);
}

// The folder's files, in the order the folder lists them. A link whose target is gone is
// still a file of the folder (and then one that cannot be opened); pipes and the like are not.
QStringList FolderFiles(const QString& folder)
{
    QStringList files;
    // QDir takes an empty name for the current directory, whose files do not belong in the report.
    if (folder.isEmpty())
        return files;
    // On Unix, Qt lists a link with a missing target only when System is asked for. That also
    // brings in pipes, sockets and devices, which the loop drops again.
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        if (entry.isFile() || (entry.isSymLink() && !entry.exists()))
            files.append(entry.fileName());
    }
    return files;
}

// The display name: relative to the program log folder, else "Common\" and relative to the
// common one, else the full path.
QString DisplayName(const QString& path, const QString& logFolder, const QString& commonFolder)
{
    // The slash belongs to the prefix so that "/var/log2" is not taken for "/var/log"; it is cut
    // off along with it, and "/var/log/Errors.log" becomes "Errors.log".
    const QString programPrefix = logFolder + u'/';
    if (!logFolder.isEmpty() && path.startsWith(programPrefix, Qt::CaseInsensitive))
        return path.mid(programPrefix.size());
    const QString commonPrefix = commonFolder + u'/';
    if (!commonFolder.isEmpty() && path.startsWith(commonPrefix, Qt::CaseInsensitive))
        return u"Common\\" + path.mid(commonPrefix.size());
    return path;
}

// The error a file that cannot be read for copying gives, as number and description.
std::pair<std::int32_t, QString> OpenFailure(const QFile& file)
{
    // Existence is tested first and follows links, so a link whose target is gone is reported as
    // not found, whatever error the open left behind.
    if (!QFileInfo::exists(file.fileName()))
        return { 53, QStringLiteral("File not found") };
    if (file.error() == QFileDevice::PermissionsError)
        return { 70, QStringLiteral("Permission denied") };
    return { 75, QStringLiteral("Path/File access error") };
}

void AppendLog(QByteArray& report, const GatheredLog& log, int number, const QString& logFolder,
    const QString& commonFolder)
{
    const QByteArray stars(51, '*');
    const QString header = u"\r\n" + QString::fromLatin1(stars) + kCrLf + u"LOG["
        + QString::number(number) + u"] " + DisplayName(log.path, logFolder, commonFolder)
        + u" Context:" + kCrLf + QString::fromLatin1(stars) + kCrLf;
    // The header goes in before the file is opened, so a file that cannot be read still has its
    // number and name in the report, with the reason below.
    report += platform::ToAnsi(header);
    QFile file(log.path);
    if (!file.open(QIODevice::ReadOnly)) {
        const auto [errorNumber, description] = OpenFailure(file);
        report += platform::ToAnsi(u"Failed to add, Err.number=" + QString::number(errorNumber)
            + u"Err.Description" + description + kCrLf);
        return;
    }
    // Lines end at CR LF, CR or LF; each is copied with CR LF.
    const QByteArray bytes = file.readAll();
    qsizetype start = 0;
    // With "a", CR, LF, "b" the first round stops at index 1, copies "a", steps over the LF and
    // starts again at 3; the second copies "b" and adds the line end it lacked. An empty line
    // stays a bare CR LF, and an empty file adds nothing.
    while (start < bytes.size()) {
        qsizetype end = start;
        while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n')
            ++end;
        report += bytes.mid(start, end - start);
        report += "\r\n";
        // CR LF is one line end, so the LF is skipped; otherwise each such line would be followed
        // by an empty one. The bound keeps a CR at the very end from reading past the data.
        if (end < bytes.size() && bytes[end] == '\r' && end + 1 < bytes.size()
            && bytes[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
}

} // namespace

char16_t* callback_OnGetLangID()
{
    try {
        const QString id = Lang().LangID();
        return NewOleText(id.isEmpty() ? QStringLiteral("EN") : id);
    } catch (...) {
        return NewOleText(QStringLiteral("EN"));
    }
}

LibKorvaneVersionInfo* callback_OnGetVersionInfo(LibKorvaneVersionInfo* info)
{
    if (!info)
        return info;
    const std::pair<char16_t**, const char*> fields[] = {
        { &info->FileDescription, "LID_VI_FILE_DESCRIPTION" },
        { &info->Comments, "LID_VI_COMMENTS" },
        { &info->LegalCopyright, "LID_VI_LEGAL_COPYRIGHT" },
    };
    // Each text has a Step of its own and starts out empty, so a lookup that throws neither stops
    // the others nor leaves its field unset.
    for (const auto& [field, key] : fields) {
        QString text;
        Step([&] {
            const QString name = QString::fromLatin1(key);
            text = Lang().Item(name);
            if (text == name) // the language file has no such text
                text.clear();
        });
        *field = NewOleText(text);
    }
    return info;
}

std::int32_t callback_OnReport(char* buffer)
{
    QString reportPath;
    QString failure;
    try {
        mLogger::LogInfo(QStringLiteral("callback_OnReport"), QStringLiteral("->"));
        const QString logFolder = mLogger::GetLogFolder();
        const QString commonFolder = mLogger::GetCommonLogFolder();
        // Without a log folder there is no report: never one at the file system's root.
        if (logFolder.isEmpty())
            throw std::runtime_error("no log folder");
        reportPath = logFolder + u'/' + kReportName;
        // Gathered first and written whole: a full disk gives no report cut short, but the
        // system's reason.
        QByteArray report;
        Step([&] { report += platform::ToAnsi(mCommon::GetSystemReport() + kCrLf); });

        // The two Errors.log files are gathered by name first to put them at the front. The folder
        // listings below meet them again, but by then their keys, "errors.log" and
        // "common\errors.log", are taken.
        QList<GatheredLog> logs;
        Step([&] {
            const QString commonErrors = commonFolder + u"/Errors.log";
            if (!commonFolder.isEmpty() && QFileInfo::exists(commonErrors))
                Gather(logs, commonErrors, QStringLiteral("common\\errors.log"));
            const QString errors = logFolder + u"/Errors.log";
            if (QFileInfo::exists(errors))
                Gather(logs, errors, QStringLiteral("errors.log"));
            for (const QString& name : FolderFiles(logFolder)) {
                // The report of an earlier run lies in this same folder and ends in ".log";
                // without the name test it would be copied into the new one.
                if (IsLogFile(name) && name.compare(kReportName, Qt::CaseInsensitive) != 0)
                    Gather(logs, logFolder + u'/' + name, name.toLower());
            }
            for (const QString& name : FolderFiles(commonFolder)) {
                if (IsLogFile(name))
                    Gather(logs, commonFolder + u'/' + name, u"common\\" + name.toLower());
            }
        });
        for (qsizetype i = 0; i < logs.size(); ++i)
            Step([&] { AppendLog(report, logs[i], int(i + 1), logFolder, commonFolder); });
        if (auto written = platform::WriteWholeFile(reportPath, report); !written) {
            // Set before logging and RunFailed, so that the result is already 1 if either of them
            // throws.
            failure = reportPath + u" cannot be written: " + written.error();
            mLogger::LogError(
                0, u"the problem report "_qs + failure, QStringLiteral("callback_OnReport"));
            // The library's box tells the user; the run's code and line tell its caller.
            mMisc::RunFailed(u"the problem report could not be made: "_qs + failure);
        }
    } catch (...) {
    }
    // A null buffer is accepted; the caller then learns the outcome from the return value alone.
    if (buffer) {
        // A longer text is cut so that the terminating NUL still fits.
        const QByteArray text = platform::ToAnsi(failure.isEmpty() ? reportPath : failure)
                                    .left(LIBKORVANE_REPORT_BUFFER - 1);
        std::memcpy(buffer, text.constData(), size_t(text.size()));
        buffer[text.size()] = '\0';
    }
    return failure.isEmpty() ? 0 : 1;
}

namespace mCommon {

QString GetSystemReport()
{
    QString report;
    auto line = [&report](const QString& text) { report += text + kCrLf; };
    Step([&] {
        const QString product = GetProductVersion();
        if (!product.isEmpty())
            line(u"Product version: " + product);
    });
    line(u"QvilWzrd version: " + VersionText());
    Step([&] { line(u"OS:" + GetOSVersionText()); });
    Step([&] {
        const int outlook = mMailFuncs::GetOutlookVersion();
        line(u"OUTLOOK:"
            + (outlook < 0 ? QStringLiteral("not installed") : QString::number(outlook)));
    });
    const bool telvox = mFaxCommon::GetDefaultPhoneFax() == mFaxCommon::kSendByTelvox;
    line(u"DefaultPhoneFax = " + QLatin1StringView(telvox ? "TELVOX" : "MSFAX"));
    Step([&] {
        const QString spool = GetSpoolFolder();
        line(u"Folder[QvilSpool]=" + spool + Exists(spool));
    });
    Step([&] {
        const QString covers = mCoverCommon::GetCoverPageFolder(mCoverCommon::kCommonFolder);
        line(u"Folder[CommonCoverPage]=" + covers + Exists(covers));
    });
    // The service's state matters only when faxes go through it, so with TELVOX it is not
    // questioned.
    if (!telvox)
        Step([&] { AppendFaxServiceBlock(report); });
    Step([&] {
        // One snapshot of the running processes for the three questions. Programs of other
        // world roots belong to other installations, as processes of another machine would.
        const std::vector<platform::process::ProcessEntry> processes
            = platform::process::ListProcesses();
        const QString root = QDir::cleanPath(platform::WorldRoot());
        // Matches a program with or without ".exe" and in either case. The name is compared first,
        // so the world root is looked up only for processes that pass it.
        auto count = [&processes, &root](const char* name) {
            const QString program = QString::fromLatin1(name);
            return std::count_if(processes.begin(), processes.end(), [&](const auto& p) {
                return (p.name.compare(program, Qt::CaseInsensitive) == 0
                           || p.name.compare(program + u".exe", Qt::CaseInsensitive) == 0)
                    && platform::process::ProcessWorldRoot(p.pid) == root;
            });
        };
        // Jobcatch has to be there, so none is the error. The other two are reported only above
        // one; this program counts itself, so one QvilWzrd is the normal figure.
        if (count("Jobcatch") == 0)
            line(QStringLiteral("Error: No Jobcatch.exe in processes"));
        for (const char* program : { "QvilWzrd", "Watchpost" }) {
            const auto n = count(program);
            if (n > 1)
                line(u"Warning: running " + QString::number(n) + u" instances of "
                    + QLatin1StringView(program) + u".exe");
        }
    });
    Step([&] {
        if (!PrinttoIsRegistered())
            line(QStringLiteral(
                "Error: shell command 'printto' is not registered for .zqo document"));
    });
    Step([&] {
        const QString system = platform::SpecialFolderPath(platform::SpecialFolder::System);
        if (system.isEmpty() || !QFileInfo(system + u"/RICHTX32.OCX").isFile())
            line(QStringLiteral("RICHTX32.OCX not exists!!!!!"));
    });
    line({});
    line(QStringLiteral("---------------- config ----------------"));
    Step([&] { line(u"InboxPath   = " + mConfig::GetFaxInboxPath()); });
    Step([&] { line(u"SentPath    = " + mConfig::GetFaxSentPath()); });
    line(QStringLiteral("---------------- printers ----------------"));
    Step([&] {
        // One Step covers the whole list: a printer that throws ends it, while the lines already
        // added are kept.
        const CPrinters printers;
        for (const auto& printer : printers.NewEnum()) {
            line(u"PrinterName = '" + printer->PrinterName() + u"'");
            line(u"\tDriverName = '" + printer->DriverName() + u"'");
            line(u"\tPrintProcessor = " + printer->PrintProcessor());
            line(u"\tDatatype = " + printer->Datatype());
        }
    });
    line({});
    return report;
}

} // namespace mCommon
