// The sounds page of the options dialog.
#include "foundation/mCommon.h"
#include "foundation/mConfig.h"
#include "foundation/mFileUtils.h"
#include "foundation/mLogger.h"
#include "options/frmConfigure.h"
#include "platform/forms/Controls.h"
#include "platform/forms/TabStrip.h"
#include "platform/forms/Ui.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <exception>

using platform::forms::ArrayElementName;
using platform::forms::TwipsRect;

namespace {

// Builds, fills, checks and saves a page on which each fax event has a checkbox, a wav path and a
// browse button. The row index ties these together: it names the controls through ArrayElementName
// and picks the SoundRow whose number addresses the setting, so screen order and stored number
// stay independent. Loading fills the controls from mConfig, validation insists that every ticked
// sound has an existing file, and saving writes the values back. A ticked box enables its path and
// button, and saving depends on that state.
struct SoundRow {
    const char* caption;
    int number; // what the settings take
};

// Rows on screen; the numbering differs from the order shown.
const SoundRow kSoundRows[] = {
    { "When sending", 1 },
    { "When receiving", 4 },
    { "When fax is succesfully sent", 2 },
    { "When sending a fax failed ", 3 },
    { "When received a fax", 5 },
    { "When receiving a fax failed", 6 },
};
// Must equal the number of rows in kSoundRows, since the loops index the table up to it: too large
// reads past the end, too small drops rows.
constexpr int kSoundCount = 6;

} // namespace

void frmConfigure::BuildSoundsPage(QWidget* page)
{
    for (int i = 0; i < kSoundCount; ++i) {
        const int top = 240 + i * 600;
        auto* box = new QCheckBox(QLatin1StringView(kSoundRows[i].caption), page);
        box->setObjectName(ArrayElementName(u"chkSound"_qs, i));
        box->setGeometry(TwipsRect(120, top, 6255, 255));
        auto* path = new QLineEdit(page);
        path->setObjectName(ArrayElementName(u"txtSound"_qs, i));
        path->setGeometry(TwipsRect(360, top + 270, 5535, 285));
        auto* browse = new QPushButton(QStringLiteral("..."), page);
        browse->setObjectName(ArrayElementName(u"btnBrowseSound"_qs, i));
        browse->setGeometry(TwipsRect(6000, top + 270, 375, 285));
        // toggled also fires when code changes the box, so the greying follows LoadSoundsPage as
        // well as a click.
        connect(box, &QCheckBox::toggled, this, [this] {
            EnableDisable_Sounds();
            SetChanged(kPageSounds);
        });
        connect(path, &QLineEdit::textChanged, this, [this] { SetChanged(kPageSounds); });
        connect(browse, &QPushButton::clicked, this, [this, i] { btnBrowseSound_Click(i); });
    }
    // Stays hidden: it only holds the description that btnBrowseSound_Click puts into the picker's
    // filter.
    auto* filter = new QLabel(QStringLiteral("Wav Files (*.wav)"), page);
    filter->setObjectName(u"lblWavFilter_"_qs);
    filter->hide();
}

void frmConfigure::LoadSoundsPage()
{
    for (int i = 0; i < kSoundCount; ++i) {
        // The setting is addressed by the table's number, not by i: the second row (i = 1) reads
        // sound 4.
        Control<QCheckBox>(ArrayElementName(u"chkSound"_qs, i))
            ->setChecked(mConfig::GetFaxSoundEnabled(kSoundRows[i].number));
        Control<QLineEdit>(ArrayElementName(u"txtSound"_qs, i))
            ->setText(mConfig::GetFaxSoundWav(kSoundRows[i].number));
    }
    // toggled is silent for a box that already had the loaded state, so the greying is set here
    // for all rows.
    EnableDisable_Sounds();
}

void frmConfigure::EnableDisable_Sounds()
{
    try {
        for (int i = 0; i < kSoundCount; ++i) {
            const bool on = Control<QCheckBox>(ArrayElementName(u"chkSound"_qs, i))->isChecked();
            Control<QWidget>(ArrayElementName(u"txtSound"_qs, i))->setEnabled(on);
            Control<QWidget>(ArrayElementName(u"btnBrowseSound"_qs, i))->setEnabled(on);
        }
    } catch (const std::exception& e) {
        mLogger::LogError(
            0, QString::fromUtf8(e.what()), QStringLiteral("frmConfigure.EnableDisable_Sounds"));
    }
}

void frmConfigure::btnBrowseSound_Click(int index)
{
    auto* path = Control<QLineEdit>(ArrayElementName(u"txtSound"_qs, index));
    QString file = path->text().trimmed();
    // Without a file of its own (or with one whose folder is gone) the picker opens among the
    // sounds the suite ships.
    if (!QDir::isAbsolutePath(file) || !QFileInfo(QFileInfo(file).absolutePath()).isDir())
        file = mCommon::GetInstallDir() + u"/Sounds/";
    QString title;
    // A description and a pattern, each ended by a null character.
    const QString filter
        = Control<QLabel>(u"lblWavFilter_"_qs)->text() + QChar(0) + u"*.wav" + QChar(0);
    // file takes the starting place in and brings the choice back. It reaches the box only on
    // success, so a cancelled picker leaves the typed path as it was.
    if (mFileUtils::ShowOpenFileDialog(file, title, HWnd(), filter,
            Control<QCheckBox>(ArrayElementName(u"chkSound"_qs, index))->text(), QString(), true))
        path->setText(file);
}

bool frmConfigure::ValidateSounds()
{
    // A page that was not loaded has no values from the settings to check.
    if (!m_pageLoaded.at(kPageSounds))
        return true;
    auto usable = [this](int i) {
        const QString file
            = Control<QLineEdit>(ArrayElementName(u"txtSound"_qs, i))->text().trimmed();
        return !file.isEmpty() && mFileUtils::FileExists(file);
    };
    for (int i = 0; i < kSoundCount; ++i) {
        if (!Control<QCheckBox>(ArrayElementName(u"chkSound"_qs, i))->isChecked() || usable(i))
            continue;
        ShowTab(u"Sounds"_qs);
        // The picker gets one chance to repair the row. If the file is still unusable afterwards,
        // validation fails; otherwise the loop goes on to the next ticked row.
        btnBrowseSound_Click(i);
        if (!usable(i))
            return false;
    }
    return true;
}

bool frmConfigure::SaveSoundsPage()
{
    // &= does not short-circuit, so one failed write turns the result false while the remaining
    // settings are still written.
    bool stored = true;
    for (int i = 0; i < kSoundCount; ++i) {
        if (auto* box = Control<QCheckBox>(ArrayElementName(u"chkSound"_qs, i)); UserCanSet(box))
            stored &= mConfig::SetFaxSoundEnabled(kSoundRows[i].number, box->isChecked());
        // Greyed while its sound is off, the file box may show the machine's preset: it stores
        // nothing then, so the preset still counts. Checked trimmed, so stored trimmed: the
        // tray opens exactly this path.
        if (auto* path = Control<QLineEdit>(ArrayElementName(u"txtSound"_qs, i)); UserCanSet(path))
            stored &= mConfig::SetFaxSoundWav(kSoundRows[i].number, path->text().trimmed());
    }
    EnableDisable_Sounds();
    return stored;
}
