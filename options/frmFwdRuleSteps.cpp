/*
 * Runs the steps of the fax forwarding wizard, each a window that edits part of one shared buffer,
 * mFwdRule::m_EditRule. The base step builds the frame and calls BuildStep for the middle; OnLoad
 * then translates the texts, fills the controls from the buffer and sets which buttons are
 * enabled. Controls are found again by object name, so the names given while building must match
 * those used later. Leaving by Next, or in the list steps by Back, writes to the buffer before
 * EndWith closes the window. Cancel writes nothing, but what earlier steps stored stays.
 */
#include "options/frmFwdRuleSteps.h"

#include "foundation/CLang.h"
#include "foundation/CLibKorvane.h"
#include "foundation/mLogger.h"
#include "foundation/mSetWindowStyle.h"
#include "options/frmFwdParts.h"
#include "options/mFwdRule.h"
#include "platform/forms/ReportListView.h"
#include "platform/forms/Ui.h"

#include <QApplication>
#include <QCheckBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <exception>

using platform::forms::ReportListView;
using platform::forms::TwipsRect;

namespace {

// The window and its parts, in twips.
constexpr int kStepWidth = 8160;
constexpr int kStepHeight = 4920;
constexpr int kStepLogoWidth = 1200;
constexpr int kStepPanelHeight = 4200;
constexpr int kStepButtonsTop = 4380;
// The room the note on unfiled faxes takes below the panel when it shows.
constexpr int kStepNoteHeight = 720;

// The name goes first and the fax number second, which is the column order of the sender lists.
// StepSenders reads the pairs back in the same order, so the two must change together.
QList<fwdparts::Pair> StepSenderPairs(const QList<FwdSender>& senders)
{
    QList<fwdparts::Pair> pairs;
    for (const FwdSender& s : senders)
        pairs << fwdparts::Pair { s.Name, s.FaxNumber };
    return pairs;
}

// A list stored back carries name and number only.
QList<FwdSender> StepSenders(const ReportListView* list)
{
    QList<FwdSender> senders;
    for (const fwdparts::Pair& pair : fwdparts::Pairs(list)) {
        FwdSender s;
        s.Name = pair.first;
        s.FaxNumber = pair.second;
        senders << s;
    }
    return senders;
}

// The three list buttons of a step, on the panel's right.
struct StepListButtons {
    QPushButton* add;
    QPushButton* edit;
    QPushButton* remove;
};

// Stacks the buttons 435 twips apart, 375 of height and a gap of 60: with top 480 they start at
// 480, 915 and 1350. Their right edge, 5280 + 1440 = 6720, leaves 240 of the panel's 6960.
StepListButtons AddStepListButtons(QWidget* panel, int top, const QString& addTip,
    const QString& editTip, const QString& removeTip)
{
    return { fwdparts::Button(QStringLiteral("btnAdd"), QStringLiteral("Add..."), addTip, panel,
                 TwipsRect(5280, top, 1440, 375)),
        fwdparts::Button(QStringLiteral("btnEdit"), QStringLiteral("Edit..."), editTip, panel,
            TwipsRect(5280, top + 435, 1440, 375)),
        fwdparts::Button(QStringLiteral("btnRemove"), QStringLiteral("Remove"), removeTip, panel,
            TwipsRect(5280, top + 870, 1440, 375)) };
}

// Starts from an empty sender and adds a row only when EditFwdSender returns true, so giving up
// leaves the list alone. The last argument asks AddPair to fit the columns again.
void StepAddSender(ReportListView* list)
{
    FwdSender sender;
    if (mFwdRule::EditFwdSender(sender))
        fwdparts::AddPair(list, { sender.Name, sender.FaxNumber }, true);
}

// Works on a copy of the selected row's cells and writes both back only after EditFwdSender
// returns true, so giving up leaves the row as it was. The row keeps its key and place, and with
// no row to be found nothing happens.
void StepEditSender(ReportListView* list)
{
    const int row = list->FindRow(fwdparts::SelectedKey(list));
    if (row < 0)
        return;
    FwdSender sender;
    sender.Name = list->Cell(row, 0);
    sender.FaxNumber = list->Cell(row, 1);
    if (!mFwdRule::EditFwdSender(sender))
        return;
    list->SetCell(row, 0, sender.Name);
    list->SetCell(row, 1, sender.FaxNumber);
}

void StepRemoveRow(ReportListView* list)
{
    const QString key = fwdparts::SelectedKey(list);
    if (key.isEmpty())
        return;
    // The style is read while the row is still there and handed over once it is gone:
    // UpdateListViewColumns gets the state before the change, so the calls must stay around
    // RemoveRow in this order.
    const std::uint32_t style = mSetWindowStyle::GetWindowStyle(list);
    list->RemoveRow(key);
    mSetWindowStyle::UpdateListViewColumns(style, list);
}

} // namespace

frmFwdRuleStep::frmFwdRuleStep(
    const QString& name, const QString& caption, const QString& next, QObject* parent)
    : Form(name, parent)
    , m_caption(caption)
    , m_next(next)
{
    SetStartUpPosition(StartUpPosition::CentreOwner);
}

// The frame is the same for each step; what differs comes from BuildStep, called between the panel
// and the bottom buttons. Qt's tab order follows the order of creation, so focus passes through
// the step's own controls before it reaches Help, Back, Next and Cancel.
void frmFwdRuleStep::Build(QWidget* window)
{
    window->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
        | Qt::WindowCloseButtonHint);
    window->setWindowTitle(m_caption);
    window->setFixedSize(TwipsRect(0, 0, kStepWidth, kStepHeight).size());

    auto* logo = new QLabel(window);
    logo->setObjectName(QStringLiteral("imgLogo"));
    logo->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    logo->setContentsMargins(0, platform::forms::TwipsToPixels(240), 0, 0);
    logo->setGeometry(TwipsRect(0, 0, kStepLogoWidth, kStepPanelHeight));
    auto* panel = new QWidget(window);
    panel->setObjectName(QStringLiteral("picPanel"));
    panel->setAutoFillBackground(true);
    panel->setBackgroundRole(QPalette::Base);
    panel->setGeometry(TwipsRect(kStepLogoWidth, 0, kStepWidth - kStepLogoWidth, kStepPanelHeight));
    BuildStep(panel);

    auto* help = fwdparts::Button(QStringLiteral("btnHelp"), QStringLiteral("Help"), QString(),
        window, TwipsRect(240, kStepButtonsTop, 1215, 375));
    auto* back = fwdparts::Button(QStringLiteral("btnBack"), QStringLiteral("< &Back"), QString(),
        window, TwipsRect(4050, kStepButtonsTop, 1215, 375));
    auto* next = fwdparts::Button(QStringLiteral("btnNext"), m_next, QString(), window,
        TwipsRect(5265, kStepButtonsTop, 1215, 375));
    auto* cancel = fwdparts::Button(QStringLiteral("btnCancel"), QStringLiteral("Cancel"),
        QString(), window, TwipsRect(6705, kStepButtonsTop, 1215, 375));
    cancel->setShortcut(QKeySequence(Qt::Key_Escape));
    for (QPushButton* button : { help, back, next, cancel })
        button->setAutoDefault(false);

    // The note spans 4260 to 4920 twips and so lies across the buttons' normal place at 4380. It
    // may show only together with the move OnLoad makes.
    fwdparts::NotFiledNote(
        window, TwipsRect(240, kStepPanelHeight + 60, kStepWidth - 480, kStepNoteHeight - 60));

    QObject::connect(help, &QPushButton::clicked, this, [] {
        (void)CLibKorvaneWrapper::Instance().ShowContextHelp(
            QStringLiteral("Forwarding_a_Fax.htm"));
    });
    QObject::connect(back, &QPushButton::clicked, this, [this] { Back(); });
    QObject::connect(next, &QPushButton::clicked, this, [this] { Next(); });
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { EndWith(FwdStepEnd::Cancel); });
}

// The derived steps call this before anything else in their own OnLoad, because they go on from
// the translated texts: the hidden column labels given to TitlePairList and the last step's title.
void frmFwdRuleStep::OnLoad()
{
    Lang().LocalizeForm(Window());
    // A rule made here would forward nothing while received faxes are not filed: say so, and
    // where that is changed, below the step.
    if (mFwdRule::ReceivedFaxesNotFiled()) {
        Control<QLabel>(QStringLiteral("lblFwdNotFiled"))->show();
        for (const char* name : { "btnHelp", "btnBack", "btnNext", "btnCancel" }) {
            auto* button = Control<QPushButton>(QLatin1StringView(name));
            button->move(
                button->x(), platform::forms::TwipsToPixels(kStepButtonsTop + kStepNoteHeight));
        }
        // The size is fixed, so the window must be grown here, to 4920 + 720 = 5640 twips. The
        // buttons have moved from 4380 to 5100 and end at 5475, which the old height would cut
        // off.
        Window()->setFixedSize(TwipsRect(0, 0, kStepWidth, kStepHeight + kStepNoteHeight).size());
    }
    auto* logo = Control<QLabel>(QStringLiteral("imgLogo"));
    const int side = platform::forms::TwipsToPixels(720);
    logo->setPixmap(
        Window()->style()->standardIcon(QStyle::SP_FileDialogDetailedView).pixmap(side, side));
}

void frmFwdRuleStep::EndWith(FwdStepEnd end)
{
    // Set before Unload, so End() already gives the right answer when the window's closing lets
    // the caller go on.
    m_end = end;
    Unload();
}

ReportListView* frmFwdRuleStep::List(const QString& name)
{
    return Control<ReportListView>(name);
}

// ---------------------------------------------------------------- step 1

frmFwdRule1::frmFwdRule1(QObject* parent)
    : frmFwdRuleStep(QStringLiteral("frmFwdRule1"),
        QStringLiteral("Fax forwarding wizard - Step 1"), QStringLiteral("&Next >"), parent)
{
}

void frmFwdRule1::BuildStep(QWidget* panel)
{
    fwdparts::Label(QStringLiteral("Label1"), QStringLiteral("Specify a name for this rule:"),
        panel, TwipsRect(240, 180, 6480, 255));
    auto* name = new QLineEdit(panel);
    name->setObjectName(QStringLiteral("txtRuleName"));
    name->setGeometry(TwipsRect(240, 450, 6480, 330));
    fwdparts::Label(QStringLiteral("Label2"), QStringLiteral("Forward Fax messages received from:"),
        panel, TwipsRect(240, 930, 6480, 255));
    auto* all = new QRadioButton(QStringLiteral("Any sender"), panel);
    all->setObjectName(QStringLiteral("optAll"));
    all->setGeometry(TwipsRect(240, 1230, 6480, 285));
    // Checked before toggled is connected: UpdateControls would otherwise run here and look for
    // the list and buttons that are made further down.
    all->setChecked(true);
    auto* exceptions = new QCheckBox(QStringLiteral("Specify exemptions (if necessary)"), panel);
    exceptions->setObjectName(QStringLiteral("chkExceptions"));
    exceptions->setGeometry(TwipsRect(600, 1530, 6120, 285));
    auto* selected = new QRadioButton(QStringLiteral("Following senders:"), panel);
    selected->setObjectName(QStringLiteral("optSelected"));
    selected->setGeometry(TwipsRect(240, 1860, 6480, 285));
    ReportListView* list
        = fwdparts::MakePairList(panel, QStringLiteral("lvFrom"), TwipsRect(600, 2175, 4560, 1830));
    fwdparts::AddColumnLabels(panel, QStringLiteral("lblFromCols_"),
        QStringLiteral("Sender's name"), QStringLiteral("Fax number"));
    const StepListButtons buttons
        = AddStepListButtons(panel, 2175, QStringLiteral("Add Fax senders"),
            QStringLiteral("Modify selected sender's name and Fax number"),
            QStringLiteral("Remove selected senders from list"));

    QObject::connect(all, &QRadioButton::toggled, this, [this] { UpdateControls(); });
    QObject::connect(selected, &QRadioButton::toggled, this, [this] { UpdateControls(); });
    QObject::connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        [this] { UpdateControls(); });
    // Adding or removing a row may leave the selection unchanged, and then no signal comes, so
    // these two refresh the buttons themselves. Editing changes neither rows nor selection and
    // needs no refresh.
    QObject::connect(buttons.add, &QPushButton::clicked, this, [this, list] {
        StepAddSender(list);
        UpdateControls();
    });
    QObject::connect(buttons.edit, &QPushButton::clicked, this, [list] { StepEditSender(list); });
    QObject::connect(buttons.remove, &QPushButton::clicked, this, [this, list] {
        StepRemoveRow(list);
        UpdateControls();
    });
}

void frmFwdRule1::OnLoad()
{
    try {
        frmFwdRuleStep::OnLoad();
        fwdparts::TitlePairList(*this, QStringLiteral("lvFrom"), QStringLiteral("lblFromCols_"));
        const FwdRule& rule = mFwdRule::m_EditRule;
        auto* name = Control<QLineEdit>(QStringLiteral("txtRuleName"));
        name->setText(rule.Name);
        name->setCursorPosition(int(rule.Name.size()));
        Control<QRadioButton>(
            rule.FromAll ? QStringLiteral("optAll") : QStringLiteral("optSelected"))
            ->setChecked(true);
        fwdparts::FillPairs(List(QStringLiteral("lvFrom")), StepSenderPairs(rule.From));
        Control<QCheckBox>(QStringLiteral("chkExceptions"))->setChecked(rule.UseExceptFrom);
        Control<QPushButton>(QStringLiteral("btnBack"))->setEnabled(false);
        // Called outright because setChecked signals only a change: "Any sender" is already
        // checked since building, so loading a rule for any sender would leave the buttons unset.
        UpdateControls();
    } catch (const std::exception& e) {
        mLogger::LogError(0, QString::fromUtf8(e.what()), QStringLiteral("frmFwdRule1::Form_Load"));
    }
}

// The exemptions box and the sender list exclude each other: "Any sender" enables the box alone,
// "Following senders" the list and Add, plus Edit and Remove while a row is selected. The choice
// is tested along with the selection because a row can stay selected in a disabled list. Disabling
// leaves the tick and the rows untouched.
void frmFwdRule1::UpdateControls()
{
    const bool selected = Control<QRadioButton>(QStringLiteral("optSelected"))->isChecked();
    ReportListView* list = List(QStringLiteral("lvFrom"));
    const bool sel = !fwdparts::SelectedKey(list).isEmpty();
    Control<QCheckBox>(QStringLiteral("chkExceptions"))->setEnabled(!selected);
    list->setEnabled(selected);
    Control<QPushButton>(QStringLiteral("btnAdd"))->setEnabled(selected);
    Control<QPushButton>(QStringLiteral("btnEdit"))->setEnabled(selected && sel);
    Control<QPushButton>(QStringLiteral("btnRemove"))->setEnabled(selected && sel);
}

// Both tests come before the first write, so a refused Next leaves the buffer as it was. An empty
// list matters only under "Following senders"; the name is needed either way. The focus is put on
// the control to be used before the message is shown.
void frmFwdRule1::Next()
{
    ReportListView* list = List(QStringLiteral("lvFrom"));
    const bool selected = Control<QRadioButton>(QStringLiteral("optSelected"))->isChecked();
    if (selected && list->RowCount() == 0) {
        Control<QPushButton>(QStringLiteral("btnAdd"))->setFocus();
        fwdparts::Message(*this, "LID_ENTER_FWD_SENDER");
        return;
    }
    auto* name = Control<QLineEdit>(QStringLiteral("txtRuleName"));
    if (name->text().isEmpty()) {
        name->setFocus();
        fwdparts::Message(*this, "LID_ENTER_FWD_RULE_NAME");
        return;
    }
    FwdRule& rule = mFwdRule::m_EditRule;
    rule.Name = name->text();
    rule.FromAll = !selected;
    // Kept also for "Any sender": the user may come back to the list.
    rule.From = StepSenders(list);
    // Read also while the box is greyed: a tick given before stays the user's choice.
    rule.UseExceptFrom = Control<QCheckBox>(QStringLiteral("chkExceptions"))->isChecked();
    // Last, because it unloads the window whose controls are read above.
    EndWith(FwdStepEnd::Next);
}

// ---------------------------------------------------------------- the list steps

frmFwdRuleListStep::frmFwdRuleListStep(const QString& name, const QString& caption,
    const QString& next, const FwdListStepTexts& texts, FwdStepEnd nextEnd, QObject* parent)
    : frmFwdRuleStep(name, caption, next, parent)
    , m_texts(texts)
    , m_nextEnd(nextEnd)
{
}

// Builds a list step wholly from m_texts, which holds plain pointers and no copies of the texts:
// they must stay valid as long as the step, as string literals do. The list's name is also the key
// by which OnLoad, UpdateControls and Apply find it.
void frmFwdRuleListStep::BuildStep(QWidget* panel)
{
    fwdparts::Label(QStringLiteral("Label1"), QLatin1StringView(m_texts.prompt), panel,
        TwipsRect(240, 180, 6480, 255));
    ReportListView* list = fwdparts::MakePairList(
        panel, QLatin1StringView(m_texts.list), TwipsRect(240, 480, 4920, 3540));
    fwdparts::AddColumnLabels(panel, QLatin1StringView(m_texts.columnLabels),
        QString::fromUtf8(m_texts.firstColumn), QString::fromUtf8(m_texts.secondColumn));
    const StepListButtons buttons
        = AddStepListButtons(panel, 480, QLatin1StringView(m_texts.addTip),
            QLatin1StringView(m_texts.editTip), QLatin1StringView(m_texts.removeTip));
    QObject::connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        [this] { UpdateControls(); });
    QObject::connect(buttons.add, &QPushButton::clicked, this, [this, list] {
        AddEntry(list);
        UpdateControls();
    });
    QObject::connect(buttons.edit, &QPushButton::clicked, this, [this, list] { EditEntry(list); });
    QObject::connect(buttons.remove, &QPushButton::clicked, this, [this, list] {
        StepRemoveRow(list);
        UpdateControls();
    });
}

// The order matters: translated texts first, then the column titles taken from them, then LoadStep
// and the buffer's entries, and the button states last since they depend on the list.
void frmFwdRuleListStep::OnLoad()
{
    try {
        frmFwdRuleStep::OnLoad();
        fwdparts::TitlePairList(
            *this, QLatin1StringView(m_texts.list), QLatin1StringView(m_texts.columnLabels));
        LoadStep();
        fwdparts::FillPairs(List(QLatin1StringView(m_texts.list)), Entries());
        UpdateControls();
    } catch (const std::exception& e) {
        mLogger::LogError(0, QString::fromUtf8(e.what()), u"::" + Name() + u"::Form_Load");
    }
}

void frmFwdRuleListStep::UpdateControls()
{
    const bool sel = !fwdparts::SelectedKey(List(QLatin1StringView(m_texts.list))).isEmpty();
    Control<QPushButton>(QStringLiteral("btnEdit"))->setEnabled(sel);
    Control<QPushButton>(QStringLiteral("btnRemove"))->setEnabled(sel);
}

// Next calls it with neither flag, so an empty list brings the message and keeps the step open.
// Back sets both, so an empty list is stored without a word; were it not, entries the user has
// removed would be back when the step shows again.
bool frmFwdRuleListStep::Apply(bool quiet, bool force)
{
    ReportListView* list = List(QLatin1StringView(m_texts.list));
    if (list->RowCount() == 0) {
        if (!quiet) {
            Control<QPushButton>(QStringLiteral("btnAdd"))->setFocus();
            fwdparts::Message(*this, m_texts.emptyKey);
        }
        if (!force)
            return false;
    }
    Store(list);
    return true;
}

void frmFwdRuleListStep::Next()
{
    if (Apply(false, false))
        EndWith(m_nextEnd);
}

void frmFwdRuleListStep::Back()
{
    // The result can be ignored: with force set, Apply returns true for an empty list as well.
    Apply(true, true);
    EndWith(FwdStepEnd::Back);
}

// ---------------------------------------------------------------- step 2

frmFwdRule2::frmFwdRule2(QObject* parent)
    : frmFwdRuleListStep(QStringLiteral("frmFwdRule2"),
        QStringLiteral("Fax forwarding wizard - Step 2"), QStringLiteral("&Next >"),
        { "Do not forward Fax messages received from:", "lvExceptions", "lbExceptionsCols_",
            "Sender's name", "Fax number", "Add a sender",
            "Modify selected sender's name and Fax number", "Remove selected senders from list",
            "LID_ENTER_FWD_EXCEPTIONS" },
        FwdStepEnd::Next, parent)
{
}

QList<fwdparts::Pair> frmFwdRule2::Entries() const
{
    return StepSenderPairs(mFwdRule::m_EditRule.ExceptFrom);
}

// Replaces the whole list and merges nothing, so rows removed in the window disappear from the
// rule too. UseExceptFrom is left as step 1 set it.
void frmFwdRule2::Store(const ReportListView* list)
{
    mFwdRule::m_EditRule.ExceptFrom = StepSenders(list);
}

void frmFwdRule2::AddEntry(ReportListView* list)
{
    StepAddSender(list);
}

void frmFwdRule2::EditEntry(ReportListView* list)
{
    StepEditSender(list);
}

// ---------------------------------------------------------------- the last step

frmFwdRule3::frmFwdRule3(QObject* parent)
    : frmFwdRuleListStep(QStringLiteral("frmFwdRule3"),
        QStringLiteral("Fax forwarding wizard - Step %d"), QStringLiteral("Finish"),
        { "Specify recipients of the forwarded Fax message:", "lvTo", "lblToCols_",
            "Recipient's name", "E-mail", "Add recipients",
            "Modify selected recipient's name and Fax number",
            "Remove selected recipients from list", "LID_NO_FWD_RECIPIENTS" },
        FwdStepEnd::Finish, parent)
{
}

// Runs after the translation, so a translated title must keep the %d to get its number. Step 1 has
// stored UseExceptFrom by now: with it set the title says "Step 3", else "Step 2".
void frmFwdRule3::LoadStep()
{
    // Without exemptions the rule is a two-step wizard.
    Window()->setWindowTitle(Window()->windowTitle().replace(
        QStringLiteral("%d"), mFwdRule::m_EditRule.UseExceptFrom ? u"3"_qs : u"2"_qs));
}

QList<fwdparts::Pair> frmFwdRule3::Entries() const
{
    QList<fwdparts::Pair> pairs;
    for (const FwdRecipient& r : mFwdRule::m_EditRule.To)
        pairs << fwdparts::Pair { r.Name, r.Email };
    return pairs;
}

void frmFwdRule3::Store(const ReportListView* list)
{
    QList<FwdRecipient> to;
    for (const fwdparts::Pair& pair : fwdparts::Pairs(list))
        to << FwdRecipient { pair.first, pair.second };
    mFwdRule::m_EditRule.To = to;
}

void frmFwdRule3::AddEntry(ReportListView* list)
{
    // Added without re-fitting the columns, unlike the senders.
    FwdRecipient recipient;
    if (mFwdRule::EditFwdRecipient(recipient))
        fwdparts::AddPair(list, { recipient.Name, recipient.Email }, false);
}

// Like StepEditSender, but for a recipient: the cells change only once EditFwdRecipient returns
// true, and the new values reach the buffer when Apply stores the list, not here.
void frmFwdRule3::EditEntry(ReportListView* list)
{
    const int row = list->FindRow(fwdparts::SelectedKey(list));
    if (row < 0)
        return;
    FwdRecipient recipient { list->Cell(row, 0), list->Cell(row, 1) };
    if (!mFwdRule::EditFwdRecipient(recipient))
        return;
    list->SetCell(row, 0, recipient.Name);
    list->SetCell(row, 1, recipient.Email);
}
