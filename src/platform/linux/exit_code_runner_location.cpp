/*
 * Looks for the runner beside the file that /proc/self/exe links to; if the link cannot be read or
 * no regular file is there, returns the build-time path unchecked.
 */
#include "platform/linux/exit_code_runner_location.h"

#include <system_error>

namespace installer::platform::linux_host {

std::filesystem::path exitCodeRunnerPath() {
    constexpr const char* kName = "vantrell-exit-code-runner.exe";
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        auto beside = self.parent_path() / kName;
        if (std::filesystem::is_regular_file(beside, error)) {
            return beside;
        }
    }
    return VANTRELL_EXIT_CODE_RUNNER_BUILD_PATH;
}

}  // namespace installer::platform::linux_host
