#include "wizard/frmFaxWizardPage2.h"

#include "foundation/CLang.h"
#include "foundation/mLogger.h"
#include "foundation/mSetWindowStyle.h"
#include "interfax_client/CInterfaxAccounts.h"
#include "interfax_client/CInterfaxSession.h"
#include "interfax_client/CWebrelay.h"
#include "main_services/WmCopyDataCommand.h"
#include "main_services/mFaxCommon.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Ui.h"
#include "platform/shell/Shell.h"
#include "wizard/PageControls.h"
#include "wizard/WizardLinks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <exception>

using platform::forms::TwipsRect;

namespace {

} // namespace

frmFaxWizardPage2::frmFaxWizardPage2(QObject* parent)
    : FaxWizardPage(QStringLiteral("frmFaxWizardPage2"), WizardPage::Page2, parent)
{
}

frmFaxWizardPage2::~frmFaxWizardPage2() = default;

void frmFaxWizardPage2::BuildPage(QWidget* window)
{
    window->setWindowTitle(QStringLiteral("New Fax Wizard - Interfax Login"));
    auto* header = new QLabel(QStringLiteral("Please enter your Interfax account login "
                                             "information. Create new Interfax account."),
        Header());
    header->setObjectName(QStringLiteral("Label1"));
    QFont bold = header->font();
    bold.setBold(true);
    header->setFont(bold);
    header->setWordWrap(true);
    header->setGeometry(TwipsRect(240, 105, 7365, 690));

    const auto label = [window](const char* name, const QString& text, const QRect& where) {
        auto* l = new QLabel(text, window);
        l->setObjectName(QString::fromLatin1(name));
        l->setGeometry(where);
        return l;
    };
    label("Label3", QStringLiteral("Enter Interfax account information."),
        TwipsRect(480, 1140, 6900, 255))
        ->setFont(bold);
    label("lblLogin", QStringLiteral("Username:"), TwipsRect(720, 1650, 1500, 255));
    auto* user = new QComboBox(window);
    user->setObjectName(QStringLiteral("cboUsername"));
    user->setEditable(true);
    user->setInsertPolicy(QComboBox::NoInsert);
    user->setEditText(QStringLiteral("cboUsername"));
    user->setGeometry(TwipsRect(2280, 1590, 3600, 330));
    label("lblPassword", QStringLiteral("Password:"), TwipsRect(720, 2130, 1500, 255));
    auto* password = new QLineEdit(window);
    password->setObjectName(QStringLiteral("txtPassword"));
    password->setEchoMode(QLineEdit::Password);
    password->setGeometry(TwipsRect(2280, 2070, 3600, 330));
    auto* save = new QCheckBox(QStringLiteral("Remember password"), window);
    save->setObjectName(QStringLiteral("chkSavePassword"));
    save->setChecked(true);
    save->setGeometry(TwipsRect(2280, 2520, 3600, 285));
    auto* https = new QCheckBox(QStringLiteral("(unvisible)Use https connection"), window);
    https->setObjectName(QStringLiteral("chkUseHttps"));
    https->setChecked(true);
    https->setGeometry(TwipsRect(2280, 2880, 3600, 285));
    https->hide();
    auto* test = new QPushButton(QStringLiteral("(unvisible)Check password"), window);
    test->setObjectName(QStringLiteral("btnTest"));
    test->setGeometry(TwipsRect(6000, 1590, 1605, 375));
    test->hide();

    label("lblHint1", QStringLiteral("If you don't have a InterFax account, "),
        TwipsRect(720, 3480, 3000, 255));
    auto* link = MakeLinkLabel(window, QStringLiteral("lblClickHere"), QStringLiteral("click here"),
        TwipsRect(3720, 3480, 900, 255));
    label("lblHint3", QStringLiteral(" to create it."), TwipsRect(4620, 3480, 1500, 255));
    label("Label6", QStringLiteral("You will be redirected to the InterFax registration web page."),
        TwipsRect(720, 3840, 6885, 255));

    QObject::connect(user, &QComboBox::activated, this, [this](int i) { cboUsername_Click(i); });
    QObject::connect(user, &QComboBox::editTextChanged, this, [this] {
        if (!m_filling)
            cboUsername_Change();
    });
    QObject::connect(password, &QLineEdit::textChanged, this, [this] { UpdateControls(); });
    QObject::connect(save, &QCheckBox::toggled, this, [this] { UpdateControls(); });
    QObject::connect(https, &QCheckBox::toggled, this, [this] { UpdateControls(); });
    QObject::connect(test, &QPushButton::clicked, this, [this] {
        if (CheckPassword(true))
            PageMessage("LID_PASSWORD_IS_GOOD");
    });
    QObject::connect(link, &QPushButton::clicked, this,
        [] { OpenLinkText(QStringLiteral("LID_INTERFAX_URL_REGISTER")); });
}

void frmFaxWizardPage2::OnLoad()
{
    m_filling = true;
    try {
        Lang().LocalizeForm(Window());
        // The sentence reads as one line whatever the localised widths of its three parts.
        auto* hint1 = Control<QLabel>(QStringLiteral("lblHint1"));
        auto* link = Control<QWidget>(QStringLiteral("lblClickHere"));
        auto* hint3 = Control<QLabel>(QStringLiteral("lblHint3"));
        hint1->resize(hint1->sizeHint().width(), hint1->height());
        FitLinkLabel(link);
        hint3->resize(hint3->sizeHint().width(), hint3->height());
        link->move(hint1->x() + hint1->width(), link->y());
        hint3->move(link->x() + link->width(), hint3->y());

        const FaxWizardState& state = mFaxWizard::State();
        m_accounts = std::make_unique<CInterfaxAccounts>();
        auto* user = Control<QComboBox>(QStringLiteral("cboUsername"));
        user->clear();
        int remembered = 0;
        for (std::int32_t i = 1; i <= m_accounts->Count(); ++i) {
            const CInterfaxAccounts::AccountPtr account = m_accounts->Item(i);
            user->addItem(account->Username(), i);
            if (account->Key() == state.AccountKey && !state.AccountKey.isEmpty()) {
                user->setCurrentIndex(user->count() - 1);
                remembered = i;
            }
        }
        if (remembered == 0) {
            user->setEditText(state.InterfaxUser);
            Control<QLineEdit>(QStringLiteral("txtPassword"))->setText(state.InterfaxPassword);
            Control<QCheckBox>(QStringLiteral("chkSavePassword"))->setChecked(state.SavePassword);
            Control<QCheckBox>(QStringLiteral("chkUseHttps"))->setChecked(state.UseHttps);
        } else {
            ShowAccount(remembered);
        }
        UpdateControls();
    } catch (const std::exception& e) {
        mLogger::LogError(0, QString::fromUtf8(e.what()), Source("Form_Load"));
    }
    m_filling = false;
}

void frmFaxWizardPage2::OnUnload()
{
    m_accounts.reset();
}

void frmFaxWizardPage2::ShowAccount(int position)
{
    const CInterfaxAccounts::AccountPtr account = m_accounts ? m_accounts->Item(position) : nullptr;
    if (!account)
        return;
    Control<QLineEdit>(QStringLiteral("txtPassword"))->setText(account->Password());
    Control<QCheckBox>(QStringLiteral("chkSavePassword"))->setChecked(account->SavePassword());
    Control<QCheckBox>(QStringLiteral("chkUseHttps"))->setChecked(account->Https());
}

void frmFaxWizardPage2::cboUsername_Click(int index)
{
    try {
        auto* user = Control<QComboBox>(QStringLiteral("cboUsername"));
        ShowAccount(user->itemData(index).toInt());
        UpdateControls();
    } catch (const std::exception& e) {
        mLogger::LogError(0, QString::fromUtf8(e.what()), Source("cboInterfaxAccount_Click"));
    }
}

void frmFaxWizardPage2::cboUsername_Change()
{
    if (!m_accounts)
        return;
    const QString typed = Control<QComboBox>(QStringLiteral("cboUsername"))->currentText();
    const CInterfaxAccounts::AccountPtr account = m_accounts->Find(typed);
    if (!account)
        return;
    Control<QLineEdit>(QStringLiteral("txtPassword"))->setText(account->Password());
    Control<QCheckBox>(QStringLiteral("chkSavePassword"))->setChecked(account->SavePassword());
    Control<QCheckBox>(QStringLiteral("chkUseHttps"))->setChecked(account->Https());
}

void frmFaxWizardPage2::UpdateControls()
{
    auto* password = Control<QLineEdit>(QStringLiteral("txtPassword"));
    const QString user = Control<QComboBox>(QStringLiteral("cboUsername"))->currentText();
    Control<QWidget>(QStringLiteral("btnTest"))
        ->setEnabled(!user.isEmpty() && !password->text().isEmpty());
    if (mFaxWizard::State().bEditProfileMode) {
        // A profile keeps no password unless it is remembered.
        const bool save = Control<QCheckBox>(QStringLiteral("chkSavePassword"))->isChecked();
        password->setEnabled(save);
        QPalette palette = password->palette();
        palette.setColor(QPalette::Base,
            save ? password->style()->standardPalette().color(QPalette::Base)
                 : password->style()->standardPalette().color(QPalette::Button));
        password->setPalette(palette);
    }
}

bool frmFaxWizardPage2::CheckPassword(bool showMessages)
{
    QPushButton* next = NextButton();
    const bool nextEnabled = next->isEnabled();
    next->setEnabled(false);
    std::int32_t code = -1;
    try {
        // The account is found and stored by the trimmed name, so it is checked by it too.
        const QString user
            = Control<QComboBox>(QStringLiteral("cboUsername"))->currentText().trimmed();
        const QString password = Control<QLineEdit>(QStringLiteral("txtPassword"))->text();
        const bool https = Control<QCheckBox>(QStringLiteral("chkUseHttps"))->isChecked();
        CWebrelay relay;
        if (auto session = relay.NewSession(user, password, https))
            code = session->Outbound_CheckPassword().value_or(-1);
    } catch (const std::exception&) {
        code = -1;
    }
    bool good = false;
    if (code == 1) {
        good = true;
    } else if (code == 0) {
        if (showMessages
            && PageMessage("LID_PASSWORD_IS_BAD", platform::forms::kMbYesNo)
                == platform::forms::kIdYes)
            // Shown normally: a hidden browser window would leave the user waiting for nothing.
            OpenLinkText(QStringLiteral("LID_INTERFAX_URL_FOGET_PASSWORD"));
    } else {
        if (code != -1)
            mLogger::LogError(
                0, QString::number(code), QStringLiteral("frmFaxWizardPage2.CheckPassword"));
        if (showMessages)
            PageMessage("LID_PASSWORD_IS_UNKNOWN");
    }
    next->setEnabled(nextEnabled);
    return good;
}

bool frmFaxWizardPage2::Apply(bool validate)
{
    try {
        FaxWizardState& state = mFaxWizard::State();
        auto* passwordBox = Control<QLineEdit>(QStringLiteral("txtPassword"));
        const bool save = Control<QCheckBox>(QStringLiteral("chkSavePassword"))->isChecked();
        const bool passwordRequired = save || !state.bEditProfileMode;
        const QString user
            = Control<QComboBox>(QStringLiteral("cboUsername"))->currentText().trimmed();
        bool noAccount = false;
        CInterfaxAccounts::AccountPtr account;
        if (!user.isEmpty()) {
            account = m_accounts ? m_accounts->Find(user) : nullptr;
        } else {
            noAccount = true;
            if (validate && passwordRequired) {
                PageMessage("LID_ENTER_USERNAME");
                return false;
            }
        }
        if (passwordBox->text().isEmpty()) {
            if (passwordRequired) {
                noAccount = true;
                if (validate) {
                    PageMessage("LID_ENTER_PASSWORD");
                    return false;
                }
            }
        } else if (validate && passwordBox->isEnabled() && !CheckPassword(true)) {
            return false;
        }

        state.InterfaxUser = user;
        state.InterfaxPassword = passwordBox->text();
        state.SavePassword = save;
        state.UseHttps = Control<QCheckBox>(QStringLiteral("chkUseHttps"))->isChecked();
        state.AccountKey.clear();

        if (validate && !noAccount && m_accounts) {
            bool changed = false;
            if (!account) {
                auto added = m_accounts->Add(
                    state.InterfaxUser, state.InterfaxPassword, state.SavePassword, state.UseHttps);
                if (!added) {
                    mLogger::LogError(
                        added.error().code, added.error().description, Source("Apply"));
                    return false;
                }
                account = *added;
                changed = true;
            } else if (account->Password() != state.InterfaxPassword
                || account->Username() != state.InterfaxUser || account->Https() != state.UseHttps
                || account->SavePassword() != state.SavePassword) {
                account->SetUsername(state.InterfaxUser);
                account->SetPassword(state.InterfaxPassword);
                account->SetSavePassword(state.SavePassword);
                account->SetHttps(state.UseHttps);
                changed = true;
            }
            state.AccountKey = account->Key();
            if (changed) {
                m_accounts->Save();
                mFaxCommon::NotifyFaxConsole(WmCopyDataCommand::kInterfaxAccountsChanged);
            }
            if (!state.InterfaxPassword.isEmpty())
                mFaxCommon::NotifyFaxConsole(
                    WmCopyDataCommand::kLoginInterfaxAccount + u',' + state.AccountKey);
        }
        return true;
    } catch (const std::exception& e) {
        mLogger::LogError(0, QString::fromUtf8(e.what()), Source("Apply"));
        return false;
    }
}

bool frmFaxWizardPage2::Apply(bool silent, bool)
{
    return Apply(!silent);
}

void frmFaxWizardPage2::btnNext_Click()
{
    try {
        if (Apply(true))
            GoTo(mFaxWizard::NextPage(Page(), mFaxWizard::State()), "btnNext_Click");
    } catch (const std::exception& e) {
        mLogger::LogError(0, QString::fromUtf8(e.what()), Source("btnNext_Click"));
    }
}

void frmFaxWizardPage2::btnBack_Click()
{
    try {
        (void)Apply(false);
        GoTo(WizardPage::Page1, "btnBack_Click");
    } catch (const std::exception& e) {
        mLogger::LogError(0, QString::fromUtf8(e.what()), Source("btnBack_Click"));
    }
}
