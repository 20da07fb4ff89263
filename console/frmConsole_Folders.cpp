// The console's folders: the folder shown, the tray's refresh entry points, the selection, and
// the fill of a folder's list with the rows of every phone source.
#include "console/ConsoleSort.h"
#include "console/ConsoleTexts.h"
#include "console/EngineDates.h"
#include "console/frmConsole.h"
#include "console/frmConsoleParts.h"
#include "console/mMsfaxUtils.h"
#include "foundation/CLang.h"
#include "foundation/mLogger.h"
#include "interfax_client/CInterfaxSession.h"
#include "main_services/mFaxCommon.h"
#include "outside/msfax/FaxComEx.h"
#include "platform/forms/KeyedTreeView.h"
#include "platform/forms/ReportListView.h"
#include "transports/CManualReceivedFaxes.h"
#include "tray/frmInvisible.h"
#include "tray/frmTelvox.h"
#include "tray/mMain.h"
#include "tray/mTelvoxUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLocale>
#include <QSet>
#include <span>

using platform::com::DispatchPtr;
using platform::com::Variant;
using platform::forms::ReportListView;

// Gives an empty key while the tree does not exist yet, so RefreshInbox and its siblings, which
// compare the key with a folder name, then do nothing instead of failing.
QString frmConsole::SelectedNodeKey() const
{
    return m_tree ? m_tree->SelectedKey() : QString();
}

// Shows the folder of the tree's selected node. Work is done only when that key differs from
// m_sFolder, so a repeated call for the same folder costs no refill; ShowLastFaxes and SelectItem
// rely on this and call it directly after SelectNode. The menu is brought up to date on every
// path, even when no node is selected.
void frmConsole::treFolders_NodeClick()
{
    const QString key = SelectedNodeKey();
    if (key.isEmpty()) {
        mLogger::LogError(0, QStringLiteral("SelectedItem is Nothing"),
            QStringLiteral("frmConsole.treFolders_NodeClick"));
    } else if (key != m_sFolder) {
        // m_sFolder has to change before the loop below, which compares each list's folder with it
        // to decide which list is visible.
        m_sFolder = key;
        // m_lists and kListFolders run in parallel: the list at index i belongs to the folder name
        // at index i. GetListView depends on the same order, so a folder added to one must take
        // the same place in the other.
        for (int i = 0; i < m_lists.size(); ++i)
            m_lists[i]->setVisible(consoleparts::kListFolders[i] == m_sFolder);
        FillFolder(m_sFolder, false);
        // The title is a pattern kept as the text of a label: its "%s" gives way to the caption of
        // the selected node.
        Window()->setWindowTitle(Control<QLabel>(QStringLiteral("lblCaptionFormat"))
                                     ->text()
                                     .replace(u"%s"_qs, m_tree->NodeText(key)));
        if (ReportListView* list = GetListView(m_sFolder))
            list->setFocus();
    }
    EnableDisableMenu();
}

// The full refresh: the InterFAX session, if there is one, is asked to reload its faxes first,
// then the folder is filled from its sources. ReloadPhoneFaxes is the lighter way, without the
// request to the session.
void frmConsole::RefreshFolder(const QString& folder)
{
    // An unknown key is logged but does not end the call. FillFolder later returns without doing
    // anything if no list belongs to the key.
    if (!consoleparts::kFolders.contains(folder))
        mLogger::LogError(
            0, u"invalid key - "_qs + folder, QStringLiteral("frmConsole.RefreshFolder"));
    // OUTBOX and SENTITEMS share one outbound reload, so refreshing either of them asks for the
    // faxes of both. Another folder name asks for no reload.
    if (m_oInterfaxSession) {
        ShowInterfaxTimeout(true);
        if (folder == u"INBOX")
            m_oInterfaxSession->Inbound_ReloadFaxes();
        else if (folder == u"OUTBOX" || folder == u"SENTITEMS")
            m_oInterfaxSession->Outbound_ReloadFaxes();
    }
    FillFolder(folder, false);
}

// Refreshes the inbox only while it is the selected folder. Otherwise nothing needs doing:
// treFolders_NodeClick fills a folder anew whenever the user changes to it. RefreshOutbox and
// RefreshSentitems follow the same rule.
void frmConsole::RefreshInbox()
{
    if (SelectedNodeKey() == u"INBOX")
        RefreshFolder(QStringLiteral("INBOX"));
}

void frmConsole::RefreshOutbox()
{
    if (SelectedNodeKey() == u"OUTBOX")
        RefreshFolder(QStringLiteral("OUTBOX"));
}

void frmConsole::RefreshSentitems()
{
    if (SelectedNodeKey() == u"SENTITEMS")
        RefreshFolder(QStringLiteral("SENTITEMS"));
}

// Refills the folder shown without asking the InterFAX session to reload. Despite the name, the
// InterFAX rows are filled again too, because FillFolder is called with interfaxOnly false and
// clears the whole list first.
void frmConsole::ReloadPhoneFaxes()
{
    mLogger::LogInfo(QStringLiteral("frmConsole.ReloadPhoneFaxes"), QStringLiteral("reload"));
    // The fill goes by m_sFolder, which also decides the visible list. If the tree's key named
    // another folder, the highlighted node and the refilled list would not match.
    mLogger::LogAssert(SelectedNodeKey() == m_sFolder,
        QStringLiteral("frmConsole.ReloadPhoneFaxes"),
        QStringLiteral("treFolders.SelectedItem.Key = m_sFolder"));
    FillFolder(m_sFolder, false);
}

// Brings up the folder for a kind of recent fax and selects that fax in it: kinds 1 and 2 lead to
// the inbox, 3 to the sent items, 4 to the outbox. The faxId comes without its source prefix,
// which is added here to form the row key. The tray icon is set back even when no row matches.
void frmConsole::ShowLastFaxes(int kind, const QString& faxId, bool manualReceived)
{
    QString folder;
    if (kind == 1 || kind == 2)
        folder = QStringLiteral("INBOX");
    else if (kind == 3)
        folder = QStringLiteral("SENTITEMS");
    else if (kind == 4)
        folder = QStringLiteral("OUTBOX");
    else {
        // Without a folder there is nothing to select, so the tray and the menu are left as they
        // are too.
        mLogger::LogAssert(false, QStringLiteral("frmConsole.ShowLastFaxes"),
            QStringLiteral("nLastFax is invalid (%1)").arg(kind));
        return;
    }
    // Selecting the folder shown already neither refills it nor changes its rows.
    m_tree->SelectNode(folder);
    // The handler reads the key of the tree's selected node, so it has to come after SelectNode.
    treFolders_NodeClick();
    // SelectRow adds to the selection, as SetListViewSelection uses it to select several rows.
    // Without this the rows selected earlier would stay selected beside the fax looked for.
    ClearListViewSelection(folder);
    // Manual reception is the engine's: only its received faxes are looked for there.
    QString prefix = QStringLiteral("MS");
    // The prefix must match the key the fill gave the row. For id 57 the key is "TV57" for a fax
    // of the engine, "TJ57" for a manually received one in the inbox, and "MS57" when the Windows
    // fax service is the phone source.
    if (mTelvoxUtils::IsTelvoxApi())
        prefix = manualReceived && folder == u"INBOX" ? QStringLiteral("TJ") : QStringLiteral("TV");
    // SelectRow tells whether the key was found. When the phone source has no such row, the same
    // id is tried with the prefix "IF".
    if (ReportListView* list = GetListView(folder)) {
        if (!list->SelectRow(prefix + faxId))
            list->SelectRow(u"IF"_qs + faxId);
    }
    EnableDisableMenu();
    if (frmInvisible* tray = mMain::InvisibleForm()) {
        tray->StopTrayAnimation();
        tray->UpdateTrayIcon(QStringLiteral("default"), QString(), QString(), QString(), 0, true);
    }
    if (folder == u"INBOX")
        mFaxCommon::NotifyZedOvizeza(QStringLiteral("OnShowReceivedFax"));
}

// Finds a folder's list through the index its name has in kListFolders. The result is null for a
// name that is not there, and also when m_lists is shorter than the index, because QList::value
// gives a default value instead of failing. Callers have to check for null.
ReportListView* frmConsole::GetListView(const QString& folder)
{
    const qsizetype index = consoleparts::kListFolders.indexOf(folder);
    // Called for its effect, its result being dropped, and placed before m_lists is read.
    Window();
    return index < 0 ? nullptr : m_lists.value(index);
}

QStringList frmConsole::GetListViewSelection(const QString& folder)
{
    ReportListView* list = GetListView(folder);
    return list ? list->SelectedKeys() : QStringList();
}

// Makes the given keys the list's selection. Rows are named by key and not by position, so a
// selection saved before a refill can be put back after the rows were replaced and sorted.
void frmConsole::SetListViewSelection(const QString& folder, const QStringList& keys)
{
    ReportListView* list = GetListView(folder);
    if (!list)
        return;
    list->ClearRowSelection();
    // A row gone since is passed over: the rows after it are still selected again.
    for (const QString& key : keys)
        list->SelectRow(key);
}

// Picks the one row that stands for the selection: the current row if it is selected, otherwise
// the last of the selected keys, or an empty key when nothing is selected.
QString frmConsole::SelectedItemKey(const ReportListView& list)
{
    const QModelIndex current = list.currentIndex();
    // In Qt the current row need not be a selected one: a Ctrl+click that takes a row out of the
    // selection leaves it current. Without the second test such a row would be returned.
    if (current.isValid() && list.selectionModel()->isRowSelected(current.row(), QModelIndex()))
        return list.RowKey(current.row());
    const QStringList keys = list.SelectedKeys();
    return keys.isEmpty() ? QString() : keys.last();
}

void frmConsole::ClearListViewSelection(const QString& folder)
{
    if (ReportListView* list = GetListView(folder))
        list->ClearRowSelection();
}

// Rebuilds a folder's list while keeping its selection. The order matters: the selected keys are
// saved, the list is cleared, one phone source or the other adds its rows, the InterFAX rows
// follow, and then come sorting and the saved selection. With interfaxOnly the list is not cleared
// and the phone rows stay; only the InterFAX part runs before the sort.
void frmConsole::FillFolder(const QString& folder, bool interfaxOnly)
{
    ReportListView* list = GetListView(folder);
    if (!list)
        return;
    // Taken before Clear, which removes the rows and their selection with them.
    const QStringList keys = GetListViewSelection(folder);
    if (!interfaxOnly) {
        // Clearing and filling would otherwise send selection signals for states that last a
        // moment only. The blocker ends with its scope, so the signals are blocked in three
        // separate stretches and let through between them.
        const QSignalBlocker quiet(list->selectionModel());
        list->Clear();
        // The phone rows come either from the Windows fax service or from the engine, never from
        // both in one fill. Without a fax server object the first branch adds nothing, and the
        // InterFAX rows still follow.
        if (!mTelvoxUtils::IsTelvoxApi()) {
            if (m_oFaxServer && mMain::IsWinXPOrLater())
                FillListView_MsFaxesXp_(folder);
            else if (m_oFaxServer)
                FillListView_MsFaxes2k_(folder);
        } else {
            // A delete that a kill cut short is ended before its rows could be listed again.
            FinishMarkedDeletes();
            // Called after a good fill as well: an empty text is what clears an earlier failure
            // from the status.
            ShowEngineFailure(FillListView_Telvox_(folder));
            FillListView_TelvoxJr_(folder);
            // Marks still present after FinishMarkedDeletes belong to faxes that their source may
            // list again. Their rows are taken out after both fills, since a removal before them
            // would find nothing to remove.
            for (const consoleparts::DeleteMark& mark : consoleparts::DeleteMarks())
                list->RemoveRow(mark.key);
        }
    }
    {
        const QSignalBlocker quiet(list->selectionModel());
        FillListView_Interfaxes_(folder);
    }
    // Sorted after the last source has added its rows, so that rows of different sources are
    // ordered together and not source by source.
    ConsoleSort::SortListView(*list, folder);
    // A status such as "Waiting to retry at ..." is read whole at the column's first width.
    list->FitDefaultWidths();
    {
        // The selection is cleared and built up row by row here, so its signals are held back once
        // more.
        const QSignalBlocker quiet(list->selectionModel());
        SetListViewSelection(folder, keys);
    }
    // The view repaints changed rows on the selection model's signals, and those were blocked. The
    // whole viewport is therefore asked to repaint, and the menu is updated by hand in the next
    // step.
    list->viewport()->update();
    EnableDisableMenu();
}

// Selects one row by its full key, prefix included, such as "TV57", whereas ShowLastFaxes takes
// the bare id. Rows that are already selected stay so, and a null list is passed over.
void frmConsole::SelectItem(const QString& folder, const QString& key)
{
    // Another folder is shown as a click shows it; the shown one keeps its rows and selection.
    if (folder != m_sFolder) {
        m_tree->SelectNode(folder);
        treFolders_NodeClick();
    }
    if (ReportListView* list = GetListView(folder))
        list->SelectRow(key);
}

// The pattern for the size is read from a label's text, as the window title's is in
// treFolders_NodeClick.
QString frmConsole::FormatSizeKB_(std::int64_t bytes)
{
    return ConsoleTexts::FormatSizeKB(
        bytes, Control<QLabel>(QStringLiteral("lblFormatSizeKB"))->text());
}

// Gives the engine's control, loading the form that hosts it on first need, so asking for the
// control can have the effect of creating it. Callers have to be ready for a null result.
DispatchPtr frmConsole::EngineControl()
{
    tray::frmTelvox& host = tray::frmTelvox::Instance();
    if (!host.IsLoaded())
        host.Load();
    return host.ctl();
}

// Fetches one fax by the engine's own id, the number that follows "TV" in a row key, and not by
// its position in the list. Null stands for a missing control and for a failed request alike.
DispatchPtr frmConsole::EngineFax(std::int32_t id)
{
    const DispatchPtr ctl = EngineControl();
    if (!ctl)
        return nullptr;
    const auto value = ctl->Get(48, { Variant(id) });
    return value ? value->ToObject() : nullptr;
}

// Lists the engine's faxes in three steps: choose the engine's list for the folder, read how many
// faxes it holds, then read the faxes one by one into rows that are added together at the end. A
// non-empty result is the text of a failed count, which FillFolder hands to ShowEngineFailure;
// other errors are logged here.
QString frmConsole::FillListView_Telvox_(const QString& folder)
{
    const QString source = QStringLiteral("frmConsole::FillListView_Telvox_");
    const auto fill
        = consoleparts::StartFill(*this, folder, QStringLiteral("LID_PROVIDER_TELVOX"), source);
    if (!fill)
        return {};
    const DispatchPtr ctl = EngineControl();
    if (!ctl) {
        mLogger::LogError(0, QStringLiteral("the engine's control could not be created"), source);
        return {};
    }
    // The filter is put before the folder is chosen. Its values are told apart in the outbox
    // status below: 8 with a non-zero status waits for a retry, 1 is sending. The numbers here are
    // members of the control; on a fax object the same numbers are other things, 28 being the
    // priority and 31 and 32 the date and time of the retry.
    if (folder == u"OUTBOX")
        (void)ctl->Put(28, Variant(QStringLiteral("LOG=8 or LOG=1 or LOG=2")));
    // The engine's number for the folder: 4 for the inbox, 2 for the sent items, 5 for the outbox.
    // It is passed as a 16-bit integer.
    auto selected = ctl->Put(
        31, Variant(std::int16_t(folder == u"INBOX" ? 4 : (folder == u"SENTITEMS" ? 2 : 5))));
    if (!selected) {
        mLogger::LogError(selected.error().code, selected.error().description, source);
        return {};
    }
    // The one request to the engine: the rest is read from what it answered.
    auto count = ctl->Get(32);
    // Two failures are joined into one result: the request itself failing, and an answer that is
    // no number.
    auto n = count
        ? count->ToInt32()
        : std::expected<std::int32_t, platform::com::ComError>(std::unexpected(count.error()));
    // An error without a description gets a text of its own, because an empty result means success
    // to ShowEngineFailure and would clear the status.
    if (!n)
        return n.error().description.isEmpty() ? QStringLiteral("The fax engine failed")
                                               : n.error().description;
    const QString ok = Lang().Item(QStringLiteral("LID_TELVOX_STATUS_OK"));
    const QString error = Lang().Item(QStringLiteral("LID_TELVOX_STATUS_ERROR"));
    const QString sending = Lang().Item(QStringLiteral("LID_TELVOX_STATUS_SENDING"));
    const QString pending = Lang().Item(QStringLiteral("LID_TELVOX_STATUS_PENDING"));

    QList<ReportListView::RowData> rows;
    QSet<QString> seen;
    EngineDates dates;
    rows.reserve(*n);
    // Positions run from 0 to n - 1 here, while the fax service's collections and the store of
    // manual faxes count from 1. Member 63 turns a position into a fax id, and member 48 turns
    // that id into the fax object.
    for (std::int32_t position = 0; position < *n; ++position) {
        auto idValue = ctl->Get(63, { Variant(position) });
        auto listedId = idValue ? idValue->ToInt32()
                                : std::expected<std::int32_t, platform::com::ComError>(
                                    std::unexpected(idValue.error()));
        // A position that gives no id ends the loop, unlike a single missing fax, which is
        // skipped. The rows read so far are still added after the loop.
        if (!listedId) {
            mLogger::LogError(listedId.error().code, listedId.error().description, source);
            break;
        }
        auto faxValue = ctl->Get(48, { Variant(*listedId) });
        const DispatchPtr fax = faxValue ? faxValue->ToObject() : nullptr;
        // A fax that left the engine meanwhile is passed over; the others are still listed.
        if (!fax) {
            mLogger::LogWarning(
                source, QStringLiteral("fax %1 is no longer listed").arg(*listedId));
            continue;
        }
        // The row key is built from the id the fax itself reports, so a fax whose id cannot be
        // read has no key and is left out.
        const auto ownId = consoleparts::ReadNumber(fax, 10);
        if (!ownId)
            continue;
        const QString key = u"TV"_qs + QString::number(*ownId);
        if (seen.contains(key))
            continue; // met twice: listed once
        seen.insert(key);

        ReportListView::RowData row = fill->NewRow(key);
        const auto set
            = [&](const char* column, const QString& text) { fill->Set(row, column, text); };
        const auto setDate = [&](const char* column, const QDateTime& when, const QString& text) {
            fill->SetDate(row, column, when, text);
        };
        // These two readers give an empty optional for a member that cannot be read. That lets the
        // code below tell "unknown", which leaves a cell or a bag entry out, from a value that is
        // really 0 or empty.
        const auto text = [&](int id) { return consoleparts::ReadText(fax, id); };
        const auto number = [&](int id) { return consoleparts::ReadNumber(fax, id); };
        const QString remote = text(15).value_or(QString()).trimmed();
        // The engine counts whole seconds; shown as the other sources' durations are.
        QString duration = text(6).value_or(QString());
        // The conversion sets the flag, so it has to stand left of the test of it. "95" becomes 95
        // seconds and is formatted; a text that is no number converts to 0 with the flag false and
        // is shown as it came, as is a negative number.
        if (bool whole = false; duration.trimmed().toInt(&whole) >= 0 && whole)
            duration = ConsoleTexts::MinutesAndSeconds(duration.trimmed().toInt());
        const QString files = text(7).value_or(QString());
        const auto pages = number(12);
        const auto pagesSent = number(13);
        const auto statusIdx = number(26);
        const auto log = number(27);
        // The same pair of members serves two columns: it is the moment of receipt in the inbox
        // and of completion in the sent items.
        const QDateTime sent = dates.Of(text(17).value_or(QString()), text(18).value_or(QString()));
        // The inbox shows no scheduled moment: each date read costs a local-time conversion.
        const QDateTime scheduled = folder == u"INBOX"
            ? QDateTime()
            : dates.Of(text(5).value_or(QString()), text(21).value_or(QString()));
        const auto userData = text(24);
        QDateTime submitted;
        // Only the outgoing folders show it; a fax without the entry is not worth a log line.
        const bool hasSubmission = folder != u"INBOX" && userData
            && userData->contains(u".SubmissionTime="_qs)
            && mMain::ExtactDatePropFromStr(
                *userData, QStringLiteral(".SubmissionTime"), QStringLiteral("\r\n"), submitted);
        const QString sentText = ConsoleTexts::FormatDate(sent, ConsoleTexts::DateStyle::NoSeconds);
        const QString scheduledText
            = ConsoleTexts::FormatDate(scheduled, ConsoleTexts::DateStyle::NoSeconds);
        const QString submittedText = hasSubmission
            ? ConsoleTexts::FormatDate(submitted, ConsoleTexts::DateStyle::General)
            : QString();
        // The size is not a property read from the fax but is worked out from its file list, in
        // which the names are joined by '+'.
        fill->SetSize(row, mTelvoxUtils::GetFaxFilesSize(files));
        if (folder == u"INBOX") {
            setDate("ReceiveTime", sent, sentText);
            set("Duration", duration);
            set("TSID", remote);
            // A received fax shows member 13, the bag's PagesSent, as its page count. The outbox
            // shows member 12 in the same column, where both numbers are needed to tell the
            // progress.
            if (pagesSent)
                set("Pages", QString::number(*pagesSent));
            // Status 0 is a success and another number an error. When the number cannot be read
            // the cell stays empty instead of claiming either.
            if (statusIdx)
                set("Status", *statusIdx == 0 ? ok : error);
            set("ExtendedStatus", text(19).value_or(QString()));
        } else {
            setDate("SubmissionTime", hasSubmission ? submitted : QDateTime(), submittedText);
            set("CSID", remote);
            set("RecipientName", text(23).value_or(QString()));
            set("RecipientNumber", text(11).value_or(QString()));
            set("Subject", text(20).value_or(QString()));
            setDate("OriginalScheduledTime", scheduled, scheduledText);
            if (const auto retries = number(16))
                set("Retries", QString::number(ConsoleTexts::EngineRetriesMade(*retries, log)));
        }
        // The sent items add to the cells set just above for both outgoing folders. The remote id
        // has gone to the CSID column there, and TSID is set empty.
        if (folder == u"SENTITEMS") {
            setDate("CompletionTime", sent, sentText);
            set("Duration", duration);
            set("TSID", QString());
            set("SenderName", text(8).value_or(QString()));
            if (pagesSent)
                set("Pages", QString::number(*pagesSent));
        }
        if (folder == u"OUTBOX") {
            if (pages)
                set("Pages", QString::number(*pages));
            // The page in progress is the one after those sent, held at the total. With 3 pages
            // and 1 sent it is 2; with 3 sent the next would be 4, so 3 is shown.
            if (pages && pagesSent)
                set("CurrentPage",
                    QString::number(*pagesSent + 1 < *pages ? *pagesSent + 1 : *pages));
            if (statusIdx && *statusIdx != 0 && log && *log == 8) {
                // Failed once and queued again: waiting for its retry, not an error yet.
                const QString retryDate = text(31).value_or(QString());
                // An empty retry date becomes an invalid moment, which selects the text without a
                // time instead of the one that names when the retry is due.
                const QDateTime retry = retryDate.trimmed().isEmpty()
                    ? QDateTime()
                    : dates.Of(retryDate, text(32).value_or(QString()));
                set("Status",
                    retry.isValid() ? Lang().Item(QStringLiteral("LID_TELVOX_STATUS_RETRY_AT"),
                        ConsoleTexts::FormatDate(retry, ConsoleTexts::DateStyle::NoSeconds))
                                    : Lang().Item(QStringLiteral("LID_TELVOX_STATUS_RETRY")));
            } else if (statusIdx) {
                set("Status", *statusIdx != 0 ? error : (log && *log == 1 ? sending : pending));
            }
            set("ExtendedStatus", text(19).value_or(QString()));
        }

        // The bag: every property in its order, the user data block last.
        const std::pair<const char*, int> bag[] = { { "Comments", 2 }, { "Company", 3 },
            { "CoverPage", 4 }, { "Date", 5 }, { "Duration", 6 }, { "Files", 7 }, { "From", 8 },
            { "HangupCode", 9 }, { "ID", 10 }, { "Log", 27 }, { "Number", 11 }, { "Pages", 12 },
            { "PagesSent", 13 }, { "Port", 14 }, { "Priority", 28 }, { "Queue", 29 },
            { "RemoteID", 15 }, { "Resolution", 30 }, { "RetryCount", 16 }, { "SentDate", 17 },
            { "SentTime", 18 }, { "Speed", 25 }, { "Status", 19 }, { "StatusIDX", 26 },
            { "Subject", 20 }, { "Time", 21 }, { "ToCompany", 22 }, { "ToName", 23 } };
        // The order of this table is the order of the lines in the row's tag. The names are
        // written into the tag, and the numbers are the members read from the fax.
        for (const auto& [name, id] : bag) {
            auto value = text(id);
            // A member that cannot be read leaves no line, while one that is empty still goes
            // through.
            if (!value)
                continue;
            // Trimmed as it is for the cell, so the tag and the list show the same remote id.
            if (id == 15)
                *value = value->trimmed();
            if (id == 7) {
                // Each further file starts a line of its own, the line before ending with a TAB.
                QStringList names = value->split(u'+');
                // Line breaks inside a name become spaces, since in the tag a line break separates
                // entries. "a.tif+b.tif" is written as "Files=a.tif", TAB, line break, "b.tif",
                // line break.
                for (QString& one : names)
                    one.replace(u'\r', u' ').replace(u'\n', u' ');
                row.tag += u"Files="_qs + names.join(u"\t\r\n"_qs) + u"\r\n"_qs;
                continue;
            }
            row.tag += ConsoleTexts::BagEntry(QLatin1StringView(name), *value);
            // The next try of a fax waiting for its retry, which its status shows: Properties
            // says it too. Only such a fax has one.
            if (id == 16) {
                for (const auto& [retryName, retryId] :
                    { std::pair { "RetryDate", 31 }, std::pair { "RetryTime", 32 } }) {
                    if (const auto retry = text(retryId); retry && !retry->trimmed().isEmpty())
                        row.tag += ConsoleTexts::BagEntry(QLatin1StringView(retryName), *retry);
                }
            }
        }
        // The user data has line breaks of its own, as the search for its submission time shows by
        // ending at one. Braces therefore mark where the block starts and ends, in place of the
        // one-line form of the other entries.
        if (userData)
            row.tag += u"UserData={\r\n"_qs + *userData + u"\r\n}"_qs;
        rows.append(std::move(row));
    }
    // Reached also when the loop was cut short, so a failure halfway still lists the faxes read
    // before it.
    fill->list->AddRows(rows);
    return {};
}

// Keeps the status text and the retry in step with the result of the last engine fill. An empty
// text means that the engine answered: the status is cleared and the retry reset. Another text is
// shown in the status and as its tooltip, where one too long for its place can be read whole.
void frmConsole::ShowEngineFailure(const QString& failure)
{
    const QString source = QStringLiteral("frmConsole::FillListView_Telvox_");
    if (failure.isEmpty()) {
        // Asked before Reset, which ends the failing state. The line is thus logged after a
        // failure and not at each ordinary fill.
        if (m_engineRetry->Failing())
            mLogger::LogInfo(source, QStringLiteral("the fax engine lists its faxes again"));
        m_engineStatus->clear();
        m_engineStatus->setToolTip(QString());
        m_engineRetry->Reset();
        return;
    }
    // Logged when it starts failing: each retry would say it again.
    if (m_engineRetry->Again())
        mLogger::LogError(0, failure, source);
    m_engineStatus->setText(failure);
    m_engineStatus->setToolTip(failure);
}

// Adds the manually received faxes to the inbox from their own store, beside the rows
// FillListView_Telvox_ has put there. Their keys start with "TJ", so an id that occurs in both
// sources still gives two different rows; ShowLastFaxes uses that prefix when told that the fax
// was received manually.
void frmConsole::FillListView_TelvoxJr_(const QString& folder)
{
    const QString source = QStringLiteral("frmConsole::FillListView_TelvoxJr_");
    if (folder != u"INBOX")
        return;
    const auto fill
        = consoleparts::StartFill(*this, folder, QStringLiteral("LID_PROVIDER_TELVOX_JR"), source);
    if (!fill)
        return;
    // The store is loaded again at each fill, so faxes saved since the last one are found.
    CManualReceivedFaxes store;
    store.Load();
    const QString ok = Lang().Item(QStringLiteral("LID_TELVOX_STATUS_OK"));
    const QString error = Lang().Item(QStringLiteral("LID_TELVOX_STATUS_ERROR"));
    QList<ReportListView::RowData> rows;
    // The store counts from 1. An item that cannot be read ends the loop, and the rows before it
    // are still added.
    for (std::int32_t i = 1; i <= store.Count(); ++i) {
        const auto item = store.Item(i);
        if (!item) {
            mLogger::LogError(item.error().number, item.error().description, source);
            break;
        }
        ReportListView::RowData row = fill->NewRow(u"TJ"_qs + item->ID());
        const auto set
            = [&](const char* column, const QString& text) { fill->Set(row, column, text); };
        const std::int32_t size = item->Size();
        fill->SetDate(row, "ReceiveTime", item->ReceiveTime(),
            ConsoleTexts::FormatDate(item->ReceiveTime(), ConsoleTexts::DateStyle::NoSeconds));
        set("Duration", ConsoleTexts::MinutesAndSeconds(item->Duration()));
        set("TSID", item->TSID().trimmed());
        set("Pages", QString::number(item->Pages()));
        set("Status", item->Status() ? ok : error);
        set("ExtendedStatus", item->ErrorDesc());
        fill->SetSize(row, size);
        set("CSID", item->CSID());
        using ConsoleTexts::BagEntry;
        const QLocale locale;
        const QDateTime when = item->ReceiveTime();
        // A moment at exactly midnight is written as the date alone; one at 00:01 gets date and
        // time.
        const QString receiveText = when.time() == QTime(0, 0)
            ? locale.toString(when.date(), QLocale::ShortFormat)
            : ConsoleTexts::FormatDate(when, ConsoleTexts::DateStyle::General);
        // The tag holds plain values where the cells hold formatted ones: a duration of 95 stays
        // "95" here, and the status is "1" or "0" in place of a text in the user's language.
        row.tag = BagEntry(u"CSID"_qs, item->CSID())
            + BagEntry(u"Duration"_qs, QString::number(item->Duration()))
            + BagEntry(u"ErrorDesc"_qs, item->ErrorDesc())
            + BagEntry(u"FileName"_qs, item->FileName()) + BagEntry(u"ID"_qs, item->ID())
            + BagEntry(u"Pages"_qs, QString::number(item->Pages()))
            + BagEntry(u"Port"_qs, QString::number(item->Port()))
            + BagEntry(u"ReceiveTime"_qs, receiveText)
            + BagEntry(u"Resolution"_qs, QString::number(item->Resolution()))
            + BagEntry(u"Size"_qs, QString::number(size))
            + BagEntry(u"Speed"_qs, QString::number(item->Speed()))
            + BagEntry(u"Status"_qs, item->Status() ? u"1"_qs : u"0"_qs)
            + BagEntry(u"TSID"_qs, item->TSID());
        rows.append(std::move(row));
    }
    fill->list->AddRows(rows);
}

// Lists the faxes of the fax service on Windows XP and later, reading its objects by member name.
// The objects of the folder are collected first, from the queue or from an archive, and one common
// loop then turns them into rows by way of the tables below, which say for each folder which
// member feeds which cell and which tag entry.
void frmConsole::FillListView_MsFaxesXp_(const QString& folder)
{
    const QString source = QStringLiteral("frmConsole.FillListView_MsFaxesXp_");
    const auto fill
        = consoleparts::StartFill(*this, folder, QStringLiteral("LID_PROVIDER_MSFAX"), source);
    if (!fill)
        return;

    std::vector<DispatchPtr> items;
    const auto folders = consoleparts::Member(m_oFaxServer, QStringLiteral("Folders"));
    if (!folders) {
        mLogger::LogError(0, QStringLiteral("the fax service's folders cannot be read"), source);
        return;
    }
    if (folder == u"OUTBOX") {
        // Each step yields nothing when the one before it did, so the one test of the count covers
        // the queue, its jobs and their number.
        const auto queue
            = consoleparts::Member(folders->ToObject(), QStringLiteral("OutgoingQueue"));
        const auto jobs = queue ? consoleparts::Member(queue->ToObject(), QStringLiteral("GetJobs"),
                              {}, platform::com::InvokeKind::Method)
                                : std::nullopt;
        const auto count
            = jobs ? consoleparts::Member(jobs->ToObject(), QStringLiteral("Count")) : std::nullopt;
        if (!count) {
            mLogger::LogError(0, QStringLiteral("the fax service's queue cannot be read"), source);
            return;
        }
        // The collection counts from 1. A job that can no longer be fetched is left out and the
        // others are still listed.
        for (std::int32_t i = 1; i <= count->ToInt32().value_or(0); ++i) {
            if (auto job
                = consoleparts::Member(jobs->ToObject(), QStringLiteral("Item"), { Variant(i) }))
                items.push_back(job->ToObject());
        }
    } else {
        const auto archive = consoleparts::Member(folders->ToObject(),
            folder == u"INBOX" ? QStringLiteral("IncomingArchive")
                               : QStringLiteral("OutgoingArchive"));
        const auto iterator = archive
            ? consoleparts::Member(archive->ToObject(), QStringLiteral("GetMessages"), {},
                platform::com::InvokeKind::Method)
            : std::nullopt;
        if (!iterator) {
            mLogger::LogError(
                0, QStringLiteral("the fax service's archive cannot be read"), source);
            return;
        }
        // The archives are read through an iterator and not by index as the queue is.
        const DispatchPtr it = iterator->ToObject();
        for (;;) {
            const auto atEof = consoleparts::Member(it, QStringLiteral("AtEOF"));
            // An end mark that cannot be read counts as the end, so a failing iterator stops the
            // loop instead of keeping it running.
            if (!atEof || atEof->ToBool().value_or(true))
                break;
            if (auto message = consoleparts::Member(it, QStringLiteral("Message")))
                items.push_back(message->ToObject());
            // The loop has to stop when the step fails: the iterator would stay on the same
            // message, and without the break that message would be collected again and again.
            if (!consoleparts::Member(
                    it, QStringLiteral("MoveNext"), {}, platform::com::InvokeKind::Method)) {
                mLogger::LogError(0, QStringLiteral("MoveNext failed"), source);
                break;
            }
        }
    }

    using Entry = std::pair<const char*, const char*>; // bag name, member ("a.b": of an object)
    // In these three tables the first name is written into the tag and the second is the member
    // read. They may differ, as "CallerId" and "CallerID" do, so a change to one is not
    // automatically right for the other.
    static const Entry kInboxBag[] = { { "CallerId", "CallerID" }, { "CSID", "CSID" },
        { "DeviceName", "DeviceName" }, { "Id", "ID" }, { "Pages", "Pages" },
        { "Retries", "Retries" }, { "Size", "Size" }, { "TransmissionStart", "TransmissionStart" },
        { "TransmissionEnd", "TransmissionEnd" }, { "TSID", "TSID" } };
    static const Entry kSentBag[] = { { "CSID", "CSID" }, { "DeviceName", "DeviceName" },
        { "DocumentName", "DocumentName" }, { "Id", "ID" },
        { "OriginalScheduledTime", "OriginalScheduledTime" }, { "Pages", "Pages" },
        { "Priority", "Priority" }, { "RecipientName", "Recipient.Name" },
        { "RecipientNumber", "Recipient.FaxNumber" }, { "Retries", "Retries" },
        { "SenderName", "Sender.Name" }, { "SenderNumber", "Sender.FaxNumber" }, { "Size", "Size" },
        { "Subject", "Subject" }, { "SubmissionId", "SubmissionId" },
        { "SubmissionTime", "SubmissionTime" }, { "TransmissionStart", "TransmissionStart" },
        { "TransmissionEnd", "TransmissionEnd" }, { "TSID", "TSID" } };
    // The recipient's number is named "RecipientFax" here and "RecipientNumber" in the sent items,
    // though both read the same member. Code that looks up a tag entry has to know which folder
    // the row is from.
    static const Entry kOutboxBag[] = { { "AvailableOperations", "AvailableOperations" },
        { "CSID", "CSID" }, { "CurrentPage", "CurrentPage" }, { "DeviceId", "DeviceId" },
        { "DocumentName", "DocumentName" }, { "ExtendedStatus", "ExtendedStatus" },
        { "ExtendedStatusCode", "ExtendedStatusCode" },
        { "GroupBroadcastReceipts", "GroupBroadcastReceipts" }, { "Id", "ID" },
        { "OriginalScheduledTime", "OriginalScheduledTime" }, { "Pages", "Pages" },
        { "Priority", "Priority" }, { "ReceiptType", "ReceiptType" },
        { "RecipientName", "Recipient.Name" }, { "RecipientFax", "Recipient.FaxNumber" },
        { "Retries", "Retries" }, { "ScheduledTime", "ScheduledTime" },
        { "SenderName", "Sender.Name" }, { "SenderFax", "Sender.FaxNumber" }, { "Size", "Size" },
        { "Status", "Status" }, { "Subject", "Subject" }, { "SubmissionId", "SubmissionId" },
        { "SubmissionTime", "SubmissionTime" }, { "TransmissionEnd", "TransmissionEnd" },
        { "TransmissionStart", "TransmissionStart" }, { "TSID", "TSID" } };
    // Cells: column key, member, kind (t text, d date, n number, s size, S status, X ex status).
    struct Cell {
        const char* column;
        const char* member;
        char kind;
    };
    // The time of receipt is the end of the transmission, as the completion time is in the sent
    // items.
    static const Cell kInboxCells[] = { { "ReceiveTime", "TransmissionEnd", 'd' },
        { "TSID", "TSID", 't' }, { "CallerId", "CallerID", 't' }, { "Pages", "Pages", 'n' },
        { "Size", "Size", 's' }, { "CSID", "CSID", 't' } };
    static const Cell kSentCells[] = { { "CompletionTime", "TransmissionEnd", 'd' },
        { "RecipientName", "Recipient.Name", 't' },
        { "RecipientNumber", "Recipient.FaxNumber", 't' }, { "Subject", "Subject", 't' },
        { "Pages", "Pages", 'n' }, { "Size", "Size", 's' }, { "CSID", "CSID", 't' },
        { "TSID", "TSID", 't' }, { "OriginalScheduledTime", "OriginalScheduledTime", 'd' },
        { "Retries", "Retries", 'n' }, { "SubmissionTime", "SubmissionTime", 'd' },
        { "SenderName", "Sender.Name", 't' }, { "SenderNumber", "Sender.FaxNumber", 't' } };
    // The extended status cell is made from the numeric code, which is turned into a text below.
    // The tag keeps both the code and the service's own text.
    static const Cell kOutboxCells[] = { { "SubmissionTime", "SubmissionTime", 'd' },
        { "RecipientName", "Recipient.Name", 't' },
        { "RecipientNumber", "Recipient.FaxNumber", 't' }, { "Subject", "Subject", 't' },
        { "Status", "Status", 'S' }, { "ExtendedStatus", "ExtendedStatusCode", 'X' },
        { "CurrentPage", "CurrentPage", 'n' }, { "Pages", "Pages", 'n' }, { "CSID", "CSID", 't' },
        { "TSID", "TSID", 't' }, { "OriginalScheduledTime", "OriginalScheduledTime", 'd' },
        { "Size", "Size", 's' }, { "Retries", "Retries", 'n' } };
    // Spans let one loop serve tables of different lengths. The tables are static, so the spans
    // stay valid, and a folder that is neither the inbox nor the sent items gets the outbox
    // tables.
    const std::span<const Entry> bag = folder == u"INBOX" ? std::span<const Entry>(kInboxBag)
        : folder == u"SENTITEMS"                          ? std::span<const Entry>(kSentBag)
                                                          : std::span<const Entry>(kOutboxBag);
    const std::span<const Cell> cells = folder == u"INBOX" ? std::span<const Cell>(kInboxCells)
        : folder == u"SENTITEMS"                           ? std::span<const Cell>(kSentCells)
                                                           : std::span<const Cell>(kOutboxCells);

    QList<ReportListView::RowData> rows;
    QSet<QString> seen;
    for (const DispatchPtr& item : items) {
        // Reads a member of the fax, or of an object it holds when the name has a dot. For
        // "Recipient.FaxNumber" the dot is at 9, so the first 9 characters name the object and
        // those from 10 on its member. Should the object be unreadable, the result is empty.
        auto value = [&item](const QString& member) -> std::optional<Variant> {
            const qsizetype dot = member.indexOf(u'.');
            if (dot < 0)
                return consoleparts::Member(item, member);
            const auto owner = consoleparts::Member(item, member.left(dot));
            return owner ? consoleparts::Member(owner->ToObject(), member.mid(dot + 1))
                         : std::nullopt;
        };
        // Dates are written in the same general style as in the cells; other values use their own
        // text form. An unreadable member gives no text at all, so it leaves no entry in the tag.
        auto text = [&value](const QString& member) -> std::optional<QString> {
            const auto v = value(member);
            if (!v)
                return std::nullopt;
            if (const auto* when = std::get_if<QDateTime>(&v->Raw()))
                return ConsoleTexts::FormatDate(*when, ConsoleTexts::DateStyle::General);
            const auto t = v->ToText();
            return t ? std::optional<QString>(*t) : std::nullopt;
        };
        // The id makes the row's key, so a fax without one cannot be listed, and one met twice is
        // listed once.
        const QString id = text(QStringLiteral("ID")).value_or(QString());
        if (id.isEmpty() || seen.contains(id))
            continue;
        seen.insert(id);
        ReportListView::RowData row = fill->NewRow(u"MS"_qs + id);
        for (const Cell& cell : cells) {
            // A column the list does not show costs no call to the service.
            if (!fill->columns.contains(QLatin1StringView(cell.column)))
                continue;
            const auto v = value(QLatin1StringView(cell.member));
            if (!v)
                continue;
            switch (cell.kind) {
            case 'd': {
                // A value that is no date gives an invalid moment here, so the cell is still set,
                // with whatever text the formatter has for that.
                const auto* when = std::get_if<QDateTime>(&v->Raw());
                const QDateTime date = when ? *when : QDateTime();
                fill->SetDate(row, cell.column, date,
                    ConsoleTexts::FormatDate(date, ConsoleTexts::DateStyle::General));
                break;
            }
            case 's': // the "Size" column
                fill->SetSize(row, v->ToInt32().value_or(0));
                break;
            case 'S':
                fill->Set(
                    row, cell.column, ConsoleTexts::MsFaxXpStatusText(v->ToInt32().value_or(0)));
                break;
            case 'X':
                fill->Set(
                    row, cell.column, ConsoleTexts::MsFaxXpStatusExText(v->ToInt32().value_or(0)));
                break;
            // Kinds 't' and 'n' both end here: a number is shown in its plain text form.
            default:
                fill->Set(row, cell.column, v->ToText().value_or(QString()));
                break;
            }
        }
        // Unlike the cells, the tag takes every entry of the table whether or not the list shows
        // such a column. Members that also feed a cell are read a second time here.
        for (const Entry& entry : bag) {
            if (const auto v = text(QLatin1StringView(entry.second)))
                row.tag += ConsoleTexts::BagEntry(QLatin1StringView(entry.first), *v);
        }
        rows.append(std::move(row));
    }
    fill->list->AddRows(rows);
}

// Lists the faxes for the older fax service. Its queue is read from the server as jobs, but the
// inbox and the sent items are read from the fax image files in a directory, with a reader object
// supplying what the images say about sender and recipient.
void frmConsole::FillListView_MsFaxes2k_(const QString& folder)
{
    const QString source = QStringLiteral("frmConsole.FillListView_MsFaxes2k_");
    const auto fill
        = consoleparts::StartFill(*this, folder, QStringLiteral("LID_PROVIDER_MSFAX"), source);
    if (!fill)
        return;
    QList<ReportListView::RowData> rows;
    const auto set = [&](ReportListView::RowData& row, const char* column, const QString& text) {
        fill->Set(row, column, text);
    };
    // Gives an empty text for a member that cannot be read, where the reader in
    // FillListView_MsFaxesXp_ gives none. The loops over the tag entries here therefore pass on an
    // empty value instead of leaving the entry out.
    const auto text = [](const DispatchPtr& object, const char* member) {
        const auto value = consoleparts::Member(object, QLatin1StringView(member));
        return value ? value->ToText().value_or(QString()) : QString();
    };
    if (folder == u"OUTBOX") {
        const auto jobs = consoleparts::Member(
            m_oFaxServer, QStringLiteral("GetJobs"), {}, platform::com::InvokeKind::Method);
        const auto count
            = jobs ? consoleparts::Member(jobs->ToObject(), QStringLiteral("Count")) : std::nullopt;
        if (!count) {
            mLogger::LogError(0, QStringLiteral("the fax service's queue cannot be read"), source);
            return;
        }
        for (std::int32_t i = 1; i <= count->ToInt32().value_or(0); ++i) {
            const auto item
                = consoleparts::Member(jobs->ToObject(), QStringLiteral("Item"), { Variant(i) });
            const DispatchPtr job = item ? item->ToObject() : nullptr;
            const QString id = text(job, "JobID");
            // The job's id forms the row key, so a job without a readable one is skipped.
            if (id.isEmpty())
                continue;
            ReportListView::RowData row = fill->NewRow(u"MS"_qs + id);
            set(row, "RecipientName", text(job, "RecipientName"));
            set(row, "RecipientNumber", text(job, "FaxNumber"));
            set(row, "Subject", text(job, "DisplayName"));
            set(row, "Status", text(job, "QueueStatus"));
            set(row, "ExtendedStatus", text(job, "DeviceStatus"));
            set(row, "Pages", text(job, "PageCount"));
            set(row, "TSID", text(job, "TSID"));
            for (const char* entry : { "BillingCode", "DeviceStatus", "DiscountSend", "DisplayName",
                     "FaxNumber", "JobID", "PageCount", "QueueStatus", "RecipientName",
                     "SenderCompany", "SenderDept", "SenderName", "TSID", "Type", "Username" })
                row.tag += ConsoleTexts::BagEntry(QLatin1StringView(entry), text(job, entry));
            rows.append(std::move(row));
        }
        fill->list->AddRows(rows);
        return;
    }
    const QString dir = folder == u"INBOX" ? mMsfaxUtils::GetMsfaxInboxPath2K()
                                           : mMsfaxUtils::GetMsfaxSentPath2K();
    // Without a directory there are no files to list, and the phone part of the list stays empty.
    if (dir.isEmpty())
        return;
    // One reader serves the whole directory: each file is put into it in turn and its members then
    // describe that file. If it cannot be made, this is logged once and the files are still listed
    // by name, date and size.
    auto made = platform::com::CreateObject(QStringLiteral("FaxTiff.FaxTiff"));
    const DispatchPtr reader = made ? *made : nullptr;
    if (!reader)
        mLogger::LogError(0, QStringLiteral("the fax image reader cannot be made"), source);
    QSet<QString> seen;
    // Sorted by name, which makes it predictable which of two names with the same key comes first.
    for (const QFileInfo& info : QDir(dir).entryInfoList(QDir::Files, QDir::Name)) {
        // The key is the lower-case file name, so "Fax1.TIF" is listed under "MSfax1.tif".
        const QString key = u"MS"_qs + info.fileName().toLower();
        // Two names that differ only in case share a key: the first is listed.
        if (seen.contains(key))
            continue;
        seen.insert(key);
        std::vector<Variant> image { Variant(info.absoluteFilePath()) };
        // A file that is no fax image is listed with the reader's cells empty.
        const bool read = reader
            && reader->InvokeByName(
                QStringLiteral("Image"), platform::com::InvokeKind::PropertyPut, image);
        // When the put failed the reader does not hold this file, so it is not asked: what it
        // answered could belong to the file before.
        auto readerText
            = [&](const char* member) { return read ? text(reader, member) : QString(); };
        ReportListView::RowData row = fill->NewRow(key);
        // The key has lost the case of the name, so the real file name is kept with the row's
        // first cell.
        consoleparts::PutAt(row.cellTags, 0, info.fileName());
        // The date shown is the creation time of the file, for received and sent faxes alike. The
        // image's own receive time goes into the tag only.
        const QDateTime created = msfax::FileCreationTime(info.absoluteFilePath());
        fill->SetDate(row, folder == u"INBOX" ? "ReceiveTime" : "CompletionTime", created,
            ConsoleTexts::FormatDate(created, ConsoleTexts::DateStyle::General));
        fill->SetSize(row, info.size());
        set(row, "TSID", readerText("TSID"));
        set(row, "CSID", readerText("CSID"));
        if (folder == u"INBOX") {
            set(row, "CallerId", readerText("CallerID"));
        } else {
            set(row, "RecipientName", readerText("RecipientName"));
            set(row, "RecipientNumber", readerText("RecipientNumber"));
            set(row, "SenderName", readerText("SenderName"));
        }
        // Both folders get the same tag entries, so a sent fax also has one for the caller id,
        // which has no cell there.
        for (const auto& [entry, member] : { std::pair { "CallerId", "CallerID" },
                 std::pair { "CSID", "CSID" }, std::pair { "ReceiveTime", "ReceiveTime" },
                 std::pair { "RecipientName", "RecipientName" },
                 std::pair { "RecipientNumber", "RecipientNumber" },
                 std::pair { "Routing", "Routing" }, std::pair { "SenderName", "SenderName" },
                 std::pair { "TSID", "TSID" } })
            row.tag += ConsoleTexts::BagEntry(QLatin1StringView(entry), readerText(member));
        rows.append(std::move(row));
    }
    fill->list->AddRows(rows);
}
