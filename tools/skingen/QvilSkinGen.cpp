// Draws the suite's own desktop skin: an upright fax panel with a display, a number pad and
// function keys, in four looks (normal, mouse over, pressed, disabled), its mask, the images
// of the buttons that are shown and hidden at run time, and Skin.ini. Everything is drawn
// here with gradients, rounded keys and glyphs as paths, at 1x and at 2x ("name@2x.png").
//
//   QvilSkinGen OUTPUT_FOLDER
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>
#include <cmath>
#include <functional>
#include <vector>

namespace {

// All sizes and places here are pixels of the 1x image. Render scales the painter for the 2x copy,
// and Skin.ini gets the same numbers, so picture and description agree.
constexpr int kWidth = 300;
constexpr int kHeight = 472;
// Shared by the panel's outline and the mask; with two different radii the mask would cut into the
// rim or leave background showing at the corners.
constexpr int kCorner = 22;
const QRect kDisplay(14, 42, 272, 98);
// Spans x 40 to 260 inside the display, which leaves room at both ends for the arrow buttons that
// main() places at 18 to 38 and 262 to 282.
const QRect kNumberRow(40, 48, 220, 26);
// Room for three lines of document names.
const QRect kDocumentRow(42, 78, 218, 56);
// The keys begin below the display.
constexpr int kKeysTop = 150;

// Disabled also changes the display: DrawPanel then draws the document row in its documents look.
enum class Look { Normal, Over, Down, Disabled };

// Each value needs its branch in DrawGlyph; the switch there has no default, so a value without
// one would draw an empty key.
enum class Glyph {
    Text,
    Minimize,
    Close,
    Backspace,
    Redial,
    New,
    SendNow,
    Preview,
    Scan,
    Console,
    Config,
    Profiles,
    SetCover,
    AutoReceive,
    Receive,
    Stop,
    Help,
    About,
    Exit
};

// One entry serves both the drawing and Skin.ini: the rectangle is where the key is painted and
// what the ini states, and the name also forms the key's %LID_TT_...% entry. The pointers refer to
// string literals, so copies of a Key stay valid.
struct Key {
    const char* name;
    QRect rect;
    Glyph glyph;
    const char* text; // for Glyph::Text
    // Picks a text size of 18 pixels instead of 12.
    bool large = false;
};

// The keys cut out of the panel's four looks ([BUTTONINFO]).
std::vector<Key> PanelKeys()
{
    // The order of this list is the numbering in Skin.ini, so a key inserted in the middle
    // renumbers those after it.
    std::vector<Key> keys = {
        { "BUTTON_MINIMIZE", QRect(232, 9, 24, 22), Glyph::Minimize, "" },
        { "BUTTON_CLOSE", QRect(262, 9, 24, 22), Glyph::Close, "" },
    };
    const char* digits[] = { "1", "2", "3", "4", "5", "6", "7", "8", "9" };
    const char* digitNames[] = { "BUTTON_1", "BUTTON_2", "BUTTON_3", "BUTTON_4", "BUTTON_5",
        "BUTTON_6", "BUTTON_7", "BUTTON_8", "BUTTON_9" };
    // Three columns 66 apart and three rows 44 apart, with gaps of 6. For "6", i is 5: column 2,
    // row 1, so x = 20 + 132 = 152 and y = 150 + 44 = 194.
    for (int i = 0; i < 9; ++i)
        keys.push_back({ digitNames[i], QRect(20 + (i % 3) * 66, kKeysTop + (i / 3) * 44, 60, 38),
            Glyph::Text, digits[i], true });
    // 132 is three rows of 44, so these keys form the fourth row of the digits' grid.
    keys.push_back({ "BUTTON_PLUS", QRect(20, kKeysTop + 132, 60, 38), Glyph::Text, "+", true });
    keys.push_back({ "BUTTON_0", QRect(86, kKeysTop + 132, 60, 38), Glyph::Text, "0", true });
    keys.push_back({ "BUTTON_REDIAL", QRect(152, kKeysTop + 132, 60, 38), Glyph::Redial, "" });
    // The side column starts at 224, 12 pixels after the digits end (152 + 60 = 212), and shares
    // their rows.
    keys.push_back({ "BUTTON_BACKSPACE", QRect(224, kKeysTop, 56, 38), Glyph::Backspace, "" });
    keys.push_back({ "BUTTON_CLEAR", QRect(224, kKeysTop + 44, 56, 38), Glyph::Text, "C", true });
    keys.push_back({ "BUTTON_PAUSE", QRect(224, kKeysTop + 88, 56, 38), Glyph::Text, "p", true });
    keys.push_back({ "BUTTON_WAIT", QRect(224, kKeysTop + 132, 56, 38), Glyph::Text, "w", true });
    // The two wide keys cover 20 to 147 and 153 to 280, flush with the digits on the left and the
    // side column on the right.
    keys.push_back({ "BUTTON_NEW", QRect(20, kKeysTop + 180, 127, 40), Glyph::New, "" });
    keys.push_back({ "BUTTON_SENDNOW", QRect(153, kKeysTop + 180, 127, 40), Glyph::SendNow, "" });
    const std::pair<const char*, Glyph> functions[]
        = { { "BUTTON_PREVIEW", Glyph::Preview }, { "BUTTON_SCAN", Glyph::Scan },
              { "BUTTON_CONSOLE", Glyph::Console }, { "BUTTON_CONFIG", Glyph::Config },
              { "BUTTON_PROFILES", Glyph::Profiles }, { "BUTTON_SETCOVER", Glyph::SetCover },
              { "BUTTON_ARECV", Glyph::AutoReceive }, { "BUTTON_RECV", Glyph::Receive },
              { "BUTTON_STOP", Glyph::Stop }, { "BUTTON_HELP", Glyph::Help },
              { "BUTTON_ABOUT", Glyph::About }, { "BUTTON_EXIT", Glyph::Exit } };
    // Two rows of six; the bound must match the length of the table above. BUTTON_RECV has i = 7:
    // column 1, row 1, so x = 14 + 46 = 60 and y = 150 + 230 + 42 = 422. The last column ends at
    // 286, the display's right edge.
    for (int i = 0; i < 12; ++i)
        keys.push_back(
            { functions[i].first, QRect(14 + (i % 6) * 46, kKeysTop + 230 + (i / 6) * 42, 42, 36),
                functions[i].second, "" });
    return keys;
}

// Blends linearly: t = 0 gives a, t = 1 gives b. Nothing clamps t, so keep it within 0 to 1. The
// alpha of both colours is dropped and the result is opaque.
QColor Mix(const QColor& a, const QColor& b, double t)
{
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
        float(a.greenF() + (b.greenF() - a.greenF()) * t),
        float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

// The colours of a key in a look.
struct KeyColours {
    QColor top;
    QColor bottom;
    QColor rim;
    QColor ink;
};

// The accent changes the base colours from which Normal, Over and Down are derived. Disabled
// ignores it, so accented and plain keys turn the same grey.
KeyColours ColoursOf(Look look, bool accent)
{
    const QColor top = accent ? QColor(86, 156, 214) : QColor(246, 248, 251);
    const QColor bottom = accent ? QColor(38, 98, 168) : QColor(206, 213, 224);
    const QColor ink = accent ? QColor(255, 255, 255) : QColor(34, 48, 68);
    switch (look) {
    case Look::Normal:
        return { top, bottom, QColor(120, 132, 150), ink };
    case Look::Over:
        // The amber share warms the lower edge: a plain key's bottom (206, 213, 224) becomes about
        // (223, 213, 188).
        return { Mix(top, Qt::white, 0.5), Mix(bottom, QColor(255, 214, 120), 0.35),
            QColor(232, 160, 40), ink };
    case Look::Down:
        // The gradient is turned round, with the dark end on top, so the key looks pushed in.
        return { Mix(bottom, Qt::black, 0.15), Mix(top, Qt::black, 0.1), QColor(70, 80, 96), ink };
    case Look::Disabled:
        return { QColor(226, 228, 231), QColor(204, 207, 212), QColor(170, 174, 180),
            QColor(160, 164, 170) };
    }
    // Reached only by a value outside the enum, as each look returns above.
    return {};
}

// Returns the text as an outline whose inked bounds are centred on the box. Centring the bounds
// rather than the baseline puts "p" and "+" in the middle of their keys alike. The box gives only
// the centre: text is neither shrunk nor clipped to fit it.
QPainterPath TextPath(const QString& text, const QRectF& box, double size, bool bold = true)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(int(size * 4));
    font.setBold(bold);
    QPainterPath path;
    path.addText(0, 0, font, text);
    // Drawn from a large size and scaled, so the outline does not snap to a small pixel grid.
    const QRectF bounds = path.boundingRect();
    // The steps act on the path in reverse order: its centre is moved to the origin, it is shrunk
    // to a quarter, then moved to the box's centre. For size 13 the font is 52 pixels, brought
    // back to 13.
    QTransform fit;
    fit.translate(box.center().x(), box.center().y());
    fit.scale(0.25, 0.25);
    fit.translate(-bounds.center().x(), -bounds.center().y());
    return fit.map(path);
}

// Draws the key's sign around the centre of the box, mostly with fixed offsets, so the signs do
// not grow with the key. The branches change pen and brush freely; the save and restore around the
// switch keep that from the caller, which means no branch may return early.
void DrawGlyph(QPainter& p, const Key& key, const QRectF& box, const QColor& ink)
{
    p.save();
    QPen pen(ink, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QPointF c = box.center();
    const double r = std::min(box.width(), box.height()) * 0.3;
    switch (key.glyph) {
    case Glyph::Text:
        // Letters are filled shapes; a pen left on would thicken them by its width.
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawPath(TextPath(QString::fromLatin1(key.text), box, key.large ? 18 : 12));
        break;
    case Glyph::Minimize:
        p.drawLine(QPointF(c.x() - 5, c.y() + 4), QPointF(c.x() + 5, c.y() + 4));
        break;
    case Glyph::Close:
    case Glyph::Stop:
        if (key.glyph == Glyph::Stop) {
            // The look is not passed in, so the disabled state is recognised by its ink. Should
            // another look get the same ink colour, its stop sign would lose the red as well.
            p.setBrush(ink == ColoursOf(Look::Disabled, false).ink ? ink : QColor(200, 60, 50));
            p.setPen(Qt::NoPen);
            p.drawRoundedRect(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), 2, 2);
        } else {
            p.drawLine(QPointF(c.x() - 4.5, c.y() - 4.5), QPointF(c.x() + 4.5, c.y() + 4.5));
            p.drawLine(QPointF(c.x() + 4.5, c.y() - 4.5), QPointF(c.x() - 4.5, c.y() + 4.5));
        }
        break;
    case Glyph::Backspace: {
        QPainterPath shape;
        shape.moveTo(c.x() - 13, c.y());
        shape.lineTo(c.x() - 5, c.y() - 8);
        shape.lineTo(c.x() + 12, c.y() - 8);
        shape.lineTo(c.x() + 12, c.y() + 8);
        shape.lineTo(c.x() - 5, c.y() + 8);
        shape.closeSubpath();
        p.drawPath(shape);
        p.drawLine(QPointF(c.x() - 1, c.y() - 4), QPointF(c.x() + 7, c.y() + 4));
        p.drawLine(QPointF(c.x() + 7, c.y() - 4), QPointF(c.x() - 1, c.y() + 4));
        break;
    }
    case Glyph::Redial: {
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
        // The arc runs from 60 to 340 degrees, and the arrowhead sits at its 60 degree end.
        p.drawArc(QRectF(c.x() - 9, c.y() - 9, 18, 18), 60 * 16, 280 * 16);
        QPainterPath head;
        head.moveTo(c.x() + 5, c.y() - 12);
        head.lineTo(c.x() + 9, c.y() - 6);
        head.lineTo(c.x() + 2, c.y() - 5);
        head.closeSubpath();
        p.setBrush(ink);
        p.drawPath(head);
        break;
    }
    case Glyph::New:
    case Glyph::SetCover: {
        // On the wide "New" key the sheet moves 22 pixels left to make room for the word; on the
        // cover key it stays centred and gets two lines of writing instead.
        const QRectF page(c.x() - 8 - (key.glyph == Glyph::New ? 22 : 0), c.y() - 11, 16, 22);
        QPainterPath sheet;
        sheet.moveTo(page.left(), page.top());
        sheet.lineTo(page.right() - 5, page.top());
        sheet.lineTo(page.right(), page.top() + 5);
        sheet.lineTo(page.right(), page.bottom());
        sheet.lineTo(page.left(), page.bottom());
        sheet.closeSubpath();
        p.drawPath(sheet);
        if (key.glyph == Glyph::New) {
            p.setPen(Qt::NoPen);
            p.setBrush(ink);
            p.drawPath(TextPath(QStringLiteral("New"), QRectF(c.x() - 4, c.y() - 10, 40, 20), 15));
        } else {
            p.drawLine(QPointF(page.left() + 3, page.top() + 9),
                QPointF(page.right() - 3, page.top() + 9));
            p.drawLine(QPointF(page.left() + 3, page.top() + 14),
                QPointF(page.right() - 3, page.top() + 14));
        }
        break;
    }
    case Glyph::SendNow: {
        QPainterPath plane;
        plane.moveTo(c.x() - 30, c.y() - 1);
        plane.lineTo(c.x() - 8, c.y() - 11);
        plane.lineTo(c.x() - 14, c.y() + 10);
        plane.lineTo(c.x() - 18, c.y() + 2);
        plane.closeSubpath();
        // The pen is still on here, so the plane gets a rounded outline of the same ink; it is
        // switched off before the word is drawn.
        p.setBrush(ink);
        p.drawPath(plane);
        p.setPen(Qt::NoPen);
        p.drawPath(TextPath(QStringLiteral("Send"), QRectF(c.x() - 2, c.y() - 10, 44, 20), 15));
        break;
    }
    case Glyph::Preview:
        p.drawEllipse(QPointF(c.x() - 2, c.y() - 2), 6.5, 6.5);
        p.drawLine(QPointF(c.x() + 3, c.y() + 3), QPointF(c.x() + 9, c.y() + 9));
        break;
    case Glyph::Scan:
        p.drawRoundedRect(QRectF(c.x() - 11, c.y() - 3, 22, 10), 2, 2);
        p.drawLine(QPointF(c.x() - 8, c.y() - 8), QPointF(c.x() + 8, c.y() - 8));
        p.drawLine(QPointF(c.x() - 7, c.y() + 2), QPointF(c.x() + 7, c.y() + 2));
        break;
    case Glyph::Console:
        for (int i = -1; i <= 1; ++i) {
            // A point drawn with the round-capped 2 pixel pen comes out as a dot, the bullet
            // before its line.
            p.drawPoint(QPointF(c.x() - 8, c.y() + i * 6));
            p.drawLine(QPointF(c.x() - 4, c.y() + i * 6), QPointF(c.x() + 9, c.y() + i * 6));
        }
        break;
    case Glyph::Config: {
        for (int i = 0; i < 8; ++i) {
            // Eight spokes, 45 degrees apart, reach from the ring's radius of 6 out to 10 and look
            // like a gear's teeth.
            const double a = i * M_PI / 4;
            p.drawLine(QPointF(c.x() + std::cos(a) * 6, c.y() + std::sin(a) * 6),
                QPointF(c.x() + std::cos(a) * 10, c.y() + std::sin(a) * 10));
        }
        p.drawEllipse(c, 6.0, 6.0);
        p.drawEllipse(c, 2.0, 2.0);
        break;
    }
    case Glyph::Profiles:
        p.drawEllipse(QPointF(c.x(), c.y() - 5), 4.5, 4.5);
        // Only the upper half of the ellipse is drawn, as shoulders under the head.
        p.drawArc(QRectF(c.x() - 9, c.y() + 2, 18, 16), 0, 180 * 16);
        break;
    case Glyph::AutoReceive:
    case Glyph::Receive:
        p.drawLine(QPointF(c.x(), c.y() - 10), QPointF(c.x(), c.y() + 3));
        p.drawLine(QPointF(c.x() - 5, c.y() - 2), QPointF(c.x(), c.y() + 3));
        p.drawLine(QPointF(c.x() + 5, c.y() - 2), QPointF(c.x(), c.y() + 3));
        p.drawPolyline(QPolygonF({ QPointF(c.x() - 10, c.y() + 3), QPointF(c.x() - 10, c.y() + 9),
            QPointF(c.x() + 10, c.y() + 9), QPointF(c.x() + 10, c.y() + 3) }));
        // The small "A" at the upper right is all that tells the automatic key from the plain
        // receive key.
        if (key.glyph == Glyph::AutoReceive) {
            p.setPen(Qt::NoPen);
            p.setBrush(ink);
            p.drawPath(TextPath(QStringLiteral("A"), QRectF(c.x() + 4, c.y() - 12, 12, 10), 8));
        }
        break;
    case Glyph::Help:
    case Glyph::About:
        p.drawEllipse(c, 9.5, 9.5);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawPath(TextPath(key.glyph == Glyph::Help ? QStringLiteral("?") : QStringLiteral("i"),
            QRectF(c.x() - 6, c.y() - 7, 12, 14), 11));
        break;
    case Glyph::Exit:
        // From 120 degrees on through 300 leaves a gap between 60 and 120 degrees, at the top,
        // where the upright stroke goes.
        p.drawArc(QRectF(c.x() - 8, c.y() - 7, 16, 16), 120 * 16, 300 * 16);
        p.drawLine(QPointF(c.x(), c.y() - 10), QPointF(c.x(), c.y() - 1));
        break;
    }
    p.restore();
}

// Goes by the name, so renaming one of these two keys in PanelKeys must be followed here or it
// loses its accent colours.
bool IsAccent(const Key& key)
{
    const QString name = QString::fromLatin1(key.name);
    return name == u"BUTTON_NEW" || name == u"BUTTON_SENDNOW";
}

void DrawKey(QPainter& p, const Key& key, Look look)
{
    const KeyColours colours = ColoursOf(look, IsAccent(key));
    // The rim is stroked along this edge, half of it outside, so the body is kept a pixel inside
    // the key's rectangle.
    QRectF body = QRectF(key.rect).adjusted(1, 1, -1, -1);
    if (look == Look::Down)
        body.translate(0, 1);
    else {
        // A soft shadow under the raised key.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 40));
        p.drawRoundedRect(body.translated(0, 1.5), 7, 7);
    }
    // Taken from the body after its shift, so that the gradient moves down with a pressed key, as
    // the glyph does.
    QLinearGradient fill(body.topLeft(), body.bottomLeft());
    fill.setColorAt(0, colours.top);
    fill.setColorAt(1, colours.bottom);
    p.setBrush(fill);
    p.setPen(QPen(colours.rim, 1));
    p.drawRoundedRect(body, 7, 7);
    DrawGlyph(p, key, body, colours.ink);
}

// The display with the look of the document row (documents: a page and a lighter row).
void DrawDisplay(QPainter& p, bool documentsLook)
{
    // Drawn in panel coordinates, for the whole panel and for the buttons lying on the display
    // alike, so a button's background continues the panel's.
    QLinearGradient glass(kDisplay.topLeft(), kDisplay.bottomLeft());
    glass.setColorAt(0, QColor(212, 232, 214));
    glass.setColorAt(1, QColor(178, 204, 182));
    p.setPen(QPen(QColor(92, 110, 96), 1.5));
    p.setBrush(glass);
    // The inset is half the 1.5 pixel pen, so the outer edge of the stroke meets the display's
    // rectangle exactly.
    p.drawRoundedRect(QRectF(kDisplay).adjusted(0.75, 0.75, -0.75, -0.75), 8, 8);
    if (documentsLook) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(236, 246, 236));
        p.drawRoundedRect(QRectF(kDocumentRow), 4, 4);
        p.setPen(QPen(QColor(60, 80, 64), 1.2));
        p.setBrush(Qt::NoBrush);
        const QRectF page(kDocumentRow.left() + 4, kDocumentRow.top() + 3, 11, 15);
        p.drawRect(page);
    }
}

void DrawPanel(QPainter& p, Look look)
{
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    // Half a pixel in, the 1 pixel pen fills whole pixels and ends at the image's edge, where the
    // mask's shape ends too.
    outline.addRoundedRect(QRectF(0.5, 0.5, kWidth - 1, kHeight - 1), kCorner, kCorner);
    QLinearGradient body(0, 0, kWidth, kHeight);
    body.setColorAt(0, QColor(76, 88, 108));
    body.setColorAt(1, QColor(36, 42, 56));
    p.setPen(QPen(QColor(20, 24, 32), 1));
    p.setBrush(body);
    p.drawPath(outline);
    // The maker's line in the title band.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(226, 232, 240));
    p.drawPath(TextPath(QStringLiteral("QvilOffice Fax"), QRectF(18, 10, 130, 20), 13));
    // The disabled image shows a lighter document row with a page sign; the other three show plain
    // glass there.
    DrawDisplay(p, look == Look::Disabled);
    // All keys are drawn in the same look at the same places, so a key's rectangle fits each of
    // the four images.
    for (const Key& key : PanelKeys())
        DrawKey(p, key, look);
}

// Reports the failure itself, so the callers only have to pass it on.
bool Save(const QImage& image, const QString& path)
{
    if (!image.save(path, "PNG")) {
        QTextStream(stderr) << "QvilSkinGen: cannot write " << path << '\n';
        return false;
    }
    return true;
}

// Draws at 1x and 2x and writes "name.png" and "name@2x.png".
bool Render(const QString& folder, const QString& name, const QSize& size,
    const std::function<void(QPainter&)>& draw, bool white = true)
{
    for (const int ratio : { 1, 2 }) {
        // The format has no alpha, so the area outside the panel cannot be transparent; a separate
        // mask image tells it apart.
        QImage image(size * ratio, QImage::Format_RGB32);
        // A new QImage holds undefined pixels, so it must be filled before drawing.
        image.fill(white ? Qt::white : Qt::black);
        QPainter p(&image);
        // The callback draws in 1x coordinates both times. Shapes are computed anew at the double
        // size, not enlarged from pixels: the panel is 300 by 472, then 600 by 944.
        p.scale(ratio, ratio);
        draw(p);
        p.end();
        const QString file = folder + u'/' + name + (ratio == 2 ? u"@2x.png"_qs : u".png"_qs);
        // Stops at the first file that cannot be written; files written before it stay.
        if (!Save(image, file))
            return false;
    }
    return true;
}

// An own-image button over the display: its piece of the display under a glyph.
bool RenderDisplayButton(const QString& folder, const QString& name, const QRect& rect, Look look,
    const std::function<void(QPainter&, const QRectF&, const QColor&)>& glyph)
{
    return Render(folder, name, rect.size(), [&](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        // Shifts the panel's coordinates so that the button's corner falls on the image's origin:
        // for the left arrow, panel point (18, 48) becomes (0, 0). The whole display is then
        // drawn, and the image's edges cut out the piece.
        p.translate(-rect.topLeft());
        DrawDisplay(p, false);
        const QRectF box(rect);
        // A half-transparent veil, light for mouse over and dark for pressed, goes between glass
        // and glyph, so the glyph keeps its full colour.
        if (look != Look::Normal) {
            p.setPen(Qt::NoPen);
            p.setBrush(look == Look::Over ? QColor(255, 255, 255, 110) : QColor(0, 40, 0, 50));
            p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 4, 4);
        }
        glyph(p, box, look == Look::Down ? QColor(20, 40, 24) : QColor(44, 70, 50));
    });
}

} // namespace

// Writes the panel's images and mask first, then the button images, and Skin.ini last, so a failed
// image ends the run before the ini is touched. Returns 2 for a wrong call, 1 when a file cannot
// be written and 0 otherwise.
int main(int argc, char** argv)
{
    // Must come before the application object, which picks its platform when constructed;
    // offscreen needs no display. The object itself is needed for the fonts.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        QTextStream(stderr) << "usage: QvilSkinGen OUTPUT_FOLDER\n";
        return 2;
    }
    const QString folder = args.at(1);
    // The result is not looked at; a folder that could not be made shows when the first image is
    // saved.
    QDir().mkpath(folder);
    // These names become file names and must match the [Screen] section written below.
    const std::pair<const char*, Look> looks[] = { { "Main", Look::Normal }, { "Over", Look::Over },
        { "Down", Look::Down }, { "Disabled", Look::Disabled } };
    for (const auto& [name, look] : looks) {
        if (!Render(folder, QString::fromLatin1(name), QSize(kWidth, kHeight),
                [look](QPainter& p) { DrawPanel(p, look); }))
            return 1;
    }
    // The mask: exactly white outside the rounded panel, black inside (never antialiased, so
    // the edge is a clean cut).
    if (!Render(folder, QStringLiteral("Mask"), QSize(kWidth, kHeight), [](QPainter& p) {
            QPainterPath outline;
            outline.addRoundedRect(QRectF(0, 0, kWidth, kHeight), kCorner, kCorner);
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::black);
            p.drawPath(outline);
        }))
        return 1;

    // These rectangles are used for the images and again for [BUTTONINFO2], so a button is cut
    // from the display just where the ini puts it.
    const QRect left(18, 48, 20, 26);
    const QRect right(262, 48, 20, 26);
    const QRect received(18, 78, 22, 22);
    const auto arrow = [](bool toLeft) {
        // The direction is captured by value, because the outer call has long returned when the
        // arrow is drawn.
        return [toLeft](QPainter& p, const QRectF& box, const QColor& ink) {
            const QPointF c = box.center();
            // Mirrors the head: to the left, the tip is at -5 and the base at +3 from the centre.
            const double d = toLeft ? -1 : 1;
            QPainterPath head;
            head.moveTo(c.x() + d * 5, c.y());
            head.lineTo(c.x() - d * 3, c.y() - 7);
            head.lineTo(c.x() - d * 3, c.y() + 7);
            head.closeSubpath();
            p.setPen(Qt::NoPen);
            p.setBrush(ink);
            p.drawPath(head);
        };
    };
    // Takes no notice of the ink: the envelope keeps its colours in all states, and only the veil
    // behind it changes.
    const auto envelope = [](QPainter& p, const QRectF& box, const QColor&) {
        const QRectF body = box.adjusted(3, 5, -3, -5);
        p.setPen(QPen(QColor(150, 70, 20), 1.2));
        p.setBrush(QColor(255, 196, 80));
        p.drawRect(body);
        p.drawPolyline(QPolygonF({ body.topLeft(),
            QPointF(body.center().x(), body.center().y() + 1), body.topRight() }));
    };
    const auto browse = [](QPainter& p, const QRectF& box, const QColor& ink) {
        p.setPen(QPen(ink, 1.2, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(1.5, 1.5, -1.5, -1.5), 4, 4);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawPath(TextPath(QStringLiteral("+ Add document"), box.adjusted(8, 2, -8, -2), 11));
    };
    struct OwnButton {
        const char* name;
        QRect rect;
        // The drawing lambdas have different types; std::function lets them share one table.
        std::function<void(QPainter&, const QRectF&, const QColor&)> glyph;
    };
    const OwnButton own[]
        = { { "NumberLeft", left, arrow(true) }, { "NumberRight", right, arrow(false) },
              { "Received", received, envelope }, { "Browse", kDocumentRow, browse } };
    for (const OwnButton& button : own) {
        // The normal state has an empty suffix, giving "Browse.png" beside "BrowseOver.png". Four
        // buttons in three states at two sizes make 24 files, whose names the ini repeats.
        const std::pair<const char*, Look> states[]
            = { { "", Look::Normal }, { "Over", Look::Over }, { "Down", Look::Down } };
        for (const auto& [suffix, look] : states) {
            if (!RenderDisplayButton(folder,
                    QString::fromLatin1(button.name) + QString::fromLatin1(suffix), button.rect,
                    look, button.glyph))
                return 1;
        }
    }

    QFile ini(folder + u"/Skin.ini");
    if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        QTextStream(stderr) << "QvilSkinGen: cannot write " << ini.fileName() << '\n';
        return 1;
    }
    // Declared after the file, so it is destroyed first and writes its buffer while the file is
    // still open.
    QTextStream out(&ini);
    // Writes position and size, not two corners: the document row becomes "42, 78, 218, 56".
    const auto rect = [](const QRect& r) {
        return QStringLiteral("%1, %2, %3, %4")
            .arg(r.x())
            .arg(r.y())
            .arg(r.width())
            .arg(r.height());
    };
    // The line ends are written out as CR LF because the file is opened without text translation.
    out << "; QvilOffice's own desktop skin, drawn by tools/skingen. Coordinates are pixels at\r\n"
           "; 96 dpi; each image has a twice as large \"@2x\" copy for sharper screens.\r\n"
           "[Screen]\r\nMain=Main.png\r\nMask=Mask.png\r\nOver=Over.png\r\nDown=Down.png\r\n"
           "Disabled=Disabled.png\r\n\r\n[BUTTONINFO]\r\n";
    // Numbers run on from 1 through the 32 panel keys, so the document row after them gets 33.
    int n = 0;
    for (const Key& key : PanelKeys())
        out << ++n << '=' << key.name << ", " << rect(key.rect) << ", %LID_TT_" << key.name
            << "%\r\n";
    // The document row: its caption shows the documents, its disabled cut-out their look.
    out << ++n << "=BUTTON_DOCUMENT, " << rect(kDocumentRow) << ", , , , DejaVu Sans, , , 13, "
        << (40 + 256 * 56 + 65536 * 44) << ", 18, 3, " << (kDocumentRow.width() - 20) << ", "
        << (kDocumentRow.height() - 4) << ", \r\n";
    // This section counts from 1 again. Its image names are typed out here and have to follow the
    // names and suffixes in the table above.
    out << "\r\n[BUTTONINFO2]\r\n";
    out << "1=BUTTON_NUMBER_LEFT, " << rect(left)
        << ", false, NumberLeft.png, NumberLeftOver.png, NumberLeftDown.png\r\n";
    out << "2=BUTTON_NUMBER_RIGHT, " << rect(right)
        << ", false, NumberRight.png, NumberRightOver.png, NumberRightDown.png\r\n";
    out << "3=BUTTON_RECEIVED_FAXES, " << rect(received)
        << ", false, Received.png, ReceivedOver.png, ReceivedDown.png\r\n";
    // Covers the same rectangle as BUTTON_DOCUMENT in the section above, so moving the document
    // row moves both.
    out << "4=BUTTON_BRWS, " << rect(kDocumentRow)
        << ", true, Browse.png, BrowseOver.png, BrowseDown.png\r\n";
    // A narrow face: a number with its country's name ("+1-617-555-0100 United States",
    // "+44-20-794-60000 United Kingdom") fits the display's row without scrolling.
    out << "\r\n[TEXTINFO]\r\n1=TEXT_NUMBER, Liberation Sans Narrow, T, , 18, "
        << (24 + 256 * 40 + 65536 * 28) << ", " << rect(kNumberRow)
        << ", , %LID_TT_TEXT_NUMBER%\r\n";
    return 0;
}
