/*
 * Asks whether faxes are to be deleted and whether their files go too, and stores the answer. The
 * controls exist from Load to Unload, so the caller loads the form, calls Init and MarkOnYes,
 * shows it modally and reads GetResults before unloading. Both buttons end in Answer, which writes
 * the check box and, on Yes, the delete marks.
 */
#include "console/frmDeleteWarning.h"

#include "console/frmConsoleParts.h"
#include "foundation/CLang.h"
#include "foundation/mAppSettings.h"
#include "platform/forms/Ui.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

using platform::forms::TwipsRect;

namespace {

const QString kDeleteSetting = QStringLiteral("frmDeleteWarning.chkDelete");

} // namespace

frmDeleteWarning::frmDeleteWarning()
    : Form(QStringLiteral("frmDeleteWarning"))
{
    SetStartUpPosition(StartUpPosition::CentreOwner);
}

// Builds the controls with their default English texts. Their object names matter: the other
// methods find them by name.
void frmDeleteWarning::Build(QWidget* window)
{
    window->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
        | Qt::WindowCloseButtonHint);
    window->setWindowTitle(QStringLiteral("Fax Console"));
    window->setFixedSize(TwipsRect(0, 0, 4125, 1515).size());
    // Both questions are made hidden, and Init shows the one that fits the number of items.
    auto* single = new QLabel(QStringLiteral("Are you sure you want to delete this item?"), window);
    single->setObjectName(QStringLiteral("lblSingle"));
    single->setGeometry(TwipsRect(600, 180, 3495, 255));
    single->hide();
    auto* multi
        = new QLabel(QStringLiteral("Are you sure you want to delete these %d items?"), window);
    multi->setObjectName(QStringLiteral("lblMulti"));
    multi->setGeometry(TwipsRect(360, 180, 3735, 255));
    multi->hide();
    auto* box = new QCheckBox(QStringLiteral("Delete files from disk too"), window);
    box->setObjectName(QStringLiteral("chkDelFromDisk"));
    box->setGeometry(TwipsRect(960, 540, 2295, 255));
    auto* yes = new QPushButton(QStringLiteral("Yes"), window);
    yes->setObjectName(QStringLiteral("btnYes"));
    yes->setGeometry(TwipsRect(960, 960, 1095, 375));
    auto* no = new QPushButton(QStringLiteral("No"), window);
    no->setObjectName(QStringLiteral("btnNo"));
    no->setGeometry(TwipsRect(2160, 960, 1095, 375));
    no->setShortcut(Qt::Key_Escape);
    // A question that deletes answers No to Enter: No is the default button, and has the focus
    // when the question shows.
    no->setDefault(true);
    // The filter sees keys sent to the window itself, which is how Enter arrives when the focused
    // control leaves it unhandled.
    window->installEventFilter(this);
    connect(yes, &QPushButton::clicked, this, [this] { Answer(true); });
    connect(no, &QPushButton::clicked, this, [this] { Answer(false); });
}

bool frmDeleteWarning::eventFilter(QObject* watched, QEvent* event)
{
    // Enter presses the button that has the focus, else the default button, wherever the focus
    // is (the check box takes no Enter of its own).
    if (IsLoaded() && watched == Window() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // With the focus on the check box this cast gives null, so Enter presses No.
            auto* focused = qobject_cast<QPushButton*>(Window()->focusWidget());
            (focused ? focused : Control<QPushButton>(QStringLiteral("btnNo")))->click();
            return true;
        }
    }
    return Form::eventFilter(watched, event);
}

void frmDeleteWarning::OnLoad()
{
    Lang().LocalizeForm(Window());
}

// Must follow OnLoad, which translates the labels: the number replaces "%d" in the translated
// text. The placeholder is then gone, so a second call on the same window would keep the first
// number.
void frmDeleteWarning::Init(int cItems)
{
    // Unless Answer runs with Yes, the result stays a refusal.
    m_bDelete = false;
    Control<QPushButton>(QStringLiteral("btnNo"))->setFocus();
    auto* multi = Control<QLabel>(QStringLiteral("lblMulti"));
    multi->setText(multi->text().replace(u"%d"_qs, QString::number(cItems)));
    // A count of 2 or more shows the plural question; 1, and also 0, shows the single one.
    multi->setVisible(cItems > 1);
    Control<QLabel>(QStringLiteral("lblSingle"))->setVisible(cItems < 2);
    // A stored value other than "0" ticks the box; with nothing stored it starts unticked.
    Control<QCheckBox>(QStringLiteral("chkDelFromDisk"))
        ->setChecked(mAppSettings::GetSetting(QStringLiteral("QvilOffice"),
                         QStringLiteral("Watchpost"), kDeleteSetting, QStringLiteral("0"))
            != u"0");
}

void frmDeleteWarning::GetResults(bool& bDelete, bool& bDeleteFromDisk)
{
    bDelete = m_bDelete;
    bDeleteFromDisk = Control<QCheckBox>(QStringLiteral("chkDelFromDisk"))->isChecked();
}

void frmDeleteWarning::MarkOnYes(const QString& folder, const QStringList& keys)
{
    m_markFolder = folder;
    m_markKeys = keys;
}

// A No remembers the check box as well but marks no fax.
void frmDeleteWarning::Answer(bool yes)
{
    m_bDelete = yes;
    const bool fromDisk = Control<QCheckBox>(QStringLiteral("chkDelFromDisk"))->isChecked();
    // The choice and the marks of the faxes it deletes are one write: a kill after it leaves
    // every fax to be deleted whole at the next fill, a kill before it leaves them all.
    QList<mAppSettings::Setting> settings { { kDeleteSetting,
        fromDisk ? QStringLiteral("1") : QStringLiteral("0") } };
    if (yes) {
        for (const QString& key : m_markKeys)
            settings.append(consoleparts::DeleteMarkSetting(m_markFolder, key, fromDisk));
    }
    mAppSettings::SaveSettings(QStringLiteral("QvilOffice"), QStringLiteral("Watchpost"), settings);
    // The form is hidden and not unloaded, because GetResults still reads the check box.
    Hide();
}
