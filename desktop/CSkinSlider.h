#pragma once

#include <QPixmap>
#include <QSlider>

namespace desktop {

/// A trackbar drawn with a background and two thumb images (held and not), 0 to 100.
class CSkinSlider : public QSlider {
    Q_OBJECT

public:
    explicit CSkinSlider(QWidget* parent);

    void SetBackground(const QPixmap& background) { m_background = background; }
    void SetThumbs(const QPixmap& thumb, const QPixmap& pressed);
    /// Where the thumb image is drawn: centred on Qt's own thumb along the axis, against the
    /// edge across it.
    QRect ThumbRect() const;
    bool IsThumbPressed() const { return m_thumbPressed; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPixmap m_background;
    QPixmap m_thumb;
    QPixmap m_pressedThumb;
    bool m_thumbPressed = false;
};

/// The trackbar of a [TRACKBARINFO] line: reports thumb tracks (code 4) while dragged and the
/// end of a track (code 8) at the release, with its position.
class CSkinDialogTrackbar final : public CSkinSlider {
    Q_OBJECT

public:
    /// The trackbar codes, numbered as the platform's.
    static constexpr int kThumbTrack = 4;
    static constexpr int kEndTrack = 8;

    CSkinDialogTrackbar(QWidget* parent, const QString& name, int index);
    QString Name() const { return m_name; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_name;
    int m_index = 0;
    bool m_dragging = false;
};

} // namespace desktop
