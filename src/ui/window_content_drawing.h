#pragma once

#include <cstdint>
#include <vector>

#include <wx/graphics.h>
#include <wx/image.h>
#include <wx/string.h>

#include "foundation/location_model.h"
#include "ui/window_assets.h"

namespace installer {

// What the drawing reads besides the model: the window's images, font and animation state.
struct ContentInputs {
    const LocationModel& model;
    const WindowAssets& assets;
    wxString fontFace;             // interface font face; empty for the system's GUI face
    double drawnProgress = 0.0;    // the progress bar's animated value
    std::int32_t focusIndex = -1;  // keyboard-focused control (0..11), -1 for none
};

// Draws the whole window content for the current model state into `context` at scale factor
// `scale`: the location page, the carousel of the busy phases or the result page, then the close
// icon, the exit prompt and the focus ring. All geometry is in logical units of the 744 x 500
// window; the context is scaled by `scale`, so a surface of 744*scale x 500*scale pixels is
// filled. Images are sampled without interpolation at scale 1 and 2 (they land pixel for
// pixel), with the best filter otherwise. A clip already set on the context is kept. Changes
// nothing but the context's pixels. GUI thread.
void drawContent(wxGraphicsContext& context, double scale, const ContentInputs& inputs);

// The images the location page draws: the first frame of every run.
std::vector<AssetKey> locationPageAssets();

// The pixel size of the window's surface at `scale`: 744 x 500 scaled, each rounded.
wxSize surfaceSize(double scale);

// A fully transparent surface of surfaceSize(scale) with the whole content drawn into it (RGB
// with a separate alpha channel, not premultiplied). GUI thread.
wxImage composeContent(double scale, const ContentInputs& inputs);

}  // namespace installer
