#include "platform/linux/wine_program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace installer::platform::linux_host {

namespace {

// What execvp searches when PATH is unset (glibc's default).
constexpr std::string_view kDefaultSearchPath = "/bin:/usr/bin";

}  // namespace

std::optional<std::filesystem::path> findOnAbsolutePath(std::string_view name,
                                                        std::string_view searchPath) {
    while (true) {
        const std::size_t end = searchPath.find(':');
        const std::string_view entry = searchPath.substr(0, end);
        // An empty entry means the working directory, and a relative one lies below it: both
        // would be read in whatever directory the program is started from.
        if (entry.starts_with('/')) {
            const std::filesystem::path candidate = std::filesystem::path(entry) / name;
            struct stat status {};
            if (stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
                access(candidate.c_str(), X_OK) == 0) {
                return candidate;
            }
        }
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        searchPath.remove_prefix(end + 1);
    }
}

std::optional<std::filesystem::path> wineProgram() {
    static const std::optional<std::filesystem::path> wine = [] {
        const char* searchPath = std::getenv("PATH");
        return findOnAbsolutePath(
            "wine", searchPath != nullptr ? std::string_view(searchPath) : kDefaultSearchPath);
    }();
    return wine;
}

}  // namespace installer::platform::linux_host
