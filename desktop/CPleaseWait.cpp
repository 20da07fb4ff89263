#include "desktop/CPleaseWait.h"

#include "desktop/CLang.h"
#include "platform/forms/FormLook.h"
#include "platform/forms/WindowHandles.h"

#include <QDialog>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>

namespace desktop {

namespace {

// The box's layout in dialog units, as the other dialogs of the suite measure them.
constexpr int kBoxWidthDlu = 130;
constexpr int kBoxHeightDlu = 30;
constexpr QRect kTextDlu(7, 10, 116, 10);

// A box without buttons that Esc does not close: only Stop ends it.
class PleaseWaitBox final : public QDialog {
public:
    explicit PleaseWaitBox(QWidget* owner)
        : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint)
    {
    }
    void reject() override { }
};

QRect FromDialogUnits(const QRect& dlu, const QFontMetrics& metrics)
{
    // A dialog unit is a quarter of the font's average character width across and an eighth of
    // its height down.
    const double x = metrics.averageCharWidth() / 4.0;
    const double y = metrics.height() / 8.0;
    return QRect(qRound(dlu.x() * x), qRound(dlu.y() * y), qRound(dlu.width() * x),
        qRound(dlu.height() * y));
}

} // namespace

CPleaseWait::~CPleaseWait()
{
    Stop();
}

bool CPleaseWait::Start(QWidget* owner, int delayMs)
{
    Stop();
    if (!owner)
        return false;
    m_owner = owner;
    m_delay.setSingleShot(true);
    m_delay.disconnect(this);
    connect(&m_delay, &QTimer::timeout, this, [this] { ShowBox(); });
    m_delay.start(std::max(0, delayMs));
    return true;
}

void CPleaseWait::Stop()
{
    m_delay.stop();
    if (QDialog* box = m_box.data()) {
        m_box = nullptr;
        box->hide();
        box->deleteLater();
    }
}

void CPleaseWait::ShowBox()
{
    QWidget* owner = m_owner.data();
    if (!owner)
        return;
    auto* box = new PleaseWaitBox(owner->window());
    box->setObjectName(QStringLiteral("dlgPleaseWait"));
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    box->setWindowModality(Qt::WindowModal);
    box->setFont(platform::forms::DialogFont());
    const QFontMetrics metrics(box->font());
    box->setFixedSize(FromDialogUnits(QRect(0, 0, kBoxWidthDlu, kBoxHeightDlu), metrics).size());
    // The dialog frame the box has without a caption.
    auto* frame = new QFrame(box);
    frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
    frame->setLineWidth(2);
    frame->setGeometry(box->rect());
    auto* text = new QLabel(box);
    text->setObjectName(QStringLiteral("lblPleaseWait"));
    text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    text->setGeometry(FromDialogUnits(kTextDlu, metrics));
    text->setText(DesktopLang().GetText(QStringLiteral("LID_PLEASE_WAIT")));
    const QRect over = owner->window()->frameGeometry();
    box->move(over.x() + (over.width() - box->width()) / 2,
        over.y() + (over.height() - box->height()) / 2);
    m_box = box;
    (void)platform::forms::HandleOf(box);
    box->show();
}

} // namespace desktop
