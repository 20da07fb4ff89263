#pragma once

#include "cover_editor/LytObj.h"

/// A rectangle (pixels, left <= right, top <= bottom), outlined with its pen and filled when
/// its attributes say so.
class LytRect final : public LytObj {
public:
    LytRect();
    LytRect(const RectAttributes& attributes, int left, int top, int right, int bottom);

    void Serialize(PgArchive& archive) override;
    std::unique_ptr<LytObj> Clone() const override;
    void Draw(platform::gdi::DeviceContext& dc, int mode) override;

    const RectAttributes& GetProperties() const { return m_attributes; }
    void SetProperties(const RectAttributes& attributes);
    bool EqualProperties(const RectAttributes& attributes) const;

    int left = 0, top = 0, right = 0, bottom = 0;

private:
    RectAttributes m_attributes;
};
