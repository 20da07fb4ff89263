// The list pages of the options dialog: sending profiles, InterFax accounts, forwarding rules.
#include "foundation/CLang.h"
#include "foundation/mLogger.h"
#include "foundation/mMailFuncs.h"
#include "foundation/mSetWindowStyle.h"
#include "import/mFwdRule.h"
#include "interfax_client/CInterfaxAccounts.h"
#include "main_services/mFaxCommon.h"
#include "options/frmConfigure.h"
#include "options/mFwdRule.h"
#include "platform/forms/Controls.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/ReportListView.h"
#include "platform/forms/Ui.h"
#include "sending_profiles/mCoverCommon.h"
#include "sending_profiles/mSendingProfile.h"
#include "transports/frmInterfaxAccount.h"
#include "transports/mForms.h"
#include "wizard/mFaxWizard.h"
#include "wizard/mSendingProfile_Sender.h"

#include <QCheckBox>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextCursor>
#include <exception>

using platform::forms::ArrayElementName;
using platform::forms::ReportListView;
using platform::forms::TwipsRect;

namespace {

// Prefix of the source name given to the error log. The handlers append "::", the action and
// "_Click", so a failed delete on the profiles page is logged as
// frmConfigure::btnDeleteProfile_Click.
const QString kListsSource = QStringLiteral("frmConfigure");

// The object name matters more than the caption here: the page methods find the button again by it
// through Control, and the click handlers pass the same name on as the action. The page becomes
// the parent and so owns the button.
QPushButton* ListButton(QWidget* page, const char* name, const char* caption, QRect rect)
{
    auto* b = new QPushButton(QLatin1StringView(caption), page);
    b->setObjectName(QLatin1StringView(name));
    b->setGeometry(rect);
    return b;
}

QLabel* ListLabel(QWidget* page, const char* name, const char* caption, QRect rect)
{
    auto* l = new QLabel(QLatin1StringView(caption), page);
    l->setObjectName(QLatin1StringView(name));
    l->setGeometry(rect);
    return l;
}

// Keeps a display text in a hidden label instead of in the code that shows it, so the Load, Fill
// and Action methods read whatever text the label holds at that time. The label must exist under
// its exact name before one of them asks for it.
QLabel* HiddenText(QWidget* page, const QString& name, const char* caption)
{
    auto* l = new QLabel(QLatin1StringView(caption), page);
    l->setObjectName(name);
    l->hide();
    return l;
}

// The target row (from 0) of a move of the row at `row` among `count`; -1, -2 up and top,
// 1, 2 down and bottom.
int MoveTarget(int row, int count, int direction)
{
    // Single steps are clamped to the list: among 5 rows, row 0 moved up gives max(0, -1) = 0 and
    // row 4 moved down gives min(4, 5) = 4. The callers compare the result with the old row and do
    // nothing when they are equal. A direction other than -1, 1 and -2 counts as bottom.
    switch (direction) {
    case -1:
        return std::max(0, row - 1);
    case 1:
        return std::min(count - 1, row + 1);
    case -2:
        return 0;
    default:
        return count - 1;
    }
}

// Moves a row keeping its key, cells, tags and bold state; returns its new row.
void MoveListRow(ReportListView* list, const QString& key, int target)
{
    QStandardItemModel* model = list->Model();
    // The row is looked up by key because positions change with each move. An unknown key gives a
    // negative row, and nothing is moved.
    const int row = list->FindRow(key);
    if (row < 0 || row == target)
        return;
    // takeRow hands the items over to this method until insertRow gives them back to the model, so
    // nothing may return between the two. The target counts the rows left after the removal: with
    // A B C D, moving A to row 2 leaves B C D and inserts before D, giving B C A D. A target of
    // count - 1 appends.
    const QList<QStandardItem*> items = model->takeRow(row);
    model->insertRow(target, items);
    // Taking a row out can leave the selection on a neighbour, so it is cleared before the moved
    // row is selected again. Both calls can fire selectionChanged and with it the page's refresh,
    // which is why they come after the row is back in the model.
    list->ClearRowSelection();
    list->SelectRow(key);
}

} // namespace

// ---- Sending profiles ----

void frmConfigure::BuildProfilesPage(QWidget* page)
{
    // The page is only laid out here, with fixed texts and empty lists. LoadProfilesPage later
    // reads the profiles into m_profiles and fills the list, ProfilesAction works on both, and
    // SaveProfilesPage writes them back.
    ListLabel(page, "lblProfileName", "Profile name:", TwipsRect(120, 60, 3015, 255));
    auto* list = new ReportListView(page);
    list->setObjectName(u"lvProfiles"_qs);
    list->setGeometry(TwipsRect(120, 300, 4455, 1575));
    list->SetColumns(
        { { u"Name"_qs, u"Profile name"_qs, 2655 }, { u"LastRun"_qs, u"Last used"_qs, 1500 } });
    // A change of selection runs the same method as the buttons, with an action name that matches
    // none of its branches, so just the button states and the details are brought up to date.
    connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        [this] { ProfilesAction(u"refresh"_qs); });
    ListLabel(page, "lblProfileDetails", "Profile details:", TwipsRect(120, 1980, 3015, 255));
    auto* details = new ReportListView(page);
    details->setObjectName(u"lvProfileDesc"_qs);
    details->setGeometry(TwipsRect(120, 2220, 6375, 1815));
    details->SetColumns({ { u"Caption"_qs, QString(), 2055 }, { u"Value"_qs, QString(), 4200 } });
    details->setHeaderHidden(true);

    // Each button's name doubles as the action string that ProfilesAction compares, so renaming
    // one here means renaming it there too. Positions and sizes are in twips.
    const struct {
        const char* name;
        const char* caption;
        int left, top, width;
    } buttons[] = {
        { "btnNewProfile", "New...", 4680, 300, 1815 },
        { "btnModifyProfile", "Edit...", 4680, 660, 1815 },
        { "btnDeleteProfile", "Delete", 4680, 1020, 1815 },
        { "btnSetDefProfile", "Set Default", 4680, 1380, 1815 },
        { "btnDefaultSI", "Default Sender Info", 4680, 1740, 1815 },
        // Under the list, as wide as their captions need.
        { "btnProfileUp", "Move Up", 120, 1620, 900 },
        { "btnProfileDown", "Move Down", 1070, 1620, 1050 },
        { "btnProfileTop", "Bring to Top", 2170, 1620, 1080 },
        { "btnProfileBottom", "Send to Bottom", 3300, 1620, 1275 },
    };
    // Remembers the buttons by name, so that the tab order below can be set in reading order and
    // not in the order of creation.
    QHash<QString, QWidget*> made;
    for (const auto& b : buttons) {
        // The left position tells the two groups apart: buttons at 4680 stand in the column beside
        // the list and are 330 high, those in the row under it are 300 high.
        auto* button = ListButton(
            page, b.name, b.caption, TwipsRect(b.left, b.top, b.width, b.left == 4680 ? 330 : 300));
        const QString action = QLatin1StringView(b.name);
        connect(button, &QPushButton::clicked, this, [this, action] { ProfilesAction(action); });
        made.insert(action, button);
    }
    // Tab goes as the page reads: the list and the buttons under it, the buttons beside it,
    // then the details below (they were made in another order).
    QWidget* previous = list;
    for (const char* name :
        { "btnProfileUp", "btnProfileDown", "btnProfileTop", "btnProfileBottom", "btnNewProfile",
            "btnModifyProfile", "btnDeleteProfile", "btnSetDefProfile", "btnDefaultSI" }) {
        QWidget::setTabOrder(previous, made.value(QLatin1StringView(name)));
        previous = made.value(QLatin1StringView(name));
    }
    QWidget::setTabOrder(previous, details);
    // These are the final places; they make room for the row of move buttons. The list now ends at
    // 300 + 1245 = 1545, above the buttons at 1620, and the details caption at 2130 clears the
    // side column, which ends at 1740 + 330 = 2070.
    list->setGeometry(TwipsRect(120, 300, 4455, 1245));
    Control<QWidget>(u"lblProfileDetails"_qs)->setGeometry(TwipsRect(120, 2130, 3015, 255));
    details->setGeometry(TwipsRect(120, 2370, 6375, 1665));

    HiddenText(page, ArrayElementName(u"lblProfileCols_"_qs, 1), "Profile name");
    HiddenText(page, ArrayElementName(u"lblProfileCols_"_qs, 2), "Last used");
    // The position of a caption in this array is the row number in the details list.
    // ProfilesAction pairs it with the value at the same position, so both arrays must keep the
    // same order and length.
    const char* rows[] = { "Profile name:", "Subject:", "CoverPage:", "Priority:", "Print Fax:",
        "Send By:", "Sender's Information:" };
    for (int i = 0; i < 7; ++i)
        HiddenText(page, ArrayElementName(u"lvProfileDescRows"_qs, i), rows[i]);
    HiddenText(page, ArrayElementName(u"lblProfilePrint_"_qs, 0), "No");
    HiddenText(page, ArrayElementName(u"lblProfilePrint_"_qs, 1), "Yes (%s)");
    HiddenText(page, u"lblProfileCoverpage_"_qs, "None");
    HiddenText(page, u"lblProfileLRNone"_qs, "none");
    HiddenText(page, u"lblProfileDefaultPostfix"_qs, " (default)");
}

void frmConfigure::LoadProfilesPage()
{
    // Takes the column headings from the hidden labels. Those are numbered from 1 and the columns
    // from 0, so column 0 gets label 1.
    auto* list = Control<ReportListView>(u"lvProfiles"_qs);
    for (int i = 0; i < list->ColumnCount(); ++i) {
        if (auto* caption = Control<QLabel>(ArrayElementName(u"lblProfileCols_"_qs, i + 1))) {
            auto* header = list->Model()->horizontalHeaderItem(i);
            if (header)
                header->setText(caption->text());
        }
    }
    m_profiles = std::make_unique<QList<SendingProfile>>();
    // A failed read ends the load with an exception before the list is filled, so the page does
    // not present a failed read as an empty set of profiles.
    if (!mSendingProfile::LoadSendingProfiles(*m_profiles))
        throw std::runtime_error("the sending profiles could not be read");
    FillProfilesList(QString());
}

// Brings the list into line with m_profiles without rebuilding it: known keys are updated in place
// and new ones appended. The rows keep the order the user gave them with the move buttons. Rows of
// deleted profiles are not dropped here; the delete action does that itself. An empty selectKey
// leaves the selection alone.
void frmConfigure::FillProfilesList(const QString& selectKey)
{
    auto* list = Control<ReportListView>(u"lvProfiles"_qs);
    const QString postfix = Control<QLabel>(u"lblProfileDefaultPostfix"_qs)->text();
    const QString never = Control<QLabel>(u"lblProfileLRNone"_qs)->text();
    for (const SendingProfile& profile : *m_profiles) {
        int row = list->FindRow(profile.Key);
        if (row < 0)
            row = list->AddRow(profile.Key);
        list->SetRowBold(row, profile.IsDefault);
        // The postfix exists in the displayed text alone; ProfileName itself stays unchanged, and
        // rows are found by key, so the added text cannot disturb a lookup.
        list->SetCell(row, 0, profile.ProfileName + (profile.IsDefault ? postfix : QString()));
        const QDateTime last = mSendingProfile::FromOleDate(profile.LastRun);
        // The run count decides whether there is a date to show: with NumRuns 0 the cell reads
        // "none", whatever LastRun holds. A time of exactly midnight is left out, so such a run
        // shows its date alone.
        const QString lastText = profile.NumRuns > 0
            ? QLocale().toString(last.date(), QLocale::ShortFormat)
                + (last.time() == QTime(0, 0)
                        ? QString()
                        : u' ' + QLocale().toString(last.time(), QLocale::ShortFormat))
            : never;
        list->SetCell(row, 1, lastText);
    }
    if (!selectKey.isEmpty())
        list->SelectRow(selectKey);
    ProfilesAction(u"refresh"_qs);
}

// Returns the first selected key, or an empty string when no row is selected. The callers test for
// the empty string before they search m_profiles.
QString frmConfigure::SelectedProfileKey()
{
    const QStringList keys = Control<ReportListView>(u"lvProfiles"_qs)->SelectedKeys();
    return keys.isEmpty() ? QString() : keys.first();
}

// Runs one button's action and then sets the buttons and details from the selection.
// FillProfilesList and the selection signal call it with "refresh" while another action is still
// under way, so it is entered again from inside itself. The part after the try block must
// therefore rest on the current list and m_profiles alone. Until LoadProfilesPage has made
// m_profiles it does nothing.
void frmConfigure::ProfilesAction(const QString& action)
{
    auto* list = Control<ReportListView>(u"lvProfiles"_qs);
    if (!m_profiles)
        return;
    const QString key = SelectedProfileKey();
    // The index is good for this one action, up to the point where the action changes m_profiles.
    // Branches that need a selected profile test it for index >= 0.
    const qsizetype index
        = key.isEmpty() ? -1 : mSendingProfile::FindSendingProfile(*m_profiles, key);
    // Neither the wizard nor the account dialog may open over unapplied profile or account
    // edits: the wizard stores accounts on its own.
    auto applyFirst = [this] {
        // True when neither page has a pending change, or when the user agrees and Apply succeeds.
        // Answering No or a failed Apply gives false, and the wizard is not opened.
        if (!m_bPageChanged.at(kPageProfiles) && !m_bPageChanged.at(kPageAccounts))
            return true;
        if (mSetWindowStyle::MsgBoxEx(Lang().Item(u"LID_OPTIONS_APPLY_CHANGES"_qs),
                platform::forms::kMbYesNo, QString(), HWnd())
            != platform::forms::kIdYes)
            return false;
        return Apply();
    };
    try {
        if (action == u"btnNewProfile") {
            if (applyFirst()) {
                SendingProfile profile;
                mSendingProfile::NewSendingProfile(profile, m_profiles->isEmpty());
                if (mFaxWizard::ShowEditProfile(profile)) {
                    // The wizard may have stored accounts, so the accounts page is loaded again to
                    // match. That replaces what the page held, one more reason to apply pending
                    // edits first.
                    LoadAccountsPage();
                    // The first profile becomes the default even if the wizard returned it without
                    // the mark. The test has to come before the profile is added, while the list
                    // is still empty.
                    if (m_profiles->isEmpty())
                        profile.IsDefault = true;
                    mSendingProfile::AddSendingProfile(*m_profiles, profile);
                    FillProfilesList(key);
                    SetChanged(kPageProfiles);
                }
            }
        } else if (action == u"btnModifyProfile" && index >= 0) {
            if (applyFirst() && mFaxWizard::ShowEditProfile((*m_profiles)[index])) {
                LoadAccountsPage();
                // The edit may have made this profile the default, so it goes through the same
                // call as the Set Default button.
                if ((*m_profiles)[index].IsDefault)
                    mSendingProfile::SetDefaultSendingProfile(*m_profiles, key);
                FillProfilesList(key);
                SetChanged(kPageProfiles);
            }
        } else if (action == u"btnDeleteProfile" && index >= 0) {
            if (mSetWindowStyle::MsgBoxEx(Lang().Item(u"LID_DELETE_PROFILE_WARNING"_qs),
                    platform::forms::kMbYesNo, QString(), HWnd())
                == platform::forms::kIdYes) {
                // Read before the removal, because afterwards the index stands for another profile
                // or for none.
                const bool wasDefault = (*m_profiles)[index].IsDefault;
                (void)mSendingProfile::RemoveSendingProfile(*m_profiles, index);
                // The profile is already gone from m_profiles at this point. If removing the row
                // triggers a refresh, that refresh cannot find and show the deleted profile.
                list->RemoveRow(key);
                // When the default profile was deleted and others remain, the top row takes over:
                // deleting the default at row 0 of three promotes the profile that was at row 1.
                // The refill then redraws the bold face and the postfix.
                if (list->RowCount() > 0 && wasDefault) {
                    mSendingProfile::SetDefaultSendingProfile(*m_profiles, list->RowKey(0));
                    FillProfilesList(QString());
                }
                SetChanged(kPageProfiles);
            }
        } else if (action == u"btnSetDefProfile" && index >= 0) {
            if (!(*m_profiles)[index].IsDefault) {
                mSendingProfile::SetDefaultSendingProfile(*m_profiles, key);
                FillProfilesList(key);
                SetChanged(kPageProfiles);
            }
        } else if (action == u"btnDefaultSI") {
            mSendingProfile::ShowSenderInformation(QString(), false, true);
        } else if (action.startsWith(u"btnProfile") && index >= 0) {
            // The names of the four move buttons begin with "btnProfile", while names such as
            // btnNewProfile do not, so the prefix is enough to tell them apart. Whatever is not
            // Up, Down or Top here is Bottom.
            const int direction = action == u"btnProfileUp" ? -1
                : action == u"btnProfileDown"               ? 1
                : action == u"btnProfileTop"                ? -2
                                                            : 2;
            const int row = list->FindRow(key);
            const int target = MoveTarget(row, list->RowCount(), direction);
            if (target != row) {
                // The move changes the rows of the list and leaves m_profiles in its old order.
                // SaveProfilesPage reads the order from the rows.
                MoveListRow(list, key, target);
                SetChanged(kPageProfiles);
            }
        }
    } catch (const std::exception& e) {
        // An exception ends the action but not the method: after logging, the buttons and details
        // are still set from what the list now holds.
        mLogger::LogError(
            0, QString::fromUtf8(e.what()), kListsSource + u"::" + action + u"_Click");
    }

    // Buttons and details follow the selection.
    const QString selected = SelectedProfileKey();
    const int row = selected.isEmpty() ? -1 : list->FindRow(selected);
    const int count = list->RowCount();
    const qsizetype at
        = selected.isEmpty() ? -1 : mSendingProfile::FindSendingProfile(*m_profiles, selected);
    // Row and profile are checked separately because the list and m_profiles change one after the
    // other during an action. The tests of has also guard the use of at as an index below.
    const bool has = row >= 0 && at >= 0;
    Control<QWidget>(u"btnModifyProfile"_qs)->setEnabled(has);
    Control<QWidget>(u"btnDeleteProfile"_qs)->setEnabled(has);
    Control<QWidget>(u"btnSetDefProfile"_qs)->setEnabled(has && !(*m_profiles)[at].IsDefault);
    Control<QWidget>(u"btnProfileUp"_qs)->setEnabled(has && row > 0);
    Control<QWidget>(u"btnProfileTop"_qs)->setEnabled(has && row > 0);
    Control<QWidget>(u"btnProfileDown"_qs)->setEnabled(has && row < count - 1);
    Control<QWidget>(u"btnProfileBottom"_qs)->setEnabled(has && row < count - 1);
    auto* details = Control<ReportListView>(u"lvProfileDesc"_qs);
    details->Clear();
    if (!has)
        return;
    const SendingProfile& p = (*m_profiles)[at];
    // Stays empty for a cover page type other than 0, 1 and 2.
    QString cover;
    if (p.DefCoverpageType == 0)
        cover = Control<QLabel>(u"lblProfileCoverpage_"_qs)->text();
    else if (p.DefCoverpageType == 1)
        cover = mCoverCommon::GetCoverPageDisplayName(p.DefCoverpageFile);
    else if (p.DefCoverpageType == 2)
        cover = Lang().Item(u"LID_COVERPAGE_VIRTUAL"_qs);
    QString print
        = Control<QLabel>(ArrayElementName(u"lblProfilePrint_"_qs, p.PrintOutcomes ? 1 : 0))
              ->text();
    // The "Yes (%s)" caption receives the printer name here. The "No" caption has no placeholder
    // and passes unchanged.
    print.replace(u"%s"_qs, p.PrinterName);
    const QString& name = p.SenderInformation.FullName;
    const QString& fax = p.SenderInformation.FaxNumber;
    // The order must match the captions 0 to 6 made in BuildProfilesPage. In the last value the
    // comma appears only between two filled parts: a name with a number gives "name, number", and
    // either one alone stands without a comma.
    const QString values[]
        = { p.ProfileName, QString(), cover, mFaxCommon::EFaxPriority2Str(p.Priority), print,
              mFaxCommon::EFaxServer2Str(p.SendBy, p.EFaxProvider),
              name + (!name.isEmpty() && !fax.isEmpty() ? u", "_qs : QString()) + fax };
    for (int i = 0; i < 7; ++i) {
        const int r = details->AddRow(QString::number(i));
        details->SetCell(
            r, 0, Control<QLabel>(ArrayElementName(u"lvProfileDescRows"_qs, i))->text());
        details->SetCell(r, 1, values[i]);
    }
}

// Stores two things from two sources: the order from the rows of the list, and the profiles from
// m_profiles, which must have been loaded. The result is that of storing the profiles.
bool frmConfigure::SaveProfilesPage()
{
    auto* list = Control<ReportListView>(u"lvProfiles"_qs);
    // With fewer than two rows there is no order to store.
    if (list->RowCount() > 1) {
        QStringList keys;
        for (int i = 0; i < list->RowCount(); ++i)
            keys << list->RowKey(i);
        mSendingProfile::SaveSendingProfilesOrder(keys);
    }
    return mSendingProfile::SaveSendingProfiles(*m_profiles);
}

// ---- InterFax accounts ----

void frmConfigure::BuildAccountsPage(QWidget* page)
{
    // The page follows the scheme of the profiles page, with m_accounts as the data and
    // AccountsAction as the one handler for buttons and selection. The difference is in the order
    // of the accounts, which is kept in m_accounts as well as in the rows.
    ListLabel(page, "lblInterfaxAccounts", "InterFax Accounts:", TwipsRect(120, 60, 3015, 255));
    auto* list = new ReportListView(page);
    list->setObjectName(u"lvInterfaxAccounts"_qs);
    list->setGeometry(TwipsRect(120, 300, 4455, 2415));
    // The one column is as wide as the list's client area, with or without a scroll bar.
    list->SetColumns({ { u"Username"_qs, u"User name"_qs } });
    list->header()->setStretchLastSection(true);
    connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        [this] { AccountsAction(u"refresh"_qs); });
    const char* names[][2] = { { "btnInterfaxAccountUp", "Move Up" },
        { "btnInterfaxAccountDown", "Move Down" }, { "btnInterfaxAccountTop", "Bring to Top" },
        { "btnInterfaxAccountBottom", "Send to Bottom" } };
    // The move buttons stand 390 twips apart and are 345 high, so the tops are 300, 690, 1080 and
    // 1470 with a gap of 45 between them.
    for (int i = 0; i < 4; ++i) {
        auto* b
            = ListButton(page, names[i][0], names[i][1], TwipsRect(4680, 300 + i * 390, 1815, 345));
        const QString action = QLatin1StringView(names[i][0]);
        connect(b, &QPushButton::clicked, this, [this, action] { AccountsAction(action); });
    }
    const char* edits[][2] = { { "btnInterfaxAccountAdd", "New..." },
        { "btnInterfaxAccountEdit", "Edit..." }, { "btnInterfaxAccountDelete", "Delete" } };
    for (int i = 0; i < 3; ++i) {
        auto* b = ListButton(
            page, edits[i][0], edits[i][1], TwipsRect(120 + i * 1215, 2820, 1095, 345));
        const QString action = QLatin1StringView(edits[i][0]);
        connect(b, &QPushButton::clicked, this, [this, action] { AccountsAction(action); });
    }
    auto* link
        = ListLabel(page, "lblInterfaxClickHere", "Click here", TwipsRect(120, 3420, 855, 255));
    link->setStyleSheet(u"color: blue; text-decoration: underline;"_qs);
    link->setCursor(Qt::PointingHandCursor);
    // The account dialog's link opens the same address.
    frmInterfaxAccount::HookRegistrationLink(link);
    ListLabel(page, "lblHint2", " to create InterFax account and purchase a Fax number.",
        TwipsRect(975, 3420, 5520, 255));
    ListLabel(page, "lblHint3", "You will be redirected to the InterFax registration web page.",
        TwipsRect(120, 3675, 6375, 255));
    HiddenText(page, ArrayElementName(u"lblInterfaxAccountsCols_"_qs, 1), "User name");
}

// Runs when the page is loaded and again after the profile wizard, so it must give the same result
// when repeated: m_accounts is made once, the list is cleared and refilled, and the selection is
// put back by key.
void frmConfigure::LoadAccountsPage()
{
    // The sentence goes on right after the link, however long the link's text is.
    auto* link = Control<QLabel>(u"lblInterfaxClickHere"_qs);
    auto* hint = Control<QLabel>(u"lblHint2"_qs);
    // The right edge of the hint is the fixed point, which keeps repeated calls from shifting it.
    // In pixels, with right = 400, the link at x = 8 and a text 70 wide, the link covers 8 to 77
    // and the hint starts at 78 with a width of 400 - 77 = 323, ending at 400 again.
    // QRect::right() is x + width - 1, hence the + 1 in the position. A longer link text is cut at
    // the right edge.
    const int right = hint->geometry().right();
    link->resize(std::min(link->sizeHint().width(), right - link->x()), link->height());
    hint->setGeometry(
        link->geometry().right() + 1, hint->y(), right - link->geometry().right(), hint->height());
    auto* list = Control<ReportListView>(u"lvInterfaxAccounts"_qs);
    if (auto* header = list->Model()->horizontalHeaderItem(0))
        header->setText(
            Control<QLabel>(ArrayElementName(u"lblInterfaxAccountsCols_"_qs, 1))->text());
    if (!m_accounts)
        m_accounts = std::make_unique<CInterfaxAccounts>();
    // Taken before the list is cleared, since the selection goes with the rows.
    const QString selected = SelectedAccountKey();
    (void)m_accounts->Load();
    list->Clear();
    FillAccountsList(selected);
}

// Updates known rows and appends missing ones, without removing or reordering. The load clears the
// list first, and deleting and moving change the rows themselves.
void frmConfigure::FillAccountsList(const QString& selectKey)
{
    auto* list = Control<ReportListView>(u"lvInterfaxAccounts"_qs);
    // Accounts are counted from 1 here, unlike the rows of the list, which start at 0. A number
    // that yields no account is skipped.
    for (std::int32_t i = 1; i <= m_accounts->Count(); ++i) {
        const auto account = m_accounts->Item(i);
        if (!account)
            continue;
        int row = list->FindRow(account->Key());
        if (row < 0)
            row = list->AddRow(account->Key());
        list->SetCell(row, 0, account->Username());
    }
    if (!selectKey.isEmpty())
        list->SelectRow(selectKey);
    AccountsAction(u"refresh"_qs);
}

QString frmConfigure::SelectedAccountKey()
{
    const QStringList keys = Control<ReportListView>(u"lvInterfaxAccounts"_qs)->SelectedKeys();
    return keys.isEmpty() ? QString() : keys.first();
}

// Works like ProfilesAction: a button name runs its branch, "refresh" runs none, and the button
// states are set at the end in both cases. It returns at once until LoadAccountsPage has made
// m_accounts.
void frmConfigure::AccountsAction(const QString& action)
{
    auto* list = Control<ReportListView>(u"lvInterfaxAccounts"_qs);
    if (!m_accounts)
        return;
    const QString key = SelectedAccountKey();
    // Null when nothing is selected or the key yields no account. The edit, delete and move
    // branches test it, so a click without a selection falls through to the refresh.
    const auto account = key.isEmpty() ? nullptr : m_accounts->Item(key);
    try {
        if (action == u"btnInterfaxAccountAdd") {
            QString user;
            QString password;
            bool save = true;
            bool https = true;
            if (mForms::ShowInterfaxAccountDialog(user, password, save, https,
                    m_accounts->GetOccupiedNames(QString()), true, true, false)) {
                // Two tests are needed: the returned object must hold a result, and that result
                // must itself be true. Otherwise the list stays as it was and the page is not
                // marked as changed.
                if (auto added = m_accounts->Add(user, password, save, https); added && *added) {
                    FillAccountsList(key);
                    SetChanged(kPageAccounts);
                }
            }
        } else if (action == u"btnInterfaxAccountEdit" && account) {
            if (mForms::EditInterfaxAccount(*account,
                    m_accounts->GetOccupiedNames(account->Username()), true, true, false)) {
                FillAccountsList(key);
                SetChanged(kPageAccounts);
            }
        } else if (action == u"btnInterfaxAccountDelete" && account) {
            if (mSetWindowStyle::MsgBoxEx(Lang().Item(u"LID_DELETE_IFACCOUNT_WARNING"_qs),
                    platform::forms::kMbYesNo, QString(), HWnd())
                == platform::forms::kIdYes) {
                // The row can go before the account does, because the button states below are
                // worked out from the list alone.
                list->RemoveRow(key);
                (void)m_accounts->Remove(key);
                SetChanged(kPageAccounts);
            }
        } else if (action.startsWith(u"btnInterfaxAccount") && account) {
            // The Add, Edit and Delete names begin with the same prefix, so this branch has to
            // stay behind theirs. Placed earlier, it would take Delete for a move to the bottom,
            // the case left over when Up, Down and Top do not match.
            const int direction = action == u"btnInterfaxAccountUp" ? -1
                : action == u"btnInterfaxAccountDown"               ? 1
                : action == u"btnInterfaxAccountTop"                ? -2
                                                                    : 2;
            const int row = list->FindRow(key);
            const int target = MoveTarget(row, list->RowCount(), direction);
            if (target != row) {
                MoveListRow(list, key, target);
                // The order has to be changed in m_accounts too, because FillAccountsList and the
                // save work from there. Positions count from 1: moving row 2 up gives target row
                // 1, which is position 2.
                m_accounts->Move(key, target + 1);
                SetChanged(kPageAccounts);
            }
        }
    } catch (const std::exception& e) {
        mLogger::LogError(
            0, QString::fromUtf8(e.what()), kListsSource + u"::" + action + u"_Click");
    }
    const QString selected = SelectedAccountKey();
    const int row = selected.isEmpty() ? -1 : list->FindRow(selected);
    const int count = list->RowCount();
    Control<QWidget>(u"btnInterfaxAccountEdit"_qs)->setEnabled(row >= 0);
    Control<QWidget>(u"btnInterfaxAccountDelete"_qs)->setEnabled(row >= 0);
    Control<QWidget>(u"btnInterfaxAccountUp"_qs)->setEnabled(row > 0);
    Control<QWidget>(u"btnInterfaxAccountTop"_qs)->setEnabled(row > 0);
    // The test for row >= 0 is needed here because a row of -1, no selection, would pass the
    // comparison with the last row.
    Control<QWidget>(u"btnInterfaxAccountDown"_qs)->setEnabled(row >= 0 && row < count - 1);
    Control<QWidget>(u"btnInterfaxAccountBottom"_qs)->setEnabled(row >= 0 && row < count - 1);
}

// Without accounts loaded there is nothing to store, and the result is false.
bool frmConfigure::SaveAccountsPage()
{
    return m_accounts && m_accounts->Save();
}

// ---- Forwarding rules ----

void frmConfigure::BuildFwdRulesPage(QWidget* page)
{
    auto* enabled = new QCheckBox(QStringLiteral("Enable fax forwarding"), page);
    enabled->setObjectName(u"chkRulesEnabled"_qs);
    enabled->setGeometry(TwipsRect(120, 60, 4095, 255));
    // Listens to clicked and not to toggled. A box set from code emits no clicked signal, so
    // LoadFwdRulesPage and FwdRulesAction can set it without opening the rule editor or marking
    // the page as changed.
    connect(enabled, &QCheckBox::clicked, this, [this] { FwdRulesAction(u"chkRulesEnabled"_qs); });
    ListLabel(page, "lblRules", "Forwarding rules:", TwipsRect(120, 420, 1935, 255));
    auto* list = new ReportListView(page);
    list->setObjectName(u"lvRules"_qs);
    list->setGeometry(TwipsRect(120, 660, 4455, 1695));
    // The one column is as wide as the list's client area, with or without a scroll bar.
    list->SetColumns({ { u"Name"_qs, QString() } });
    list->header()->setStretchLastSection(true);
    list->setHeaderHidden(true);
    list->SetCheckBoxes(true);
    connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        [this] { FwdRulesAction(u"refresh"_qs); });
    // A tick in the list goes straight into the rule's Enabled and is stored when the page is
    // saved. The rule is found by the key of the row, so list and m_rules need not be in the same
    // order.
    connect(list, &ReportListView::RowCheckChanged, this, [this, list](int row, bool checked) {
        // While FillFwdRulesList sets the ticks itself, they already match the rules, and
        // reporting them would mark the page as changed without any action by the user.
        if (m_filling || !m_rules)
            return;
        const qsizetype at = mFwdRule::FindFwdRule(*m_rules, list->RowKey(row));
        if (at < 0)
            return;
        (*m_rules)[at].Enabled = checked;
        SetChanged(kPageFwdRules);
    });
    const char* buttons[][3] = { { "btnNewRule", "New...", "Create new Fax forwarding rule" },
        { "btnModifyRule", "Edit...", "Modify the selected Fax forwarding rule" },
        { "btnDeleteRule", "Delete", "Delete selected Fax forwarding rules" } };
    for (int i = 0; i < 3; ++i) {
        auto* b = ListButton(
            page, buttons[i][0], buttons[i][1], TwipsRect(4680, 660 + i * 390, 1815, 345));
        b->setToolTip(QLatin1StringView(buttons[i][2]));
        const QString action = QLatin1StringView(buttons[i][0]);
        connect(b, &QPushButton::clicked, this, [this, action] { FwdRulesAction(action); });
    }
    ListLabel(page, "lblRuleDesc", "Rule description:", TwipsRect(120, 2460, 3015, 255));
    auto* desc = new QTextBrowser(page);
    desc->setObjectName(u"rtfRuleDesc"_qs);
    desc->setGeometry(TwipsRect(120, 2700, 6375, 1335));
    // Shown under a shorter description where the mail program is not set up.
    QLabel* needsMail = ListLabel(page, "lblFwdNeedsMail",
        "Forwarding needs the mail program, which is not set up on this computer: the rules are "
        "kept, but no fax is forwarded until it is.",
        TwipsRect(120, 3600, 6375, 480));
    needsMail->setWordWrap(true);
    needsMail->hide();
    // In the same place: it applies only where the mail program is set up.
    QLabel* notFiled = ListLabel(page, "lblFwdNotFiled",
        "Received faxes are not filed in the mail program, so no rule forwards them. To forward "
        "faxes, tick \"Import sent and received Fax messages to Outlook Fax folders\" on the "
        "\"Send/Receive options\" page.",
        TwipsRect(120, 3360, 6375, 720));
    notFiled->setWordWrap(true);
    notFiled->hide();
}

void frmConfigure::LoadFwdRulesPage()
{
    // The rules must exist before the calls below, because ShowFwdFilingNote and FwdRulesAction
    // return at once while m_rules is null.
    m_rules = std::make_unique<QList<FwdRule>>();
    mFwdRule::LoadFwdRules(*m_rules);
    // The switch appears off while there are no rules, even if forwarding is stored as enabled.
    // FwdRulesAction keeps to the same rule when the last one is deleted.
    Control<QCheckBox>(u"chkRulesEnabled"_qs)
        ->setChecked(!m_rules->isEmpty() && mFwdRule::GetFwdRulesEnabled());
    // The switch and the rules are kept without the mail program, but nothing is forwarded:
    // the page says so rather than let the user believe otherwise.
    const bool mailProgram = mMailFuncs::IsOutlookInstalled();
    Control<QLabel>(u"lblFwdNeedsMail"_qs)->setVisible(!mailProgram);
    ShowFwdFilingNote();
    FillFwdRulesList(QString());
}

// Runs when this page is loaded and whenever the import box on the routing page is toggled, so the
// note follows a choice not yet applied. The toggle can come before this page is loaded; it then
// does nothing, and LoadFwdRulesPage makes the call later.
void frmConfigure::ShowFwdFilingNote()
{
    if (!m_rules)
        return;
    // The import box as it now stands on its page, else as stored: rules forward only the
    // faxes filed in the mail program.
    bool notFiled = false;
    if (m_pageLoaded.at(kPageRouting)) {
        auto* outlook = Control<QCheckBox>(u"chkImportToOutlook"_qs);
        notFiled = UserCanSet(outlook) && !outlook->isChecked();
    } else {
        notFiled = mFwdRule::ReceivedFaxesNotFiled();
    }
    Control<QLabel>(u"lblFwdNotFiled"_qs)->setVisible(notFiled);
    // The description gives way to the note below it. Starting at 2700, a height of 615 ends at
    // 3315, above the filing note at 3360. A height of 855 ends at 3555, above the mail program
    // note at 3600. With no note to show it takes the full 1335.
    const int height = notFiled ? 615 : (mMailFuncs::IsOutlookInstalled() ? 1335 : 855);
    Control<QWidget>(u"rtfRuleDesc"_qs)->setGeometry(TwipsRect(120, 2700, 6375, height));
}

void frmConfigure::FillFwdRulesList(const QString& selectKey)
{
    auto* list = Control<ReportListView>(u"lvRules"_qs);
    const bool filling = m_filling;
    // The flag holds back the RowCheckChanged handler during the fill. The earlier value is put
    // back afterwards, not false, so a fill inside a larger one does not end the outer one's
    // protection.
    m_filling = true;
    for (const FwdRule& rule : *m_rules) {
        int row = list->FindRow(rule.Key);
        if (row < 0)
            row = list->AddRow(rule.Key);
        list->SetCell(row, 0, rule.Name);
        list->SetRowChecked(row, rule.Enabled);
    }
    m_filling = filling;
    if (!selectKey.isEmpty()) {
        // Clearing first leaves the given rule as the one selected row, so SelectedRuleKey returns
        // it and not an older selection that comes first.
        list->ClearRowSelection();
        list->SelectRow(selectKey);
    }
    FwdRulesAction(u"refresh"_qs);
}

QString frmConfigure::SelectedRuleKey()
{
    const QStringList keys = Control<ReportListView>(u"lvRules"_qs)->SelectedKeys();
    return keys.isEmpty() ? QString() : keys.first();
}

// Handles the buttons, the forwarding switch and "refresh" in one place, then sets what is enabled
// and shows the description. FillFwdRulesList calls it back with "refresh", which touches neither
// m_rules nor the switch.
void frmConfigure::FwdRulesAction(const QString& action)
{
    if (!m_rules)
        return;
    auto* list = Control<ReportListView>(u"lvRules"_qs);
    auto* enabled = Control<QCheckBox>(u"chkRulesEnabled"_qs);
    const QString key = SelectedRuleKey();
    const qsizetype index = key.isEmpty() ? -1 : mFwdRule::FindFwdRule(*m_rules, key);
    try {
        // Ticking the switch with no rules does the same as New: forwarding needs a rule to work
        // on, so the editor opens at once.
        if (action == u"btnNewRule"
            || (action == u"chkRulesEnabled" && enabled->isChecked() && m_rules->isEmpty())) {
            FwdRule rule;
            mFwdRule::NewFwdRule(rule);
            if (mFwdRule::EditFwdRule(rule)) {
                rule.Enabled = true;
                mFwdRule::AddFwdRule(*m_rules, rule);
                FillFwdRulesList(rule.Key);
                SetChanged(kPageFwdRules);
            }
            // If the editor was cancelled and there is still no rule, the tick is taken back, so
            // the switch is not left on over an empty list.
            if (action == u"chkRulesEnabled" && m_rules->isEmpty())
                enabled->setChecked(false);
        } else if (action == u"btnModifyRule" && index >= 0) {
            if (mFwdRule::EditFwdRule((*m_rules)[index])) {
                FillFwdRulesList(key);
                SetChanged(kPageFwdRules);
            }
        } else if (action == u"btnDeleteRule" && index >= 0) {
            // Removing the row may run a refresh in between. That leaves m_rules untouched, so the
            // index found at the top still fits the next call.
            list->RemoveRow(key);
            (void)mFwdRule::RemoveFwdRule(*m_rules, index);
            SetChanged(kPageFwdRules);
            if (m_rules->isEmpty())
                enabled->setChecked(false);
        }
        if (action == u"chkRulesEnabled")
            SetChanged(kPageFwdRules);
    } catch (const std::exception& e) {
        mLogger::LogError(
            0, QString::fromUtf8(e.what()), kListsSource + u"::" + action + u"_Click");
    }
    // With the switch off, the list and its buttons are greyed, so rules are edited only while
    // forwarding is on. An empty page therefore starts with ticking the switch, which opens the
    // editor for the first rule.
    const bool on = enabled->isChecked();
    const bool selected = !SelectedRuleKey().isEmpty();
    list->setEnabled(on);
    Control<QWidget>(u"btnNewRule"_qs)->setEnabled(on);
    Control<QWidget>(u"btnModifyRule"_qs)->setEnabled(on && selected);
    Control<QWidget>(u"btnDeleteRule"_qs)->setEnabled(on && selected);
    ShowRuleDescription();
}

// Shows the selected rule's text and draws its links blue and underlined. The links come as
// character ranges in the original text and must be converted to positions in the displayed
// document. With no rule selected the box stays empty.
void frmConfigure::ShowRuleDescription()
{
    auto* desc = Control<QTextBrowser>(u"rtfRuleDesc"_qs);
    desc->clear();
    const QString key = SelectedRuleKey();
    const qsizetype index = key.isEmpty() ? -1 : mFwdRule::FindFwdRule(*m_rules, key);
    if (index < 0)
        return;
    QList<RuleDescLink> links;
    const QString text = mFwdRule::GetRuleDescription((*m_rules)[index], links);
    // The ranges count CR LF as two characters, the document as one paragraph break.
    QList<int> crlfBefore(text.size() + 2, 0);
    int crlf = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        crlfBefore[i] = crlf;
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++crlf;
    }
    crlfBefore[text.size()] = crlf;
    crlfBefore[text.size() + 1] = crlf;
    QString plain = text;
    plain.replace(u"\r\n"_qs, u"\n"_qs);
    desc->setPlainText(plain);
    QTextCursor cursor(desc->document());
    QTextCharFormat link;
    link.setForeground(QColor(0, 0, 255));
    link.setFontUnderline(true);
    for (const RuleDescLink& range : links) {
        // Start and End count from 1, and End is the first character after the link. Clamping
        // keeps both inside the text, and the end at or after the start, so the table lookups stay
        // in range and an odd range marks nothing or a shorter piece.
        const int start = std::clamp(int(range.Start) - 1, 0, int(text.size()));
        const int end = std::clamp(int(range.End) - 1, start, int(text.size()));
        // Example: in "a", CR, LF, "b" a link with Start 4 and End 5 becomes 3 to 4. One pair lies
        // before both, so the document positions are 2 to 3, which is the "b". KeepAnchor on the
        // second call turns the two positions into a selection.
        cursor.setPosition(start - crlfBefore[start]);
        cursor.setPosition(end - crlfBefore[end], QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(link);
    }
}

// Stores the switch first and then the rules; the result is that of storing the rules. The page
// must have been loaded, since m_rules is used directly.
bool frmConfigure::SaveFwdRulesPage()
{
    mFwdRule::SetFwdRulesEnabled(Control<QCheckBox>(u"chkRulesEnabled"_qs)->isChecked());
    return mFwdRule::SaveFwdRules(*m_rules);
}
