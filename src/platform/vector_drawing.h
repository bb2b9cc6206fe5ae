#pragma once

#include <wx/gdicmn.h>
#include <wx/geometry.h>
#include <wx/graphics.h>

// The few drawing settings the toolkit's vector context does not carry through to every
// renderer. GUI thread; nothing blocks.
namespace installer::platform {

enum class ImageInterpolation {
    None,  // nearest pixel: images that land pixel for pixel stay exact
    Best,  // the renderer's best filter, for scale factors between the asset sizes
};

// Text anti-aliased without grid fitting (no hinting of outlines or metrics), so that text
// looks the same at every scale factor.
void prepareTextRendering(wxGraphicsContext& context);

// Draws `image` (its size in pixels `pixelSize`) into `target`, given in the context's current
// user space (its transform and clip apply), sampled with `interpolation`.
void drawImage(wxGraphicsContext& context, const wxGraphicsBitmap& image, const wxSize& pixelSize,
               const wxRect2DDouble& target, ImageInterpolation interpolation);

}  // namespace installer::platform
