#pragma once

#include <wx/gdicmn.h>
#include <wx/image.h>
#include <wx/region.h>

namespace installer {

// The part of a window of `window` units that a surface drawn at `scale` covers: every window
// unit whose centre falls on a surface pixel with alpha of at least 128. What the window is cut
// to where nothing composites its transparent pixels. An empty region for a surface without
// alpha.
wxRegion coveredRegion(const wxImage& surface, wxSize window, double scale);

}  // namespace installer
