#pragma once

#include <functional>
#include <string>

#include "foundation/status_model.h"

namespace installer {

// What the main window observes: the flow's StatusModel plus the location page's state.
// Owned by the application; the window and the services keep plain pointers to it (the services
// to its statusModel), so it is neither copied nor moved. GUI thread only.
struct LocationModel {
    explicit LocationModel(std::wstring installLocation);
    LocationModel(const LocationModel&) = delete;
    LocationModel& operator=(const LocationModel&) = delete;

    std::function<void(const std::wstring& location)> onLocationConfirmed;  // user pressed install
    std::function<void()> onHelp;  // user asked for help and the full package
    StatusModel statusModel;
    std::wstring installLocation;  // as typed or chosen by the user
};

}  // namespace installer
