#include "platform/forms/FormLook.h"

#include "platform/forms/Ui.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QMap>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionFrame>
#include <cmath>
#include <dlfcn.h>

namespace platform::forms {

namespace {

// The 8-point dialog cell of the layouts at 96 dpi.
constexpr double kCellWidth = 6.0;
constexpr double kCellHeight = 13.0;
constexpr int kIconPixels = 32;
const QString kFamily = QStringLiteral("Liberation Sans");
const QString kSample = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");

// Average character width as dialog units measure it: the alphabet's width over 52.
double AverageWidth(const QFont& font)
{
    return QFontMetricsF(font).horizontalAdvance(kSample) / 52.0;
}

QFont MeasuredDialogFont(double dpi)
{
    const double scale = dpi / 96.0;
    QFont font(kFamily);
    font.setStyleHint(QFont::SansSerif);
    // Pixel sizes: point sizes would be rounded to pixels anyway, and the cell is in pixels.
    int best = 8;
    for (int pixels = 6; pixels <= int(std::ceil(kCellHeight * scale)); ++pixels) {
        font.setPixelSize(pixels);
        if (AverageWidth(font) <= kCellWidth * scale
            && QFontMetricsF(font).height() <= kCellHeight * scale)
            best = pixels;
    }
    font.setPixelSize(best);
    return font;
}

QStyle::StandardPixmap StyleIcon(StandardIcon icon)
{
    switch (icon) {
    case StandardIcon::Information:
        return QStyle::SP_MessageBoxInformation;
    case StandardIcon::Warning:
        return QStyle::SP_MessageBoxWarning;
    case StandardIcon::Critical:
        return QStyle::SP_MessageBoxCritical;
    case StandardIcon::Question:
        break;
    }
    return QStyle::SP_MessageBoxQuestion;
}

// A fax sheet: a page with a folded corner, lines of text and the band of a fax header.
QPixmap ProgramIconPixmap(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const double s = size / 32.0;
    const double left = 5 * s, top = 2 * s, right = 27 * s, bottom = 30 * s, fold = 7 * s;
    QPainterPath page;
    page.moveTo(left, top);
    page.lineTo(right - fold, top);
    page.lineTo(right, top + fold);
    page.lineTo(right, bottom);
    page.lineTo(left, bottom);
    page.closeSubpath();
    painter.setPen(QPen(QColor(0x30, 0x3a, 0x4a), std::max(1.0, s)));
    painter.setBrush(Qt::white);
    painter.drawPath(page);
    painter.setBrush(QColor(0xd5, 0xdb, 0xe5));
    painter.drawPolygon(QPolygonF({ QPointF(right - fold, top), QPointF(right - fold, top + fold),
        QPointF(right, top + fold) }));
    painter.fillRect(QRectF(left + 2 * s, top + 3 * s, 12 * s, 4 * s), QColor(0x1f, 0x5f, 0xbf));
    painter.setPen(QPen(QColor(0x60, 0x68, 0x78), std::max(1.0, s)));
    for (int line = 0; line < 5; ++line) {
        const double y = top + (11 + 3.5 * line) * s;
        painter.drawLine(QPointF(left + 3 * s, y), QPointF(right - (line == 4 ? 9 : 3) * s, y));
    }
    return pixmap;
}

// Not a control: the "qt_" names are the toolkit's own.
const QString kFrameOverlayName = QStringLiteral("qt_frame_overlay");

// The frame's own style option, as it draws itself.
struct ScrollFrameAccess : QFrame {
    static void Init(const QFrame* frame, QStyleOptionFrame* option)
    {
        (frame->*&ScrollFrameAccess::initStyleOption)(option);
    }
};

// Draws the frame of its scroll area again, above the viewport and the scroll bars; the mouse
// passes through it.
class ScrollFrameOverlay final : public QWidget {
public:
    explicit ScrollFrameOverlay(QAbstractScrollArea* area)
        : QWidget(area)
        , m_area(area)
    {
        setObjectName(kFrameOverlayName);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(area->rect());
        area->installEventFilter(this);
        raise();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_area) {
            if (event->type() == QEvent::Resize)
                setGeometry(m_area->rect());
            else if (event->type() == QEvent::ChildAdded)
                raise();
        }
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent*) override
    {
        // The area owns the device pixels its edges round to; its lines go on the outermost of
        // them, one device pixel wide, where neither the clip nor the contents can take them.
        const double dpr = devicePixelRatioF();
        if (dpr == std::floor(dpr))
            return; // whole pixels: the frame's own lines are whole
        const QPointF origin = QPointF(mapTo(window(), QPoint(0, 0))) * dpr;
        const double left = std::round(origin.x());
        const double top = std::round(origin.y());
        const int right = int(std::round(origin.x() + width() * dpr));
        const int bottom = int(std::round(origin.y() + height() * dpr));
        QStyleOptionFrame option;
        ScrollFrameAccess::Init(m_area, &option);
        option.rect = QRect(0, 0, right - int(left), bottom - int(top));
        QPainter painter(this);
        painter.translate((left - origin.x()) / dpr, (top - origin.y()) / dpr);
        painter.scale(1 / dpr, 1 / dpr);
        m_area->style()->drawControl(QStyle::CE_ShapedFrame, &option, &painter, m_area);
    }

private:
    QAbstractScrollArea* m_area;
};

} // namespace

void KeepScrollFramesVisible(QWidget* window)
{
    for (QAbstractScrollArea* area : window->findChildren<QAbstractScrollArea*>()) {
        // Frameless areas (a list's header, a page that scrolls) have no line to lose.
        if (area->frameShape() != QFrame::NoFrame
            && !area->findChild<QWidget*>(kFrameOverlayName, Qt::FindDirectChildrenOnly))
            new ScrollFrameOverlay(area);
    }
}

QFont DialogFont()
{
    // Measured once per DPI: a test may run at several, a program at one.
    static QMap<int, QFont> fonts;
    const double dpi = LogicalDpi();
    const int key = int(std::lround(dpi));
    if (!fonts.contains(key))
        fonts.insert(key, MeasuredDialogFont(dpi));
    QFont font = fonts.value(key);
    // Drawn smaller, the font shrinks in the same ratio as the layout, to a fractional size: one
    // measured anew in whole pixels would be wider for its cell, and a text would wrap onto a
    // line its label does not have.
    const double scale = LayoutDpi() / dpi;
    if (scale < 1.0)
        font.setPointSizeF(font.pixelSize() * scale * 72.0 / dpi);
    return font;
}

QPixmap StandardIconPixmap(StandardIcon icon)
{
    const int size = int(std::lround(kIconPixels * LayoutDpi() / 96.0));
    QStyle* style = QApplication::style();
    if (!style)
        return {};
    QPixmap pixmap = style->standardIcon(StyleIcon(icon)).pixmap(size, size);
    // A style may have the icon at 32 pixels only; a higher DPI still gets it at its size.
    if (!pixmap.isNull() && pixmap.width() < size)
        pixmap = pixmap.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return pixmap;
}

void ShowStandardIcon(QLabel* picture, StandardIcon icon)
{
    if (!picture)
        return;
    picture->setPixmap(StandardIconPixmap(icon));
    picture->setAlignment(Qt::AlignCenter);
}

QIcon ProgramIcon()
{
    static QIcon icon;
    if (icon.isNull()) {
        for (int size : { 16, 24, 32, 48, 64, 128 })
            icon.addPixmap(ProgramIconPixmap(size));
    }
    return icon;
}

namespace {

// Runs before the application's platform part goes, which releases the current font
// configuration: an empty one is made current first, so nothing is loaded to be released.
void SetEmptyFontConfiguration()
{
    using Create = void* (*)();
    using SetCurrent = int (*)(void*);
    // Qt's GUI library brings the font configuration library; it is looked up, not linked.
    const auto create = reinterpret_cast<Create>(::dlsym(RTLD_DEFAULT, "FcConfigCreate"));
    const auto setCurrent
        = reinterpret_cast<SetCurrent>(::dlsym(RTLD_DEFAULT, "FcConfigSetCurrent"));
    if (!create || !setCurrent)
        return;
    if (void* empty = create())
        (void)setCurrent(empty);
}

} // namespace

void ReleaseNoFontsAtEnd()
{
    static bool added = false;
    if (!added) {
        added = true;
        qAddPostRoutine(SetEmptyFontConfiguration);
    }
}

} // namespace platform::forms
