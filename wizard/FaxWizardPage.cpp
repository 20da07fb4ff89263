#include "wizard/FaxWizardPage.h"

#include "foundation/CLibKorvane.h"
#include "foundation/mLogger.h"
#include "main_services/mMisc.h"
#include "platform/forms/Ui.h"
#include "transports/mFaxWizard.h"

#include <QFrame>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QTimer>
#include <exception>

using platform::forms::TwipsRect;

namespace {

// Every page has the same size, so that the page that replaces another covers it exactly.
constexpr int kWidth = 7845;
constexpr int kHeight = 5820;
constexpr int kHeaderHeight = 900;
constexpr int kButtonTop = 5280;

} // namespace

FaxWizardPage::FaxWizardPage(const QString& name, WizardPage page, QObject* parent)
    : Form(name, parent)
    , m_page(page)
{
}

QString FaxWizardPage::Source(const char* procedure) const
{
    return Name() + u"::" + QLatin1StringView(procedure);
}

void FaxWizardPage::Build(QWidget* window)
{
    window->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
        | Qt::WindowCloseButtonHint);
    window->setFixedSize(TwipsRect(0, 0, kWidth, kHeight).size());

    m_header = new QLabel(window);
    m_header->setObjectName(QStringLiteral("picClient"));
    // White through the palette: a style sheet would give the band's texts the application's
    // font in place of the window's.
    QPalette white = m_header->palette();
    white.setColor(QPalette::Window, Qt::white);
    m_header->setPalette(white);
    m_header->setAutoFillBackground(true);
    m_header->setGeometry(TwipsRect(0, 0, kWidth, kHeaderHeight));
    auto* headerLine = new QFrame(window);
    headerLine->setFrameShape(QFrame::HLine);
    headerLine->setFrameShadow(QFrame::Sunken);
    headerLine->setGeometry(TwipsRect(0, kHeaderHeight, kWidth, 30));

    auto* buttonLine = new QFrame(window);
    buttonLine->setFrameShape(QFrame::HLine);
    buttonLine->setFrameShadow(QFrame::Sunken);
    buttonLine->setGeometry(TwipsRect(120, kButtonTop - 165, kWidth - 240, 30));

    m_help = new QPushButton(QStringLiteral("Help"), window);
    m_help->setObjectName(QStringLiteral("btnHelp"));
    m_help->setGeometry(TwipsRect(240, kButtonTop, 1215, 375));
    m_back = new QPushButton(QStringLiteral("< &Back"), window);
    m_back->setObjectName(QStringLiteral("btnBack"));
    m_back->setGeometry(TwipsRect(3720, kButtonTop, 1215, 375));
    m_next = new QPushButton(QStringLiteral("&Next >"), window);
    m_next->setObjectName(QStringLiteral("btnNext"));
    m_next->setGeometry(TwipsRect(4935, kButtonTop, 1215, 375));
    m_next->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), window);
    m_cancel->setObjectName(QStringLiteral("btnCancel"));
    m_cancel->setGeometry(TwipsRect(6390, kButtonTop, 1215, 375));
    m_cancel->setShortcut(QKeySequence(Qt::Key_Escape));

    BuildPage(window);

    // Tab order: the page's controls as made, then Help, Back, Next and Cancel.
    // Only named controls: the inner parts of a combo box or a list keep their own order.
    const QList<QWidget*> frameButtons { m_help, m_back, m_next, m_cancel };
    QList<QWidget*> chain;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        const QString name = widget->objectName();
        if ((widget->focusPolicy() & Qt::TabFocus) && !name.isEmpty() && !name.startsWith(u"qt_")
            && !frameButtons.contains(widget))
            chain << widget;
    }
    chain << frameButtons;
    for (qsizetype i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain.at(i - 1), chain.at(i));

    QObject::connect(m_help, &QPushButton::clicked, this, [this] { btnHelp_Click(); });
    QObject::connect(m_back, &QPushButton::clicked, this, [this] { btnBack_Click(); });
    QObject::connect(m_next, &QPushButton::clicked, this, [this] { btnNext_Click(); });
    QObject::connect(m_cancel, &QPushButton::clicked, this, [this] { btnCancel_Click(); });
}

QLabel* FaxWizardPage::AddHeaderTitle(const QString& name, const QString& text)
{
    auto* label = new QLabel(text, m_header);
    label->setObjectName(name);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    label->setGeometry(TwipsRect(240, 105, kWidth - 480, 255));
    return label;
}

QLabel* FaxWizardPage::AddHeaderText(const QString& name, const QString& text)
{
    auto* label = new QLabel(text, m_header);
    label->setObjectName(name);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setGeometry(TwipsRect(480, 375, kWidth - 720, 510));
    return label;
}

void FaxWizardPage::btnNext_Click()
{
    try {
        if (!Apply(false, false))
            return;
        GoTo(mFaxWizard::NextPage(m_page, mFaxWizard::State()), "btnNext_Click");
    } catch (const std::exception& e) {
        mLogger::LogError(0, QString::fromUtf8(e.what()), Source("btnNext_Click"));
    }
}

void FaxWizardPage::btnBack_Click()
{
    try {
        (void)Apply(true, true);
        GoTo(mFaxWizard::PreviousPage(m_page, mFaxWizard::State()), "btnBack_Click");
    } catch (const std::exception& e) {
        mLogger::LogError(0, QString::fromUtf8(e.what()), Source("btnBack_Click"));
    }
}

void FaxWizardPage::btnCancel_Click()
{
    const bool exitRun = mFaxWizard::State().ExitOnClose;
    Unload();
    if (exitRun)
        mMisc::exitApp(true);
}

void FaxWizardPage::SendAndClose(const char* procedure, const std::function<void(bool& sent)>& send)
{
    bool sent = false;
    try {
        send(sent);
    } catch (const std::exception& e) {
        mLogger::LogError(0, QString::fromUtf8(e.what()), Source(procedure));
    }
    if (!sent) {
        // Those who have the fax are not listed: a Send again goes to the others only.
        if (const auto left = mFaxWizard::TakeRecipientsLeft())
            ShowRecipientsLeft(left->names, left->numbers);
        return;
    }
    const bool exitRun = mFaxWizard::State().ExitOnClose;
    Unload();
    if (exitRun)
        mMisc::exitApp(true);
}

void FaxWizardPage::ShowRecipientsLeft(const QStringList& names, const QStringList& numbers)
{
    FaxWizardState& state = mFaxWizard::State();
    state.RecipientNames = names;
    state.RecipientNumbers = numbers;
}

void FaxWizardPage::btnHelp_Click()
{
    (void)CLibKorvaneWrapper::Instance().ShowContextHelp(QStringLiteral("qviloffice_wizard.htm"));
}

void FaxWizardPage::GoTo(std::optional<WizardPage> page, const char* procedure)
{
    if (!page) {
        mLogger::LogError(13, QStringLiteral("Type mismatch"), Source(procedure));
        return;
    }
    mFaxWizard::SwitchPage(mFaxWizard::Page(*page), this);
}

bool FaxWizardPage::OnQueryUnload(UnloadMode mode)
{
    // The close box is Cancel: in a run that ends with the wizard, closing the last window
    // without the run's clean-up would leave the program and its spool pages behind. Cancel
    // unloads the page itself, once the close event is done.
    if (mode == UnloadMode::UserClose && mFaxWizard::State().ExitOnClose) {
        QTimer::singleShot(0, this, [this] {
            if (IsLoaded())
                btnCancel_Click();
        });
        return false;
    }
    return true;
}
