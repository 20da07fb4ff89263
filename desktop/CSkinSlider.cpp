#include "desktop/CSkinSlider.h"

#include "desktop/CSkinDialog.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

namespace desktop {

CSkinSlider::CSkinSlider(QWidget* parent)
    : QSlider(Qt::Horizontal, parent)
{
    setRange(0, 100);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
}

void CSkinSlider::SetThumbs(const QPixmap& thumb, const QPixmap& pressed)
{
    m_thumb = thumb;
    m_pressedThumb = pressed;
    update();
}

QRect CSkinSlider::ThumbRect() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect system
        = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    const QSize thumb = m_thumb.deviceIndependentSize().toSize();
    if (orientation() == Qt::Vertical) {
        const int top = std::max(0, system.top() + system.height() / 2 - thumb.height() / 2);
        return QRect(0, top, thumb.width(), thumb.height());
    }
    const int left = system.left() + system.width() / 2 - thumb.width() / 2;
    return QRect(left, 0, thumb.width(), thumb.height());
}

void CSkinSlider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!m_background.isNull())
        painter.drawPixmap(rect(), m_background);
    const QPixmap& thumb = m_thumbPressed && !m_pressedThumb.isNull() ? m_pressedThumb : m_thumb;
    if (!thumb.isNull())
        painter.drawPixmap(ThumbRect(), thumb);
}

void CSkinSlider::mousePressEvent(QMouseEvent* event)
{
    QSlider::mousePressEvent(event);
    if (event->button() == Qt::LeftButton)
        m_thumbPressed = ThumbRect().contains(event->position().toPoint());
    update();
}

void CSkinSlider::mouseReleaseEvent(QMouseEvent* event)
{
    QSlider::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        m_thumbPressed = false;
    update();
}

CSkinDialogTrackbar::CSkinDialogTrackbar(QWidget* parent, const QString& name, int index)
    : CSkinSlider(parent)
    , m_name(name)
    , m_index(index)
{
    setObjectName(name);
}

void CSkinDialogTrackbar::mousePressEvent(QMouseEvent* event)
{
    CSkinSlider::mousePressEvent(event);
    if (event->button() == Qt::LeftButton)
        m_dragging = true;
    event->accept();
}

void CSkinDialogTrackbar::mouseMoveEvent(QMouseEvent* event)
{
    CSkinSlider::mouseMoveEvent(event);
    update();
    CSkinDialog* dialog = dynamic_cast<CSkinDialog*>(parentWidget());
    if (!dialog)
        return;
    if (m_dragging)
        dialog->OnSkinTrackbarChanged(m_index, kThumbTrack, value());
    else
        dialog->OnSkinMouseMove(
            m_name, event->position().toPoint().x(), event->position().toPoint().y());
}

void CSkinDialogTrackbar::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_dragging) {
        m_dragging = false;
        if (auto* dialog = dynamic_cast<CSkinDialog*>(parentWidget()))
            dialog->OnSkinTrackbarChanged(m_index, kEndTrack, value());
    }
    CSkinSlider::mouseReleaseEvent(event);
    event->accept();
}

} // namespace desktop
