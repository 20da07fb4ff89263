// The console's commands: which are enabled, the toolbar that runs the menu's items, Send a fax,
// Properties, the columns chooser, and Delete with the delete of each source.
#include "console/ConsoleColumns.h"
#include "console/ConsoleTexts.h"
#include "console/frmConsole.h"
#include "console/frmConsoleColumns.h"
#include "console/frmConsoleParts.h"
#include "foundation/CLang.h"
#include "foundation/mConfig.h"
#include "foundation/mLogger.h"
#include "platform/forms/BarParts.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/ReportListView.h"
#include "transports/CManualReceivedFaxes.h"
#include "transports/mTelvox.h"
#include "tray/mForms.h"
#include "tray/mMain.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QScopeGuard>
#include <QToolBar>
#include <dlfcn.h>

using platform::com::DispatchPtr;
using platform::com::Variant;
using platform::forms::ReportListView;

namespace {

// The item commands: menu item and toolbar key.
const std::pair<const char*, const char*> kItemCommands[]
    = { { "mnuView", "View" }, { "mnuSaveAs", "SaveAs" }, { "mnuMailTo", "MailTo" },
          { "mnuResendRestartFax", "ResendRestart" }, { "mnuDeleteFax", "Delete" },
          { "mnuProperties", "Properties" } };

// One name for one file however it is written: a link or "x/../" names it too.
QString SameFile(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

// The copy of a fax that the import put in the user's folder of received (INBOX) or sent
// (SENTITEMS) faxes, under the name it gives it; nothing for other folders or when it is not
// there.
void RemoveDiskCopy(const QString& folder, const QString& name)
{
    const QString dir = folder == u"INBOX" ? mConfig::GetFaxInboxPath()
        : folder == u"SENTITEMS"           ? mConfig::GetFaxSentPath()
                                           : QString();
    const QString copy = dir + u'/' + name;
    if (!dir.isEmpty() && QFileInfo(copy).isFile() && !QFile::remove(copy))
        mLogger::LogError(
            0, u"cannot remove the copy "_qs + copy, QStringLiteral("frmConsole.DeleteFax"));
}

// Each step of a delete is announced to a hook that only a test's preloaded library defines
// (extern "C" QvilConsoleDeleteStep): a test stops the program there to kill it. The program
// itself reads nothing for it, so no setting of a user's can stop a delete.
void PausePoint(const char* step)
{
    using StepHook = void (*)(const char*);
    static const auto hook
        = reinterpret_cast<StepHook>(::dlsym(RTLD_DEFAULT, "QvilConsoleDeleteStep"));
    if (hook)
        hook(step);
}

} // namespace

void frmConsole::EnableDisableMenu()
{
    const QString source = QStringLiteral("frmConsole.EnableDisableMenu");
    int selected = 0;
    int interfax = 0;
    int phone = 0;
    int manual = 0;
    QString key;
    QString tag;
    if (ReportListView* list = m_sFolder.isEmpty() ? nullptr : GetListView(m_sFolder)) {
        const QItemSelectionModel* selection = list->selectionModel();
        for (int row = 0; row < list->RowCount(); ++row) {
            if (!selection->isRowSelected(row, QModelIndex()))
                continue;
            ++selected;
            key = list->RowKey(row);
            tag = list->RowTag(row);
            if (key.startsWith(u"IF"))
                ++interfax;
            else if (key.startsWith(u"TV") || key.startsWith(u"MS"))
                ++phone;
            else if (key.startsWith(u"TJ"))
                ++manual;
            else
                mLogger::LogError(0, QStringLiteral("Assert failed: 3652"), source);
        }
    }
    const bool oneRow = selected == 1;
    const bool beforeXp = !mMain::IsWinXPOrLater();
    const bool viewable = oneRow && !(beforeXp && m_sFolder == u"OUTBOX" && key.startsWith(u"MS"));
    bool resend = false;
    if (oneRow) {
        if (key.startsWith(u"IF"))
            resend = m_sFolder == u"OUTBOX" || m_sFolder == u"SENTITEMS";
        else if (key.startsWith(u"TV") || key.startsWith(u"MS"))
            resend = m_sFolder == u"SENTITEMS";
    }
    bool restart = false;
    if (oneRow && m_sFolder == u"OUTBOX") {
        auto flag = [&](const QString& entry) -> std::optional<std::int32_t> {
            const auto value = ConsoleTexts::BagValue(tag, entry);
            if (!value) {
                mLogger::LogError(0, QStringLiteral("bag lvitem tag"), source);
                return std::nullopt;
            }
            bool ok = false;
            const std::int32_t n = value->toInt(&ok);
            if (!ok) {
                mLogger::LogError(0, QStringLiteral("bag propvalue in lvitem tag"), source);
                return std::nullopt;
            }
            return n;
        };
        if (key.startsWith(u"MS")) {
            if (beforeXp)
                restart = true;
            else if (const auto operations = flag(QStringLiteral("AvailableOperations")))
                restart = (*operations & 8) != 0;
        } else if (key.startsWith(u"TV")) {
            if (const auto log = flag(QStringLiteral("Log")))
                restart = *log == 3;
        }
    }
    const bool states[]
        = { oneRow && viewable, oneRow && viewable, oneRow && viewable && mMain::IsOutlookAbove8(),
              resend || restart, (phone > 0 || manual > 0) && interfax == 0, oneRow };
    for (std::size_t i = 0; i < std::size(kItemCommands); ++i) {
        if (auto* item = Control<QAction>(QLatin1StringView(kItemCommands[i].first)))
            item->setEnabled(states[i]);
        ctlToolbar_EnableButton(QLatin1StringView(kItemCommands[i].second), states[i]);
    }
}

void frmConsole::ctlToolbar_EnableButton(const QString& key, bool enabled)
{
    QAction* button = platform::forms::ToolButton(m_toolbar, key);
    if (!button) {
        mLogger::LogError(0, u"invalid button key="_qs + key,
            QStringLiteral("frmConsole.ctlToolbar_EnableButton"));
        return;
    }
    button->setEnabled(enabled);
}

void frmConsole::ctlToolbar_Localize()
{
    for (QAction* button : m_toolbar->actions()) {
        if (button->isSeparator())
            continue;
        const QString key = platform::forms::ToolButtonKey(button);
        bool known = false;
        for (const auto& [buttonKey, menu] : consoleparts::kToolButtons) {
            if (key == QLatin1StringView(buttonKey)) {
                known = true;
                const QString caption = Control<QAction>(QLatin1StringView(menu))->text();
                button->setToolTip(QString(caption).remove(u'&'));
                button->setText(QString(caption).remove(u'&'));
            }
        }
        if (!known)
            mLogger::LogError(0, u"invalid button key="_qs + key,
                QStringLiteral("frmConsole.ctlToolbar_Localize"));
    }
}

void frmConsole::ctlToolbar_ButtonClick(QAction* button)
{
    const QString key = platform::forms::ToolButtonKey(button);
    for (const auto& [buttonKey, menu] : consoleparts::kToolButtons) {
        if (key == QLatin1StringView(buttonKey)) {
            // Exactly what the menu item runs.
            Control<QAction>(QLatin1StringView(menu))->trigger();
            return;
        }
    }
    mLogger::LogError(
        0, u"invalid button key="_qs + key, QStringLiteral("frmConsole.ctlToolbar_ButtonClick"));
}

void frmConsole::ShowToolbar(bool show)
{
    Control<QAction>(QStringLiteral("mnuShowToolbar"))->setChecked(show);
    if (m_toolbarShown == show)
        return;
    m_toolbarShown = show;
    // The window docks the toolbar above the tree and lists, which move down by its height.
    m_toolbar->setVisible(show);
    consoleparts::SaveSetting(
        QStringLiteral("ShowToolbar"), show ? QStringLiteral("1") : QStringLiteral("0"));
}

void frmConsole::mnuSendFax_Click()
{
    // The tray's own object: another one's end would unload the receive side it runs.
    // Three 1-based lists whose only element 0 is empty: no names, numbers or files.
    const platform::com::VariantArray empty { Variant(QString()) };
    mMain::CallInit(QStringLiteral("ShowFaxNew"),
        { Variant(empty), Variant(empty), Variant(empty) },
        QStringLiteral("frmConsole.mnuSendFax_Click"));
}

void frmConsole::mnuProperties_Click()
{
    ReportListView* list = GetListView(m_sFolder);
    if (!list)
        return;
    const QStringList keys = list->SelectedKeys();
    if (keys.isEmpty())
        return;
    platform::forms::MessageBoxRequest request;
    // Readable names and values; the row keeps its bag as the fill wrote it.
    request.prompt = ConsoleTexts::PropertiesText(
        list->RowTag(list->FindRow(keys.last())), m_sFolder, keys.last());
    request.style = platform::forms::kMbOk;
    request.title = QStringLiteral("QvilOffice");
    request.owner = HWnd();
    platform::forms::Dialogs().MessageBox(request);
}

void frmConsole::mnuConfigColumns_Click()
{
    const QString source = QStringLiteral("frmConsole.mnuConfigColumns_Click");
    const QString folder = SelectedNodeKey();
    ReportListView* list = GetListView(folder);
    auto columns = list ? ConsoleColumns::LoadColumns(folder) : std::nullopt;
    if (!columns) {
        mLogger::LogError(5, QStringLiteral("no column set for the folder"), source);
        return;
    }
    ConsoleColumns::GetControlColumns(*list, *columns);
    // "Icon" is always first and never offered: out of the set while the chooser runs.
    CConsoleColumn icon = columns->takeFirst();
    for (CConsoleColumn& column : *columns) {
        if (column.nPosition > icon.nPosition)
            --column.nPosition;
    }
    bool accepted = false;
    {
        frmConsoleColumns chooser;
        chooser.Load();
        chooser.Init(*columns);
        chooser.Show(Modality::Modal, HWnd());
        accepted = chooser.m_bOK;
        chooser.Unload();
    }
    if (!accepted)
        return;
    icon.bVisible = true;
    icon.nPosition = 1;
    icon.nWidth = 0;
    for (CConsoleColumn& column : *columns)
        ++column.nPosition;
    columns->prepend(icon);
    ConsoleColumns::SetControlColumns(*list, *columns);
    ConsoleColumns::SaveColumns(folder, *columns);
    FillFolder(folder, false);
}

void frmConsole::mnuDeleteFax_Click()
{
    ReportListView* list = GetListView(m_sFolder);
    if (!list)
        return;
    const QString folder = m_sFolder;
    // From the last row to the first; fax service rows go after the same one question.
    QStringList keys;
    const QStringList selected = list->SelectedKeys();
    for (auto key = selected.crbegin(); key != selected.crend(); ++key) {
        if (key->startsWith(u"TJ") || key->startsWith(u"TV") || key->startsWith(u"MS"))
            keys << *key;
    }
    if (keys.isEmpty())
        return;
    bool confirm = false;
    bool fromDisk = false;
    // The question's Yes marks the engine's and the hand-received faxes as being deleted; a
    // fill meanwhile (a refresh while the question or an engine call waits) leaves them to this
    // command.
    m_bDeleting = true;
    const auto deleting = qScopeGuard([this] { m_bDeleting = false; });
    m_sDeleteFolder = folder;
    for (const QString& key : keys) {
        if (!key.startsWith(u"MS"))
            m_deleteKeys << key;
    }
    mForms::AskDeleteItems(int(keys.size()), confirm, fromDisk);
    m_sDeleteFolder.clear();
    m_deleteKeys.clear();
    if (!confirm)
        return;
    PausePoint("Marked");
    // What could not be deleted is told once, after every fax was tried, with the engine's
    // words when it gave any.
    bool onTheLine = false;
    bool failed = false;
    QStringList reasons;
    for (const QString& key : keys) {
        DeleteOutcome outcome = DeleteOutcome::Deleted;
        if (key.startsWith(u"TV")) {
            QString why;
            outcome = DeleteFax_Telvox(folder, key, fromDisk, DeleteRun::Command, &why);
            while (why.endsWith(u'.'))
                why.chop(1);
            if (!why.isEmpty() && !reasons.contains(why))
                reasons << why;
        } else {
            if (key.startsWith(u"TJ"))
                DeleteFax_TelvoxJr(folder, key, fromDisk);
            else if (mMain::IsWinXPOrLater())
                DeleteFax_MsfaxXP(folder, key);
            else
                DeleteFax_Msfax2K(folder, key);
            // These deletes remove their row once the fax is gone.
            if (list->FindRow(key) >= 0)
                outcome = DeleteOutcome::Failed;
        }
        onTheLine = onTheLine || outcome == DeleteOutcome::OnTheLine;
        failed = failed || outcome == DeleteOutcome::Failed;
    }
    // A fax whose files went but whose record stayed is gone for the user: still marked, it is
    // finished at the next fill, and its row is not shown without its image meanwhile.
    for (const consoleparts::DeleteMark& mark : consoleparts::DeleteMarks()) {
        if (mark.folder == folder && list->RemoveRow(mark.key))
            mLogger::LogWarning(QStringLiteral("frmConsole.mnuDeleteFax_Click"),
                mark.key + u" is deleted at the next fill of the list"_qs);
    }
    if (onTheLine)
        ShowMessage(Lang().Item(QStringLiteral("LID_DELETE_FAX_ON_THE_LINE")));
    if (failed)
        ShowMessage(reasons.isEmpty() ? Lang().Item(QStringLiteral("LID_DELETE_FAX_FAILED"))
                                      : Lang().Item(QStringLiteral("LID_DELETE_FAX_FAILED_BECAUSE"),
                                          reasons.join(QStringLiteral("; "))));
    // The rows that were not deleted keep their selection; no other row becomes selected.
    {
        const QSignalBlocker quiet(list->selectionModel());
        QStringList left;
        for (const QString& key : selected) {
            if (list->FindRow(key) >= 0)
                left << key;
        }
        SetListViewSelection(folder, left);
    }
    EnableDisableMenu();
}

QStringList frmConsole::EngineFilesInUse(const DispatchPtr& ctl, std::int32_t exceptId)
{
    QStringList files;
    for (const std::int16_t log : { 1, 2, 3, 4, 8 }) {
        if (!ctl->Put(31, Variant(log)))
            continue;
        const auto count = ctl->Get(32);
        const std::int32_t n = count ? count->ToInt32().value_or(0) : 0;
        for (std::int32_t i = 0; i < n; ++i) {
            const auto id = ctl->Get(63, { Variant(i) });
            const std::int32_t faxId = id ? id->ToInt32().value_or(0) : 0;
            if (faxId == exceptId)
                continue;
            const auto fax = ctl->Get(48, { Variant(faxId) });
            const DispatchPtr object = fax ? fax->ToObject() : nullptr;
            if (!object)
                continue;
            for (const QString& file :
                consoleparts::ReadText(object, 7).value_or(QString()).split(u'+'))
                if (!file.trimmed().isEmpty())
                    files << SameFile(file.trimmed());
            if (const auto cover = consoleparts::ReadText(object, 4); cover && !cover->isEmpty())
                files << SameFile(*cover);
        }
    }
    return files;
}

namespace {

// How often a delete looks for a fax in the list the engine last gave it, as the fax moves on.
constexpr int kDeleteLooks = 5;

// A delete finished at the next look whose fax went before the kill: what it leaves is the
// delete's end.
void LogGoneAlready(const QString& key, const QString& source)
{
    mLogger::LogInfo(
        source, u"the delete of "_qs + key + u" is finished: the fax was gone already"_qs);
}

} // namespace

frmConsole::DeleteOutcome frmConsole::DeleteFax_Telvox(
    const QString& folder, const QString& key, bool fromDisk, DeleteRun run, QString* why)
{
    const QString source = QStringLiteral("frmConsole.DeleteFax_Telvox");
    bool ok = false;
    const std::int32_t id = key.mid(2).toInt(&ok);
    const DispatchPtr ctl = EngineControl();
    if (!ok || !ctl) {
        mLogger::LogError(13, u"cannot delete "_qs + key, source);
        return DeleteOutcome::Failed;
    }
    // Its mark goes once the fax is gone or kept whole; it stays only when the files went
    // and the record did not, for the next fill to end the delete.
    bool filesGone = false;
    const auto unmark = qScopeGuard([&] {
        if (!filesGone)
            consoleparts::ClearDeleteMark(key);
    });
    // The engine has no such fax: what the delete was to do is done (a finish after a kill, or
    // a row whose fax went meanwhile); its item and its row go.
    const auto goneAlready = [&] {
        consoleparts::ForgetFaxRecord(folder, key);
        if (run == DeleteRun::Finish)
            LogGoneAlready(key, source);
        else
            mLogger::LogInfo(source, key + u" was gone from the engine already: its row goes"_qs);
        if (ReportListView* list = GetListView(folder))
            list->RemoveRow(key);
        return DeleteOutcome::Deleted;
    };
    const auto engineFailed = [why](const platform::com::ComError& error) {
        if (why)
            *why = error.description;
        return DeleteOutcome::Failed;
    };
    const auto cannotRead = [&](const platform::com::ComError& error) {
        mLogger::LogError(error.code,
            QStringLiteral("fax %1 cannot be read from the engine: ").arg(id) + error.description,
            source);
        return engineFailed(error);
    };
    const auto faxValue = ctl->Get(48, { Variant(id) });
    DispatchPtr fax = faxValue ? faxValue->ToObject() : nullptr;
    // No fax is an answer of the engine itself; a fax may come from the control's last look.
    if (!fax && faxValue)
        return goneAlready();
    if (!fax)
        return cannotRead(faxValue.error());
    QStringList ownFiles;
    if (fromDisk) {
        for (const QString& file : consoleparts::ReadText(fax, 7).value_or(QString()).split(u'+'))
            if (!file.trimmed().isEmpty())
                ownFiles << file.trimmed();
    }
    const QStringList inUse = fromDisk ? EngineFilesInUse(ctl, id) : QStringList();
    // Files go only from the engine's own folders, and only when no other fax names them
    // (a broadcast's members share their document); and the copy the import made in the
    // user's folder of received or sent faxes.
    const auto removeFiles = [&] {
        const QStringList folders
            = { SameFile(mTelvox::GetReceivePath()), SameFile(mTelvox::GetOutboxFolder()) };
        for (const QString& file : ownFiles) {
            const QString path = SameFile(file);
            const QString parent = SameFile(QFileInfo(path).absolutePath());
            if (folders.contains(parent) && !inUse.contains(path) && QFileInfo::exists(path))
                QFile::remove(path);
        }
        if (fromDisk)
            RemoveDiskCopy(folder, QString::number(id) + u".tif");
        PausePoint("FilesRemoved");
    };
    // A fax moves on between the engine's lists by itself (its retry starts, its send ends):
    // each look searches the list the engine last gave it, a few times over.
    for (int look = 0; look < kDeleteLooks; ++look) {
        const auto log = consoleparts::ReadNumber(fax, 27);
        const auto selected = log ? ctl->Put(31, Variant(std::int16_t(*log)))
                                  : platform::com::InvokeResult(Variant());
        if (!log || !selected) {
            mLogger::LogError(
                0, QStringLiteral("the list of fax %1 cannot be selected").arg(id), source);
            return selected ? DeleteOutcome::Failed : engineFailed(selected.error());
        }
        // One snapshot for the search and the delete: the fax found is the fax that goes.
        const auto count = ctl->Get(32);
        const std::int32_t n = count ? count->ToInt32().value_or(0) : 0;
        for (std::int32_t i = 0; i < n; ++i) {
            const auto listed = ctl->Get(63, { Variant(i) });
            if (!listed || listed->ToInt32().value_or(-1) != id)
                continue;
            // The files go before the record that names them: a kill in between leaves a
            // record to delete again, never a file that nothing names. Only a fax on the line,
            // which the engine keeps, keeps its files until its record has gone.
            const bool onTheLine = *log == 1;
            if (!onTheLine) {
                filesGone = fromDisk;
                removeFiles();
            }
            if (auto deleted = ctl->Call(45, { Variant(i) }); !deleted) {
                // The engine keeps the fax it is sending: only its call's end lets it go. The
                // user is told so; the log says it as the engine gave it.
                const auto now = consoleparts::ReadNumber(fax, 27);
                if (onTheLine || (now && *now == 1)) {
                    mLogger::LogWarning(source,
                        key + u" is kept: it is on the line ("_qs + deleted.error().description
                            + u")"_qs);
                    return DeleteOutcome::OnTheLine;
                }
                mLogger::LogError(deleted.error().code, deleted.error().description, source, key);
                return engineFailed(deleted.error());
            }
            filesGone = false;
            PausePoint("RecordRemoved");
            if (onTheLine)
                removeFiles();
            // Before the mark goes: after a kill here the finish finds the fax gone and forgets
            // its item then.
            consoleparts::ForgetFaxRecord(folder, key);
            if (ReportListView* list = GetListView(folder))
                list->RemoveRow(key);
            return DeleteOutcome::Deleted;
        }
        // Not in the list it was in: it moved on or it went, which only the engine can say. The
        // control answers from the list it has just read only for the faxes in it: for this
        // one it asks the engine.
        const auto now = ctl->Get(48, { Variant(id) });
        fax = now ? now->ToObject() : nullptr;
        if (!fax && now)
            return goneAlready();
        if (!fax)
            return cannotRead(now.error());
    }
    mLogger::LogError(0,
        key + u" is kept: it moved to another of the engine's lists at each of "_qs
            + QString::number(kDeleteLooks) + u" looks"_qs,
        source);
    return DeleteOutcome::Failed;
}

void frmConsole::DeleteFax_TelvoxJr(
    const QString& folder, const QString& key, bool fromDisk, DeleteRun run)
{
    const QString id = key.mid(2);
    CManualReceivedFaxes store;
    const bool loaded = store.Load();
    const auto item = store.ItemByID(id);
    bool filesGone = false;
    const auto unmark = qScopeGuard([&] {
        if (!filesGone)
            consoleparts::ClearDeleteMark(key);
    });
    if (item) {
        filesGone = fromDisk;
        // The file goes before the record that names it: a kill in between leaves a record
        // to delete again, never a file that nothing names.
        if (fromDisk && !item->FileName().isEmpty())
            QFile::remove(item->FileName());
        if (fromDisk)
            RemoveDiskCopy(folder, u"jr"_qs + id + u".tif"_qs);
        PausePoint("FilesRemoved");
        // The store re-reads and replaces its file under its lock: no separate save.
        if (auto removed = store.RemoveByID(id); !removed) {
            mLogger::LogError(removed.error().number, removed.error().description,
                QStringLiteral("frmConsole.DeleteFax_TelvoxJr"), key);
        } else {
            filesGone = false;
            PausePoint("RecordRemoved");
            consoleparts::ForgetFaxRecord(folder, key);
        }
    } else if (loaded) {
        // Gone already (a delete cut short after its record went): its item goes too.
        consoleparts::ForgetFaxRecord(folder, key);
        if (run == DeleteRun::Finish)
            LogGoneAlready(key, QStringLiteral("frmConsole.DeleteFax_TelvoxJr"));
    }
    // An id gone already still removes the row.
    if (ReportListView* list = GetListView(folder))
        list->RemoveRow(key);
}

void frmConsole::FinishMarkedDeletes()
{
    if (m_bDeleting)
        return;
    m_bDeleting = true;
    const auto deleting = qScopeGuard([this] { m_bDeleting = false; });
    // The routine of each source ends what it began: the files, then the record, then the mark.
    for (const consoleparts::DeleteMark& mark : consoleparts::DeleteMarks()) {
        mLogger::LogInfo(QStringLiteral("frmConsole.FinishMarkedDeletes"),
            u"the delete of "_qs + mark.key + u" did not end; it is finished now"_qs);
        if (mark.key.startsWith(u"TV"))
            DeleteFax_Telvox(mark.folder, mark.key, mark.fromDisk, DeleteRun::Finish);
        else if (mark.key.startsWith(u"TJ"))
            DeleteFax_TelvoxJr(mark.folder, mark.key, mark.fromDisk, DeleteRun::Finish);
        else
            consoleparts::ClearDeleteMark(mark.key);
    }
}

void frmConsole::DeleteFax_MsfaxXP(const QString& folder, const QString& key)
{
    const QString source = QStringLiteral("frmConsole.DeleteFax_MsfaxXP");
    const auto folders = consoleparts::Member(m_oFaxServer, QStringLiteral("Folders"));
    if (!folders) {
        mLogger::LogError(0, QStringLiteral("the fax service cannot be reached"), source, key);
        return;
    }
    // A queued job is cancelled, an archived message deleted.
    const DispatchPtr item = consoleparts::MsfaxXpItem(folders->ToObject(), folder, key.mid(2));
    const bool done = item
        && consoleparts::Member(item,
            folder == u"OUTBOX" ? QStringLiteral("Cancel") : QStringLiteral("Delete"), {},
            platform::com::InvokeKind::Method);
    if (!done) {
        mLogger::LogError(0, QStringLiteral("the fax service did not delete the fax"), source, key);
        return;
    }
    if (ReportListView* list = GetListView(folder))
        list->RemoveRow(key);
}

void frmConsole::DeleteFax_Msfax2K(const QString& folder, const QString& key)
{
    const QString source = QStringLiteral("frmConsole.DeleteFax_Msfax2K");
    bool done = false;
    if (folder == u"OUTBOX") {
        const DispatchPtr job = Msfax2KJob(key.mid(2));
        done = job
            && consoleparts::Member(job, QStringLiteral("SetStatus"),
                { Variant(std::int32_t { 1 }) }, platform::com::InvokeKind::Method);
    } else {
        const QString file = Msfax2KFile(folder, key);
        done = !file.isEmpty() && QFile::remove(file);
    }
    if (!done) {
        mLogger::LogError(0, QStringLiteral("the fax service did not delete the fax"), source, key);
        return;
    }
    if (ReportListView* list = GetListView(folder))
        list->RemoveRow(key);
}
