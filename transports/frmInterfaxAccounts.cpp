#include "transports/frmInterfaxAccounts.h"

#include "foundation/CLang.h"
#include "foundation/mLogger.h"
#include "foundation/mSetWindowStyle.h"
#include "interfax_client/CInterfaxAccounts.h"
#include "main_services/WmCopyDataCommand.h"
#include "main_services/mFaxCommon.h"
#include "platform/forms/Dialogs.h"
#include "transports/frmInterfaxAccount.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

frmInterfaxAccounts::frmInterfaxAccounts(QObject* parent)
    : Form(QStringLiteral("frmInterfaxAccounts"), parent)
{
    SetStartUpPosition(StartUpPosition::CentreOwner);
}

frmInterfaxAccounts::~frmInterfaxAccounts() = default;

void frmInterfaxAccounts::Build(QWidget* window)
{
    auto* user = new QComboBox;
    user->setObjectName(QStringLiteral("cboUsername"));
    user->setEditable(true);
    user->setInsertPolicy(QComboBox::NoInsert);
    frmInterfaxAccount::BuildAccountControls(window, user);
    connect(user, &QComboBox::currentIndexChanged, this, [this, user](int index) {
        if (index >= 0)
            FillFrom(user->itemData(index).toInt());
    });
    connect(user, &QComboBox::editTextChanged, this,
        [this](const QString& text) { UsernameEdited(text); });
    connect(Control<QPushButton>(QStringLiteral("btnOK")), &QPushButton::clicked, this, [this] {
        if (Apply())
            Hide();
    });
    connect(Control<QPushButton>(QStringLiteral("btnCancel")), &QPushButton::clicked, this, [this] {
        m_selectedKey.clear();
        Hide();
    });
    connect(Control<QPushButton>(QStringLiteral("btnHelp")), &QPushButton::clicked, this,
        [] { frmInterfaxAccount::ShowHelp(QStringLiteral("interfax_login.htm")); });
    connect(Control<QPushButton>(QStringLiteral("btnCheckPassword")), &QPushButton::clicked, this,
        [this] {
            if (frmInterfaxAccount::CheckPassword(
                    Control<QComboBox>(QStringLiteral("cboUsername"))->currentText().trimmed(),
                    Control<QLineEdit>(QStringLiteral("txtPassword"))->text(),
                    Control<QCheckBox>(QStringLiteral("chkUseHttps"))->isChecked(),
                    Control<QPushButton>(QStringLiteral("btnOK")),
                    QStringLiteral("frmInterfaxAccounts.CheckPassword")))
                mSetWindowStyle::MsgBoxEx(Lang().Item(QStringLiteral("LID_PASSWORD_IS_GOOD")),
                    platform::forms::kMbOk, QString(), 0);
        });
    frmInterfaxAccount::HookRegistrationLink(Control<QLabel>(QStringLiteral("lblClickHere")));
}

void frmInterfaxAccounts::OnLoad()
{
    Lang().LocalizeForm(Window());
}

void frmInterfaxAccounts::OnUnload()
{
    m_accounts.reset();
}

void frmInterfaxAccounts::Init(const QString& key)
{
    try {
        m_selectedKey.clear();
        m_accounts = std::make_unique<CInterfaxAccounts>();
        auto* user = Control<QComboBox>(QStringLiteral("cboUsername"));
        const QSignalBlocker quiet(user);
        user->clear();
        std::int32_t position = 0;
        std::int32_t selected = -1;
        for (const auto& account : *m_accounts) {
            ++position;
            user->addItem(account->Username(), position);
            if (!key.isEmpty() && account->Key() == key)
                selected = position;
        }
        if (selected > 0) {
            user->setCurrentIndex(selected - 1);
            FillFrom(selected);
        } else {
            user->setCurrentIndex(-1);
            user->setEditText(QString());
            Control<QLineEdit>(QStringLiteral("txtPassword"))->clear();
            Control<QCheckBox>(QStringLiteral("chkSavePassword"))->setChecked(false);
            Control<QCheckBox>(QStringLiteral("chkUseHttps"))->setChecked(true);
        }
    } catch (const std::exception& e) {
        mLogger::LogError(
            13, QString::fromUtf8(e.what()), QStringLiteral("frmInterfaxAccounts::Init"));
    }
}

void frmInterfaxAccounts::FillFrom(std::int32_t position)
{
    const auto account = m_accounts ? m_accounts->Item(position) : nullptr;
    if (!account) {
        mLogger::LogError(9, QStringLiteral("no account at %1").arg(position),
            QStringLiteral("frmInterfaxAccounts::cboInterfaxAccount_Click"));
        return;
    }
    Control<QLineEdit>(QStringLiteral("txtPassword"))->setText(account->Password());
    Control<QCheckBox>(QStringLiteral("chkSavePassword"))->setChecked(account->SavePassword());
    Control<QCheckBox>(QStringLiteral("chkUseHttps"))->setChecked(account->Https());
}

void frmInterfaxAccounts::UsernameEdited(const QString& text)
{
    const auto account = m_accounts ? m_accounts->Find(text) : nullptr;
    if (!account)
        return;
    Control<QLineEdit>(QStringLiteral("txtPassword"))->setText(account->Password());
    Control<QCheckBox>(QStringLiteral("chkSavePassword"))->setChecked(account->SavePassword());
    Control<QCheckBox>(QStringLiteral("chkUseHttps"))->setChecked(account->Https());
}

bool frmInterfaxAccounts::Apply()
{
    m_selectedKey.clear();
    if (!m_accounts) {
        mLogger::LogError(
            91, QStringLiteral("no account list"), QStringLiteral("frmInterfaxAccounts::Apply"));
        return false;
    }
    const QString username
        = Control<QComboBox>(QStringLiteral("cboUsername"))->currentText().trimmed();
    const QString password = Control<QLineEdit>(QStringLiteral("txtPassword"))->text();
    const bool remember = Control<QCheckBox>(QStringLiteral("chkSavePassword"))->isChecked();
    const bool https = Control<QCheckBox>(QStringLiteral("chkUseHttps"))->isChecked();
    if (username.isEmpty()) {
        mSetWindowStyle::MsgBoxEx(Lang().Item(QStringLiteral("LID_ENTER_USERNAME")),
            platform::forms::kMbOk, QString(), 0);
        return false;
    }
    if (password.isEmpty()) {
        mSetWindowStyle::MsgBoxEx(Lang().Item(QStringLiteral("LID_ENTER_PASSWORD")),
            platform::forms::kMbOk, QString(), 0);
        return false;
    }
    if (!frmInterfaxAccount::CheckPassword(username, password, https,
            Control<QPushButton>(QStringLiteral("btnOK")),
            QStringLiteral("frmInterfaxAccounts.CheckPassword")))
        return false;
    bool changed = false;
    auto account = m_accounts->Find(username);
    if (!account) {
        auto added = m_accounts->Add(username, password, remember, https);
        if (!added) {
            mLogger::LogError(added.error().code, added.error().description,
                QStringLiteral("frmInterfaxAccounts::Apply"));
            return false;
        }
        account = *added;
        changed = true;
    } else if (account->SavePassword() != remember || account->Https() != https
        || account->Password() != password || account->Username() != username) {
        account->SetUsername(username);
        account->SetPassword(password);
        account->SetSavePassword(remember);
        account->SetHttps(https);
        changed = true;
    }
    m_selectedKey = account->Key();
    if (changed) {
        m_accounts->Save();
        mFaxCommon::NotifyFaxConsole(WmCopyDataCommand::kInterfaxAccountsChanged);
    }
    return true;
}
