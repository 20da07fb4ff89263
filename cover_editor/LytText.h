#pragma once

#include "cover_editor/LytObj.h"

#include <QByteArray>
#include <array>

/// A merge-field code, the label the editor shows for it and its Insert menu item.
struct MergeField {
    const char* code;
    const char* label;
    const char* menuItem;
};

/// A text box: a rectangle (pixels) holding a word-wrapped text in one font, or one
/// merge-field code that the editor shows by its label.
class LytText final : public LytObj {
public:
    /// The fourteen codes in the order of the Insert menu.
    static const std::array<MergeField, 14> kMergeFields;

    LytText();
    LytText(
        const TextAttributes& attributes, const QByteArray& text, const platform::gdi::Rect& box);

    /// The label of a text that is exactly one merge-field code (any letter case), else the
    /// text itself.
    static QString Label(const QByteArray& text);

    void Serialize(PgArchive& archive) override;
    std::unique_ptr<LytObj> Clone() const override;
    void Draw(platform::gdi::DeviceContext& dc, int mode) override;

    const TextAttributes& GetProperties() const { return m_attributes; }
    void SetProperties(const TextAttributes& attributes);
    /// Colour, format, every LOGFONT member and the face name (letter case counts).
    bool EqualProperties(const TextAttributes& attributes) const;

    const QByteArray& Text() const { return m_text; }
    void SetText(const QByteArray& text) { m_text = text; }
    const platform::gdi::Rect& Box() const { return m_box; }

private:
    platform::gdi::Rect m_box;
    QByteArray m_text;
    TextAttributes m_attributes;
    platform::gdi::HFONT m_font;
};
