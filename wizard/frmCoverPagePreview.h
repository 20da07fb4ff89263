#pragma once

#include "platform/forms/Form.h"

#include <QString>

class QLabel;

/// A cover page shown large, with the proportions of a fax page; a click closes it.
class frmCoverPagePreview final : public platform::forms::Form {
public:
    explicit frmCoverPagePreview(QObject* parent = nullptr);

    /// The page to show; "" shows an empty box.
    QString m_sCoverPage;

    /// Draws the page into the box at the box's size; a page that cannot be drawn shows a
    /// notice instead of a picture.
    void DrawPage();

protected:
    void Build(QWidget* window) override;
    void OnLoad() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

/// Shows a picture of a cover page in a box, or a notice when the page cannot be drawn.
void ShowCoverPicture(QLabel* box, const QString& path, const QImage& picture);
