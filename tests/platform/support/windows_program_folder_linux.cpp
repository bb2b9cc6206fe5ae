/*
 * Forwards the folder's work to an initialised Wine prefix held in State, whose lifetime is that
 * of the folder object. Programs are ended by a Linux signal, so `processId` must be a Linux
 * process id.
 */
#include <signal.h>

#include "platform/path_text.h"
#include "platform/paths.h"
#include "platform/support/windows_program_folder.h"
#include "platform/unicode_text.h"
#include "support/initialised_wine_prefix.h"

namespace installer::test_support {

struct WindowsProgramFolder::State {
    // `prefix` must stay declared before `root`: members are initialised in this order, and `root`
    // is read from the prefix.
    InitialisedWinePrefix prefix;
    std::filesystem::path root = prefix.driveC();
};

WindowsProgramFolder::WindowsProgramFolder() : state_(std::make_unique<State>()) {}

WindowsProgramFolder::~WindowsProgramFolder() = default;

const std::filesystem::path& WindowsProgramFolder::root() const {
    return state_->root;
}

std::filesystem::path WindowsProgramFolder::copyProgram(
    const std::string& program, const std::filesystem::path& directory) const {
    return state_->prefix.copyProgram(program, directory);
}

std::string WindowsProgramFolder::windowsText(const std::filesystem::path& path) const {
    // A path that has no Windows form gives an empty text, not an error.
    return platform::windowsTextUtf8(path).value_or("");
}

void endProgram(std::uint32_t processId) {
    ::kill(static_cast<pid_t>(processId), SIGKILL);
}

}  // namespace installer::test_support
