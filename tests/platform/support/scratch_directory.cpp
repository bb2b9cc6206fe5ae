/*
 * Makes a randomly named directory under the temporary one, keeps its canonical path and deletes
 * the tree on destruction without reporting errors.
 */
#include "platform/support/scratch_directory.h"

#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace installer::test_support {

ScratchDirectory::ScratchDirectory() {
    std::random_device random;
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 16; ++attempt) {
        const auto candidate = base / ("vantrell-scratch-" + std::to_string(random()));
        std::error_code error;
        // True just when this call made the directory: a name already taken gives false, so
        // another's directory is never adopted, and up to 16 names are tried.
        if (std::filesystem::create_directory(candidate, error)) {
            path_ = std::filesystem::canonical(candidate);
            return;
        }
    }
    throw std::runtime_error("no scratch directory could be created");
}

ScratchDirectory::~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace installer::test_support
