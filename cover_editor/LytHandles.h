#pragma once

#include "cover_editor/LytObj.h"

// Drawing helpers shared by the page objects.
namespace lytdraw {

/// Inverts the 6 x 6 handle squares centred on the points with the view's handle pattern.
void InvertHandles(platform::gdi::DeviceContext& dc, const LytViewContext* view,
    std::initializer_list<platform::gdi::Point> points);

} // namespace lytdraw
