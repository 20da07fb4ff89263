#pragma once

#include "outside/imaging/Renderer.h"

/// The drawing half of RenderSpool (SpoolRender.h), in the renderer module: the page files
/// are known to exist; each is parsed and drawn, and the images are put in place only when
/// all of them were made.
namespace imaging {

std::expected<SpoolResult, QString> RenderSpoolPages(
    const SpoolPageFiles& pageFiles, const SpoolOptions& options, const SpoolProgress& progress);

} // namespace imaging
