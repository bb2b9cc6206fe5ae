#include "preflight/target_resolution.h"

#include <stdexcept>

namespace installer {

InstallTarget resolveTarget(std::string_view, const std::filesystem::path&, const HostPlatform&,
                            const std::atomic<bool>&, std::string_view, const std::string&) {
    throw std::logic_error("unfinished");
}

}  // namespace installer
