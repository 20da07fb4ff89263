/*
 * Checks a key notation parser from a table, then sends keys to live windows. The table test
 * spells each parsed stroke back into text, so a whole key string compares as one line. The
 * delivery test needs the front window active before it sends; it then checks that nothing has
 * arrived, and pumps events until the text box holds both letters.
 */
#include "platform/forms/SendKeys.h"

#include "tests/support/WorldRootTest.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

using platform::forms::ParseSendKeys;

TEST(SendKeysTest, NotationReadsModifiersFunctionKeysAndCharacters)
{
    const struct {
        const char* keys;
        const char* strokes; // key names with their modifiers and text; empty: refused
    } rows[] = {
        { "%{F5}", "Alt+F5" },
        { "%{f9}", "Alt+F9" },
        { "^+{F12}x", "Ctrl+Shift+F12 X'x'" },
        { "+a", "Shift+A'A'" },
        { "%a", "Alt+A" },
        { "ab", "A'a' B'b'" },
        { "%", "" },
        { "{F13}", "" },
        { "{F5", "" },
        { "{}", "" },
        { "", "" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.keys);
        const auto parsed = ParseSendKeys(QString::fromLatin1(row.keys));
        if (!*row.strokes) {
            EXPECT_FALSE(parsed);
            continue;
        }
        ASSERT_TRUE(parsed) << qPrintable(parsed.error());
        QStringList strokes;
        for (const platform::forms::KeyStroke& s : *parsed) {
            QString name;
            if (s.modifiers & Qt::ControlModifier)
                name += u"Ctrl+";
            if (s.modifiers & Qt::AltModifier)
                name += u"Alt+";
            if (s.modifiers & Qt::ShiftModifier)
                name += u"Shift+";
            // F keys are numbered from Qt::Key_F1, so Key_F1 + 8 gives "F9"; other keys in the
            // table have codes equal to their capital letter, so "x" yields X.
            name += s.key >= Qt::Key_F1 && s.key <= Qt::Key_F12
                ? u'F' + QString::number(s.key - Qt::Key_F1 + 1)
                : QString(QChar(char16_t(s.key)));
            if (!s.text.isEmpty())
                name += u'\'' + s.text + u'\'';
            strokes << name;
        }
        EXPECT_EQ(strokes.join(u' '), QString::fromLatin1(row.strokes));
    }
}

// A window that writes down the keys that reach it itself.
class KeyRecorder : public QWidget {
public:
    QStringList keys;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // Alt pressed on its own goes to the base class; recorded here, it would add an entry
        // beside the single "Alt+F9" expected below.
        if (event->key() == Qt::Key_Alt)
            return QWidget::keyPressEvent(event);
        keys << QKeySequence(int(event->modifiers()) | event->key()).toString();
        event->accept();
    }
};

using SendKeysDeliveryTest = qvil::test::WorldRootTest;

// Keys go to the active window only: its focus takes what it types, a command it does not take
// goes on up to the window; the window behind gets nothing.
TEST_F(SendKeysDeliveryTest, KeysReachOnlyTheActiveWindowAfterTheCall)
{
    KeyRecorder behind;
    KeyRecorder front;
    auto* box = new QLineEdit(&front);
    (new QVBoxLayout(&front))->addWidget(box);
    behind.show();
    front.show();
    front.activateWindow();
    box->setFocus();
    // One deadline covers both waits, so activation and typing share the 20 seconds.
    const QDeadlineTimer deadline(20000);
    while (QApplication::activeWindow() != &front && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(QApplication::activeWindow(), &front);

    EXPECT_EQ(platform::forms::SendKeys(QStringLiteral("%{F9}ab")), 0);
    EXPECT_TRUE(front.keys.isEmpty()) << "nothing before the event loop runs";
    // The refused string is sent while "ab" is still pending, so the final checks also show that
    // it adds no keys and drops none.
    EXPECT_EQ(platform::forms::SendKeys(QStringLiteral("%{F99}")), 87);
    while (box->text().size() < 2 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(box->text(), QStringLiteral("ab"));
    // The line edit leaves Alt+F9 unhandled and Qt passes it to the parent; the letters stop at
    // the box and so are missing here.
    EXPECT_EQ(front.keys, QStringList { QStringLiteral("Alt+F9") });
    EXPECT_TRUE(behind.keys.isEmpty());
}

} // namespace
