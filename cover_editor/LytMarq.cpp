#include "cover_editor/LytMarq.h"

using namespace platform::gdi;

LytMarq::LytMarq()
    : m_brush(CreateHollowBrush())
    , m_pen(CreatePen(kPsDot, 1, kBlack))
{
}

void LytMarq::Begin(DeviceContext&, int x, int y)
{
    m_left = m_right = x;
    m_top = m_bottom = y;
}

void LytMarq::Frame(DeviceContext& dc)
{
    dc.Rectangle(m_left, m_top, m_right, m_bottom);
}

void LytMarq::Track(DeviceContext& dc, int x, int y)
{
    const HPEN oldPen = dc.SelectObject(m_pen);
    const HBRUSH oldBrush = dc.SelectObject(m_brush);
    const int oldRop = dc.SetROP2(kR2Not);
    Frame(dc);
    m_right = x;
    m_bottom = y;
    Frame(dc);
    dc.SetROP2(oldRop);
    dc.SelectObject(oldPen);
    dc.SelectObject(oldBrush);
}

void LytMarq::End(DeviceContext& dc, int, int)
{
    const HPEN oldPen = dc.SelectObject(m_pen);
    const HBRUSH oldBrush = dc.SelectObject(m_brush);
    const int oldRop = dc.SetROP2(kR2Not);
    Frame(dc);
    if (m_right < m_left)
        std::swap(m_left, m_right);
    if (m_bottom < m_top)
        std::swap(m_top, m_bottom);
    dc.SetROP2(oldRop);
    dc.SelectObject(oldPen);
    dc.SelectObject(oldBrush);
}
