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

    void BeginCreate(platform::gdi::DeviceContext& dc, int x, int y) override;
    void TrackCreate(platform::gdi::DeviceContext& dc, int x, int y) override;
    void EndCreate(platform::gdi::DeviceContext& dc, int x, int y) override;
    void BeginDrag(int x, int y) override;
    void DragTo(int x, int y) override;
    void BeginResize(platform::gdi::DeviceContext& dc, int handle) override;
    void EndResize(platform::gdi::DeviceContext& dc, int x, int y) override;
    /// Kept when more than 3 pixels wide and high.
    bool IsKept() override;
    std::int16_t HitTest(int x, int y, bool* selected) override;
    bool IsInRect(const platform::gdi::Rect& r, int mode) const override;
    void MarkDirty() override;
    void SetSelected(platform::gdi::DeviceContext& dc, bool on) override;
    std::int16_t AlignEdge(std::int16_t value, int edge) override;

    LytProperties GetProperties() const override { return m_attributes; }
    void SetProperties(const LytProperties& properties) override;
    bool EqualProperties(const LytProperties& properties) const override;
    const RectAttributes& Attributes() const { return m_attributes; }
    void SetProperties(const RectAttributes& attributes);
    bool EqualProperties(const RectAttributes& attributes) const;

    platform::gdi::Rect Box() const { return { left, top, right, bottom }; }

    int left = 0, top = 0, right = 0, bottom = 0;

private:
    void SetBox(const platform::gdi::Rect& box);
    // The outline and the handles in ROP2 "not": drawn twice, they are gone.
    void RubberBand(platform::gdi::DeviceContext& dc);

    RectAttributes m_attributes;
};
