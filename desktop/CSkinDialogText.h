#pragma once

#include "desktop/CSkinButton.h"

#include <QTimer>

namespace desktop {

/// The text control of a [TEXTINFO] line: a text over its piece of the skin's background,
/// drawn as written (a line feed starts a new line, "&" is drawn), which reports clicks,
/// double clicks and right clicks to the dialog.
class CSkinDialogText : public CSkinButton {
    Q_OBJECT

public:
    CSkinDialogText(QWidget* parent, const QString& name, int index);

    QString Name() const { return m_name; }
    int Index() const { return m_index; }
    /// Sets the text and repaints.
    void SetDisplayText(const QString& text);
    QString DisplayText() const { return m_text; }
    void SetBackground(const QPixmap& background) { m_background = background; }
    /// On: a click is reported only once the double-click time has passed without a second
    /// one, and a double click is reported as such. Switching off drops a pending click.
    void SetDoubleClickMode(bool on);

    QString AnswerText() const override { return m_text; }
    std::optional<std::int64_t> AnswerState() const override { return std::nullopt; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void DrawBackground(QPainter& painter);

public:
    void SetTextFont(const QFont& font) { m_textFont = font; }
    QFont TextFont() const { return m_textFont; }
    void SetTextColour(const QColor& colour) { m_colour = colour; }
    QColor TextColour() const { return m_colour; }

private:
    QString m_name;
    int m_index = 0;
    QString m_text;
    QPixmap m_background;
    QFont m_textFont;
    QColor m_colour = Qt::black;
    bool m_doubleClickMode = false;
    bool m_doubleClickSeen = false;
    QTimer m_singleClick;
};

/// The "TEXT_NUMBER" control: a fax number and a recipient name after it, scrolled sideways in
/// steps of at most 16 skin pixels when they do not fit.
class CSkinNumberText final : public CSkinDialogText {
    Q_OBJECT

public:
    CSkinNumberText(QWidget* parent, const QString& name, int index, double scale);

    /// Shows the number and, after one blank, the name; scrolls back to the start.
    void SetTexts(const QString& number, const QString& name);
    bool CanScrollLeft() const { return Layout().leftStep != 0; }
    bool CanScrollRight() const { return Layout().rightStep != 0; }
    void ScrollLeft();
    void ScrollRight();
    int Offset() const { return m_offset; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Placement {
        bool fits = true;
        int x = 0; ///< where the text starts
        int leftStep = 0;
        int rightStep = 0;
    };
    Placement Layout() const;

    QString m_number;
    QString m_recipient;
    int m_offset = 0;
    int m_step = 16;
};

} // namespace desktop
