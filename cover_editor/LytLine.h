#pragma once

#include "cover_editor/LytObj.h"

/// A straight line between two points (pixels), drawn with its pen.
class LytLine final : public LytObj {
public:
    LytLine();
    LytLine(const LineAttributes& attributes, int x1, int y1, int x2, int y2);

    void Serialize(PgArchive& archive) override;
    std::unique_ptr<LytObj> Clone() const override;
    void Draw(platform::gdi::DeviceContext& dc, int mode) override;

    const LineAttributes& GetProperties() const { return m_attributes; }
    void SetProperties(const LineAttributes& attributes);
    bool EqualProperties(const LineAttributes& attributes) const;

    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;

private:
    LineAttributes m_attributes;
};
