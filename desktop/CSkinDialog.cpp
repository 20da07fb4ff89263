/*
 * Builds a borderless, mask-shaped window from a skin file, or a framed window with platform-style
 * controls, and turns its controls' events into calls by name. Setup first checks and reads every
 * screen image, then fixes the scale, then creates the controls; if reading fails, it goes back to
 * a frame and calls OnSkinUnusable. Rectangles stay in skin pixels until Place scales them by
 * m_scale, so that scale must be final before a control is placed. Each control knows its index in
 * its own list, and the handlers here look up the name from it. A null m_main means no skin is in
 * use, which painting and dragging test.
 */
#include "desktop/CSkinDialog.h"

#include "app_log/CAppLog.h"
#include "desktop/CLang.h"
#include "desktop/CSkinButton.h"
#include "desktop/CSkinDialogText.h"
#include "desktop/CSkinSlider.h"
#include "desktop/SkinFile.h"
#include "platform/forms/ScreenFit.h"
#include "platform/forms/WindowHandles.h"

#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <algorithm>

namespace desktop {

namespace {

const QString kSetupSource = QStringLiteral("CSkinDialog::Setup");

// The comparison is exact, case included. When names repeat, the control created first wins, so a
// [BUTTONINFO] button is found before a [BUTTONINFO2] one of the same name. Null when nothing
// matches.
template <typename Control>
Control* FirstNamed(const std::vector<Control*>& controls, const QString& name)
{
    for (Control* control : controls) {
        if (control->Name() == name)
            return control;
    }
    return nullptr;
}

// Device pixels per skin pixel where Qt does not scale the screen itself: a raised logical dpi
// is ours to follow.
double DpiScale(const QWidget* window)
{
    // 144 dpi gives 1.5; 72 dpi gives 1.0, as a skin is not shrunk for a low dpi.
    return std::max(1.0, window->logicalDpiX() / 96.0);
}

// The scale, at most the one given, at which a window of size skin pixels fits into room. A
// skinned window has no title bar to drag it by: larger than the screen's free area, the
// controls at its foot could not be reached.
double ScaleToFit(double scale, const QSize& size, const QSize& room)
{
    // An empty size would divide by zero below, and an empty room says nothing about the screen;
    // both keep the scale as it is.
    if (size.isEmpty() || room.isEmpty())
        return scale;
    // With size 1000 x 800, scale 1.5 and room 1920 x 1040, the scaled height 1200 is too tall.
    // The result is the smaller of 1919 / 1000 = 1.919 and 1039 / 800 = 1.29875, so one factor
    // serves both sides and the proportions stay.
    const QSize scaled = ScaleSkinRect(QRect(QPoint(0, 0), size), scale).size();
    if (scaled.width() <= room.width() && scaled.height() <= room.height())
        return scale;
    // Each side is rounded to whole pixels: the fit is taken a pixel smaller than the room.
    return std::min(
        double(room.width() - 1) / size.width(), double(room.height() - 1) / size.height());
}

} // namespace

CSkinDialog::CSkinDialog(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    // Moves over the background are reported without a button held.
    setMouseTracking(true);
}

CSkinDialog::~CSkinDialog()
{
    // Deletes the controls while the dialog is still a whole CSkinDialog; left to the QWidget
    // destructor, they would outlive the lists and pictures held here.
    ResetSkin();
}

// The language is asked at the moment of the call. Captions and tooltips are resolved once, while
// the controls are created, so a change of language shows only after Setup runs again.
QString CSkinDialog::ResolveText(const QString& text)
{
    return ResolveSkinText(text, [](const QString& key) { return DesktopLang().GetText(key); });
}

// The constructor loads nothing; m_skinFile must be set before this call, since Setup reads it.
void CSkinDialog::InitDialog()
{
    (void)platform::forms::HandleOf(this);
    Setup();
}

// Returns to the state without controls or pictures, so both setups can run repeatedly and their
// indices start at 0 again. The controls are deleted at once, not later, so this must not run
// inside an event handler of one of them. Scale, size and window flags are left for the caller to
// set.
void CSkinDialog::ResetSkin()
{
    for (auto* control : m_buttons)
        delete control;
    for (auto* control : m_trackbars)
        delete control;
    for (auto* control : m_texts)
        delete control;
    for (auto* control : m_progress)
        delete control;
    m_buttons.clear();
    m_trackbars.clear();
    m_texts.clear();
    m_progress.clear();
    m_main = {};
    m_mainPixmap = {};
    m_over = {};
    m_down = {};
    m_disabled = {};
    m_skinSize = {};
    clearMask();
}

// From skin pixels to window pixels. Window size and control positions both go through here, so
// they keep to the same scale.
QRect CSkinDialog::Place(const QRect& skinRect) const
{
    return ScaleSkinRect(skinRect, m_scale);
}

// Undoes what Setup did for a skin: the missing frame, the translucent background, the hand cursor
// and the fixed size. A window that already has its frame is left alone.
void CSkinDialog::UseFrame()
{
    if (!(windowFlags() & Qt::FramelessWindowHint))
        return;
    // Qt hides a window when its flags change, so one that was on screen has to be shown again.
    const bool wasVisible = isVisible();
    setWindowFlags(Qt::Window);
    setAttribute(Qt::WA_TranslucentBackground, false);
    unsetCursor();
    // A fixed size is an equal minimum and maximum; both are opened up so the window can take
    // another size.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    if (wasVisible)
        show();
}

// Returns an empty string on success, else the message to log. On failure some of the pictures may
// already be filled, so the caller must not use them.
QString CSkinDialog::LoadScreenImages(double pictureScale, SkinPicture& main, QImage& mask,
    SkinPicture& over, SkinPicture& down, SkinPicture& disabled) const
{
    if (const QString problem = SkinFileProblem(m_skinFile); !problem.isEmpty())
        return problem;
    const SkinFile skin = ReadSkinFile(m_skinFile);
    const QString folder = GetSkinFolder(m_skinFile);
    // The first image that fails is the one reported, with the line that names it: the
    // others default to the same file and would only say it again.
    const auto failed = [this](const char* key, const QString& reason) {
        const QString name = QLatin1StringView(key);
        const int line = SkinKeyLine(m_skinFile, QStringLiteral("Screen"), name);
        const QString where = line > 0
            ? QStringLiteral("line %1 ([Screen] \"%2\")").arg(line).arg(name)
            : QStringLiteral("[Screen] \"%1\", by default \"Main\"").arg(name);
        return QStringLiteral("Skin file \"%1\", %2: %3").arg(m_skinFile, where, reason);
    };
    // The order decides which failure is reported: Main, then the mask, then Over, Down and
    // Disabled. Main stays first because the others fall back to its file.
    const struct {
        const char* key;
        const QString* file;
        SkinPicture* picture;
    } pictures[] = { { "Main", &skin.screen.main, &main }, { "Over", &skin.screen.over, &over },
        { "Down", &skin.screen.down, &down }, { "Disabled", &skin.screen.disabled, &disabled } };
    for (const auto& each : pictures) {
        // Folder and file name are joined as they are, so the folder must end in its separator.
        auto picture = ReadSkinPicture(folder + *each.file, pictureScale);
        if (!picture)
            return failed(each.key, picture.error());
        *each.picture = std::move(*picture);
        // The mask is read without a scale: its size in skin pixels becomes the size of the
        // window.
        if (each.picture == &main) {
            auto image = ReadSkinImage(folder + skin.screen.mask);
            if (!image)
                return failed("Mask", image.error());
            mask = std::move(*image);
        }
    }
    return {};
}

void CSkinDialog::Setup()
{
    // The old skin goes before the new one is tried, so after a failure m_main is null and the
    // window behaves as one without a skin.
    ResetSkin();
    m_scale = DpiScale(this);
    // Pictures are read in device pixels: a dpi scale of 1.5 on a screen with a pixel ratio of 2
    // gives 3.
    const double pictureScale = m_scale * devicePixelRatioF();
    // Kept in locals until all are read, so a failure halfway leaves no mixed skin in the members.
    SkinPicture main;
    QImage mask;
    SkinPicture over;
    SkinPicture down;
    SkinPicture disabled;
    const QString problem = LoadScreenImages(pictureScale, main, mask, over, down, disabled);
    // Without every screen image the window stays as without a skin, with the window
    // manager's frame to move and close it by.
    if (!problem.isEmpty()) {
        AppLog().Error(kSetupSource, problem + u"; the window is shown without its skin"_qs);
        UseFrame();
        OnSkinUnusable();
        return;
    }
    const SkinFile skin = ReadSkinFile(m_skinFile);
    const QString folder = GetSkinFolder(m_skinFile);
    m_main = main;
    // Converted once: every repaint of a control beneath the window draws it again.
    m_mainPixmap = m_main.Whole();
    m_over = over;
    m_down = down;
    m_disabled = disabled;
    // The mask, not the main picture, sets the window's size and the bounds that CutToWindow cuts
    // to.
    m_skinSize = mask.size();
    // Without a frame the window's room is the whole free area of its screen. The images read
    // for the dpi's scale stay: drawn smaller, they only lose what cannot be shown.
    if (const QScreen* screen = platform::forms::ScreenOfPlace(this))
        m_scale = ScaleToFit(m_scale, m_skinSize, screen->availableGeometry().size());

    // Changing the flags hides the window; it is shown again only after the controls exist, so it
    // does not appear half built.
    const bool wasVisible = isVisible();
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::OpenHandCursor);
    // Needs the final m_scale, after the fit to the screen; the mask and the controls below use
    // the same one.
    setFixedSize(Place(QRect(QPoint(0, 0), m_skinSize)).size());
    SetRegionFromMask(mask);
    // Qt puts a newer child above its older siblings, so where rectangles overlap the progress
    // zones lie on top and get the mouse first.
    CreateButtons(skin, folder);
    CreateTexts(skin);
    CreateTrackbars(skin, folder);
    CreateProgressZones(skin);
    if (wasVisible)
        show();
    update();
}

// Called as the last step of a failed Setup, with the window framed and without controls, so an
// override can fill it through SetupPlain.
void CSkinDialog::OnSkinUnusable()
{
}

void CSkinDialog::SetupPlain(const std::vector<PlainControl>& controls, const QSize& size)
{
    // Also leaves m_main null, so the window paints no picture and cannot be dragged by its
    // background.
    ResetSkin();
    UseFrame();
    const double dpiScale = DpiScale(this);
    m_scale = ScaleToFit(dpiScale, size, platform::forms::RoomOnScreen(this));
    setFixedSize(Place(QRect(QPoint(0, 0), size)).size());
    // The platform's font follows the dpi already; made smaller with the window, its captions
    // still fit their buttons.
    QFont font = this->font();
    // A Qt font has either a point size or a pixel size, and the other reads -1. With a dpi scale
    // of 1.5 and a window scale of 1.2, 10 points become 8 and 15 pixels become 12. A pixel size
    // must not fall below 1.
    if (m_scale < dpiScale && font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * m_scale / dpiScale);
    else if (m_scale < dpiScale && font.pixelSize() > 0)
        font.setPixelSize(std::max(1, qRound(font.pixelSize() * m_scale / dpiScale)));
    for (const PlainControl& control : controls) {
        if (control.kind == PlainControl::Kind::Text) {
            CSkinDialogText* text = CreateTextControl(control.name, int(m_texts.size()));
            m_texts.push_back(text);
            text->setGeometry(Place(control.rect));
            text->SetPlainLook(true);
            text->SetDisplayText(control.caption);
            text->SetTextColour(palette().color(QPalette::Text));
            QFont large = font;
            large.setPointSizeF(font.pointSizeF() * 1.3);
            text->SetTextFont(large);
            if (!control.tooltip.isEmpty())
                text->SetTooltipText(control.tooltip, true);
            text->setVisible(control.visible);
            continue;
        }
        auto* button = new CSkinDialogButton(this, control.name, int(m_buttons.size()));
        m_buttons.push_back(button);
        button->setGeometry(Place(control.rect));
        button->SetPlainLook(true);
        button->SetFont(font);
        button->SetTextColor(palette().color(QPalette::ButtonText));
        button->SetText(control.caption);
        button->SetTooltipText(control.tooltip, true);
        button->SetFixedLook(control.fixedLook);
        button->SetSwitchLook(control.isSwitch);
        // Set explicitly either way: a child added to a visible window stays hidden until shown,
        // and one hidden here stays hidden when the window is shown.
        button->setVisible(control.visible);
    }
    update();
}

void CSkinDialog::SetRegionFromMask(const QImage& mask)
{
    const QRegion region = MaskRegion(mask, m_scale);
    // Without a usable region the window keeps its full rectangle, since ResetSkin has cleared any
    // earlier mask.
    if (region.isEmpty()) {
        AppLog().Error(kSetupSource, QStringLiteral("BitmapToRegion failed"));
        return;
    }
    setMask(region);
    update();
}

// Works in skin pixels, before scaling. In a window 800 wide, a control at x 780 with width 50
// keeps 20; one at x 800 is logged and comes back empty, which callers take as the sign to skip
// it.
QRect CSkinDialog::CutToWindow(const char* section, const QString& name, const QRect& rect) const
{
    // Cut to the window; a control left with nothing of it would vanish without a word.
    const QRect cut = rect & QRect(QPoint(0, 0), m_skinSize);
    if (cut.isEmpty())
        AppLog().Error(kSetupSource,
            QStringLiteral("Skin file \"%1\", [%2] \"%3\": its rectangle %4, %5, %6, %7 has "
                           "nothing inside the window (%8 x %9); the control is left out")
                .arg(m_skinFile, QLatin1StringView(section), name)
                .arg(rect.x())
                .arg(rect.y())
                .arg(rect.width())
                .arg(rect.height())
                .arg(m_skinSize.width())
                .arg(m_skinSize.height()));
    return cut;
}

void CSkinDialog::CreateButtons(const SkinFile& skin, const QString& folder)
{
    // Uses m_scale after the fit to the screen, so it can be smaller than the scale the screen
    // images were read at.
    const double pictureScale = m_scale * devicePixelRatioF();
    for (const SkinButtonLine& line : skin.buttons) {
        const QRect rect = CutToWindow("BUTTONINFO", line.name, line.rect);
        if (rect.isEmpty())
            continue;
        // Stays empty when the line names no mask, and the button then has no shape of its own. A
        // named mask that cannot be loaded drops the button.
        QRegion shape;
        if (!line.mask.isEmpty()) {
            const auto mask = LoadSkinImage(folder + line.mask);
            if (!mask)
                continue;
            shape = MaskRegion(*mask, m_scale);
        }
        // The index is the button's place in m_buttons, not its line in the file: if the second of
        // three lines is left out, the third gets index 1. Creating and appending must stay
        // together, or clicks would be reported under another button's name.
        auto* button = new CSkinDialogButton(this, line.name, int(m_buttons.size()));
        m_buttons.push_back(button);
        button->setGeometry(Place(rect));
        button->setCursor(Qt::ArrowCursor);
        // Cut with the skin rectangle, not the placed one, so each state shows the part of the
        // screen image that lies under the button.
        button->SetImages(
            m_main.Cut(rect), m_over.Cut(rect), m_down.Cut(rect), m_disabled.Cut(rect));
        button->SetShape(shape);
        button->SetTooltipText(ResolveText(line.tooltip), true);
        button->SetFixedLook(line.fixedLook);
        if (line.hasCaption) {
            // Rounded to a whole size: 11 at scale 1.5 is 16.5 and becomes 17.
            button->SetFont(SkinFontOf(line.font.face, line.font.bold, line.font.italic,
                qRound(line.font.size * m_scale)));
            button->SetTextColor(QColor(line.textColour));
            button->SetTextRect(Place(line.textRect));
            button->SetText(ResolveText(line.caption));
        }
        button->show();
    }
    // These buttons bring their own image files instead of pieces of the screen images. Their
    // indices go on from the buttons above, as both kinds share m_buttons.
    for (const SkinButton2Line& line : skin.buttons2) {
        const QRect rect = CutToWindow("BUTTONINFO2", line.name, line.rect);
        if (rect.isEmpty())
            continue;
        std::array<QPixmap, 4> images;
        bool loaded = true;
        const QString* names[] = { &line.normal, &line.over, &line.down, &line.disabled };
        for (std::size_t i = 0; i < images.size() && loaded; ++i) {
            // A state without a file keeps a null pixmap and is no failure; a named file that does
            // not load ends the loop and drops the whole button.
            if (names[i]->isEmpty())
                continue;
            const auto picture = LoadSkinPicture(folder + *names[i], pictureScale);
            loaded = picture.has_value();
            if (picture)
                images[i] = picture->Whole();
        }
        QRegion shape;
        if (loaded && !line.mask.isEmpty()) {
            const auto mask = LoadSkinImage(folder + line.mask);
            loaded = mask.has_value();
            if (mask)
                shape = MaskRegion(*mask, m_scale);
        }
        if (!loaded)
            continue;
        auto* button = new CSkinDialogButton(this, line.name, int(m_buttons.size()));
        m_buttons.push_back(button);
        button->setGeometry(Place(rect));
        button->setCursor(Qt::ArrowCursor);
        button->SetImages(images[0], images[1], images[2], images[3]);
        button->SetShape(shape);
        button->setVisible(line.visible);
    }
}

void CSkinDialog::CreateTexts(const SkinFile& skin)
{
    for (const SkinTextLine& line : skin.texts) {
        const QRect rect = CutToWindow("TEXTINFO", line.name, line.rect);
        if (rect.isEmpty())
            continue;
        CSkinDialogText* text = CreateTextControl(line.name, int(m_texts.size()));
        m_texts.push_back(text);
        text->setGeometry(Place(rect));
        text->setCursor(Qt::ArrowCursor);
        // The piece of the main picture under the text, so the control can draw the window's
        // background behind its words.
        text->SetBackground(m_main.Cut(rect));
        text->SetDisplayText(line.text);
        text->SetTextColour(QColor(line.textColour));
        text->SetTextFont(SkinFontOf(
            line.font.face, line.font.bold, line.font.italic, qRound(line.font.size * m_scale)));
        const QString tooltip = ResolveText(line.tooltip);
        if (!tooltip.isEmpty())
            text->SetTooltipText(tooltip, true);
        text->show();
    }
}

// Both setups make their texts here. The dialog is the parent, but the caller must append the
// result to m_texts at the given index, or its clicks cannot be matched to a name.
CSkinDialogText* CSkinDialog::CreateTextControl(const QString& name, int index)
{
    return new CSkinDialogText(this, name, index);
}

void CSkinDialog::CreateTrackbars(const SkinFile& skin, const QString& folder)
{
    const double pictureScale = m_scale * devicePixelRatioF();
    for (const SkinTrackbarLine& line : skin.trackbars) {
        const QRect rect = CutToWindow("TRACKBARINFO", line.name, line.rect);
        if (rect.isEmpty())
            continue;
        const auto thumb = LoadSkinPicture(folder + line.thumb, pictureScale);
        const auto pressed = LoadSkinPicture(folder + line.pressedThumb, pictureScale);
        // Both thumbs are needed; checked before the control is created, so a skipped line uses up
        // no index.
        if (!thumb || !pressed)
            continue;
        auto* trackbar = new CSkinDialogTrackbar(this, line.name, int(m_trackbars.size()));
        m_trackbars.push_back(trackbar);
        trackbar->setGeometry(Place(rect));
        trackbar->setCursor(Qt::ArrowCursor);
        trackbar->SetBackground(m_main.Cut(rect));
        // Thumbs are drawn at their own size in skin pixels, scaled as the window is.
        QPixmap thumbs[] = { thumb->Whole(), pressed->Whole() };
        // A pixmap's drawn size is its pixels divided by its ratio. 60 pixels at ratio 2 draw 30
        // wide; at scale 1.5 the ratio becomes 1.333 and they draw 45 wide.
        for (QPixmap& each : thumbs)
            each.setDevicePixelRatio(each.devicePixelRatio() / m_scale);
        trackbar->SetThumbs(thumbs[0], thumbs[1]);
        if (!line.horizontal) {
            // The platform's upright trackbar counts from its top.
            trackbar->setOrientation(Qt::Vertical);
            trackbar->setInvertedAppearance(true);
        }
        trackbar->setValue(line.position);
        trackbar->show();
    }
}

void CSkinDialog::CreateProgressZones(const SkinFile& skin)
{
    for (const SkinProgressLine& line : skin.progress) {
        const QRect rect = CutToWindow("PROGRESSINFO", line.name, line.rect);
        if (rect.isEmpty())
            continue;
        auto* zone = new CSkinDialogProgress(this, line.name, int(m_progress.size()));
        m_progress.push_back(zone);
        zone->setGeometry(Place(rect));
        zone->setCursor(Qt::ArrowCursor);
        zone->SetTooltipText(line.tooltip, true);
        // Measured along the zone's own axis: across a horizontal zone, down an upright one.
        zone->SetVertical(!line.horizontal);
        zone->show();
    }
}

CSkinDialogButton* CSkinDialog::FindSkinButton(const QString& name) const
{
    return FirstNamed(m_buttons, name);
}

// Goes through the button's own Show, not setVisible, because hiding must also stop its repeats.
// An unknown name is ignored, as in the other setters by name.
void CSkinDialog::ShowSkinButton(const QString& name, bool show)
{
    if (CSkinDialogButton* button = FindSkinButton(name))
        button->Show(show);
}

void CSkinDialog::EnableSkinButton(const QString& name, bool enable)
{
    if (CSkinDialogButton* button = FindSkinButton(name))
        button->setEnabled(enable);
}

void CSkinDialog::SetSkinButtonState(const QString& name, int state)
{
    if (CSkinDialogButton* button = FindSkinButton(name))
        button->SetState(state);
}

// An unknown name gives 0, which is also a new button's state, so the result does not tell whether
// the button exists.
int CSkinDialog::GetSkinButtonState(const QString& name) const
{
    const CSkinDialogButton* button = FindSkinButton(name);
    return button ? button->State() : 0;
}

void CSkinDialog::SetSkinButtonTooltip(const QString& name, const QString& text)
{
    if (CSkinDialogButton* button = FindSkinButton(name))
        button->SetTooltipText(text, true);
}

CSkinDialogText* CSkinDialog::FindSkinText(const QString& name) const
{
    return FirstNamed(m_texts, name);
}

// These handlers do nothing by default, so a dialog needs to supply only those for the events it
// cares about.
void CSkinDialog::OnSkinProgressClick(const QString&)
{
}
void CSkinDialog::OnSkinButton(const QString&)
{
}
void CSkinDialog::OnSkinButtonRepeat(const QString&, int)
{
}
void CSkinDialog::OnSkinButtonRightClick(const QString&)
{
}
void CSkinDialog::OnSkinTrackbar(const QString&, int, int)
{
}
void CSkinDialog::OnSkinTextClick(const QString&)
{
}
void CSkinDialog::OnSkinTextDblClick(const QString&)
{
}
void CSkinDialog::OnSkinTextRightClick(const QString&)
{
}
// An empty name stands for the window's background.
void CSkinDialog::OnSkinMouseMove(const QString&, int, int)
{
}

// The controls report by index, and this and the functions below turn it into the name the
// handlers expect. An index outside the list is dropped without a call.
void CSkinDialog::OnSkinButtonClicked(int index)
{
    if (index >= 0 && std::size_t(index) < m_buttons.size())
        OnSkinButton(m_buttons[std::size_t(index)]->Name());
}

void CSkinDialog::OnSkinButtonRightClicked(int index)
{
    if (index >= 0 && std::size_t(index) < m_buttons.size())
        OnSkinButtonRightClick(m_buttons[std::size_t(index)]->Name());
}

void CSkinDialog::OnSkinTrackbarChanged(int index, int code, int position)
{
    if (index >= 0 && std::size_t(index) < m_trackbars.size())
        OnSkinTrackbar(m_trackbars[std::size_t(index)]->Name(), code, position);
}

void CSkinDialog::OnSkinTextClicked(int index)
{
    if (index >= 0 && std::size_t(index) < m_texts.size())
        OnSkinTextClick(m_texts[std::size_t(index)]->Name());
}

void CSkinDialog::OnSkinTextRightClicked(int index)
{
    if (index >= 0 && std::size_t(index) < m_texts.size())
        OnSkinTextRightClick(m_texts[std::size_t(index)]->Name());
}

void CSkinDialog::OnSkinProgressClicked(int index)
{
    if (index >= 0 && std::size_t(index) < m_progress.size())
        OnSkinProgressClick(m_progress[std::size_t(index)]->Name());
}

void CSkinDialog::paintEvent(QPaintEvent*)
{
    if (m_main.IsNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Stretched to the window's size: the picture was read for the dpi's scale, and the window may
    // since have been made smaller to fit the screen. Smooth scaling keeps that readable.
    painter.drawPixmap(rect(), m_mainPixmap);
}

void CSkinDialog::mousePressEvent(QMouseEvent* event)
{
    // Without a skin the frame moves the window, so the press gets Qt's default handling.
    if (m_main.IsNull()) {
        QWidget::mousePressEvent(event);
        return;
    }
    if (event->button() == Qt::LeftButton) {
        setCursor(Qt::ClosedHandCursor);
        // The window manager moves the window, as a caption drag would.
        if (QWindow* window = windowHandle())
            (void)window->startSystemMove();
    } else {
        setCursor(Qt::OpenHandCursor);
    }
    event->accept();
}

void CSkinDialog::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    // The position is in window pixels, not skin pixels; comparing it with a rectangle from the
    // skin file needs m_scale. Reported with or without a skin.
    OnSkinMouseMove(QString(), at.x(), at.y());
    // Chosen from the buttons held now, so the open hand returns even if the release that ended a
    // move never reached the window.
    if (!m_main.IsNull())
        setCursor(event->buttons() & Qt::LeftButton ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
}

void CSkinDialog::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_main.IsNull())
        setCursor(Qt::OpenHandCursor);
    QWidget::mouseReleaseEvent(event);
}

} // namespace desktop
