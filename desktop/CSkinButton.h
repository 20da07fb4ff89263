#pragma once

#include "platform/forms/ControlAnswers.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QRegion>
#include <QTimer>
#include <array>

namespace desktop {

class CSkinDialog;

/// The look a skin button shows, as BM_GETCHECK reports it to other processes.
enum class SkinLook : std::int64_t {
    Normal = 0,
    StateOne = 1,
    Pressed = 2,
    Hover = 3,
    Disabled = 4
};

/// The image button every button-like control of the skin is made of: one of four state
/// images (normal, over, down, disabled), an optional caption of its own font, colour and
/// rectangle, and a tooltip. Captions are drawn as written ("&" is no mnemonic).
class CSkinButton : public QAbstractButton, public platform::forms::SelfAnsweringControl {
    Q_OBJECT

public:
    explicit CSkinButton(QWidget* parent);

    /// The four state images, each drawn over the whole button; no images: nothing is drawn.
    void SetImages(
        const QPixmap& normal, const QPixmap& over, const QPixmap& down, const QPixmap& disabled);
    bool HasImages() const { return !m_images[0].isNull(); }
    /// Drawn as the platform draws a push button, with the caption over it: the look of the
    /// window without a skin.
    void SetPlainLook(bool plain)
    {
        m_plain = plain;
        update();
    }
    bool PlainLook() const { return m_plain; }
    /// The button's shape (its mask's non-white), which also clips its images; empty: none.
    void SetShape(const QRegion& shape);
    void SetFixedLook(bool fixed) { m_fixedLook = fixed; }
    /// In the plain look, a switch shows its state value as on (0: drawn pressed in) or off
    /// (1: drawn raised), never as a disabled button; a skin's images show it themselves.
    void SetSwitchLook(bool isSwitch)
    {
        m_switch = isSwitch;
        update();
    }
    /// A state value; 1 shows the disabled image. Repaints only when it changes.
    void SetState(int value);
    int State() const { return m_state; }
    /// No text: nothing. Else the tooltip's text, shown only when activate is true.
    void SetTooltipText(const QString& text, bool activate = true);
    void SetTextColor(const QColor& colour) { m_textColour = colour; }
    void SetText(const QString& text) { m_caption = text; }
    QString Text() const { return m_caption; }
    void SetTextRect(const QRect& rect) { m_textRect = rect; }
    void SetFont(const QFont& font)
    {
        m_font = font;
        m_hasFont = true;
    }
    bool IsHovering() const { return m_hover; }
    /// The look drawn now.
    SkinLook Look() const;

    QString AnswerText() const override { return m_caption; }
    std::optional<std::int64_t> AnswerState() const override { return std::int64_t(Look()); }
    bool AnswersClick() const override { return true; }
    void AnswerClick() override { platform::forms::PressAndRelease(this); }

    /// The caption's lines as drawn in a rectangle of height roomHeight with lines of height
    /// lineHeight: all, or the first that fit and a last "...".
    static QStringList CaptionLines(const QString& caption, int roomHeight, int lineHeight);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void DrawCaption(QPainter& painter);
    void PaintPlain();

    CSkinDialog* Dialog() const;

private:
    std::array<QPixmap, 4> m_images;
    QRegion m_shape;
    bool m_fixedLook = false;
    bool m_switch = false;
    bool m_plain = false;
    int m_state = 0;
    bool m_hover = false;
    QColor m_textColour = Qt::black;
    QString m_caption;
    QRect m_textRect;
    QFont m_font;
    bool m_hasFont = false;
};

/// The button of a [BUTTONINFO] or [BUTTONINFO2] line: reports clicks, right clicks, repeats
/// and mouse moves to its skinned dialog by name and index.
class CSkinDialogButton : public CSkinButton {
    Q_OBJECT

public:
    CSkinDialogButton(QWidget* parent, const QString& name, int index);

    QString Name() const { return m_name; }
    int Index() const { return m_index; }
    /// While held, the button reports repeats (count 1 at the press, 2 after 500 ms, then one
    /// every 50 ms while the mouse is over it) and no click.
    void SetAutoRepeat(bool on);
    /// Shows or hides; hiding stops the repeats.
    void Show(bool show);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void Tick();

    QString m_name;
    int m_index = 0;
    bool m_autoRepeat = false;
    QTimer m_repeat;
    int m_repeatInterval = 500;
    int m_repeatCount = 0;
};

/// The percentage bar under a progress zone: draws nothing and records, in percent of its
/// length, where it is pressed or dragged.
class CSkinProgress : public CSkinButton {
    Q_OBJECT

public:
    explicit CSkinProgress(QWidget* parent);
    /// Set: the position is measured down the height; clear: across the width.
    void SetVertical(bool vertical) { m_vertical = vertical; }
    int Position() const { return m_position; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    bool m_vertical = false;
    bool m_dragging = false;
    int m_position = 0;
};

/// The invisible zone of a [PROGRESSINFO] line; reports its clicks to the dialog.
class CSkinDialogProgress final : public CSkinProgress {
    Q_OBJECT

public:
    CSkinDialogProgress(QWidget* parent, const QString& name, int index);
    QString Name() const { return m_name; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QString m_name;
    int m_index = 0;
};

} // namespace desktop
