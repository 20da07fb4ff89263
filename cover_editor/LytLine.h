#pragma once

#include "cover_editor/LytShape.h"

/// A straight line between two points (pixels), drawn with its pen.
class LytLine final : public LytShape<LineAttributes> {
public:
    LytLine();
    LytLine(const LineAttributes& attributes, int x1, int y1, int x2, int y2);

    void Serialize(PgArchive& archive) override;
    std::unique_ptr<LytObj> Clone() const override;

    void DragTo(int x, int y) override;
    void BeginResize(platform::gdi::DeviceContext& dc, int handle) override;
    void EndResize(platform::gdi::DeviceContext& dc, int x, int y) override;
    /// Kept when it spans more than 3 pixels in either direction.
    bool IsKept() override;
    std::int16_t HitTest(int x, int y, bool* selected) override;
    bool IsInRect(const platform::gdi::Rect& r, int mode) const override;
    void MarkDirty() override;
    std::int16_t AlignEdge(std::int16_t value, int edge) override;

    using LytShape::EqualProperties;
    using LytShape::SetProperties;
    const LineAttributes& Attributes() const { return m_attributes; }
    void SetProperties(const LineAttributes& attributes) override;
    bool EqualProperties(const LineAttributes& attributes) const override;

    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;

private:
    void Trace(platform::gdi::DeviceContext& dc, int dx, int dy) override;
    void InvertHandlesAt(platform::gdi::DeviceContext& dc, int dx, int dy) override;
    void SetFirst(int x, int y) override;
    void SetSecond(int x, int y) override;
    // True when a point the line walks through from point 1 towards point 2 satisfies test.
    template <typename Test> bool Walk(Test test) const;
};
