/*
 * Draws the buttons and progress zones of a skinned dialog and passes their mouse events to it.
 * The base class turns state, press, hover and enabling into one look, then paints either the
 * matching skin image or, in plain mode, a platform bevel with the caption. The dialog classes
 * find their parent dialog at each event and tell it of clicks by index and of repeats and moves
 * by name. An auto-repeat button reports from the press onward through a timer, so its release is
 * normally no click. A progress zone paints nothing and keeps the pointer's place as a percentage.
 */
#include "desktop/CSkinButton.h"

#include "desktop/CSkinDialog.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>

namespace desktop {

namespace {

constexpr int kFirstRepeatMs = 500;
constexpr int kNextRepeatMs = 50;

} // namespace

CSkinButton::CSkinButton(QWidget* parent)
    : QAbstractButton(parent)
{
    // A click leaves the keyboard focus where it was, so keys go on reaching the widget that had
    // it.
    setFocusPolicy(Qt::NoFocus);
    // Moves arrive even with no button held; the dialog's move reports depend on this.
    setMouseTracking(true);
    setAttribute(Qt::WA_NoSystemBackground);
}

void CSkinButton::SetImages(
    const QPixmap& normal, const QPixmap& over, const QPixmap& down, const QPixmap& disabled)
{
    // A missing picture falls back to the normal one, so a skin may supply that one alone.
    m_images = { normal, over.isNull() ? normal : over, down.isNull() ? normal : down,
        disabled.isNull() ? normal : disabled };
    update();
}

void CSkinButton::SetShape(const QRegion& shape)
{
    m_shape = shape;
    // An empty shape means the whole rectangle. Otherwise the mask also limits where the mouse
    // reaches the button.
    if (shape.isEmpty())
        clearMask();
    else
        setMask(shape);
}

void CSkinButton::SetState(int value)
{
    if (value == m_state)
        return;
    m_state = value;
    update();
}

void CSkinButton::SetTooltipText(const QString& text, bool activate)
{
    // Null text leaves the present tooltip alone, while empty text or activate false removes it.
    if (text.isNull())
        return;
    setToolTip(activate ? text : QString());
}

// The first match wins, so the order is the rule: with state 1 a button shows StateOne even while
// it is pressed or hovered over.
SkinLook CSkinButton::Look() const
{
    if (m_fixedLook)
        return SkinLook::Normal;
    if (m_state == 1)
        return SkinLook::StateOne;
    if (isDown())
        return SkinLook::Pressed;
    if (m_hover)
        return SkinLook::Hover;
    if (!isEnabled())
        return SkinLook::Disabled;
    return SkinLook::Normal;
}

void CSkinButton::PaintPlain()
{
    QPainter painter(this);
    QStyleOptionButton option;
    option.initFrom(this);
    const SkinLook look = Look();
    // A switch that is on is drawn pressed in, as a checked push button.
    const bool on = m_switch && m_state == 0;
    // The conditional covers the whole "or": pressed or on gives sunken, anything else raised.
    option.state |= look == SkinLook::Pressed || on ? QStyle::State_Sunken : QStyle::State_Raised;
    if (on)
        option.state |= QStyle::State_On;
    if (look == SkinLook::Hover)
        option.state |= QStyle::State_MouseOver;
    // The style draws just the bevel; the caption is drawn below by hand, since it may have
    // several lines and needs shortening.
    style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, this);
    if (m_caption.isEmpty())
        return;
    // The state value 1 is the skin's disabled image: here the caption is greyed, and the
    // button stays usable as there. A switch's state 1 is off, not disabled: it keeps its
    // usable caption.
    const bool grey = look == SkinLook::Disabled || (look == SkinLook::StateOne && !m_switch);
    painter.setPen(grey ? palette().color(QPalette::Disabled, QPalette::ButtonText) : m_textColour);
    // The font must be set before the metrics are taken, because margins, line count and
    // shortening are all measured from them.
    if (m_hasFont)
        painter.setFont(m_font);
    const QFontMetrics metrics(painter.font());
    const int margin = metrics.averageCharWidth();
    const QRect room = rect().adjusted(margin, margin / 2, -margin, -margin / 2);
    // The list is never empty, so first() below is valid. Several lines are centred as a block:
    // three of 15 pixels in a room of 50 start 2 pixels down.
    const QStringList lines = CaptionLines(m_caption, room.height(), metrics.height());
    if (lines.size() == 1) {
        painter.drawText(room, Qt::AlignCenter | Qt::TextSingleLine,
            metrics.elidedText(lines.first(), Qt::ElideMiddle, room.width()));
        return;
    }
    // Several lines (the documents): from the top, each shortened in its middle.
    QRect line(room.left(), room.top() + (room.height() - int(lines.size()) * metrics.height()) / 2,
        room.width(), metrics.height());
    for (const QString& text : lines) {
        painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
            metrics.elidedText(text, Qt::ElideMiddle, line.width()));
        line.translate(0, metrics.height());
    }
}

void CSkinButton::paintEvent(QPaintEvent*)
{
    if (m_plain) {
        PaintPlain();
        return;
    }
    // Without images the caption is not drawn either.
    if (!HasImages())
        return;
    QPainter painter(this);
    if (!m_shape.isEmpty())
        painter.setClipRegion(m_shape);
    int image = 0;
    switch (Look()) {
    case SkinLook::Normal:
        image = 0;
        break;
    case SkinLook::Hover:
        image = 1;
        break;
    case SkinLook::Pressed:
        image = 2;
        break;
    case SkinLook::StateOne:
    case SkinLook::Disabled:
        image = 3;
        break;
    }
    // The image is stretched to the button's present size.
    painter.drawPixmap(rect(), m_images[std::size_t(image)]);
    DrawCaption(painter);
}

// Cuts a caption to the whole lines that fit, giving the last one to "..." when some are left out.
// Five lines in 50 pixels at 15 each leave room for three: the first two and "...". With room for
// one or none, a caption that does not fit becomes "..." alone.
QStringList CSkinButton::CaptionLines(const QString& caption, int roomHeight, int lineHeight)
{
    const QStringList lines = caption.split(u'\n');
    const qsizetype room = lineHeight > 0 ? roomHeight / lineHeight : 0;
    if (lines.size() <= room)
        return lines;
    if (room <= 1)
        return { QStringLiteral("...") };
    return lines.mid(0, room - 1) << QStringLiteral("...");
}

void CSkinButton::DrawCaption(QPainter& painter)
{
    if (m_caption.isEmpty() || m_textRect.width() <= 0 || m_textRect.height() <= 0)
        return;
    if (m_hasFont)
        painter.setFont(m_font);
    painter.setPen(m_textColour);
    const QFontMetrics metrics(painter.font());
    const int lineHeight = metrics.height();
    QRect line = m_textRect;
    for (const QString& text : CaptionLines(m_caption, m_textRect.height(), lineHeight)) {
        // Drawn as written: no mnemonic underline, a long line shortened in its middle.
        if (!text.isEmpty())
            painter.drawText(line, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                metrics.elidedText(text, Qt::ElideMiddle, line.width()));
        // Only the top edge moves down, the bottom stays; an empty line still takes up its row.
        line.setTop(line.top() + lineHeight);
    }
}

void CSkinButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    if (!m_hover) {
        m_hover = true;
        update();
    }
}

void CSkinButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    if (m_hover) {
        m_hover = false;
        update();
    }
}

void CSkinButton::focusOutEvent(QFocusEvent* event)
{
    QAbstractButton::focusOutEvent(event);
    m_hover = false;
    update();
}

void CSkinButton::mouseMoveEvent(QMouseEvent* event)
{
    QAbstractButton::mouseMoveEvent(event);
    // While the left button holds the mouse, hovering follows the pointer in and out.
    if (event->buttons() & Qt::LeftButton) {
        const bool inside = rect().contains(event->position().toPoint());
        if (inside != m_hover) {
            m_hover = inside;
            update();
        }
    }
}

CSkinDialog* CSkinButton::Dialog() const
{
    // Null when the direct parent is no CSkinDialog, so every caller tests the result before
    // reporting.
    return dynamic_cast<CSkinDialog*>(parentWidget());
}

CSkinDialogButton::CSkinDialogButton(QWidget* parent, const QString& name, int index)
    : CSkinButton(parent)
    , m_name(name)
    , m_index(index)
{
    setObjectName(name);
    // The repeat's first delay is held to: a coarse timer may come 5 % early.
    m_repeat.setTimerType(Qt::PreciseTimer);
    connect(&m_repeat, &QTimer::timeout, this, [this] { Tick(); });
}

void CSkinDialogButton::SetAutoRepeat(bool on)
{
    m_autoRepeat = on;
    // The count stays as it is: if repeating is turned off during a press, the release then counts
    // as a click.
    if (!on)
        m_repeat.stop();
}

void CSkinDialogButton::Show(bool show)
{
    if (!show)
        m_repeat.stop();
    setVisible(show);
}

void CSkinDialogButton::hideEvent(QHideEvent* event)
{
    // Also reached when a parent is hidden. The release may then never arrive here, and the timer
    // would keep reporting.
    m_repeat.stop();
    CSkinButton::hideEvent(event);
}

void CSkinDialogButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        // Kept here, so a right press never drags the window behind.
        event->accept();
        return;
    }
    CSkinButton::mousePressEvent(event);
    if (!m_autoRepeat)
        return;
    m_repeatInterval = kFirstRepeatMs;
    m_repeat.start(kFirstRepeatMs);
    m_repeatCount = 1;
    // Reported last, with the timer already running, so a handler that hides the button or turns
    // repeating off really stops it.
    if (CSkinDialog* dialog = Dialog())
        dialog->OnSkinButtonRepeat(m_name, 1);
}

// The first tick changes the wait from 500 to 50 ms. A button held for 600 ms reports 1 at the
// press, 2 at 500 ms, 3 at 550 and 4 at 600.
void CSkinDialogButton::Tick()
{
    if (m_repeatInterval == kFirstRepeatMs) {
        m_repeatInterval = kNextRepeatMs;
        m_repeat.start(kNextRepeatMs);
    }
    // Away from the button the ticks go on unreported; back over it the counts go on.
    if (IsHovering()) {
        ++m_repeatCount;
        if (CSkinDialog* dialog = Dialog())
            dialog->OnSkinButtonRepeat(m_name, m_repeatCount);
    }
}

void CSkinDialogButton::mouseReleaseEvent(QMouseEvent* event)
{
    const bool inside = rect().contains(event->position().toPoint());
    if (event->button() == Qt::RightButton) {
        event->accept();
        if (inside) {
            if (CSkinDialog* dialog = Dialog())
                dialog->OnSkinButtonRightClicked(m_index);
        }
        return;
    }
    if (event->button() != Qt::LeftButton) {
        CSkinButton::mouseReleaseEvent(event);
        return;
    }
    m_repeat.stop();
    // The base releases the button; its own clicked signal is not used.
    CSkinButton::mouseReleaseEvent(event);
    if (inside) {
        CSkinDialog* dialog = Dialog();
        // A repeat button has already reported at its press, so its release is a click only when
        // the count is 0, as when repeating was turned on after the press.
        const bool click = !m_autoRepeat || m_repeatCount == 0;
        if (click && dialog)
            dialog->OnSkinButtonClicked(m_index);
    }
    // Cleared only after the click test above has read it. The button must still exist when the
    // dialog's handler returns.
    if (m_autoRepeat)
        m_repeatCount = 0;
}

void CSkinDialogButton::mouseMoveEvent(QMouseEvent* event)
{
    // The dialog hears of the move, in the button's own coordinates, before the hover state is
    // updated.
    if (CSkinDialog* dialog = Dialog())
        dialog->OnSkinMouseMove(
            m_name, event->position().toPoint().x(), event->position().toPoint().y());
    CSkinButton::mouseMoveEvent(event);
}

CSkinProgress::CSkinProgress(QWidget* parent)
    : CSkinButton(parent)
{
}

// Deliberately empty: it keeps the base class from drawing images or a caption over the zone.
void CSkinProgress::paintEvent(QPaintEvent*)
{
}

void CSkinProgress::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    // Measured along the zone's own axis; the press is no button press (no pressed look).
    const QPoint at = event->position().toPoint();
    // Whole percent, rounded down: x 50 in a zone 200 wide gives 25, and its last pixel, 199,
    // gives 99. A zone without extent gives 0 instead of dividing by zero.
    m_position = m_vertical ? (height() > 0 ? at.y() * 100 / height() : 0)
                            : (width() > 0 ? at.x() * 100 / width() : 0);
    m_dragging = true;
    event->accept();
}

void CSkinProgress::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_dragging = false;
    event->accept();
}

void CSkinProgress::mouseMoveEvent(QMouseEvent* event)
{
    CSkinButton::mouseMoveEvent(event);
    // A drag measures along the same axis as the press.
    if (m_dragging && (event->buttons() & Qt::LeftButton)) {
        const QPoint at = event->position().toPoint();
        m_position = m_vertical ? (height() > 0 ? at.y() * 100 / height() : 0)
                                : (width() > 0 ? at.x() * 100 / width() : 0);
    }
}

CSkinDialogProgress::CSkinDialogProgress(QWidget* parent, const QString& name, int index)
    : CSkinProgress(parent)
    , m_name(name)
    , m_index(index)
{
    setObjectName(name);
}

void CSkinDialogProgress::mouseReleaseEvent(QMouseEvent* event)
{
    // Ends the drag before the dialog is told. The position is not measured again here; it stays
    // that of the last press or drag move.
    CSkinProgress::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        if (CSkinDialog* dialog = Dialog())
            dialog->OnSkinProgressClicked(m_index);
    }
}

void CSkinDialogProgress::mouseMoveEvent(QMouseEvent* event)
{
    // The base goes first, so during a drag the position is already new when the dialog hears of
    // the move.
    CSkinProgress::mouseMoveEvent(event);
    if (CSkinDialog* dialog = Dialog())
        dialog->OnSkinMouseMove(
            m_name, event->position().toPoint().x(), event->position().toPoint().y());
}

} // namespace desktop
