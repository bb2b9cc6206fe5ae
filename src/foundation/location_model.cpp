/*
 * Moves the starting install location into the model without copying it.
 */
#include "foundation/location_model.h"

#include <utility>

namespace installer {

LocationModel::LocationModel(std::wstring installLocation)
    : installLocation(std::move(installLocation)) {}

}  // namespace installer
