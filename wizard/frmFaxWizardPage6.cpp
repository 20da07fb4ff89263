#include "wizard/frmFaxWizardPage6.h"

#include "foundation/CLang.h"
#include "foundation/mLogger.h"
#include "foundation/mSetWindowStyle.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Ui.h"
#include "sending_profiles/mSendingProfile.h"
#include "wizard/PageControls.h"

#include <QButtonGroup>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>
#include <exception>

using platform::forms::TwipsRect;

frmFaxWizardPage6::frmFaxWizardPage6(QObject* parent)
    : FaxWizardPage(QStringLiteral("frmFaxWizardPage6"), WizardPage::Page6, parent)
{
}

void frmFaxWizardPage6::BuildPage(QWidget* window)
{
    window->setWindowTitle(QStringLiteral("New Fax Wizard - Schedule, Select Fax Quality"));
    AddHeaderTitle(QStringLiteral("Label1"), QStringLiteral("Fax quality and schedule"));
    AddHeaderText(QStringLiteral("Label4"),
        QStringLiteral("Specify fax quality, and specify when you want your fax to be sent."));

    PageBoldLabel(QStringLiteral("Label2"), QStringLiteral("Select fax quality:"), window,
        TwipsRect(240, 1050, 7300, 255));
    auto* qualityBox = new QWidget(window);
    qualityBox->setObjectName(QStringLiteral("picFaxQuality"));
    qualityBox->setGeometry(TwipsRect(480, 1320, 6000, 315));
    auto* normal = new QRadioButton(QStringLiteral("Normal"), qualityBox);
    normal->setObjectName(QStringLiteral("optFaxQuality(1)"));
    normal->setGeometry(TwipsRect(0, 15, 1800, 285));
    auto* low = new QRadioButton(QStringLiteral("Low"), qualityBox);
    low->setObjectName(QStringLiteral("optFaxQuality(2)"));
    low->setGeometry(TwipsRect(1800, 15, 1800, 285));

    PageBoldLabel(QStringLiteral("Label3"), QStringLiteral("Schedule fax transmision:"), window,
        TwipsRect(240, 1800, 7300, 255));
    auto* now = new QRadioButton(QStringLiteral("Send immediately"), window);
    now->setObjectName(QStringLiteral("optSendNow"));
    now->setGeometry(TwipsRect(480, 2100, 6000, 285));
    auto* discount = new QRadioButton(QStringLiteral("Send when discount rates apply"), window);
    discount->setObjectName(QStringLiteral("optSendDiscount"));
    discount->setGeometry(TwipsRect(480, 2430, 6000, 285));
    auto* time = new QRadioButton(QStringLiteral("Select the transmission date and time"), window);
    time->setObjectName(QStringLiteral("optSendTime"));
    time->setGeometry(TwipsRect(480, 2760, 6000, 285));
    auto* date = new QDateEdit(window);
    date->setObjectName(QStringLiteral("dtpDate"));
    date->setCalendarPopup(true);
    date->setDateRange(QDate(1601, 1, 1), QDate(9999, 12, 31));
    date->setGeometry(TwipsRect(840, 3090, 2200, 330));
    auto* clock = new QTimeEdit(window);
    clock->setObjectName(QStringLiteral("dtpTime"));
    clock->setDisplayFormat(QStringLiteral("hh:mm AP"));
    clock->setGeometry(TwipsRect(3180, 3090, 1600, 330));

    PageBoldLabel(QStringLiteral("lblProfileName"), QStringLiteral("Profile name:"), window,
        TwipsRect(240, 3720, 7300, 255));
    auto* name = new QLineEdit(window);
    name->setObjectName(QStringLiteral("txtProfileName"));
    name->setGeometry(TwipsRect(480, 3990, 5000, 315));

    auto* finish = new QPushButton(QStringLiteral("Finish"), window);
    finish->setObjectName(QStringLiteral("btnFinish"));
    finish->setGeometry(TwipsRect(4935, 5280, 1215, 375));
    QObject::connect(finish, &QPushButton::clicked, this, [this] { btnFinish_Click(); });
    // Each set of options is a group of its own: buttons of one parent would otherwise take the
    // quality options, which sit in a child of it, for members of their set.
    auto* quality = new QButtonGroup(window);
    quality->addButton(normal);
    quality->addButton(low);
    auto* schedule = new QButtonGroup(window);
    for (QRadioButton* option : { now, discount, time })
        schedule->addButton(option);
    for (QRadioButton* option : { now, discount, time })
        QObject::connect(option, &QRadioButton::clicked, this, [this] { UpdateTimeControls(); });
}

void frmFaxWizardPage6::OnLoad()
{
    try {
        Lang().LocalizeForm(Window());
        const FaxWizardState& state = mFaxWizard::State();
        auto* finish = Control<QPushButton>(QStringLiteral("btnFinish"));
        finish->setGeometry(NextButton()->geometry());
        QWidget::setTabOrder(BackButton(), finish);
        QWidget::setTabOrder(finish, NextButton());

        auto* now = Control<QRadioButton>(QStringLiteral("optSendNow"));
        auto* discount = Control<QRadioButton>(QStringLiteral("optSendDiscount"));
        auto* time = Control<QRadioButton>(QStringLiteral("optSendTime"));
        auto* date = Control<QDateEdit>(QStringLiteral("dtpDate"));
        auto* clock = Control<QTimeEdit>(QStringLiteral("dtpTime"));
        now->setChecked(true);
        Control<QRadioButton>(QStringLiteral("optFaxQuality(1)"))->setChecked(true);
        const QDateTime present = QDateTime::currentDateTime();
        date->setDate(present.date());
        clock->setTime(present.time());

        if (state.SendBy == 0 || state.SendBy == 3 || state.SendBy == 4) {
            discount->setEnabled(state.SendBy == 0);
            if (state.Schedule == 1)
                time->setChecked(true);
            else if (state.Schedule == 2 && discount->isEnabled())
                discount->setChecked(true);
            if (state.ScheduleTime.isValid() && !state.bEditProfileMode) {
                date->setDate(state.ScheduleTime.date());
                const QTime t = state.ScheduleTime.time();
                clock->setTime(QTime(t.hour(), t.minute(), 0));
            }
        } else {
            now->setEnabled(true);
            discount->setEnabled(false);
            time->setEnabled(false);
        }
        if (state.bEditProfileMode) {
            if (time->isChecked())
                now->setChecked(true);
            time->setEnabled(false);
            date->setEnabled(false);
            clock->setEnabled(false);
        }
        Control<QRadioButton>(QStringLiteral("optFaxQuality(%1)").arg(state.Quality == 1 ? 2 : 1))
            ->setChecked(true);

        auto* label = Control<QLabel>(QStringLiteral("lblProfileName"));
        auto* name = Control<QLineEdit>(QStringLiteral("txtProfileName"));
        if (state.bEditProfileMode) {
            if (state.ProfileName.isEmpty()) {
                AutoProfileName = mSendingProfile::GetProfileAutoname(state.SendBy);
                name->setText(AutoProfileName);
            } else {
                name->setText(state.ProfileName);
            }
        } else {
            label->hide();
            name->hide();
        }
        finish->setVisible(state.bEditProfileMode);
        NextButton()->setVisible(!state.bEditProfileMode);
        if (state.bEditProfileMode)
            finish->setDefault(true);
        UpdateTimeControls();
    } catch (const std::exception& e) {
        mLogger::LogError(0, QString::fromUtf8(e.what()), Source("Form_Load"));
    }
}

void frmFaxWizardPage6::UpdateTimeControls()
{
    auto* time = Control<QRadioButton>(QStringLiteral("optSendTime"));
    const bool enabled = time->isChecked() && time->isEnabled();
    Control<QWidget>(QStringLiteral("dtpDate"))->setEnabled(enabled);
    Control<QWidget>(QStringLiteral("dtpTime"))->setEnabled(enabled);
}

bool frmFaxWizardPage6::Apply(bool silent, bool dontStop)
{
    try {
        FaxWizardState& state = mFaxWizard::State();
        if (state.bEditProfileMode) {
            auto* box = Control<QLineEdit>(QStringLiteral("txtProfileName"));
            const QString name = box->text();
            if (!name.isEmpty()) {
                QList<SendingProfile> profiles;
                mSendingProfile::LoadSendingProfiles(profiles);
                for (const SendingProfile& profile : profiles) {
                    if (profile.ProfileName == name && profile.Key != state.ProfileKey) {
                        // Shown even on Back: the name would make two profiles look alike.
                        mSetWindowStyle::MsgBoxEx(
                            Lang().Item(QStringLiteral("LID_WZRD_EXIST_PROFILE_NAME")),
                            platform::forms::kMbOk, QString(), HWnd());
                        box->setFocus();
                        if (!dontStop)
                            return false;
                        break;
                    }
                }
            } else {
                if (!silent) {
                    mSetWindowStyle::MsgBoxEx(
                        Lang().Item(QStringLiteral("LID_WZRD_EMPTY_PROFILE_NAME")),
                        platform::forms::kMbOk, QString(), HWnd());
                    box->setFocus();
                }
                if (!dontStop)
                    return false;
            }
            // An untouched automatic name is not kept on the way back; the next load makes
            // it again, for the transport then chosen.
            if (!(dontStop && name == AutoProfileName))
                state.ProfileName = name;
        }
        if (Control<QRadioButton>(QStringLiteral("optSendDiscount"))->isChecked())
            state.Schedule = 2;
        else if (Control<QRadioButton>(QStringLiteral("optSendTime"))->isChecked())
            state.Schedule = 1;
        else
            state.Schedule = 0;
        if (!state.bEditProfileMode) {
            const QTime t = Control<QTimeEdit>(QStringLiteral("dtpTime"))->time();
            state.ScheduleTime = QDateTime(Control<QDateEdit>(QStringLiteral("dtpDate"))->date(),
                QTime(t.hour(), t.minute(), 0));
        }
        state.Quality
            = Control<QRadioButton>(QStringLiteral("optFaxQuality(2)"))->isChecked() ? 1 : 0;
        return true;
    } catch (const std::exception& e) {
        mLogger::LogError(0, QString::fromUtf8(e.what()), Source("Apply"));
        return false;
    }
}

void frmFaxWizardPage6::btnNext_Click()
{
    if (mFaxWizard::State().bEditProfileMode) {
        mLogger::LogError(13, QStringLiteral("Type mismatch"), Source("btnNext_Click"));
        return;
    }
    FaxWizardPage::btnNext_Click();
}

void frmFaxWizardPage6::btnFinish_Click()
{
    try {
        FaxWizardState& state = mFaxWizard::State();
        if (!state.bEditProfileMode) {
            mLogger::LogError(13, QStringLiteral("Type mismatch"), Source("btnFinish_Click"));
            return;
        }
        if (!Apply(false, false))
            return;
        state.SaveAsProfile = true;
        Unload();
    } catch (const std::exception& e) {
        mLogger::LogError(0, QString::fromUtf8(e.what()), Source("btnFinish_Click"));
    }
}
