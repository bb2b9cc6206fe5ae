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

}  // namespace installer::platform
