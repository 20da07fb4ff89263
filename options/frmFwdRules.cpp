/*
 * Shows the forwarding rules with a switch for forwarding as a whole, and edits them in m_Rules,
 * which OnLoad fills and only btnOK_Click stores, so closing in another way drops the changes.
 * Rows and rules are matched by the rule's key, not by position. New and Edit hand a rule to the
 * wizard, put the result into m_Rules, then bring the row up to date with SetRuleItem and the rest
 * with UpdateControls. The rules must be changed before those two calls, as UpdateControls makes
 * the description from m_Rules.
 */
#include "options/frmFwdRules.h"

#include "foundation/CLang.h"
#include "foundation/CLibKorvane.h"
#include "foundation/mLogger.h"
#include "foundation/mMailFuncs.h"
#include "foundation/mSetWindowStyle.h"
#include "options/frmFwdParts.h"
#include "options/mFwdRule.h"
#include "platform/forms/ReportListView.h"
#include "platform/forms/Ui.h"

#include <QCheckBox>
#include <QEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <exception>

using platform::forms::ReportListView;
using platform::forms::TwipsRect;

namespace {

const QString kRulesListName = QStringLiteral("lvRules");

} // namespace

frmFwdRules::frmFwdRules(QObject* parent)
    : Form(QStringLiteral("frmFwdRules"), parent)
{
    SetStartUpPosition(StartUpPosition::CentreOwner);
}

void frmFwdRules::Build(QWidget* window)
{
    // A window of its own with a task-bar button, not a dialog.
    window->setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
        | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    window->setWindowTitle(QStringLiteral("Fax forwarding rules"));
    window->setFixedSize(TwipsRect(0, 0, 7500, 6360).size());

    auto* strip = new QWidget(window);
    strip->setObjectName(QStringLiteral("picBanner"));
    strip->setAutoFillBackground(true);
    strip->setBackgroundRole(QPalette::Base);
    strip->setGeometry(TwipsRect(0, 0, 7500, 780));
    QLabel* banner = fwdparts::Label(QStringLiteral("Label1"),
        QStringLiteral("To forward your incoming Fax messages to e-mail addresses automatically, "
                       "configure Fax forwarding rules."),
        strip, TwipsRect(240, 120, 7020, 540));
    banner->setWordWrap(true);
    QFont bold = banner->font();
    bold.setBold(true);
    banner->setFont(bold);

    auto* enabled = new QCheckBox(QStringLiteral("Enabled"), window);
    enabled->setObjectName(QStringLiteral("chkEnabled"));
    enabled->setGeometry(TwipsRect(240, 900, 3000, 285));
    fwdparts::Label(QStringLiteral("Label2"), QStringLiteral("Forwarding rules:"), window,
        TwipsRect(240, 1260, 5520, 255));
    auto* list = new ReportListView(window);
    list->setObjectName(kRulesListName);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->SetCheckBoxes(true);
    list->SetColumns({ { QStringLiteral("Rule"), QStringLiteral("Rule") } });
    list->setGeometry(TwipsRect(240, 1530, 5520, 2160));
    auto* add = fwdparts::Button(QStringLiteral("btnNewRule"), QStringLiteral("New..."),
        QStringLiteral("Create new Fax forwarding rule"), window, TwipsRect(5880, 1530, 1380, 375));
    auto* modify = fwdparts::Button(QStringLiteral("btnModifyRule"), QStringLiteral("Edit..."),
        QStringLiteral("Modify the selected Fax forwarding rule"), window,
        TwipsRect(5880, 1965, 1380, 375));
    auto* remove = fwdparts::Button(QStringLiteral("btnDeleteRule"), QStringLiteral("Delete"),
        QStringLiteral("Delete selected Fax forwarding rules"), window,
        TwipsRect(5880, 2400, 1380, 375));
    fwdparts::Label(QStringLiteral("Label3"), QStringLiteral("Rule description:"), window,
        TwipsRect(240, 3810, 5520, 255));
    auto* description = new QTextEdit(window);
    description->setObjectName(QStringLiteral("rtfRuleDesc"));
    description->setAcceptRichText(false);
    description->setGeometry(TwipsRect(240, 4080, 7020, 1560));
    // Takes the description's lower part where received faxes are not filed.
    fwdparts::NotFiledNote(window, TwipsRect(240, 4920, 7020, 720))
        ->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* help = fwdparts::Button(QStringLiteral("btnHelp"), QStringLiteral("Help"), QString(),
        window, TwipsRect(240, 5820, 1215, 375));
    auto* ok = fwdparts::Button(QStringLiteral("btnOK"), QStringLiteral("OK"), QString(), window,
        TwipsRect(4680, 5820, 1215, 375));
    auto* cancel = fwdparts::Button(QStringLiteral("btnCancel"), QStringLiteral("Cancel"),
        QString(), window, TwipsRect(6045, 5820, 1215, 375));

    QObject::connect(enabled, &QCheckBox::toggled, this, [this] { chkEnabled_Click(); });
    QObject::connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        [this] { UpdateControls(); });
    // A user's tick goes straight into the rule, found by the row's key. While SetRuleItem writes
    // a row the same signal can come from the program, and m_filling keeps it out.
    QObject::connect(list, &ReportListView::RowCheckChanged, this, [this, list](int row, bool on) {
        if (m_filling)
            return;
        const qsizetype i = mFwdRule::FindFwdRule(m_Rules, list->RowKey(row));
        if (i >= 0)
            m_Rules[i].Enabled = on;
    });
    QObject::connect(add, &QPushButton::clicked, this, [this] { btnNewRule_Click(); });
    QObject::connect(modify, &QPushButton::clicked, this, [this] { btnModifyRule_Click(); });
    QObject::connect(remove, &QPushButton::clicked, this, [this] { btnDeleteRule_Click(); });
    QObject::connect(help, &QPushButton::clicked, this, [] {
        (void)CLibKorvaneWrapper::Instance().ShowContextHelp(
            QStringLiteral("Forwarding_a_Fax.htm"));
    });
    QObject::connect(ok, &QPushButton::clicked, this, [this] { btnOK_Click(); });
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { Unload(); });
    window->installEventFilter(this);
}

void frmFwdRules::OnLoad()
{
    const QString source = QStringLiteral("frmFwdRules::Form_Load");
    try {
        Lang().LocalizeForm(Window());
        mLogger::LogAssert(
            mMailFuncs::IsOutlookInstalled(), source, QStringLiteral("IsOutlookInstalled"));
        m_bFirstActivate = true;
        const bool notFiled = mFwdRule::ReceivedFaxesNotFiled();
        Control<QLabel>(QStringLiteral("lblFwdNotFiled"))->setVisible(notFiled);
        // With the note showing, the description ends at 4080 + 780 = 4860, 60 twips above the
        // note's top at 4920; without it, the full 1560 reach down to 5640.
        Control<QTextEdit>(QStringLiteral("rtfRuleDesc"))
            ->setGeometry(TwipsRect(240, 4080, 7020, notFiled ? 780 : 1560));
        mFwdRule::LoadFwdRules(m_Rules);
        // The stored switch counts only with a rule to go with it, the same condition under which
        // btnOK_Click stores it as on.
        Control<QCheckBox>(QStringLiteral("chkEnabled"))
            ->setChecked(!m_Rules.isEmpty() && mFwdRule::GetFwdRulesEnabled());
        auto* list = Control<ReportListView>(kRulesListName);
        list->header()->setStretchLastSection(false);
        fwdparts::FillWidth(list, { 100 });
        const std::uint32_t style = mSetWindowStyle::GetWindowStyle(list);
        for (const FwdRule& rule : m_Rules)
            SetRuleItem(rule, false);
        mSetWindowStyle::UpdateListViewColumns(style, list);
        // Needed although the check box signals too: setChecked on a box that is already off
        // signals nothing, and the rows are added after it.
        UpdateControls();
    } catch (const std::exception& e) {
        mLogger::LogError(0, QString::fromUtf8(e.what()), source);
    }
}

bool frmFwdRules::eventFilter(QObject* watched, QEvent* event)
{
    // The first showing stands for the first activation: a window shown without a window
    // manager is never activated. Queued, so the wizard runs after the show, not inside it.
    if (watched == Window() && m_bFirstActivate
        && (event->type() == QEvent::Show || event->type() == QEvent::WindowActivate)) {
        // Cleared before the call is queued, so the activation that follows a show does not queue
        // a second one. The event itself still goes on to the base class.
        m_bFirstActivate = false;
        QTimer::singleShot(0, this, [this] { FirstActivate(); });
    }
    return Form::eventFilter(watched, event);
}

// The call was queued, so the window may have been unloaded since, hence the IsLoaded test, and
// the same again after the wizard. btnNewRule_Click returns nothing, so the count tells how it
// went: 2 before and 3 after means a rule was made, 2 and 2 that none was, and the switch stays as
// it is.
void frmFwdRules::FirstActivate()
{
    if (!IsLoaded() || fp_sCmd.compare(u"new", Qt::CaseInsensitive) != 0)
        return;
    const qsizetype before = m_Rules.size();
    btnNewRule_Click();
    // A rule asked for by "new" is meant to forward: the switch shows as on once it exists, or
    // OK would store it switched off (or turn off forwarding the caller just turned on).
    if (IsLoaded() && m_Rules.size() > before)
        Control<QCheckBox>(QStringLiteral("chkEnabled"))->setChecked(true);
}

// Adds a row for a new key or rewrites the row that has it, so one method serves loading, New and
// Edit. The rule must already be in m_Rules when selected is set: selecting the row signals, and
// UpdateControls then looks the key up for the description. The columns are updated only for an
// added row, with the style read before it was added.
void frmFwdRules::SetRuleItem(const FwdRule& rule, bool selected)
{
    auto* list = Control<ReportListView>(kRulesListName);
    int row = list->FindRow(rule.Key);
    const bool added = row < 0;
    const std::uint32_t style = mSetWindowStyle::GetWindowStyle(list);
    if (added)
        row = list->AddRow(rule.Key);
    m_filling = true;
    list->SetCell(row, 0, rule.Name);
    list->SetRowChecked(row, rule.Enabled);
    m_filling = false;
    if (selected)
        list->SelectRow(rule.Key);
    if (added)
        mSetWindowStyle::UpdateListViewColumns(style, list);
}

// Turns the links' places in the CR LF text into start and length in the shown text. Start and End
// count from 1, and End is the place after the last character. In "A\r\nBC" a link over "BC" has
// Start 4 and End 6: index 3 less one pair gives 2, index 5 less one gives 4, so the range starts
// at 2 with length 2, which is "BC" in "A\nBC".
QList<std::pair<int, int>> frmFwdRules::DocumentRanges(
    const QString& description, const QList<RuleDescLink>& links)
{
    // A position of the document: the description's, less one for every CR LF before it.
    const auto at = [&description](qsizetype index) {
        int pairs = 0;
        for (qsizetype i = 0; i + 1 < index && i + 1 < description.size(); ++i) {
            if (description[i] == u'\r' && description[i + 1] == u'\n')
                ++pairs;
        }
        return int(index) - pairs;
    };
    QList<std::pair<int, int>> ranges;
    for (const RuleDescLink& link : links) {
        const int start = at(qsizetype(link.Start) - 1);
        ranges << std::pair { start, at(qsizetype(link.End) - 1) - start };
    }
    return ranges;
}

// Works out the enabled states and the description afresh from the switch, the selection and
// m_Rules, so it can be called after any change and as often as needed. With the switch off the
// list and buttons are disabled, but a selected rule's description is still written.
void frmFwdRules::UpdateControls()
{
    const bool on = Control<QCheckBox>(QStringLiteral("chkEnabled"))->isChecked();
    auto* list = Control<ReportListView>(kRulesListName);
    auto* description = Control<QTextEdit>(QStringLiteral("rtfRuleDesc"));
    const QString key = fwdparts::SelectedKey(list);
    const bool sel = !key.isEmpty();
    list->setEnabled(on);
    for (QWidget* box : { static_cast<QWidget*>(list), static_cast<QWidget*>(description) }) {
        QPalette palette = box->palette();
        // Taken from the window's palette, not the box's own, whose base colour an earlier call
        // has already replaced.
        palette.setColor(
            QPalette::Base, Window()->palette().color(on ? QPalette::Base : QPalette::Button));
        box->setPalette(palette);
    }
    Control<QPushButton>(QStringLiteral("btnNewRule"))->setEnabled(on);
    Control<QPushButton>(QStringLiteral("btnModifyRule"))->setEnabled(on && sel);
    Control<QPushButton>(QStringLiteral("btnDeleteRule"))->setEnabled(on && sel);

    // Emptied first, so that without a selection, or with a key not found, the text of the rule
    // shown before does not stay.
    description->clear();
    if (!sel)
        return;
    const qsizetype i = mFwdRule::FindFwdRule(m_Rules, key);
    if (i < 0)
        return;
    QList<RuleDescLink> links;
    const QString text = mFwdRule::GetRuleDescription(m_Rules[i], links);
    // The document holds one character per line break where the description holds CR LF.
    QString shown = text;
    shown.replace(u"\r\n"_qs, u"\n"_qs);
    description->setPlainText(shown);
    QTextCursor cursor(description->document());
    cursor.select(QTextCursor::Document);
    QTextCharFormat plain;
    plain.setForeground(Qt::black);
    plain.setFontUnderline(false);
    cursor.mergeCharFormat(plain);
    QTextCharFormat link;
    link.setForeground(QColor(0, 0, 255));
    link.setFontUnderline(true);
    for (const auto& [start, length] : DocumentRanges(text, links)) {
        if (length <= 0)
            continue;
        cursor.setPosition(start);
        cursor.setPosition(start + length, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(link);
    }
}

// Also runs when code sets the box. The visible test keeps OnLoad from starting the wizard, and
// the unticking below comes back here and ends at the test for a checked box.
void frmFwdRules::chkEnabled_Click()
{
    UpdateControls();
    auto* box = Control<QCheckBox>(QStringLiteral("chkEnabled"));
    if (!box->isVisible() || !box->isChecked() || !m_Rules.isEmpty())
        return;
    // Ticking the switch without a rule asks for one; after the tick's own handling, so a
    // tick sent from outside is answered before the wizard shows.
    QTimer::singleShot(0, this, [this] {
        if (!IsLoaded())
            return;
        btnNewRule_Click();
        if (m_Rules.isEmpty())
            Control<QCheckBox>(QStringLiteral("chkEnabled"))->setChecked(false);
    });
}

// The rule joins m_Rules only after the wizard returns true and if this window is still loaded
// then. SetRuleItem gets the stored entry at the end of m_Rules, not the local rule, so row and
// entry have the same key.
void frmFwdRules::btnNewRule_Click()
{
    try {
        FwdRule rule;
        mFwdRule::NewFwdRule(rule);
        if (!mFwdRule::EditFwdRule(rule) || !IsLoaded())
            return;
        rule.Enabled = true;
        mFwdRule::AddFwdRule(m_Rules, rule);
        SetRuleItem(m_Rules.last(), true);
        UpdateControls();
    } catch (const std::exception& e) {
        mLogger::LogError(
            0, QString::fromUtf8(e.what()), QStringLiteral("frmFwdRules::btnNewRule_Click"));
    }
}

// Edits a copy, so a cancelled wizard leaves the rule in m_Rules as it was. The index found before
// the wizard is used again after it, so m_Rules must not change in between. The row is selected
// already and no selection signal comes, hence the call to UpdateControls for the new description.
void frmFwdRules::btnModifyRule_Click()
{
    try {
        const qsizetype i = mFwdRule::FindFwdRule(
            m_Rules, fwdparts::SelectedKey(Control<ReportListView>(kRulesListName)));
        if (i < 0)
            return;
        FwdRule rule = m_Rules[i];
        if (!mFwdRule::EditFwdRule(rule) || !IsLoaded())
            return;
        m_Rules[i] = rule;
        SetRuleItem(m_Rules[i], false);
        UpdateControls();
    } catch (const std::exception& e) {
        mLogger::LogError(
            0, QString::fromUtf8(e.what()), QStringLiteral("frmFwdRules::btnModifyRule_Click"));
    }
}

void frmFwdRules::btnDeleteRule_Click()
{
    auto* list = Control<ReportListView>(kRulesListName);
    const QString key = fwdparts::SelectedKey(list);
    const qsizetype i = mFwdRule::FindFwdRule(m_Rules, key);
    if (i < 0)
        return;
    const std::uint32_t style = mSetWindowStyle::GetWindowStyle(list);
    list->RemoveRow(key);
    mSetWindowStyle::UpdateListViewColumns(style, list);
    if (!mFwdRule::RemoveFwdRule(m_Rules, i))
        mLogger::LogError(13, QStringLiteral("Subscript out of range"),
            QStringLiteral("frmFwdRules::btnDeleteRule_Click"));
    // Called once the rule itself is gone, since a selection signal from RemoveRow comes while it
    // is still in m_Rules.
    UpdateControls();
    // The switch goes off with the last rule; being unticked, it does not bring up the wizard.
    if (m_Rules.isEmpty())
        Control<QCheckBox>(QStringLiteral("chkEnabled"))->setChecked(false);
}

void frmFwdRules::btnOK_Click()
{
    // The rules first, and the switch only once they are stored: a store that fails changes
    // nothing, and the window stays open with the user's edits.
    if (!mFwdRule::SaveFwdRules(m_Rules)) {
        fwdparts::Message(*this, "LID_FWD_RULES_NOT_SAVED");
        return;
    }
    // A tick without a rule is stored as off, which matches what OnLoad would show next time.
    mFwdRule::SetFwdRulesEnabled(
        Control<QCheckBox>(QStringLiteral("chkEnabled"))->isChecked() && !m_Rules.isEmpty());
    Unload();
}
