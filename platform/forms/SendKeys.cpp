/*
 * Turns a string of key notation into strokes and plays them as Qt key events inside this process.
 * The whole string is parsed first, so bad notation is refused before a single key goes out. The
 * strokes then move into one zero-delay timer call, which sends modifier presses, key press, key
 * release and modifier releases for each of them when the event loop runs it. Parser and delivery
 * share one modifier table.
 */
#include "platform/forms/SendKeys.h"

#include "platform/core/WinError.h"
#include "platform/log/Log.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace platform::forms {

namespace {

struct SendKeysModifier {
    QChar sign;
    Qt::KeyboardModifier modifier;
    Qt::Key key;
};

// The order here is the order of delivery: "^%x" presses Alt before Ctrl and releases Alt first
// too.
constexpr SendKeysModifier kSendKeysModifiers[] = {
    { u'%', Qt::AltModifier, Qt::Key_Alt },
    { u'^', Qt::ControlModifier, Qt::Key_Control },
    { u'+', Qt::ShiftModifier, Qt::Key_Shift },
};

const SendKeysModifier* SendKeysModifierOf(QChar c)
{
    for (const SendKeysModifier& m : kSendKeysModifiers) {
        if (m.sign == c)
            return &m;
    }
    return nullptr;
}

void DeliverStroke(QWidget* target, QEvent::Type type, Qt::Key key, Qt::KeyboardModifiers modifiers,
    const QString& text)
{
    // sendEvent has the event handled before it returns, so the event can live on the stack, and
    // the target may be gone afterwards.
    QKeyEvent event(type, key, modifiers, text);
    QCoreApplication::sendEvent(target, &event);
}

} // namespace

std::expected<std::vector<KeyStroke>, QString> ParseSendKeys(const QString& keys)
{
    std::vector<KeyStroke> out;
    Qt::KeyboardModifiers held;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const QChar c = keys.at(i);
        if (const SendKeysModifier* m = SendKeysModifierOf(c)) {
            held |= m->modifier;
            continue;
        }
        KeyStroke stroke;
        stroke.modifiers = held;
        if (c == u'{') {
            const qsizetype end = keys.indexOf(u'}', i + 1);
            if (end < 0)
                return std::unexpected(u"an unclosed { in " + keys);
            const QString name = keys.mid(i + 1, end - i - 1);
            bool ok = false;
            // ok stays false unless a number was read after the F, so "{}" and "{x}" fail the test
            // below just as "{F13}" does.
            const int n
                = name.size() >= 2 && name.at(0).toUpper() == u'F' ? name.mid(1).toInt(&ok) : 0;
            if (!ok || n < 1 || n > 12)
                return std::unexpected(u"no key {" + name + u"} in " + keys);
            stroke.key = Qt::Key(Qt::Key_F1 + n - 1);
            // The loop's own step then passes the closing brace.
            i = end;
        } else {
            const QChar upper = c.toUpper();
            // Qt's codes for printable ASCII keys equal the upper-case character: "a" and "A"
            // share a key and differ in text alone. Other characters travel as text with
            // Key_unknown.
            stroke.key = upper.unicode() < 0x80 && upper.isPrint() ? Qt::Key(upper.unicode())
                                                                   : Qt::Key_unknown;
            // With Alt or Ctrl held a key is a command, not text.
            if (!(held & (Qt::AltModifier | Qt::ControlModifier)))
                stroke.text = (held & Qt::ShiftModifier) ? QString(upper) : QString(c);
        }
        out.push_back(stroke);
        // A modifier holds for one key: in "^ab" the b is plain.
        held = {};
    }
    if (held)
        return std::unexpected(u"a modifier without a key in " + keys);
    if (out.empty())
        return std::unexpected(QStringLiteral("no keys"));
    return out;
}

std::int32_t SendKeys(const QString& keys)
{
    auto strokes = ParseSendKeys(keys);
    if (!strokes) {
        log::Write(
            log::Kind::Error, kErrorInvalidParameter, QStringLiteral("SendKeys"), strokes.error());
        return kErrorInvalidParameter;
    }
    // The 0 returned below means queued, not delivered; the strokes belong to the call, so nothing
    // of the caller's needs to outlive it.
    QTimer::singleShot(0, qApp, [keys, strokes = std::move(*strokes)] {
        QPointer<QWidget> window = QApplication::activeWindow();
        if (!window) {
            log::Write(log::Kind::Warning, 0, QStringLiteral("SendKeys"),
                u"no window of this program is active to take " + keys);
            return;
        }
        for (const KeyStroke& stroke : strokes) {
            // A key may close the window or move the focus: each event finds its target anew.
            auto target = [&]() -> QWidget* {
                if (!window)
                    return nullptr;
                QWidget* focus = window->focusWidget();
                return focus ? focus : window.data();
            };
            Qt::KeyboardModifiers down;
            // A modifier's press already carries its own flag and its release no longer does. down
            // records the presses really sent, so the release loop lets go of those alone.
            for (const SendKeysModifier& m : kSendKeysModifiers) {
                if ((stroke.modifiers & m.modifier) && target()) {
                    down |= m.modifier;
                    DeliverStroke(target(), QEvent::KeyPress, m.key, down, QString());
                }
            }
            if (target())
                DeliverStroke(target(), QEvent::KeyPress, stroke.key, down, stroke.text);
            if (target())
                DeliverStroke(target(), QEvent::KeyRelease, stroke.key, down, stroke.text);
            for (const SendKeysModifier& m : kSendKeysModifiers) {
                if ((down & m.modifier) && target()) {
                    down &= ~Qt::KeyboardModifiers(m.modifier);
                    DeliverStroke(target(), QEvent::KeyRelease, m.key, down, QString());
                }
            }
        }
    });
    return 0;
}

} // namespace platform::forms
