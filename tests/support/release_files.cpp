/*
 * Writes each named byte string to a new temporary directory and lists the written file in a
 * release package, so a server can work from real files; the destructor deletes the tree.
 */
#include "support/release_files.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace installer::test_support {

ReleaseFiles::ReleaseFiles(std::vector<std::pair<std::string, std::string>> contents,
                           std::string version) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "release-files-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary release directory");
    }
    directory_ = pattern;
    package_.info.version = std::move(version);
    for (const auto& [name, bytes] : contents) {
        const std::filesystem::path path = directory_ / name;
        std::ofstream(path, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // The unnamed stream above closed at the end of its statement, so the file has its full
        // content before it is described.
        package_.files.push_back(
            release_server::describeFile(path, path.extension() == ".exe" ? "installer" : "data"));
    }
}

ReleaseFiles::~ReleaseFiles() {
    // Taking an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

}  // namespace installer::test_support
