#include "desktop/CSkinDialogText.h"

#include "desktop/CSkinDialog.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleHints>
#include <QStyleOptionFrame>

namespace desktop {

CSkinDialogText::CSkinDialogText(QWidget* parent, const QString& name, int index)
    : CSkinButton(parent)
    , m_name(name)
    , m_index(index)
{
    setObjectName(name);
    m_singleClick.setSingleShot(true);
    connect(&m_singleClick, &QTimer::timeout, this, [this] {
        if (CSkinDialog* dialog = Dialog())
            dialog->OnSkinTextClick(m_name);
    });
}

void CSkinDialogText::SetDisplayText(const QString& text)
{
    m_text = text;
    update();
}

void CSkinDialogText::SetDoubleClickMode(bool on)
{
    if (on != m_doubleClickMode) {
        m_doubleClickMode = on;
        m_doubleClickSeen = false;
    }
    if (!on)
        m_singleClick.stop();
}

void CSkinDialogText::DrawBackground(QPainter& painter)
{
    if (PlainLook()) {
        // A field as the platform draws a read-only text box.
        QStyleOptionFrame frame;
        frame.initFrom(this);
        frame.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &frame, this);
        frame.state |= QStyle::State_Sunken;
        style()->drawPrimitive(QStyle::PE_PanelLineEdit, &frame, &painter, this);
        return;
    }
    if (!m_background.isNull())
        painter.drawPixmap(rect(), m_background);
}

void CSkinDialogText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    DrawBackground(painter);
    painter.setFont(m_textFont);
    painter.setPen(m_colour);
    // Centred across and from the top down, as the platform draws a text without its
    // single-line flag, even though vertical centring is asked for; a plain field centres.
    painter.drawText(
        rect(), Qt::AlignHCenter | (PlainLook() ? Qt::AlignVCenter : Qt::AlignTop), m_text);
}

void CSkinDialogText::mousePressEvent(QMouseEvent* event)
{
    // A text shows no pressed look and keeps the press from the window's drag.
    event->accept();
}

void CSkinDialogText::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    CSkinDialog* dialog = Dialog();
    if (event->button() == Qt::RightButton) {
        if (dialog)
            dialog->OnSkinTextRightClicked(m_index);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    if (!m_doubleClickMode) {
        if (dialog)
            dialog->OnSkinTextClicked(m_index);
        return;
    }
    if (m_doubleClickSeen) {
        m_doubleClickSeen = false;
        return;
    }
    if (!m_singleClick.isActive())
        m_singleClick.start(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 1);
}

void CSkinDialogText::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
    if (!m_doubleClickMode || event->button() != Qt::LeftButton)
        return;
    m_doubleClickSeen = true;
    m_singleClick.stop();
    if (CSkinDialog* dialog = Dialog())
        dialog->OnSkinTextDblClick(m_name);
}

void CSkinDialogText::mouseMoveEvent(QMouseEvent* event)
{
    if (CSkinDialog* dialog = Dialog())
        dialog->OnSkinMouseMove(
            m_name, event->position().toPoint().x(), event->position().toPoint().y());
}

CSkinNumberText::CSkinNumberText(QWidget* parent, const QString& name, int index, double scale)
    : CSkinDialogText(parent, name, index)
    , m_step(std::max(1, qRound(16 * scale)))
{
}

void CSkinNumberText::SetTexts(const QString& number, const QString& name)
{
    m_number = number;
    m_recipient = name;
    m_offset = 0;
    SetDisplayText(name.isEmpty() ? number : number + u' ' + name);
    repaint();
}

CSkinNumberText::Placement CSkinNumberText::Layout() const
{
    const QFontMetrics metrics(TextFont());
    const int full = metrics.horizontalAdvance(DisplayText());
    const int number = m_recipient.isEmpty() ? full : metrics.horizontalAdvance(m_number);
    const int left = 0;
    const int right = width();
    Placement placement;
    if (full <= right - left)
        return placement;
    placement.fits = false;
    placement.x = number <= right - left ? left - m_offset : right - m_offset - number;
    placement.leftStep = placement.x >= left ? 0
        : placement.x + m_step <= left       ? m_step
                                             : left - placement.x;
    const int end = placement.x + full;
    placement.rightStep = end <= right ? 0 : end - m_step >= right ? m_step : end - right;
    return placement;
}

void CSkinNumberText::ScrollLeft()
{
    const Placement placement = Layout();
    if (placement.leftStep == 0)
        return;
    m_offset -= placement.leftStep;
    repaint();
}

void CSkinNumberText::ScrollRight()
{
    const Placement placement = Layout();
    if (placement.rightStep == 0)
        return;
    m_offset += placement.rightStep;
    repaint();
}

void CSkinNumberText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    DrawBackground(painter);
    painter.setFont(TextFont());
    painter.setPen(TextColour());
    painter.setClipRect(rect());
    const Placement placement = Layout();
    // From the top, as the other texts (the platform ignores vertical centring here).
    const Qt::Alignment vertical = PlainLook() ? Qt::AlignVCenter : Qt::AlignTop;
    if (placement.fits)
        painter.drawText(rect(), Qt::AlignHCenter | vertical, DisplayText());
    else
        painter.drawText(QRect(placement.x, 0, width() - placement.x, height()),
            Qt::AlignLeft | vertical | Qt::TextDontClip, DisplayText());
}

} // namespace desktop
