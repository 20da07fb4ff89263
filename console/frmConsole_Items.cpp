// The console's items: View, Save As and Mail To, each through a copy of the row's fax taken
// from its own source.
#include "console/CTempFiles.h"
#include "console/frmConsole.h"
#include "console/frmConsoleParts.h"
#include "console/mMsfaxUtils.h"
#include "foundation/CLang.h"
#include "foundation/mFileUtils.h"
#include "foundation/mLogger.h"
#include "foundation/mMailFuncs.h"
#include "interfax_client/CInterfaxFaxes.h"
#include "interfax_client/CInterfaxSession.h"
#include "platform/core/FileOpenWatch.h"
#include "platform/core/WholeFile.h"
#include "platform/core/WorkFolder.h"
#include "platform/core/WorldRoot.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/ReportListView.h"
#include "platform/process/Process.h"
#include "platform/shell/Shell.h"
#include "transports/CManualReceivedFaxes.h"
#include "transports/mInterFax.h"
#include "transports/mTelvox.h"
#include "tray/mMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

using platform::com::DispatchPtr;
using platform::com::Variant;
using platform::forms::ReportListView;

namespace {

// How long a View waits for its viewer to open the copy before a View of the same row starts
// another viewer (one whose start failed without a word is not waited for forever).
constexpr qint64 kViewerStartMs = 15000;

// The id after a row's two-letter prefix names a file of ours: a separator, "." or ".." would
// reach outside the folder it is put in.
bool IsPlainId(const QString& id)
{
    return !id.isEmpty() && id != u"." && id != u".." && !id.contains(u'/') && !id.contains(u'\\')
        && !id.contains(QChar(0));
}

// Copies a file beside the target and renames it over the target once whole: a failed copy
// leaves the file it would replace as it was.
bool CopyWhole(const QString& from, const QString& to, QString& error)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) {
        error = in.errorString();
        return false;
    }
    const QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError) {
        error = in.errorString();
        return false;
    }
    const auto written = platform::WriteWholeFile(to, bytes);
    if (!written)
        error = written.error();
    return written.has_value();
}

} // namespace

void frmConsole::ShowMessage(const QString& text, const QString& title)
{
    platform::forms::MessageBoxRequest request;
    request.prompt = text;
    // A box without a title of its own carries the program's.
    request.title = title.isEmpty() ? QStringLiteral("QvilOffice") : title;
    request.style = platform::forms::kMbOk;
    request.owner = HWnd();
    platform::forms::Dialogs().MessageBox(request);
}

QString frmConsole::ProposedName(const QString& key, const QString& folder)
{
    const QString prefix = key.left(2);
    const QString id = key.mid(2);
    // A received fax is named as its received image is named, by its sender and the moment it
    // came; a fax sent, or one its source no longer knows, by its id.
    const QString byId = (prefix == u"TJ" ? u"tj"_qs : QString()) + id + u".tif"_qs;
    if (folder != u"INBOX")
        return byId;
    QString sender;
    QString number;
    QDateTime when;
    if (prefix == u"TV") {
        bool ok = false;
        const DispatchPtr fax = EngineFax(id.toInt(&ok));
        if (ok && fax) {
            const auto text = [&](int member) {
                return consoleparts::ReadText(fax, member).value_or(QString()).trimmed();
            };
            sender = text(15);
            number = sender;
            when = mTelvox::TelvoxStr2Date(text(17), text(18));
        }
    } else if (prefix == u"TJ") {
        CManualReceivedFaxes store;
        store.Load();
        if (const auto item = store.ItemByID(id)) {
            sender = item->TSID();
            number = sender;
            when = item->ReceiveTime();
        }
    } else if (prefix == u"IF" && m_oInterfaxSession) {
        if (const auto fax = m_oInterfaxSession->Inbound_Faxes().Item(id)) {
            sender = fax->RemoteCSID;
            number = fax->CallerID;
            when = fax->ReceiveTime.toLocalTime();
        }
    } else if (prefix == u"MS") {
        const auto folders = consoleparts::Member(m_oFaxServer, QStringLiteral("Folders"));
        const DispatchPtr item
            = folders ? consoleparts::MsfaxXpItem(folders->ToObject(), folder, id) : nullptr;
        if (item) {
            const auto member = [&](const char* name) {
                return consoleparts::Member(item, QLatin1StringView(name)).value_or(Variant());
            };
            sender = member("TSID").ToText().value_or(QString());
            number = member("CallerId").ToText().value_or(QString());
            const Variant end = member("TransmissionEnd");
            if (const auto* at = std::get_if<QDateTime>(&end.Raw()); at && at->isValid())
                when = at->toLocalTime();
        }
    }
    return when.isValid() ? mMailFuncs::ReceivedFaxFileName(sender, number, when) : byId;
}

QStringList frmConsole::StartingViewerCopies()
{
    // A viewer that has opened its copy has it, even one that read it and closed it again, and
    // a viewer that ended will not open it; one that has done neither within the bound, or
    // whose copy is gone, is not waited for any longer.
    std::erase_if(m_viewerStarts, [](const ViewerStart& start) {
        if (start.bound.hasExpired() || !QFileInfo::exists(start.path))
            return true;
        if (start.viewer && start.viewer->Wait(0) == platform::process::kWaitObject0)
            return true;
        if (const auto opened = start.opened ? start.opened->Opened() : std::nullopt)
            return *opened;
        // Not watched: only a viewer that holds its copy now is seen.
        return CTempFiles::IsOpenByAnyProcess(start.path);
    });
    QStringList copies;
    for (const ViewerStart& start : m_viewerStarts)
        copies << start.path;
    return copies;
}

void frmConsole::ItemOpen(const QString& key, const QString& folder)
{
    const QString source = QStringLiteral("frmConsole.ItemOpen");
    // A View repeated while the row's viewer is still starting (a held Enter, a second double
    // click) would start one more viewer each time.
    StartingViewerCopies();
    for (const ViewerStart& start : m_viewerStarts) {
        if (start.key == key && start.folder == folder) {
            mLogger::LogInfo(source,
                key + u": its viewer has not opened "_qs + start.path
                    + u" yet, so no second one is started"_qs);
            return;
        }
    }
    const QString path = ItemSaveInTemp(key, folder);
    if (path.isEmpty())
        return;
    // Watched before it is handed on: the viewer may open it, read it and close it at once.
    auto opened = std::make_shared<platform::FileOpenWatch>(path);
    platform::ProcessId pid = 0;
    std::int32_t lastError = 0;
    // Shown normally: a viewer started hidden would leave the user with nothing on screen.
    if (!platform::shell::ShellExecuteEx(0, u"open"_qs, path, {}, {}, 1, &pid, &lastError)) {
        const std::int32_t code = lastError == platform::shell::kErrorNoAssociation
            ? platform::shell::kSeErrNoAssoc
            : lastError;
        mLogger::LogError(code, QStringLiteral("failed"), source + u".ShellExecute"_qs, path);
        return;
    }
    m_viewerStarts.push_back({ key, folder, path, QDeadlineTimer(kViewerStartMs), std::move(opened),
        pid != 0 ? std::make_shared<platform::process::ProcessWatch>(pid) : nullptr });
}

QString frmConsole::ItemSaveInTemp(const QString& key, const QString& folder)
{
    const QString dir = mFileUtils::GetTempFolder(mFileUtils::GetTempDir(), QStringLiteral("tmp"));
    if (dir.isEmpty()) {
        ShowMessage(Lang().Item(QStringLiteral("LID_CANT_CREATE_TEMP_FOLDER")));
        return {};
    }
    if (m_oTempFiles) {
        m_oTempFiles->Cleanup(StartingViewerCopies());
        // Listed before anything is written into it: the list outlives a kill of the tray, and
        // the next start removes what it names.
        m_oTempFiles->AddDirectory(dir);
    }
    const QString path = ItemSaveAs(key, folder, false, dir, [this](const QString& target) {
        if (m_oTempFiles)
            m_oTempFiles->AddFile(target);
    });
    if (path.isEmpty()) {
        QDir().rmdir(dir);
        if (m_oTempFiles)
            m_oTempFiles->Cleanup(StartingViewerCopies()); // forgets the folder that went
        return {};
    }
    return path;
}

QString frmConsole::ItemSaveAs(const QString& key, const QString& folder, bool showDialog,
    const QString& targetFolder, const std::function<void(const QString& path)>& beforeWrite)
{
    const QString source = QStringLiteral("frmConsole.ItemSaveAs");
    if (!showDialog && targetFolder.isEmpty()) {
        mLogger::LogAssert(false, source, QStringLiteral("1578"));
        showDialog = true;
    }
    const QString prefix = key.left(2);
    const QString id = key.mid(2);
    const bool beforeXp = !mMain::IsWinXPOrLater();
    if (prefix == u"MS" && beforeXp && folder == u"OUTBOX") {
        ShowMessage(Lang().Item(QStringLiteral("LID_OPERATION_NOT_AVAILABLE")));
        return {};
    }
    if (!QStringList { u"MS"_qs, u"IF"_qs, u"TV"_qs, u"TJ"_qs }.contains(prefix)
        || !IsPlainId(id)) {
        mLogger::LogError(13, QStringLiteral("Invalid key"), source, key);
        return {};
    }
    const QString proposed = (prefix == u"MS" && beforeXp) ? id : ProposedName(key, folder);
    if (prefix == u"IF") {
        qint64 size = -1;
        if (folder == u"INBOX") {
            if (m_oInterfaxSession) {
                if (const auto fax = m_oInterfaxSession->Inbound_Faxes().Item(id))
                    size = fax->MessageSize;
            }
        } else if (folder == u"SENTITEMS" || folder == u"OUTBOX") {
            size = 0;
        } else {
            mLogger::LogAssert(false, source, QStringLiteral("1656"));
        }
        if (size < 0)
            mLogger::LogAssert(false, source, QStringLiteral("1661"));
        if (size > 1048576) {
            platform::forms::MessageBoxRequest request;
            request.prompt = Lang().Item(QStringLiteral("LID_DOWNLOAD_BIG_INTERFAX"));
            request.style = platform::forms::kMbYesNo;
            request.owner = HWnd();
            if (platform::forms::Dialogs().MessageBox(request) != platform::forms::kIdYes)
                return {};
        }
    }
    QString path;
    if (showDialog) {
        platform::forms::SaveFileRequest request;
        // In the user's documents folder, or the folder last chosen; a name typed without an
        // extension gets the type's.
        request.initialPath = platform::forms::PickerStartPath(proposed);
        request.owner = HWnd();
        request.filter = u"Tiff (*.tif;*.tiff)"_qs + QChar(0) + u"*.tif;*.tiff"_qs + QChar(0);
        request.defaultExtension = QStringLiteral("tif");
        // What is written is a TIFF: a name typed with another extension gets ".tif" too.
        request.extensions = { QStringLiteral("tif"), QStringLiteral("tiff") };
        request.title = Lang().Item(QStringLiteral("LID_SAVE_AS_TITLE"));
        const auto chosen = platform::forms::Dialogs().SaveFile(request);
        if (!chosen || chosen->trimmed().isEmpty())
            return {};
        path = chosen->trimmed();
    } else {
        path = targetFolder
            + (targetFolder.endsWith(u'/') || targetFolder.endsWith(u'\\') ? QString() : u"/"_qs)
            + proposed;
    }
    QString message;
    bool saved = false;
    const bool created = !QFileInfo::exists(path);
    if (beforeWrite)
        beforeWrite(path);
    if (prefix == u"MS" && beforeXp)
        saved = m_oFaxServer && ItemSaveAs_MsFax2k(path, key, folder);
    else if (prefix == u"MS")
        saved = m_oFaxServer && ItemSaveAs_MsFaxXp(path, key, folder, message);
    else if (prefix == u"IF")
        saved = ItemSaveAs_Interfax(path, key, folder, message);
    else if (prefix == u"TV")
        saved = ItemSaveAs_Telvox(path, key, folder, message);
    else
        saved = ItemSaveAs_TelvoxJr(path, key, folder, message);
    if (!saved) {
        ShowMessage(
            message.isEmpty() ? Lang().Item(QStringLiteral("LID_OPERATION_FAILED")) : message);
        return {};
    }
    if (created)
        (void)platform::FollowUserFileMask(path);
    return path;
}

bool frmConsole::ItemSaveAs_MsFaxXp(
    const QString& path, const QString& key, const QString& folder, QString&)
{
    const QString source = QStringLiteral("frmConsole.ItemSaveAs_MsFaxXp");
    const auto folders = consoleparts::Member(m_oFaxServer, QStringLiteral("Folders"));
    if (!folders) {
        mLogger::LogError(0, QStringLiteral("the fax service cannot be reached"), source, key);
        return false;
    }
    if (folder != u"OUTBOX" && folder != u"INBOX" && folder != u"SENTITEMS") {
        mLogger::LogError(13, u"Invalid folder key("_qs + folder + u')', source);
        return false;
    }
    const DispatchPtr item = consoleparts::MsfaxXpItem(folders->ToObject(), folder, key.mid(2));
    if (!item
        || !consoleparts::Member(item, QStringLiteral("CopyTiff"), { Variant(path) },
            platform::com::InvokeKind::Method)) {
        mLogger::LogError(0, QStringLiteral("the fax service did not copy the fax"), source, key);
        return false;
    }
    return true;
}

bool frmConsole::ItemSaveAs_Interfax(
    const QString& path, const QString& key, const QString& folder, QString& message)
{
    const QString source = QStringLiteral("frmConsole.ItemSaveAs_Interfax");
    bool ok = false;
    const std::int32_t id = key.mid(2).toInt(&ok);
    if (!m_oInterfaxSession || !ok)
        return false;
    const auto session = InterfaxSessionWithPassword();
    if (!session)
        return false;
    std::int32_t code = 0;
    bool saved = false;
    if (folder == u"INBOX") {
        const auto listed = session->Inbound_Faxes().Item(key.mid(2));
        CInterfaxInboundFax fax;
        fax.MessageID = id;
        if (listed)
            fax = *listed;
        saved = mInterFax::DownloadInterfaxInboundFax(*session, fax, path, message, code);
    } else if (folder == u"SENTITEMS" || folder == u"OUTBOX") {
        const auto listed = session->Outbound_Faxes().Item(key.mid(2));
        CInterfaxOutboundFax fax;
        fax.TransactionID = id;
        if (listed)
            fax = *listed;
        saved = mInterFax::DownloadInterfaxOutboundFax(*session, fax, path, message, code);
    } else {
        mLogger::LogError(13, u"Invalid key("_qs + folder + u')', source);
        return false;
    }
    // A rejected password is asked for again at the next use.
    if (!saved && code == -1003)
        session->SetPassword(QString());
    return saved;
}

bool frmConsole::ItemSaveAs_TelvoxJr(
    const QString& path, const QString& key, const QString& folder, QString& message)
{
    const QString source = QStringLiteral("frmConsole.ItemSaveAs_TelvoxJr");
    if (folder != u"INBOX") {
        mLogger::LogAssert(false, source, QStringLiteral("0"));
        return false;
    }
    ReportListView* list = GetListView(folder);
    const int row = list ? list->FindRow(key) : -1;
    const QString tag = row >= 0 ? list->RowTag(row) : QString();
    QString file;
    if (!mTelvox::ExtactPropFromStr(tag, u"FileName"_qs, u"\r\n"_qs, file)) {
        mLogger::LogError(0, tag + u"\r\nbag lvitem tag(no FileName)"_qs, source);
        return false;
    }
    QString status;
    if (!mTelvox::ExtactPropFromStr(tag, u"Status"_qs, u"\r\n"_qs, status))
        mLogger::LogError(0, tag + u"\r\nbag lvitem tag(no Status)"_qs, source);
    if (!mFileUtils::FileExists(file)) {
        message = Lang().Item(status == u"0" ? QStringLiteral("LID_TELVOX_NO_FILES_EXISTS_INBOX")
                                             : QStringLiteral("LID_TELVOX_NO_FILES_EXISTS"));
        return false;
    }
    QString error;
    if (!CopyWhole(file, path, error)) {
        mLogger::LogError(0, u"cannot copy "_qs + file + u": "_qs + error, source, path);
        return false;
    }
    return true;
}

bool frmConsole::ItemSaveAs_Telvox(
    const QString& path, const QString& key, const QString&, QString& message)
{
    const QString source = QStringLiteral("frmConsole.ItemSaveAs_Telvox");
    bool ok = false;
    const std::int32_t id = key.mid(2).toInt(&ok);
    const DispatchPtr fax = ok ? EngineFax(id) : nullptr;
    if (!fax) {
        mLogger::LogError(0, QStringLiteral("fax %1 is not in the engine").arg(id), source);
        return false;
    }
    // No page to hand on: the message says whether the reception itself failed.
    bool anyFile = false;
    for (const QString& file : consoleparts::ReadText(fax, 7).value_or(QString()).split(u'+'))
        anyFile = anyFile || (!file.trimmed().isEmpty() && mFileUtils::FileExists(file.trimmed()));
    const QString cover = consoleparts::ReadText(fax, 4).value_or(QString());
    if (!anyFile && !(!cover.isEmpty() && mFileUtils::FileExists(cover))) {
        const bool failedReception = consoleparts::ReadNumber(fax, 27).value_or(0) == 4
            && consoleparts::ReadNumber(fax, 26).value_or(0) != 0;
        message = Lang().Item(failedReception ? QStringLiteral("LID_TELVOX_NO_FILES_EXISTS_INBOX")
                                              : QStringLiteral("LID_TELVOX_NO_FILES_EXISTS"));
        return false;
    }
    // Held while the image is built in it: the next start removes what a kill leaves there.
    const auto work = mTelvox::NewWorkFolder();
    if (!work->IsValid()) {
        mLogger::LogError(0, u"no temporary folder: "_qs + work->ErrorString(), source);
        return false;
    }
    bool built = false;
    const QString tif = mTelvox::GetTelvoxFaxTif(fax, work->Path(), built);
    QString error;
    // Written beside the target and renamed when whole, whether built or the engine's own.
    const bool saved = !tif.isEmpty() && CopyWhole(tif, path, error);
    if (!tif.isEmpty() && !saved)
        mLogger::LogError(0, u"cannot save "_qs + tif + u": "_qs + error, source, path);
    return saved;
}

DispatchPtr frmConsole::Msfax2KJob(const QString& id)
{
    const auto jobs = consoleparts::Member(
        m_oFaxServer, QStringLiteral("GetJobs"), {}, platform::com::InvokeKind::Method);
    const auto count
        = jobs ? consoleparts::Member(jobs->ToObject(), QStringLiteral("Count")) : std::nullopt;
    for (std::int32_t i = 1; count && i <= count->ToInt32().value_or(0); ++i) {
        const auto job
            = consoleparts::Member(jobs->ToObject(), QStringLiteral("Item"), { Variant(i) });
        const DispatchPtr object = job ? job->ToObject() : nullptr;
        const auto jobId = consoleparts::Member(object, QStringLiteral("JobID"));
        if (jobId && jobId->ToText().value_or(QString()) == id)
            return object;
    }
    return nullptr;
}

QString frmConsole::Msfax2KFile(const QString& folder, const QString& key)
{
    const QString dir = folder == u"INBOX" ? mMsfaxUtils::GetMsfaxInboxPath2K()
        : folder == u"SENTITEMS"           ? mMsfaxUtils::GetMsfaxSentPath2K()
                                           : QString();
    if (dir.isEmpty() || !IsPlainId(key.mid(2)))
        return {};
    // The key holds the name in lower case; the row keeps the real one (names are
    // case-sensitive here).
    QString name = key.mid(2);
    if (ReportListView* list = GetListView(folder)) {
        const int row = list->FindRow(key);
        const QString real = row >= 0 ? list->CellTag(row, 0).toString() : QString();
        if (!real.isEmpty() && IsPlainId(real))
            name = real;
    }
    return dir + u'/' + name;
}

bool frmConsole::ItemSaveAs_MsFax2k(const QString& path, const QString& key, const QString& folder)
{
    const QString source = QStringLiteral("frmConsole.ItemSaveAs_MsFax2k");
    if (folder == u"OUTBOX")
        return false;
    if (folder != u"INBOX" && folder != u"SENTITEMS") {
        mLogger::LogError(13, u"Invalid key("_qs + folder + u')', source);
        return false;
    }
    const QString file = Msfax2KFile(folder, key);
    QString error;
    if (file.isEmpty() || !CopyWhole(file, path, error)) {
        mLogger::LogError(0, u"cannot copy "_qs + file + u": "_qs + error, source, path);
        return false;
    }
    return true;
}

void frmConsole::mnuMailTo_Click()
{
    const QString source = QStringLiteral("frmConsole.mnuMailTo_Click");
    ReportListView* list = GetListView(m_sFolder);
    const QStringList keys = list ? list->SelectedKeys() : QStringList();
    if (keys.isEmpty() || !mMain::IsOutlookAbove8())
        return;
    if (m_oTempFiles)
        m_oTempFiles->Cleanup(StartingViewerCopies());
    const QString path = ItemSaveInTemp(keys.last(), m_sFolder);
    if (path.isEmpty())
        return;
    // The registered command is split once: a program path as a whole when it names a file
    // (it may hold blanks), else its quoted program and switches.
    const QString command = mMain::GetOutlookPath();
    QStringList args
        = QFileInfo(command).isFile() ? QStringList { command } : QProcess::splitCommand(command);
    if (args.isEmpty()) {
        mLogger::LogError(2, QStringLiteral("no mail program is registered"), source);
        return;
    }
    const QString program = args.takeFirst();
    args << QStringLiteral("/a") << path;
    platform::process::StartOptions options;
    platform::ProcessId pid = 0;
    if (const std::int32_t error = platform::process::StartProcess(program, args, options, &pid))
        mLogger::LogError(
            error, QStringLiteral("the mail program cannot be started"), source, program);
}
