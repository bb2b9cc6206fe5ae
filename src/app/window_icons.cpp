#include "app/window_icons.h"

#include <wx/bitmap.h>
#include <wx/icon.h>
#include <wx/image.h>
#include <wx/mstream.h>

#include "platform/resources.h"

namespace installer {

wxIconBundle loadIconBundle(std::string_view groupName) {
    wxIconBundle bundle;
    for (const std::span<const std::byte> png : platform::findIconGroup(groupName)) {
        wxMemoryInputStream stream(png.data(), png.size());
        wxImage image;
        if (!image.LoadFile(stream, wxBITMAP_TYPE_PNG) || !image.IsOk()) {
            // A damaged size makes the whole group unusable: the window would otherwise show a
            // different icon at some scales.
            return {};
        }
        wxIcon icon;
        icon.CopyFromBitmap(wxBitmap(image));
        if (!icon.IsOk()) {
            return {};
        }
        bundle.AddIcon(icon);
    }
    return bundle;
}

}  // namespace installer
