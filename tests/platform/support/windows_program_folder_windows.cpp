/*
 * Builds a folder under the temporary directory, copies the test programs into it from the
 * directory fixed at build time, and deletes it all on destruction. Programs are ended through a
 * process handle opened for that one purpose.
 */
#include <windows.h>

#include <chrono>
#include <system_error>

#include "platform/path_text.h"
#include "platform/support/windows_program_folder.h"
#include "platform/unicode_text.h"

namespace installer::test_support {

namespace {

const std::filesystem::path kPrograms = VANTRELL_WINDOWS_TEST_PROGRAMS;

}  // namespace

struct WindowsProgramFolder::State {
    std::filesystem::path root;
};

WindowsProgramFolder::WindowsProgramFolder() : state_(std::make_unique<State>()) {
    // The process id separates test processes running at the same time, the clock count separates
    // folders made one after another in the same process.
    state_->root = std::filesystem::temp_directory_path() /
                   ("vantrell-programs-" + std::to_string(GetCurrentProcessId()) + "-" +
                    std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(state_->root);
}

WindowsProgramFolder::~WindowsProgramFolder() {
    // Errors are dropped, since throwing from a destructor would end the test process; what cannot
    // be deleted stays behind.
    std::error_code ignored;
    std::filesystem::remove_all(state_->root, ignored);
}

const std::filesystem::path& WindowsProgramFolder::root() const {
    return state_->root;
}

std::filesystem::path WindowsProgramFolder::copyProgram(
    const std::string& program, const std::filesystem::path& directory) const {
    std::filesystem::create_directories(directory);
    const auto copy = directory / program;
    std::filesystem::copy_file(kPrograms / program, copy,
                               std::filesystem::copy_options::overwrite_existing);
    return copy;
}

std::string WindowsProgramFolder::windowsText(const std::filesystem::path& path) const {
    return platform::windowsTextUtf8(path).value_or("");
}

void endProgram(std::uint32_t processId) {
    const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, processId);
    // No handle means the process is gone or may not be ended by this one; the call then does
    // nothing.
    if (process != nullptr) {
        TerminateProcess(process, 1);
        CloseHandle(process);
    }
}

}  // namespace installer::test_support
