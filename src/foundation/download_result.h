#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "foundation/preflight_records.h"

namespace installer {

// What the download stage hands to the install stage once every package file is verified:
// the pinned preflight snapshot and the payload path of each package file, in the order of
// package.files. Shared and immutable once published.
struct DownloadResult {
    std::shared_ptr<const PreflightResult> preflight;
    std::vector<std::filesystem::path> payloadPaths;
};

}  // namespace installer
