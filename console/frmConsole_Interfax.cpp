// The console's InterFax side: the account menu, login and logout, the session's events, the
// reload timeout in the status bar, and the rows of the active account's faxes.
#include "console/ConsoleTexts.h"
#include "console/frmConsole.h"
#include "console/frmConsoleParts.h"
#include "foundation/CLang.h"
#include "foundation/mLogger.h"
#include "interfax_client/CInterfaxAccounts.h"
#include "interfax_client/CInterfaxFaxes.h"
#include "interfax_client/CInterfaxSession.h"
#include "interfax_client/CWebrelay.h"
#include "platform/forms/ReportListView.h"
#include "tray/mForms.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLocale>
#include <QSet>
#include <QTimer>

using platform::forms::ReportListView;

namespace {

// Dates in a row's tag go through here in the General style, whatever style the cell of the same
// date uses.
QString InterfaxGeneralDate(const QDateTime& when)
{
    return ConsoleTexts::FormatDate(when, ConsoleTexts::DateStyle::General);
}

// A bag entry written as it stands: the service's texts are the user's own.
QString RawEntry(const char* name, const QString& value)
{
    // The name, an equals sign, the value and a line break: "Pages" with "3" gives "Pages=3" and
    // CR LF. The entries are simply joined, so a row's tag is one text with the fields in the
    // order they were added.
    return QLatin1StringView(name) + u'=' + value + u"\r\n"_qs;
}

} // namespace

QString frmConsole::ActiveInterfaxUsername() const
{
    // An empty name tells the caller that no session is held.
    return m_oInterfaxSession ? m_oInterfaxSession->Username() : QString();
}

// Brings the list in step with the session's faxes without clearing it first. Rows are found by
// key and rewritten, missing ones are added, and rows whose key did not come up in this pass are
// removed at the end. INBOX reads the inbound faxes; any other folder name reads the outbound
// ones, divided by Status.
void frmConsole::FillListView_Interfaxes_(const QString& folder)
{
    const QString source = QStringLiteral("frmConsole::FillListView_Interfaxes_");
    if (!m_oInterfaxSession)
        return;
    const auto fill = consoleparts::StartFill(
        *this, folder, QStringLiteral("LID_PROVIDER_INTERFAX"), source, 0);
    if (!fill)
        return;
    ReportListView* list = fill->list;
    // These are references into fill, and the lambdas below capture them by reference in turn, so
    // fill has to live until the method ends.
    const QHash<QString, int>& columns = fill->columns;
    const QString& sizePattern = fill->sizePattern;
    const QString& provider = fill->provider;
    const QLocale locale;
    QSet<QString> keys;
    // The row of the fax's key, added when new; -1 (logged) when it cannot be added.
    auto rowOf = [&](const QString& faxKey) {
        // The "IF" prefix marks a row as belonging to this provider. The removal loop below and
        // LogoutInterfax recognise their rows by it and leave other rows in the same list alone,
        // so the prefix must stay the same in all three places.
        const QString key = u"IF"_qs + faxKey;
        keys.insert(key);
        int row = list->FindRow(key);
        if (row < 0)
            row = list->AddRow(key);
        if (row < 0)
            mLogger::LogError(0, u"the row cannot be added: "_qs + key, source);
        return row;
    };
    auto setter = [&](int row) {
        // The row is captured by value because the outer lambda's parameter is gone by the time
        // the returned setter is called. A column the list does not have is skipped silently,
        // which lets one body of code serve lists with different columns.
        return [&, row](const char* column, const QString& text) {
            if (const auto c = columns.constFind(QLatin1StringView(column));
                c != columns.constEnd())
                list->SetCell(row, *c, text);
        };
    };
    auto setDate = [&](int row, const char* column, const QDateTime& when,
                       ConsoleTexts::DateStyle style) {
        // The cell gets two values: the formatted date to show and a separate sort value, since
        // formatted dates would not sort by time as text.
        if (const auto c = columns.constFind(QLatin1StringView(column)); c != columns.constEnd()) {
            list->SetCell(row, *c, ConsoleTexts::FormatDate(when, style));
            list->SetCellSortValue(row, *c, consoleparts::DateSortValue(when, list->RowKey(row)));
        }
    };
    using Style = ConsoleTexts::DateStyle;
    if (folder == u"INBOX") {
        for (const auto& fax : m_oInterfaxSession->Inbound_Faxes()) {
            QString comments;
            // The call returns the description and fills comments as a second result. The
            // description goes into a column and the tag, the comments into the tag alone.
            const QString description = fax->MessageStatus2Str(comments);
            const int row = rowOf(fax->Key());
            // Leaving here also skips the removal loop at the end. That matters because keys is
            // still incomplete: the loop would delete the rows of faxes that had not been reached
            // yet.
            if (row < 0)
                return;
            const auto set = setter(row);
            setDate(row, "ReceiveTime", fax->ReceiveTime, Style::NoSeconds);
            set("Duration", ConsoleTexts::MinutesAndSeconds(fax->MessageRecordingDuration));
            set("TSID", fax->RemoteCSID);
            set("CallerId", fax->CallerID);
            set("Pages", QString::number(fax->Pages));
            set("Status", ConsoleTexts::InterfaxStatusText(fax->MessageStatus));
            set("ExtendedStatus", description);
            if (const auto c = columns.constFind(QStringLiteral("Size")); c != columns.constEnd()) {
                // The cell shows the size as text in KB, while its tag keeps the exact number.
                list->SetCell(row, *c, ConsoleTexts::FormatSizeKB(fax->MessageSize, sizePattern));
                list->SetCellTag(row, *c, fax->MessageSize);
            }
            set("Provider", provider);
            // The row's tag carries the fax's fields as name and value lines, including ones that
            // have no column, such as MessageID and MessageType.
            list->SetRowTag(row,
                RawEntry("MessageID", QString::number(fax->MessageID))
                    + RawEntry("PhoneNumber", fax->PhoneNumber)
                    + RawEntry("RemoteCSID", fax->RemoteCSID)
                    + RawEntry("MessageStatus", QString::number(fax->MessageStatus))
                    + RawEntry("MessageStatus.Description", description)
                    + RawEntry("MessageStatus.Comments", comments)
                    + RawEntry("Pages", QString::number(fax->Pages))
                    + RawEntry("MessageSize", QString::number(fax->MessageSize))
                    + RawEntry("MessageType", QString::number(fax->MessageType))
                    + RawEntry("ReceiveTime", InterfaxGeneralDate(fax->ReceiveTime))
                    + RawEntry("CallerID", fax->CallerID)
                    + RawEntry("MessageRecordingDuration",
                        QString::number(fax->MessageRecordingDuration)));
        }
    } else {
        const bool outbox = folder == u"OUTBOX";
        for (const auto& fax : m_oInterfaxSession->Outbound_Faxes()) {
            // The session keeps outbound faxes in one collection, and Status decides the folder: 0
            // belongs to the sent faxes, anything else to the outbox. With OUTBOX open, a fax of
            // Status 0 compares false with true and is skipped; one of Status 5 compares true with
            // true and is listed.
            if ((fax->Status != 0) != outbox)
                continue;
            QString comments;
            const QString description = fax->Status2Str(comments);
            const int row = rowOf(fax->Key());
            if (row < 0)
                return;
            const auto set = setter(row);
            // Two units at 0.05 each cost 0.1, shown with four decimals as 0.1000 in the user's
            // number format. The outbox leaves a zero cost blank, while the sent list shows it as
            // 0.0000.
            const double cost = fax->Units * fax->CostPerUnit;
            // The two folders read the page counts differently: a sent fax shows the pages sent, a
            // pending one the pages submitted. CurrentPage is the page after the last one sent,
            // capped at the total: 2 of 5 sent gives 3, and 5 of 5 gives 5 rather than 6.
            if (!outbox) {
                setDate(row, "CompletionTime", fax->CompletionTime, Style::NoSeconds);
                set("Duration", ConsoleTexts::MinutesAndSeconds(fax->Duration));
                set("Pages", QString::number(fax->PagesSent));
                set("Cost", locale.toString(cost, 'f', 4));
            } else {
                set("Pages", QString::number(fax->PagesSubmitted));
                set("CurrentPage",
                    QString::number(fax->PagesSent + 1 < fax->PagesSubmitted
                            ? fax->PagesSent + 1
                            : fax->PagesSubmitted));
                set("Status", ConsoleTexts::InterfaxStatusText(fax->Status));
                set("ExtendedStatus", description);
                set("Cost", cost == 0 ? QString() : locale.toString(cost, 'f', 4));
            }
            setDate(row, "SubmissionTime", fax->SubmitTime, Style::General);
            setDate(row, "OriginalScheduledTime", fax->PostponeTime, Style::NoSeconds);
            set("RecipientName", fax->Contact);
            set("RecipientNumber", fax->DestinationFax);
            set("Subject", fax->Subject);
            set("TSID", fax->SenderCSID);
            set("CSID", fax->RemoteCSID);
            set("Provider", provider);
            QString tag = RawEntry("ParentTransactionID", QString::number(fax->ParentTransactionID))
                + RawEntry("TransactionID", QString::number(fax->TransactionID))
                + RawEntry("SubmitTime", InterfaxGeneralDate(fax->SubmitTime))
                + RawEntry("PostponeTime", InterfaxGeneralDate(fax->PostponeTime))
                + RawEntry("CompletionTime", InterfaxGeneralDate(fax->CompletionTime))
                + RawEntry("UserID", fax->UserID) + RawEntry("Contact", fax->Contact)
                + RawEntry("JobID", fax->JobID) + RawEntry("DestinationFax", fax->DestinationFax)
                + RawEntry("ReplyEmail", fax->ReplyEmail) + RawEntry("RemoteCSID", fax->RemoteCSID)
                + RawEntry("PagesSent", QString::number(fax->PagesSent))
                + RawEntry("Status", QString::number(fax->Status));
            // Faxes listed outside the outbox have Status 0, so their tag holds the number without
            // the description and comments.
            if (outbox)
                tag += RawEntry("Status.Description", description)
                    + RawEntry("Status.Comments", comments);
            tag += RawEntry("Duration", QString::number(fax->Duration))
                + RawEntry("Subject", fax->Subject)
                + RawEntry("PagesSubmitted", QString::number(fax->PagesSubmitted))
                + RawEntry("SenderCSID", fax->SenderCSID)
                + RawEntry("Priority", QString::number(fax->Priority))
                + RawEntry("Units", locale.toString(fax->Units))
                + RawEntry("CostPerUnit", locale.toString(fax->CostPerUnit))
                + RawEntry("PageSize", fax->PageSize)
                + RawEntry("PageOrientation", fax->PageOrientation)
                + RawEntry("PageResolution", fax->PageResolution)
                + RawEntry("RenderingQuality", fax->RenderingQuality)
                + RawEntry("PageHeader", fax->PageHeader)
                + RawEntry("RetriesToPerform", QString::number(fax->RetriesToPerform))
                + RawEntry("TrialsPerformed", QString::number(fax->TrialsPerformed));
            list->SetRowTag(row, tag);
        }
    }
    // A fax that left the folder (a pending fax sent meanwhile) loses its row here: kept, it
    // would invite a second send of a fax already sent.
    for (int row = list->RowCount() - 1; row >= 0; --row) {
        // The rows are walked from last to first so that a removal does not shift the rows still
        // to be visited.
        const QString key = list->RowKey(row);
        if (key.startsWith(u"IF") && !keys.contains(key))
            list->RemoveRow(key);
    }
    EnableDisableMenu();
}

// Rebuilds the account items from the loaded list and m_sAccountKey. Anything that changes either
// of them has to call this afterwards, or the ticks and the keys stored in the items go stale.
void frmConsole::RefreshAccountMenu()
{
    // Every item is reset first, because the loop below fills no more items than there are
    // accounts. Clearing the data as well keeps a hidden item from holding the key of an account
    // that is gone.
    for (QAction* item : m_accountItems) {
        item->setVisible(false);
        item->setChecked(false);
        item->setData(QString());
    }
    m_accountSeparator->setVisible(false);
    if (!m_oInterfaxAccounts)
        return;
    const int n = std::min<int>(int(m_accountItems.size()), m_oInterfaxAccounts->Count());
    bool ticked = false;
    for (int i = 1; i <= n; ++i) {
        // Accounts are counted from 1 and the menu items from 0, hence the i - 1 below.
        auto account = m_oInterfaxAccounts->Item(i);
        // With more accounts than items the active one takes the last item.
        if (i == n && !ticked && !m_sAccountKey.isEmpty()) {
            // With five items and eight accounts, the seventh being active, items one to four show
            // the first four accounts and the fifth shows the seventh. If the active account was
            // already ticked in an earlier item, the last item keeps its own account.
            if (auto active = m_oInterfaxAccounts->Item(m_sAccountKey))
                account = active;
        }
        if (!account)
            continue;
        QAction* item = m_accountItems[i - 1];
        item->setText(account->Username());
        item->setData(account->Key());
        item->setVisible(true);
        const bool active = !m_sAccountKey.isEmpty() && m_sAccountKey == account->Key();
        item->setChecked(active);
        ticked = ticked || active;
    }
    m_accountSeparator->setVisible(n >= 1);
}

void frmConsole::btnInterfaxAccounts_Click()
{
    // The main program opens its options on the accounts page; a failure to start is logged.
    mForms::StartInstalled(
        QStringLiteral("QvilWzrd"), { QStringLiteral("config;InterfaxAccounts;") });
}

// Works as a switch: choosing the active account logs it out, choosing another one changes over to
// it. The index counts from 1, and value() yields null for an index outside the list, which the
// test below catches.
void frmConsole::btnInterfaxAccount_Click(int index)
{
    const QString source = QStringLiteral("frmConsole.btnInterfaxAccount_Click");
    QAction* item = m_accountItems.value(index - 1);
    if (!item || !m_oInterfaxAccounts)
        return;
    const QString key = item->data().toString();
    mLogger::LogAssert(!key.isEmpty(), source, QStringLiteral("Len(sKey) <> 0"));
    const auto account = m_oInterfaxAccounts->Item(key);
    // The account has left the list since the menu was built. Rebuilding the menu removes the
    // stale item and restores the ticks, and the current session stays as it is.
    if (!account) {
        RefreshAccountMenu();
        return;
    }
    // The menu ticks an item on its own: the active account is the one remembered.
    if (m_sAccountKey == key) {
        LogoutInterfax();
        return;
    }
    // The logout has to come first: LoginInterfax expects an empty m_sAccountKey, and the old
    // account's rows must not stay among the new one's. It also works when nobody is logged in.
    LogoutInterfax();
    LoginInterfax(account);
}

// Logs in by account key, but unlike the menu click it does nothing when that account is already
// active. The account is looked up before the logout, so an unknown key leaves the present session
// running.
void frmConsole::LoginInterfax2(const QString& accountKey)
{
    if (accountKey == m_sAccountKey || !m_oInterfaxAccounts)
        return;
    const auto account = m_oInterfaxAccounts->Item(accountKey);
    if (!account)
        return;
    if (!m_sAccountKey.isEmpty())
        LogoutInterfax();
    LoginInterfax(account);
}

// Expects to be called logged out. It takes the relay's session for the user name or has one made,
// attaches the handlers, records the account as active and then starts the reloads, outbound
// before inbound. When no session can be had, it returns before any of the form's state has
// changed.
void frmConsole::LoginInterfax(const std::shared_ptr<CInterfaxAccount>& account)
{
    const QString source = QStringLiteral("frmConsole.LoginInterfax");
    mLogger::LogAssert(m_sAccountKey.isEmpty(), source, QStringLiteral("m_sAccountKey = 0"));
    if (!account || !m_oWebrelay)
        return;
    auto session = m_oWebrelay->FindSession(account->Username());
    if (!session) {
        session
            = m_oWebrelay->NewSession(account->Username(), account->Password(), account->Https());
        if (!session) {
            mLogger::LogWarning(
                source, u"cannot reach the internet fax service: "_qs + CWebrelay::LastFault());
            return;
        }
    } else {
        // A session found by user name may still hold a password from an earlier login, so it is
        // given the account's present one.
        session->SetPassword(account->Password());
    }
    m_oInterfaxSession = session;
    // The handlers are attached before the reloads, which may already call them. They capture
    // this, so DropInterfaxSession must detach them before the form lets go of the session.
    session->NeedPassword = [this] { m_oInterfaxSession_NeedPassword(); };
    session->OnReloadInboundFaxes = [this](bool ok, std::int32_t n, bool last) {
        m_oInterfaxSession_OnReloadInboundFaxes(ok, n, last);
    };
    session->OnReloadOutboundFaxes = [this](bool ok, std::int32_t n, bool last) {
        m_oInterfaxSession_OnReloadOutboundFaxes(ok, n, last);
    };
    // The key is set before the menu is refreshed, since the tick is decided by it, and before the
    // reloads, whose handlers may log out and must find the state complete.
    m_sAccountKey = account->Key();
    consoleparts::SaveSetting(QStringLiteral("InterfaxAccount"), m_sAccountKey);
    RefreshAccountMenu();
    ShowInterfaxTimeout(true);
    // The local pointer keeps the session alive through this call even if a handler resets
    // m_oInterfaxSession. Comparing the two afterwards catches both a logout and a change to
    // another account, whose own login has then started its own reloads.
    session->Outbound_ReloadFaxes();
    // A handler of the first reload may have logged out (a password request cancelled ...).
    if (m_oInterfaxSession == session) {
        // Started again because the last event of the outbound reload may have stopped the timer.
        ShowInterfaxTimeout(true);
        session->Inbound_ReloadFaxes();
    }
    EnableDisableMenu();
}

// Lets go of the session and forgets the active key, but leaves the saved setting, the menu and
// the rows as they are; LogoutInterfax deals with those. The handlers are cleared before the
// pointer, because another owner may keep the session alive and it would go on calling into this
// form.
void frmConsole::DropInterfaxSession()
{
    if (m_oInterfaxSession) {
        m_oInterfaxSession->NeedPassword = nullptr;
        m_oInterfaxSession->OnReloadInboundFaxes = nullptr;
        m_oInterfaxSession->OnReloadOutboundFaxes = nullptr;
    }
    m_oInterfaxSession.reset();
    m_sAccountKey.clear();
}

// The full logout. The session is dropped first so that RefreshAccountMenu finds an empty key and
// ticks nothing. The saved setting is emptied too, so no account stays remembered.
void frmConsole::LogoutInterfax()
{
    DropInterfaxSession();
    consoleparts::SaveSetting(QStringLiteral("InterfaxAccount"), QString());
    ShowInterfaxTimeout(false);
    RefreshAccountMenu();
    for (ReportListView* list : std::as_const(m_lists)) {
        // Without the blocker, removing selected rows would report selection changes one after
        // another. The menu is brought up to date once instead, after all the lists are done.
        const QSignalBlocker quiet(list->selectionModel());
        for (int row = list->RowCount() - 1; row >= 0; --row) {
            const QString key = list->RowKey(row);
            if (key.startsWith(u"IF"))
                list->RemoveRow(key);
        }
    }
    EnableDisableMenu();
}

// Reads the stored accounts again and fits the running session to them. An account that is gone
// logs out, a changed user name logs in afresh, and a changed password is handed to the session in
// place.
void frmConsole::OnInterfaxAccountsChanged()
{
    mLogger::LogInfo(QStringLiteral("frmConsole.OnInterfaxAccountsChanged"), QStringLiteral("->"));
    if (!m_oInterfaxAccounts)
        return;
    m_oInterfaxAccounts->Load();
    RefreshAccountMenu();
    if (!m_oInterfaxSession)
        return;
    const auto account = m_oInterfaxAccounts->Item(m_sAccountKey);
    if (!account) {
        LogoutInterfax();
    } else if (account->Username().compare(m_oInterfaxSession->Username(), Qt::CaseInsensitive)
        != 0) {
        // The session was obtained for the old user name, so a new name needs another session. The
        // comparison ignores case: a change from "fax1" to "FAX1" keeps the present one.
        LogoutInterfax();
        LoginInterfax(account);
    } else if (account->Password() != m_oInterfaxSession->Password()) {
        m_oInterfaxSession->SetPassword(account->Password());
    }
}

// Asks the service again for either or both directions, outbound first as at login. Without a
// session, a call that requests neither direction returns without an error in the log.
void frmConsole::ReloadInterfaxFaxes(bool reloadInbound, bool reloadOutbound)
{
    const QString source = QStringLiteral("frmConsole.ReloadInterfaxFaxes");
    mLogger::LogInfo(source, QStringLiteral("->"));
    if (!m_oInterfaxSession) {
        if (reloadInbound || reloadOutbound)
            mLogger::LogError(91, QStringLiteral("no InterFax account is logged in"), source);
        return;
    }
    const auto session = m_oInterfaxSession;
    if (reloadOutbound) {
        ShowInterfaxTimeout(true);
        session->Outbound_ReloadFaxes();
    }
    // The outbound handlers may have logged out or changed the account; the inbound reload then no
    // longer concerns this session and is left out.
    if (reloadInbound && m_oInterfaxSession == session) {
        ShowInterfaxTimeout(true);
        session->Inbound_ReloadFaxes();
    }
}

// Starts or stops the countdown, and empties the status text in both cases. After a start the text
// stays empty until the first tick of tmrInterfaxTimeout_Timer writes it. Calling it with true
// while the timer runs restarts the interval.
void frmConsole::ShowInterfaxTimeout(bool enabled)
{
    if (!m_tmrInterfaxTimeout)
        return;
    if (enabled)
        m_tmrInterfaxTimeout->start();
    else
        m_tmrInterfaxTimeout->stop();
    if (m_status)
        m_status->setText(QString());
}

void frmConsole::tmrInterfaxTimeout_Timer()
{
    // No session counts as 0 seconds, which leads to the branch that stops the timer and clears
    // the text.
    const std::int32_t seconds = m_oInterfaxSession ? m_oInterfaxSession->ReloadTimeout() : 0;
    // The hidden pattern is the label's text: "%d s" with 30 seconds gives "30 s". text() returns
    // a copy, so the replacement leaves the %d in the label for the next tick.
    if (seconds > 0 && m_status)
        m_status->setText(Control<QLabel>(QStringLiteral("lblInterfaxTimeout"))
                              ->text()
                              .replace(u"%d"_qs, QString::number(seconds)));
    else
        ShowInterfaxTimeout(false);
}

// Asks the user for the active account's password and passes the answer to three places: the
// stored list, the console's own list and the session. If the dialog is cancelled, none of them
// changes, and the caller can tell only by the session's password.
void frmConsole::m_oInterfaxSession_NeedPassword()
{
    const QString source = QStringLiteral("frmConsole::m_oInterfaxSession_NeedPassword");
    if (!m_oInterfaxSession || !m_oInterfaxAccounts)
        return;
    const auto session = m_oInterfaxSession;
    const auto account = m_oInterfaxAccounts->Find(session->Username());
    if (!account) {
        mLogger::LogError(0, u"no account has the user name "_qs + session->Username(), source);
        return;
    }
    // The dialog works on a copy, so a cancelled edit leaves the account untouched.
    CInterfaxAccount edited = *account;
    if (!mForms::EditInterfaxAccount(
            edited, m_oInterfaxAccounts->GetOccupiedNames(session->Username())))
        return;
    // The stored list as it is now: accounts added or changed elsewhere since the console
    // loaded its list stay; only this account's values change.
    CInterfaxAccounts stored;
    stored.Load();
    // The key is tried first; the user name still finds an entry that was stored again under
    // another key.
    auto target = stored.Item(account->Key());
    if (!target)
        target = stored.Find(account->Username());
    if (!target) {
        mLogger::LogError(
            0, u"the account is gone from the stored list: "_qs + account->Username(), source);
    } else {
        target->SetPassword(edited.Password());
        target->SetSavePassword(edited.SavePassword());
        target->SetHttps(edited.Https());
        if (!stored.Save())
            mLogger::LogError(0, QStringLiteral("the accounts cannot be saved"), source);
    }
    // This happens even when the stored list had no such account or could not be saved, so the
    // password just typed still serves the running session.
    account->SetPassword(edited.Password());
    account->SetSavePassword(edited.SavePassword());
    account->SetHttps(edited.Https());
    // An empty entry is not passed on; the session keeps whatever password it had.
    if (!edited.Password().isEmpty())
        session->SetPassword(edited.Password());
}

// Returns the active session once it has a password, prompting if it has none. The result is null
// when nobody is logged in or the password is still empty after the prompt, so callers must test
// it.
std::shared_ptr<CInterfaxSession> frmConsole::InterfaxSessionWithPassword()
{
    // The session asked about is the one answered for, whatever the prompt let happen.
    const auto session = m_oInterfaxSession;
    if (!session)
        return nullptr;
    if (session->Password().isEmpty()) {
        m_oInterfaxSession_NeedPassword();
        // The handler returns nothing, so the password itself is checked. A cancelled prompt, an
        // empty entry and an account that was not found all end here alike.
        if (session->Password().isEmpty())
            return nullptr;
    }
    return session;
}

namespace {

// A reload that failed says why in the program's log; a cancelled password prompt is no fault.
void LogReloadFault(bool ok, const char* which)
{
    // A failure is logged if the relay gives a cause; with an empty cause it passes silently. The
    // word in which completes the message, as in "the received faxes cannot be reloaded".
    if (const QString cause = CWebrelay::LastFault(); !ok && !cause.isEmpty())
        mLogger::LogWarning(QStringLiteral("frmConsole.ReloadInterfax"),
            QStringLiteral("the %1 faxes cannot be reloaded: ").arg(QLatin1StringView(which))
                + cause);
}

} // namespace

void frmConsole::m_oInterfaxSession_OnReloadInboundFaxes(bool ok, std::int32_t, bool lastEvent)
{
    LogReloadFault(ok, "received");
    // The folder is refilled whether or not the reload succeeded, provided it is the one on show.
    if (m_sFolder == u"INBOX")
        FillFolder(m_sFolder, true);
    // A reload may report more than once; the countdown runs on until the event marked as the
    // last.
    if (lastEvent)
        ShowInterfaxTimeout(false);
}

void frmConsole::m_oInterfaxSession_OnReloadOutboundFaxes(bool ok, std::int32_t, bool lastEvent)
{
    LogReloadFault(ok, "sent");
    // Both folders are drawn from the same outbound faxes, and a fax moves from one to the other
    // when its Status becomes 0, so either one on show has to be refilled.
    if (m_sFolder == u"OUTBOX" || m_sFolder == u"SENTITEMS") {
        FillFolder(m_sFolder, true);
        EnableDisableMenu();
    }
    if (lastEvent)
        ShowInterfaxTimeout(false);
}
