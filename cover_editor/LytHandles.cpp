#include "cover_editor/LytHandles.h"

using namespace platform::gdi;

namespace lytdraw {

void InvertHandles(
    DeviceContext& dc, const LytViewContext* view, std::initializer_list<Point> points)
{
    if (!view || !view->handles)
        return;
    for (const Point& p : points)
        dc.BitBlt(p.x - 3, p.y - 3, 6, 6, *view->handles, 0, 0, kSrcInvert);
}

std::array<Point, 4> Corners(const Rect& box)
{
    return { { { box.left, box.top }, { box.right, box.bottom }, { box.right, box.top },
        { box.left, box.bottom } } };
}

bool Contains(const Rect& r, int x, int y)
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

Rect HandleSquare(Point p)
{
    return { p.x - 3, p.y - 3, p.x + 3, p.y + 3 };
}

std::int16_t HitBox(const Rect& box, int x, int y)
{
    const auto corners = Corners(box);
    for (size_t i = 0; i < corners.size(); ++i) {
        if (Contains(HandleSquare(corners[i]), x, y))
            return std::int16_t(i + 1);
    }
    return Contains(box, x, y) ? kHitBody : kHitNothing;
}

int CursorKindOf(std::int16_t code)
{
    switch (code) {
    case kHitBody:
        return 1;
    case kHitTopLeft:
    case kHitBottomRight:
        return 2;
    case kHitTopRight:
    case kHitBottomLeft:
        return 3;
    default:
        return 0;
    }
}

bool BoxInRect(const Rect& box, const Rect& r, int mode)
{
    if (mode == 0) {
        return box.left >= r.left && box.top >= r.top && box.right <= r.right
            && box.bottom <= r.bottom;
    }
    if (mode == 1) {
        return std::max(box.left, r.left) < std::min(box.right, r.right)
            && std::max(box.top, r.top) < std::min(box.bottom, r.bottom);
    }
    return false;
}

void ReanchorBox(Rect& box, int handle)
{
    if (handle == kHitTopLeft || handle == kHitBottomLeft)
        std::swap(box.left, box.right);
    if (handle == kHitTopLeft || handle == kHitTopRight)
        std::swap(box.top, box.bottom);
}

void NormaliseBox(Rect& box)
{
    if (box.right < box.left)
        std::swap(box.left, box.right);
    if (box.bottom < box.top)
        std::swap(box.top, box.bottom);
}

std::int16_t AlignBox(Rect& box, std::int16_t value, int edge)
{
    const int current = edge == 0 ? box.top
        : edge == 1               ? box.bottom
        : edge == 2               ? box.left
                                  : box.right;
    if (value == -1)
        return std::int16_t(current);
    const auto delta = std::int16_t(value - current);
    if (edge <= 1)
        MoveBox(box, 0, delta);
    else
        MoveBox(box, delta, 0);
    return value;
}

void MoveBox(Rect& box, int dx, int dy)
{
    box = { box.left + dx, box.top + dy, box.right + dx, box.bottom + dy };
}

} // namespace lytdraw
