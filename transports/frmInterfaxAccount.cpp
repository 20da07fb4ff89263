#include "transports/frmInterfaxAccount.h"

#include "foundation/CLang.h"
#include "foundation/mCommon.h"
#include "foundation/mLogger.h"
#include "foundation/mSetWindowStyle.h"
#include "interfax_client/CInterfaxSession.h"
#include "interfax_client/CWebrelay.h"
#include "platform/forms/Dialogs.h"
#include "platform/forms/Ui.h"
#include "platform/shell/Shell.h"

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using platform::forms::TwipsRect;

namespace {

template <typename T> T* Make(QWidget* parent, const char* name, const QString& text, QRect at)
{
    auto* w = new T(parent);
    w->setObjectName(QString::fromLatin1(name));
    if constexpr (!std::is_same_v<T, QLineEdit>)
        w->setText(text);
    w->setGeometry(at);
    return w;
}

// Runs a handler when a widget gets an event of one type (once, when asked).
class EventHook : public QObject {
public:
    EventHook(QWidget* widget, QEvent::Type type, bool once, std::function<void()> run)
        : QObject(widget)
        , m_type(type)
        , m_once(once)
        , m_run(std::move(run))
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == m_type && m_run) {
            auto run = m_run;
            if (m_once)
                m_run = nullptr;
            run();
        }
        return false;
    }

private:
    QEvent::Type m_type;
    bool m_once;
    std::function<void()> m_run;
};

} // namespace

frmInterfaxAccount::frmInterfaxAccount(QObject* parent)
    : Form(QStringLiteral("frmInterfaxAccount"), parent)
{
    SetStartUpPosition(StartUpPosition::CentreOwner);
}

void frmInterfaxAccount::BuildAccountControls(QWidget* window, QWidget* userBox)
{
    window->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
        | Qt::WindowCloseButtonHint);
    window->setWindowTitle(QStringLiteral("InterFax Account"));
    window->setFixedSize(TwipsRect(0, 0, 5400, 3600).size());
    auto* hint = Make<QLabel>(window, "lblHint1",
        QStringLiteral("To send and receive Fax messages via InterFax please provide your "
                       "InterFax login information:"),
        TwipsRect(120, 120, 5160, 480));
    hint->setWordWrap(true);
    Make<QLabel>(window, "Label2", QStringLiteral("Username:"), TwipsRect(120, 720, 1200, 285));
    userBox->setParent(window);
    userBox->setGeometry(TwipsRect(1440, 690, 3840, 315));
    Make<QLabel>(window, "Label3", QStringLiteral("Password:"), TwipsRect(120, 1140, 1200, 285));
    auto* password = Make<QLineEdit>(window, "txtPassword", {}, TwipsRect(1440, 1110, 3840, 315));
    password->setEchoMode(QLineEdit::Password);
    Make<QCheckBox>(window, "chkSavePassword", QStringLiteral("Remember password"),
        TwipsRect(1440, 1530, 3840, 285));
    Make<QCheckBox>(window, "chkUseHttps", QStringLiteral("(unvisible)Use https connection"),
        TwipsRect(1440, 1860, 3840, 285))
        ->setVisible(false);
    Make<QPushButton>(window, "btnCheckPassword", QStringLiteral("(unvisible) Check password"),
        TwipsRect(120, 1860, 1200, 345))
        ->setVisible(false);
    auto* link = Make<QLabel>(
        window, "lblClickHere", QStringLiteral("Click here"), TwipsRect(120, 2280, 900, 285));
    link->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline"));
    link->setCursor(Qt::PointingHandCursor);
    Make<QLabel>(window, "lblHint2",
        QStringLiteral(" to create InterFax account and purchase a Fax number."),
        TwipsRect(1020, 2280, 4260, 285));
    Make<QLabel>(window, "lblHint3",
        QStringLiteral("You will be redirected to the InterFax registration web page."),
        TwipsRect(120, 2580, 5160, 285));
    Make<QPushButton>(window, "btnHelp", QStringLiteral("Help"), TwipsRect(120, 3060, 1095, 375));
    auto* ok = Make<QPushButton>(
        window, "btnOK", QStringLiteral("OK"), TwipsRect(2940, 3060, 1095, 375));
    ok->setDefault(true);
    Make<QPushButton>(
        window, "btnCancel", QStringLiteral("Cancel"), TwipsRect(4185, 3060, 1095, 375));
}

bool frmInterfaxAccount::CheckPassword(const QString& username, const QString& password, bool https,
    QPushButton* ok, const QString& source)
{
    const bool wasEnabled = ok && ok->isEnabled();
    if (ok)
        ok->setEnabled(false);
    std::int32_t result = -1;
    QString cause;
    {
        CWebrelay relay;
        if (auto session = relay.NewSession(username, password, https)) {
            const auto checked = session->Outbound_CheckPassword();
            if (checked)
                result = *checked;
            else
                cause = checked.error().description;
        } else {
            cause = CWebrelay::LastFault();
        }
    }
    bool good = false;
    if (result == 1) {
        good = true;
    } else if (result == 0) {
        if (mSetWindowStyle::MsgBoxEx(Lang().Item(QStringLiteral("LID_PASSWORD_IS_BAD")),
                platform::forms::kMbYesNo, QString(), 0)
            == platform::forms::kIdYes)
            OpenServicePage(QStringLiteral("LID_INTERFAX_URL_FOGET_PASSWORD"));
    } else {
        if (result != -1)
            mLogger::LogError(result, QStringLiteral("CheckPassword"), source);
        else
            mLogger::LogError(0, u"the password cannot be checked: " + cause, source);
        mSetWindowStyle::MsgBoxEx(Lang().Item(QStringLiteral("LID_PASSWORD_IS_UNKNOWN")),
            platform::forms::kMbOk, QString(), 0);
    }
    if (ok)
        ok->setEnabled(wasEnabled);
    return good;
}

void frmInterfaxAccount::OpenServicePage(const QString& textKey)
{
    // Shown normally: a hidden browser window would leave the user waiting for nothing.
    (void)platform::shell::ShellExecute(
        0, QStringLiteral("open"), Lang().Item(textKey), QString(), QString(), 1);
}

void frmInterfaxAccount::HookRegistrationLink(QWidget* link)
{
    new EventHook(link, QEvent::MouseButtonRelease, false,
        [] { OpenServicePage(QStringLiteral("LID_INTERFAX_URL_REGISTER")); });
}

void frmInterfaxAccount::ShowHelp(const QString& topic)
{
    mCommon::ShowHelpTopic(topic);
}

void frmInterfaxAccount::Build(QWidget* window)
{
    auto* user = new QLineEdit;
    user->setObjectName(QStringLiteral("txtUsername"));
    BuildAccountControls(window, user);
    // The caller sets every fp_ property before showing, so the controls are filled then.
    new EventHook(window, QEvent::Show, true, [this] { Activate(); });
    for (const char* name : { "txtUsername", "txtPassword" })
        connect(Control<QLineEdit>(QString::fromLatin1(name)), &QLineEdit::textChanged, this,
            [this] { UpdateControls(); });
    connect(Control<QCheckBox>(QStringLiteral("chkSavePassword")), &QCheckBox::toggled, this,
        [this] { UpdateControls(); });
    connect(Control<QPushButton>(QStringLiteral("btnOK")), &QPushButton::clicked, this,
        [this] { Ok(); });
    connect(Control<QPushButton>(QStringLiteral("btnCancel")), &QPushButton::clicked, this,
        [this] { Hide(); });
    connect(Control<QPushButton>(QStringLiteral("btnHelp")), &QPushButton::clicked, this,
        [] { ShowHelp(QStringLiteral("interfax_login.htm")); });
    connect(Control<QPushButton>(QStringLiteral("btnCheckPassword")), &QPushButton::clicked, this,
        [this] {
            if (CheckPassword(Control<QLineEdit>(QStringLiteral("txtUsername"))->text().trimmed(),
                    Control<QLineEdit>(QStringLiteral("txtPassword"))->text(),
                    Control<QCheckBox>(QStringLiteral("chkUseHttps"))->isChecked(),
                    Control<QPushButton>(QStringLiteral("btnOK")),
                    QStringLiteral("frmInterfaxAccount.CheckPassword")))
                mSetWindowStyle::MsgBoxEx(Lang().Item(QStringLiteral("LID_PASSWORD_IS_GOOD")),
                    platform::forms::kMbOk, QString(), 0);
        });
    HookRegistrationLink(Control<QLabel>(QStringLiteral("lblClickHere")));
}

void frmInterfaxAccount::OnLoad()
{
    Lang().LocalizeForm(Window());
    m_activated = false;
    fp_bOK = false;
}

void frmInterfaxAccount::Activate()
{
    if (m_activated)
        return;
    m_activated = true;
    auto* user = Control<QLineEdit>(QStringLiteral("txtUsername"));
    user->setText(fp_sUsername);
    user->setEnabled(fp_bUsernameEnabled);
    Control<QLineEdit>(QStringLiteral("txtPassword"))->setText(fp_sPassword);
    Control<QCheckBox>(QStringLiteral("chkSavePassword"))->setChecked(fp_bSavePassword);
    auto* https = Control<QCheckBox>(QStringLiteral("chkUseHttps"));
    https->setChecked(fp_bHttps);
    https->setEnabled(fp_bUsernameEnabled);
    UpdateControls();
}

void frmInterfaxAccount::UpdateControls()
{
    const bool remember = Control<QCheckBox>(QStringLiteral("chkSavePassword"))->isChecked();
    auto* password = Control<QLineEdit>(QStringLiteral("txtPassword"));
    password->setEnabled(remember || fp_bPassRequired || !fp_bPassDisabledIfNotRember);
    const bool hasUser = !Control<QLineEdit>(QStringLiteral("txtUsername"))->text().isEmpty();
    const bool hasPassword = !password->text().isEmpty();
    bool ok = hasUser;
    if (ok && (fp_bPassRequired || remember))
        ok = hasPassword;
    Control<QPushButton>(QStringLiteral("btnOK"))->setEnabled(ok);
}

bool frmInterfaxAccount::IsUsernameOccupied(const QString& username) const
{
    const QChar sep(1);
    return fp_sOccupiedNames.contains(sep + username + sep, Qt::CaseInsensitive);
}

void frmInterfaxAccount::Ok()
{
    auto* user = Control<QLineEdit>(QStringLiteral("txtUsername"));
    user->setText(user->text().trimmed());
    UpdateControls();
    auto* ok = Control<QPushButton>(QStringLiteral("btnOK"));
    if (!ok->isEnabled())
        return;
    if (IsUsernameOccupied(user->text())) {
        mSetWindowStyle::MsgBoxEx(Lang().Item(QStringLiteral("LID_USERNAME_OCCUPIED")),
            platform::forms::kMbOk, QString(), 0);
        return;
    }
    const QString password = Control<QLineEdit>(QStringLiteral("txtPassword"))->text();
    const bool https = Control<QCheckBox>(QStringLiteral("chkUseHttps"))->isChecked();
    if (!password.isEmpty()
        && !CheckPassword(
            user->text(), password, https, ok, QStringLiteral("frmInterfaxAccount.CheckPassword")))
        return;
    fp_sUsername = user->text();
    fp_sPassword = password;
    fp_bSavePassword = Control<QCheckBox>(QStringLiteral("chkSavePassword"))->isChecked();
    fp_bHttps = https;
    fp_bOK = true;
    Hide();
}
