#pragma once

#include "cover_editor/LytShape.h"

/// A rectangle (pixels, left <= right, top <= bottom), outlined with its pen and filled when
/// its attributes say so.
class LytRect final : public LytShape<RectAttributes> {
public:
    LytRect();
    LytRect(const RectAttributes& attributes, int left, int top, int right, int bottom);

    void Serialize(PgArchive& archive) override;
    std::unique_ptr<LytObj> Clone() const override;

    void DragTo(int x, int y) override;
    void BeginResize(platform::gdi::DeviceContext& dc, int handle) override;
    void EndResize(platform::gdi::DeviceContext& dc, int x, int y) override;
    /// Kept when more than 3 pixels wide and high.
    bool IsKept() override;
    std::int16_t HitTest(int x, int y, bool* selected) override;
    bool IsInRect(const platform::gdi::Rect& r, int mode) const override;
    void MarkDirty() override;
    std::int16_t AlignEdge(std::int16_t value, int edge) override;

    using LytShape::EqualProperties;
    using LytShape::SetProperties;
    const RectAttributes& Attributes() const { return m_attributes; }
    void SetProperties(const RectAttributes& attributes) override;
    bool EqualProperties(const RectAttributes& attributes) const override;

    platform::gdi::Rect Box() const { return { left, top, right, bottom }; }

    int left = 0, top = 0, right = 0, bottom = 0;

private:
    void SetBox(const platform::gdi::Rect& box);
    void Trace(platform::gdi::DeviceContext& dc, int dx, int dy) override;
    void InvertHandlesAt(platform::gdi::DeviceContext& dc, int dx, int dy) override;
    void SetFirst(int x, int y) override;
    void SetSecond(int x, int y) override;
    void Normalise() override;
};
