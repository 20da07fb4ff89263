#pragma once

#include "cover_editor/LytObj.h"

// Helpers shared by the page objects: handles and the geometry of box-shaped objects
// (rectangles and text boxes), pixels, right and bottom edges outside.
namespace lytdraw {

/// Inverts the 6 x 6 handle squares centred on the points with the view's handle pattern.
void InvertHandles(platform::gdi::DeviceContext& dc, const LytViewContext* view,
    std::initializer_list<platform::gdi::Point> points);
/// The four corner points of a box in handle order: top-left, bottom-right, top-right,
/// bottom-left.
std::array<platform::gdi::Point, 4> Corners(const platform::gdi::Rect& box);
/// The Windows point-in-rectangle rule.
bool Contains(const platform::gdi::Rect& r, int x, int y);
/// The 6 x 6 square of a handle point.
platform::gdi::Rect HandleSquare(platform::gdi::Point p);
/// kHitTopLeft ... kHitBottomLeft for a corner square, kHitBody inside the box, else 0.
std::int16_t HitBox(const platform::gdi::Rect& box, int x, int y);
/// The cursor a hit chooses: 1 move for the body, 2 for codes 1 and 2, 3 for codes 3 and 4.
int CursorKindOf(std::int16_t code);
/// mode 0: the box lies wholly inside r; 1: the two intersect; else false.
bool BoxInRect(const platform::gdi::Rect& box, const platform::gdi::Rect& r, int mode);
/// Swaps edges so that the grabbed corner becomes the right/bottom corner that moves.
void ReanchorBox(platform::gdi::Rect& box, int handle);
/// left <= right and top <= bottom.
void NormaliseBox(platform::gdi::Rect& box);
/// Answers the edge (value -1) or moves the box so that the edge lies at value.
std::int16_t AlignBox(platform::gdi::Rect& box, std::int16_t value, int edge);
/// Moves the box by (x, y) minus the drag origin.
void MoveBox(platform::gdi::Rect& box, int dx, int dy);

} // namespace lytdraw
