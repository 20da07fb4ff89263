#pragma once

#include "cover_editor/LytObj.h"

#include <array>

/// The page's background: a fax page image stretched over the whole page, drawn below
/// everything else. It is empty while its path is.
class LytBitmap final : public LytObj {
public:
    /// What became of the last attempt to show the image.
    enum class ImageState {
        None, ///< no path, no plug-in module, or a file the plug-in cannot open
        Shown,
        NotFaxFile, ///< not 1 bit per pixel or not 1728 pixels wide: the editor says so
    };

    LytBitmap();

    void Serialize(PgArchive& archive) override;
    /// Stores the context and shows the image.
    void AttachView(LytViewContext* context) override;
    void Draw(platform::gdi::DeviceContext& dc, int mode) override;
    /// True only for the property command: the background is never moved, deleted or copied.
    bool IsSelected(int purpose) const override { return purpose == 2; }

    /// Never hit, so a click on it reaches the empty page.
    std::int16_t HitTest(int x, int y, bool* selected) override;
    /// Touches every rectangle: each repaint draws it first.
    bool IsInRect(const platform::gdi::Rect&, int) const override { return true; }
    LytProperties GetProperties() const override { return m_path; }
    void SetProperties(const LytProperties& properties) override;
    bool EqualProperties(const LytProperties&) const override { return true; }
    const QString& Path() const { return m_path; }
    /// A new path (compared exactly) is stored and its image shown; the same path does nothing.
    void SetProperties(const QString& path);

    ImageState State() const { return m_state; }
    /// "Image Not Fax File: %s" with the file name.
    QString NotFaxFileMessage() const;
    /// Where "Image Not Fax File: %s" is shown (the editor installs its message box; without
    /// one nothing is shown).
    static void SetMessageHandler(std::function<void(const QString&)> handler);
    /// The module the image is read with (tests point it elsewhere).
    void SetPluginModule(const QString& modulePath) { m_module = modulePath; }

private:
    void LoadImage();
    [[nodiscard]] QString CopyNextToPage(const QString& pgFolder);

    QString m_fileName;
    QString m_path;
    QString m_module;
    std::array<std::uint8_t, 8> m_reserved {};
    platform::gdi::HBITMAP m_page;
    std::unique_ptr<platform::gdi::DeviceContext> m_imageDC;
    ImageState m_state = ImageState::None;
    bool m_foreignName = false;
};
