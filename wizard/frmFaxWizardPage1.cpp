#include "wizard/frmFaxWizardPage1.h"

#include "foundation/CLang.h"
#include "foundation/mLogger.h"
#include "foundation/mMailFuncs.h"
#include "main_services/mFaxCommon.h"
#include "platform/forms/Ui.h"
#include "transports/mFaxCommon.h"
#include "wizard/WizardLinks.h"
#include "wizard/frmMoreInterfax.h"
#include "wizard/frmMorePhone.h"
#include "wizard/frmMoreTPC.h"

#include <QButtonGroup>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

using platform::forms::TwipsRect;

namespace {

template <typename F> void ShowInfo()
{
    F form;
    form.Show(platform::forms::Form::Modality::Modal, 0);
    form.Unload();
}

} // namespace

frmFaxWizardPage1::frmFaxWizardPage1(QObject* parent)
    : FaxWizardPage(QStringLiteral("frmFaxWizardPage1"), WizardPage::Page1, parent)
{
}

void frmFaxWizardPage1::BuildPage(QWidget* window)
{
    window->setWindowTitle(QStringLiteral("New Fax Wizard - Select Sending Method"));
    auto* intro = new QLabel(QStringLiteral("Select Fax sending method. You can send a fax using "
                                            "phone line via your computer's fax modem or send it "
                                            "using email service (not all country and area codes "
                                            "supported) or via Interfax service (requires "
                                            "purchase of a fax number)"),
        Header());
    intro->setObjectName(QStringLiteral("Label1"));
    intro->setWordWrap(true);
    intro->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    intro->setGeometry(TwipsRect(240, 60, 7365, 780));

    // One group: exactly one choice at a time, but a message may clear them all.
    auto* group = new QButtonGroup(window);
    const struct {
        const char* option;
        const char* text;
        const char* link;
        int top;
        void (*more)();
    } choices[] = {
        { "optPhoneFax", "Using phone line (Your computer must be connected to a phone line.)",
            "lblMorePhone", 1260, [] { ShowInfo<frmMorePhone>(); } },
        { "optTPC", "Send a Fax as an e-mail (free of charge)", "lblMoreTPC", 2340,
            [] { ShowInfo<frmMoreTPC>(); } },
        { "optInterFax",
            "Via InterFax (purchase a fax number to send and receive fax messages via the "
            "Internet)",
            "lblMoreInterfax", 3420, [] { ShowInfo<frmMoreInterfax>(); } },
    };
    for (const auto& choice : choices) {
        auto* option = new QRadioButton(QString::fromUtf8(choice.text), window);
        option->setObjectName(QString::fromLatin1(choice.option));
        option->setGeometry(TwipsRect(480, choice.top, 7125, 285));
        group->addButton(option);
        auto* more = MakeLinkLabel(window, QString::fromLatin1(choice.link),
            QStringLiteral("More..."), TwipsRect(780, choice.top + 360, 1200, 255));
        auto* show = choice.more;
        QObject::connect(more, &QPushButton::clicked, this, [show] {
            try {
                show();
            } catch (const std::exception&) {
            }
        });
    }
    Control<QRadioButton>(QStringLiteral("optPhoneFax"))->setChecked(true);
}

void frmFaxWizardPage1::OnLoad()
{
    const QString source = Source("Form_Load");
    try {
        Lang().LocalizeForm(Window());
        BackButton()->setEnabled(false);
        const FaxWizardState& state = mFaxWizard::State();
        auto* phone = Control<QRadioButton>(QStringLiteral("optPhoneFax"));
        auto* tpc = Control<QRadioButton>(QStringLiteral("optTPC"));
        auto* interfax = Control<QRadioButton>(QStringLiteral("optInterFax"));
        switch (state.SendBy) {
        case 0:
        case 4:
            phone->setChecked(true);
            break;
        case 2:
            tpc->setChecked(true);
            if (state.EFaxProvider != 0)
                mLogger::LogError(
                    0, u"Invalid efax provider - " + QString::number(state.EFaxProvider), source);
            break;
        case 3:
            interfax->setChecked(true);
            break;
        default:
            tpc->setChecked(true);
            mLogger::LogError(0, u"Invalid nSendBy - " + QString::number(state.SendBy), source);
            break;
        }
        // First the phone, then e-mail: the choice moves on until it lands on what works here.
        if (!mFaxCommon::IsPhoneFaxDeviceInstalled()) {
            phone->setEnabled(false);
            Control<QWidget>(QStringLiteral("lblMorePhone"))->setEnabled(false);
            if (phone->isChecked())
                tpc->setChecked(true);
        }
        if (!mMailFuncs::IsOutlookInstalled()) {
            tpc->setEnabled(false);
            Control<QWidget>(QStringLiteral("lblMoreTPC"))->setEnabled(false);
            if (tpc->isChecked())
                (phone->isEnabled() ? phone : interfax)->setChecked(true);
        }
    } catch (const std::exception& e) {
        mLogger::LogError(0, QString::fromUtf8(e.what()), source);
    }
}

bool frmFaxWizardPage1::Apply(bool, bool)
{
    FaxWizardState& state = mFaxWizard::State();
    if (Control<QRadioButton>(QStringLiteral("optPhoneFax"))->isChecked()) {
        state.SendBy = mFaxCommon::GetDefaultPhoneFax();
    } else if (Control<QRadioButton>(QStringLiteral("optTPC"))->isChecked()) {
        state.SendBy = mFaxCommon::kSendByEFax;
        state.EFaxProvider = 0;
    } else if (Control<QRadioButton>(QStringLiteral("optInterFax"))->isChecked()) {
        state.SendBy = mFaxCommon::kSendByInterfax;
    } else {
        mLogger::LogError(13, QStringLiteral("Type mismatch"), Source("Apply"));
        return false;
    }
    return true;
}
