#pragma once

#include <wx/window.h>

// Native controls of the main window that must show nothing of their own: the window draws
// their look into its surface. GUI thread.
namespace installer::platform {

// Removes the system theme's frame, padding, minimum size, hover and focus decoration of an
// image button and makes its background transparent, so that it shows exactly its image.
void flattenImageButton(wxWindow& button);

// Removes the frame, padding and minimum size of a single-line text entry; its colours stay
// those the toolkit sets.
void flattenTextEntry(wxWindow& entry);

// The resolution, in dots per inch of the window's logical units, at which `control` turns the
// points of its font into the units it draws its text in: a font of p points shows an em of
// p / 72 * textDotsPerInch logical units. Windows: the window's DPI divided by its scale factor
// (96 at every scale where fonts follow the window's DPI). Linux host: the resolution of the
// widget's own text layout (the desktop's font resolution, 96 unless the desktop sets another),
// which is not the display's physical resolution the toolkit reports as its DPI (Xvfb: 100).
double textDotsPerInch(wxWindow& control);

}  // namespace installer::platform
