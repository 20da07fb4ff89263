#include "entry/SendToShlExt.h"

#include "main_services/MainCommandLine.h"
#include "platform/com/NamedObject.h"
#include "platform/core/SpecialFolders.h"
#include "platform/core/WinError.h"
#include "platform/forms/Dialogs.h"
#include "platform/log/Log.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"
#include "platform/shell/SendTo.h"
#include "platform/shell/Shell.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <atomic>
#include <expected>

namespace sendto {

using platform::com::DispatchPtr;
using platform::com::HResult;
using platform::com::InvokeResult;
using platform::com::Variant;
namespace reg = platform::registry;

namespace {

constexpr HResult kSendToOk = 0;
const QString kApprovedKey
    = QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved");
const QString kPrintersKey
    = QStringLiteral("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Print\\Printers");
constexpr int kDropWaitMs = 1000;
constexpr int kShowNormal = 5; // SW_SHOW

std::atomic<int> g_sendToObjects { 0 };

void SendToLog(const QString& source, const QString& text)
{
    platform::log::Write(platform::log::Kind::Error, 0, source, text);
}

// A REG_SZ default value under HKEY_CLASSES_ROOT, read whole; nothing for another type.
std::optional<QString> ClassesText(const QString& key)
{
    reg::Key k = 0;
    if (reg::OpenKey(reg::kClassesRoot, key, reg::kKeyQueryValue, &k) != 0)
        return std::nullopt;
    std::uint32_t type = 0;
    std::uint32_t size = 0;
    std::optional<QString> text;
    if (reg::QueryValue(k, QString(), &type, nullptr, &size) == 0 && type == reg::kRegSz) {
        QByteArray data;
        if (reg::QueryValue(k, QString(), &type, &data, &size) == 0)
            text = reg::TextFromData(data);
    }
    reg::CloseKey(k);
    return text;
}

QString DestDir()
{
    reg::Key k = 0;
    if (reg::OpenKey(reg::kLocalMachine, QStringLiteral("Software\\Korvane\\QvilOffice"),
            reg::kKeyQueryValue, &k)
        != 0)
        return {};
    std::uint32_t type = 0;
    std::uint32_t size = 0;
    QString text;
    if (reg::QueryValue(k, QStringLiteral("DestDir"), &type, nullptr, &size) == 0) {
        QByteArray data;
        if (reg::QueryValue(k, QStringLiteral("DestDir"), &type, &data, &size) == 0)
            text = reg::TextFromData(data);
    }
    reg::CloseKey(k);
    return text;
}

// Why the main program did not start, in words; the code names it to whoever looks it up.
QString StartErrorText(std::int32_t error, const QString& dest)
{
    QString words;
    switch (error) {
    case platform::kErrorFileNotFound:
        words = u"there is no QvilWzrd that can be run in " + dest;
        break;
    case platform::kErrorPathNotFound:
        words = u"the install folder " + dest + u" is not there";
        break;
    case platform::kErrorAccessDenied:
        words = u"QvilWzrd in " + dest + u" may not be run";
        break;
    default:
        words = u"QvilWzrd in " + dest + u" did not start";
        break;
    }
    return words + QStringLiteral(" (error %1)").arg(error);
}

// One message for every chosen file that is not faxed, grouped by the reason, and a line of
// the log in the same words for each group, with the files.
void TellLeftOut(const QStringList& left, const QStringList& gone)
{
    QStringList groups;
    const auto group = [&groups](const QString& why, const QStringList& files) {
        if (files.isEmpty())
            return;
        SendToLog(QStringLiteral("SendToShlExt::Drop"),
            why + QStringLiteral(": ") + platform::shell::PathsForLog(files));
        groups << why + QStringLiteral(".\n\n") + platform::shell::PathsForMessage(files);
    };
    group(
        QStringLiteral("These files are not faxed: they are of no type that can be printed"), left);
    group(QStringLiteral("These files are not faxed: they do not exist"), gone);
    platform::forms::MessageBoxRequest box;
    box.prompt = groups.join(QStringLiteral("\n\n"));
    box.title = QStringLiteral("Fax Recipient");
    box.style = platform::forms::kMbOk | platform::forms::kMbIconExclamation;
    (void)platform::forms::Dialogs().MessageBox(box);
}

// A line of the list file must come back as the same path: the reader trims blanks and
// drops double quotes, and a line end would split it into the names of other files. Such a
// path goes on the command line itself.
bool ListCanCarry(const QString& path)
{
    return !path.isEmpty() && !path.contains(u'\r') && !path.contains(u'\n') && !path.contains(u'"')
        && path.trimmed() == path;
}

class SendToShlExt : public platform::com::NamedObject {
public:
    SendToShlExt()
    {
        ++g_sendToObjects;
        const auto notImplemented
            = [](std::vector<Variant>&) { return InvokeResult(Variant(platform::com::kENotImpl)); };
        // IPersistFile: any target file is taken, nothing is kept of it.
        AddMethod(QStringLiteral("Load"),
            [](std::vector<Variant>&) { return InvokeResult(Variant(kSendToOk)); });
        for (const char* name : { "GetClassID", "IsDirty", "Save", "SaveCompleted", "GetCurFile" })
            AddMethod(QString::fromLatin1(name), notImplemented);
        // IDropTarget (data object, key state, point, effect by reference).
        AddMethod(QStringLiteral("DragEnter"),
            [this](std::vector<Variant>& args) { return InvokeResult(Variant(DragEnter(args))); });
        AddMethod(QStringLiteral("DragOver"), notImplemented);
        AddMethod(QStringLiteral("DragLeave"),
            [](std::vector<Variant>&) { return InvokeResult(Variant(kSendToOk)); });
        // A drop that cannot hand the files on fails with its reason, for the caller's message.
        AddMethod(QStringLiteral("Drop"), [this](std::vector<Variant>& args) -> InvokeResult {
            const auto dropped = Drop(args);
            if (!dropped)
                return std::unexpected(
                    platform::com::ComError { platform::com::kEFail, dropped.error() });
            return Variant(kSendToOk);
        });
    }
    ~SendToShlExt() override { --g_sendToObjects; }

private:
    static void SetEffect(std::vector<Variant>& args, std::int32_t effect)
    {
        if (args.size() < 4)
            args.resize(4);
        args[3] = Variant(effect);
    }

    HResult DragEnter(std::vector<Variant>& args)
    {
        const DispatchPtr data = args.empty() ? nullptr : args[0].ToObject();
        if (data) {
            std::vector<Variant> format { Variant(kCfHdrop) };
            auto dropped = data->InvokeByName(
                QStringLiteral("GetData"), platform::com::InvokeKind::Method, format);
            if (dropped && dropped->Array()) {
                for (const Variant& item : *dropped->Array()) {
                    // The wizard works in another folder: a name relative to the caller's
                    // folder would name another file there, or none.
                    const QString path
                        = platform::shell::WholeDocumentName(item.ToText().value_or(QString()));
                    // A path that is gone by now is left out as an unprintable file is, and
                    // named with the others: the main program would refuse the whole fax.
                    if (!path.isEmpty() && !QFileInfo::exists(path))
                        m_gone << path;
                    else
                        CollectPrintableFiles(path, m_paths, m_left);
                }
            }
        }
        if (m_paths.isEmpty()) {
            SetEffect(args, kDropEffectNone);
            return platform::com::kEInvalidArg;
        }
        SetEffect(args, kDropEffectCopy);
        return kSendToOk;
    }

    // The reason, also logged, when the files cannot be handed on.
    std::expected<void, QString> Drop(std::vector<Variant>& args)
    {
        SetEffect(args, kDropEffectCopy);
        const QString source = QStringLiteral("SendToShlExt::Drop");
        const auto fail = [&](const QString& why) {
            SendToLog(source, why);
            return std::unexpected(why);
        };
        QString dest = DestDir();
        if (dest.isEmpty())
            return fail(QStringLiteral("the install folder is not set (the machine value "
                                       "\"DestDir\"), so the wizard cannot be started"));
        if (!dest.endsWith(u'/') && !dest.endsWith(u'\\'))
            dest += u'/';
        QStringList listFiles;
        QString unwritten;
        const QString files = FilesField(&listFiles, &unwritten);
        if (files.isEmpty())
            return fail(unwritten);
        const QString parameters = QStringLiteral("new;;;;") + files + u';';
        // The user chose these files too: the wizard would not list them, so they are named
        // before it opens.
        if (!m_left.isEmpty() || !m_gone.isEmpty())
            TellLeftOut(m_left, m_gone);
        platform::ProcessId pid = 0;
        std::int32_t error = 0;
        const QString program = dest + QStringLiteral("QvilWzrd.exe");
        // The wizard runs on for as long as the user takes: in the session's folder, never in the
        // install folder.
        if (!platform::shell::ShellExecuteEx(0, QStringLiteral("open"), program, parameters,
                platform::process::SessionFolder(), kShowNormal, &pid, &error)) {
            // Nobody will read the lists: they go, and the line says why.
            for (const QString& list : listFiles)
                QFile::remove(list);
            return fail(u"the main program cannot be started: " + StartErrorText(error, dest));
        }
        platform::log::Write(platform::log::Kind::Info, 0, source,
            QStringLiteral("%1 document(s) handed to the wizard (process %2): %3")
                .arg(m_paths.size())
                .arg(pid)
                .arg(platform::shell::PathsForLog(m_paths)));
        if (pid != 0) {
            platform::process::ProcessWatch watch(pid);
            (void)watch.WaitInSlices(50, platform::process::PumpEvents::Yes, kDropWaitMs);
        }
        return {};
    }

    // The files field of the main program's command line, in the order of the paths: the
    // paths go in list files ("@@"), and one that a list cannot carry (a line end, a double
    // quote or blanks at its ends in its name) goes in the field itself, quoted and escaped,
    // where every character of a name reaches the main program. "" when nothing can be handed
    // on, and *why says why.
    QString FilesField(QStringList* listFiles, QString* why) const
    {
        QString field;
        QStringList run;
        const auto endRun = [&]() {
            if (run.isEmpty())
                return true;
            const QString list = WriteList(run, why);
            run.clear();
            if (list.isEmpty())
                return false;
            listFiles->append(list);
            field += QStringLiteral("@@") + MainCommandLine::EncodeListItem(list) + u'#';
            return true;
        };
        bool written = true;
        for (const QString& path : m_paths) {
            if (ListCanCarry(path)) {
                run << path;
                continue;
            }
            if (!(written = endRun()))
                break;
            field += u'"' + MainCommandLine::EncodeListItem(path) + QStringLiteral("\"#");
        }
        if (!written || !endRun()) {
            for (const QString& list : *listFiles)
                QFile::remove(list);
            listFiles->clear();
            return {};
        }
        return field;
    }

    // A list file of the paths, made new in the temporary folder (never one that exists); ""
    // when none can be written, and *why says why.
    static QString WriteList(const QStringList& paths, QString* why)
    {
        const QString temp = platform::SpecialFolderPath(platform::SpecialFolder::Temp);
        const QString cannot = QStringLiteral("the list of the files for the wizard cannot be "
                                              "written in the temporary folder ");
        if (temp.isEmpty()) {
            *why = QStringLiteral("there is no temporary folder for the list of the files");
            return {};
        }
        QByteArray lines;
        for (const QString& path : paths)
            lines += path.toUtf8() + "\r\n";
        QString error;
        for (int attempt = 0; attempt < 200; ++attempt) {
            const QString path = temp + QStringLiteral("/zqo")
                + QStringLiteral("%1")
                      .arg(QRandomGenerator::global()->bounded(0x10000), 4, 16, QLatin1Char('0'))
                      .toUpper()
                + QStringLiteral(".tmp");
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
                error = file.errorString();
                // A name that is taken is tried again; any other failure would only repeat.
                if (!file.exists())
                    break;
                continue;
            }
            const bool written = file.write(lines) == lines.size() && file.flush();
            error = file.errorString();
            file.close();
            if (!written) {
                QFile::remove(path);
                break;
            }
            return path;
        }
        *why = cannot + temp + (error.isEmpty() ? QString() : u": " + error);
        return {};
    }

    QStringList m_paths;
    // The chosen files that are not printable, and those that are gone, for the message that
    // names them.
    QStringList m_left;
    QStringList m_gone;
};

HResult WriteClassesDefault(const QString& key, const QString& name, const QString& value)
{
    reg::Key k = 0;
    if (reg::CreateKey(reg::kClassesRoot, key, reg::kKeySetValue, &k) != 0)
        return platform::com::kEAccessDenied;
    const std::int32_t rc = reg::SetValue(k, name, reg::kRegSz, reg::TextData(value));
    reg::CloseKey(k);
    return rc == 0 ? kSendToOk : platform::com::kEAccessDenied;
}

// Deletes a key with what it holds; a key that is not there counts as deleted.
void DeleteClassesTree(reg::Key root, const QString& key)
{
    reg::Key k = 0;
    if (reg::OpenKey(root, key, reg::kKeyEnumerateSubKeys | reg::kKeySetValue, &k) != 0)
        return;
    QString child;
    while (reg::EnumKey(k, 0, &child, 256) == 0)
        DeleteClassesTree(k, child);
    reg::CloseKey(k);
    (void)reg::DeleteKey(root, key);
}

const QString kClassName = QStringLiteral("SendToShlExt Class");

} // namespace

DispatchPtr MakeSendToShlExt()
{
    return std::make_shared<SendToShlExt>();
}

int LiveSendToObjects()
{
    return g_sendToObjects.load();
}

QString FindExtension(const QString& path)
{
    const qsizetype dot = path.lastIndexOf(u'.');
    return dot < 0 ? QString() : path.mid(dot);
}

bool HasShellVerb(const QString& extension, const QString& verb)
{
    if (extension.isEmpty())
        return false;
    const std::optional<QString> documentClass = ClassesText(extension);
    if (!documentClass || documentClass->isEmpty())
        return false;
    reg::Key k = 0;
    if (reg::OpenKey(
            reg::kClassesRoot, *documentClass + u"\\Shell\\" + verb, reg::kKeyQueryValue, &k)
        != 0)
        return false;
    reg::CloseKey(k);
    return true;
}

void CollectPrintableFiles(const QString& path, QStringList& list, QStringList& left)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return;
    if (!info.isDir()) {
        if (HasShellVerb(FindExtension(path), QStringLiteral("printto")))
            list << path;
        else
            left << path;
        return;
    }
    // In name order, so the wizard lists a folder's documents as the file manager shows them.
    const QStringList names = QDir(path).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& name : names) {
        if (HasShellVerb(FindExtension(name), QStringLiteral("printto")))
            list << QDir(path).filePath(name);
        else
            left << QDir(path).filePath(name);
    }
}

HResult SendToRegisterServer(const QString& modulePath)
{
    // The approval and the printers probe first: without them nothing is registered.
    reg::Key approved = 0;
    if (reg::OpenKey(reg::kLocalMachine, kApprovedKey, reg::kKeySetValue, &approved) != 0)
        return platform::com::kEAccessDenied;
    const std::int32_t set = reg::SetValue(
        approved, kSendToClsid, reg::kRegSz, reg::TextData(QStringLiteral("QvilRecipient")));
    reg::CloseKey(approved);
    if (set != 0)
        return platform::com::kEAccessDenied;
    reg::Key printers = 0;
    if (reg::OpenKey(reg::kLocalMachine, kPrintersKey, reg::kKeyQueryValue, &printers) != 0)
        return platform::com::kEAccessDenied;
    reg::CloseKey(printers);

    const QString classKey = u"CLSID\\" + kSendToClsid;
    DeleteClassesTree(reg::kClassesRoot, classKey + u"\\Programmable");
    DeleteClassesTree(reg::kClassesRoot, classKey);
    const QString progId = kSendToProgId;
    const QString independent = QStringLiteral("Shellmenu.SendToShlExt");
    const std::tuple<QString, QString, QString> values[] = {
        { progId, QString(), kClassName },
        { progId + u"\\CLSID", QString(), kSendToClsid },
        { independent, QString(), kClassName },
        { independent + u"\\CLSID", QString(), kSendToClsid },
        { independent + u"\\CurVer", QString(), progId },
        { classKey, QString(), kClassName },
        { classKey, QStringLiteral("NeverShowExt"), QString() },
        { classKey + u"\\ProgID", QString(), progId },
        { classKey + u"\\VersionIndependentProgID", QString(), independent },
        { classKey + u"\\Programmable", QString(), QString() },
        { classKey + u"\\InprocServer32", QString(), modulePath },
        { classKey + u"\\InprocServer32", QStringLiteral("ThreadingModel"),
            QStringLiteral("Apartment") },
        { classKey + u"\\TypeLib", QString(),
            QStringLiteral("{59E94C3A-F081-4B58-A6A5-425E170E66A2}") },
        { classKey + u"\\DefaultIcon", QString(), modulePath + QStringLiteral(",0") },
        { classKey + u"\\shellex\\DropHandler", QString(), kSendToClsid },
        { kSendToExtension, QString(), classKey },
    };
    for (const auto& [key, name, value] : values) {
        if (const HResult rc = WriteClassesDefault(key, name, value); rc != kSendToOk)
            return rc;
    }
    return kSendToOk;
}

HResult SendToUnregisterServer()
{
    reg::Key approved = 0;
    if (reg::OpenKey(reg::kLocalMachine, kApprovedKey, reg::kKeySetValue, &approved) == 0) {
        (void)reg::DeleteValue(approved, kSendToClsid);
        reg::CloseKey(approved);
    }
    const QString keys[] = { kSendToProgId, QStringLiteral("Shellmenu.SendToShlExt"),
        QStringLiteral("CLSID\\") + kSendToClsid, kSendToExtension };
    for (const QString& key : keys)
        DeleteClassesTree(reg::kClassesRoot, key);
    return kSendToOk;
}

} // namespace sendto
