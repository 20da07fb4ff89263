#pragma once

#include "desktop/SkinImages.h"

#include <QString>
#include <QWidget>
#include <vector>

namespace desktop {

class CSkinButton;
class CSkinDialogButton;
class CSkinDialogText;
class CSkinDialogTrackbar;
class CSkinDialogProgress;
struct SkinFile;

/// A window drawn entirely from a skin file: its Main image as background, its shape from the
/// Mask image, and one drawn control for every control line, each named by its skin name.
/// The program talks to the controls by name; they report back through the virtual
/// notifications below, whose base behaviour forwards an index to its control's name.
///
/// Skin pixels are pixels at 96 dpi: where Qt scales the screen (a device pixel ratio above 1)
/// it scales them itself; where the logical dpi is raised the dialog scales them by dpi / 96.
/// Above 1 either way, an "x@2x.png" beside "x.png" is drawn instead. A window that would be
/// larger than the free area of its screen is drawn smaller, so that it opens whole.
///
/// A skin that cannot be used (no file, a screen image missing or unreadable) is logged once,
/// with the file and the line that failed, and OnSkinUnusable gives the program its chance to
/// build the window without a skin (SetupPlain): the platform's frame and controls.
class CSkinDialog : public QWidget {
    Q_OBJECT

public:
    explicit CSkinDialog(QWidget* parent = nullptr);
    ~CSkinDialog() override;

    /// A control of the window without a skin, placed in pixels at 96 dpi.
    struct PlainControl {
        enum class Kind { Button, Text };
        Kind kind = Kind::Button;
        QString name;
        QRect rect;
        QString caption;
        QString tooltip;
        bool visible = true;
        bool fixedLook = false; ///< a button that looks the same whatever its state
        bool isSwitch = false; ///< a button whose state is on (0) or off (1)
    };

    void SetSkinFile(const QString& path) { m_skinFile = path; }
    QString SkinFilePath() const { return m_skinFile; }
    /// Loads the skin (Setup).
    void InitDialog();
    /// Loads the skin, starting from ResetSkin; may run again. A skin that cannot be used is
    /// logged once and leaves the window to OnSkinUnusable.
    virtual void Setup();
    /// Deletes the images and every control.
    void ResetSkin();
    /// Whether a skin is shown (false: the window without one).
    bool HasSkin() const { return !m_main.IsNull(); }
    /// The window without a skin: the window manager's frame with the title and its close, and
    /// the controls drawn as the platform draws buttons and fields, in a window of size (pixels
    /// at 96 dpi). The controls are found, driven and report as skin controls do.
    void SetupPlain(const std::vector<PlainControl>& controls, const QSize& size);

    /// Operations by exact name; the first control of that name. Nothing for an unknown name.
    CSkinDialogButton* FindSkinButton(const QString& name) const;
    void ShowSkinButton(const QString& name, bool show);
    void EnableSkinButton(const QString& name, bool enable);
    void SetSkinButtonState(const QString& name, int state);
    /// 0 for an unknown name.
    int GetSkinButtonState(const QString& name) const;
    void SetSkinButtonTooltip(const QString& name, const QString& text);
    CSkinDialogText* FindSkinText(const QString& name) const;

    /// Pixels per skin pixel the dialog lays out with: dpi / 96 where Qt does not scale the
    /// screen, else 1; less where the screen's free area is smaller than the window.
    double Scale() const { return m_scale; }

    // Notifications, raised by the controls; see the class comment.
    virtual void OnSkinProgressClick(const QString& name);
    virtual void OnSkinButton(const QString& name);
    virtual void OnSkinButtonRepeat(const QString& name, int count);
    virtual void OnSkinButtonClicked(int index);
    virtual void OnSkinButtonRightClick(const QString& name);
    virtual void OnSkinButtonRightClicked(int index);
    virtual void OnSkinTrackbar(const QString& name, int code, int position);
    virtual void OnSkinTrackbarChanged(int index, int code, int position);
    virtual void OnSkinTextClick(const QString& name);
    virtual void OnSkinTextDblClick(const QString& name);
    virtual void OnSkinTextClicked(int index);
    virtual void OnSkinTextRightClick(const QString& name);
    virtual void OnSkinTextRightClicked(int index);
    virtual void OnSkinMouseMove(const QString& name, int x, int y);
    void OnSkinProgressClicked(int index);

    /// The language text of a "%KEY%" skin text (the desktop's reader); other texts as written.
    static QString ResolveText(const QString& text);

protected:
    /// The skin could not be used (already logged); the window is as without a skin, framed
    /// and empty. The base does nothing more.
    virtual void OnSkinUnusable();
    /// Shapes the window by the mask's non-white pixels.
    virtual void SetRegionFromMask(const QImage& mask);
    /// The control of a [TEXTINFO] line; the desktop makes its number field here.
    virtual CSkinDialogText* CreateTextControl(const QString& name, int index);

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    /// The control's rectangle cut to the window; empty, with one line of the log naming the
    /// control, when nothing of it is inside.
    QRect CutToWindow(const char* section, const QString& name, const QRect& rect) const;
    void CreateButtons(const SkinFile& skin, const QString& folder);
    void CreateTexts(const SkinFile& skin);
    void CreateTrackbars(const SkinFile& skin, const QString& folder);
    void CreateProgressZones(const SkinFile& skin);
    QRect Place(const QRect& skinRect) const;
    /// Back to the window manager's frame after a skin.
    void UseFrame();
    /// The reason the skin's screen images cannot be used, naming the file and the line;
    /// empty when they all load (then in the arguments).
    QString LoadScreenImages(double pictureScale, SkinPicture& main, QImage& mask,
        SkinPicture& over, SkinPicture& down, SkinPicture& disabled) const;

    QString m_skinFile;
    double m_scale = 1.0;
    SkinPicture m_main;
    QPixmap m_mainPixmap;
    SkinPicture m_over;
    SkinPicture m_down;
    SkinPicture m_disabled;
    QSize m_skinSize;
    std::vector<CSkinDialogButton*> m_buttons;
    std::vector<CSkinDialogTrackbar*> m_trackbars;
    std::vector<CSkinDialogText*> m_texts;
    std::vector<CSkinDialogProgress*> m_progress;
};

} // namespace desktop
