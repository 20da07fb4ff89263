#pragma once

#include "platform/gdi/Gdi.h"

/// The rubber-band rectangle of a selection by dragging over the empty page. It draws on the
/// screen only, inverting, so drawing the same frame twice removes it.
class LytMarq {
public:
    LytMarq();
    virtual ~LytMarq() = default;

    void Begin(platform::gdi::DeviceContext& dc, int x, int y);
    void Track(platform::gdi::DeviceContext& dc, int x, int y);
    /// Erases the frame and normalises the rectangle; the last tracked corner counts.
    void End(platform::gdi::DeviceContext& dc, int x, int y);
    platform::gdi::Rect GetRect() const { return { m_left, m_top, m_right, m_bottom }; }

private:
    void Frame(platform::gdi::DeviceContext& dc);

    platform::gdi::HBRUSH m_brush;
    platform::gdi::HPEN m_pen;
    int m_left = 0, m_top = 0, m_right = 0, m_bottom = 0;
};
