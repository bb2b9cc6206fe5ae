/*
 * Starts the lock helper and keeps its first output line as the report, so a constructed object
 * has already heard from it, seen its output end or waited 30 seconds.
 */
#include "support/lock_holder_process.h"

#include <chrono>
#include <string>
#include <vector>

namespace installer::test_support {

LockHolderProcess::LockHolderProcess(const std::string& digest, std::optional<uid_t> runAsUser) {
    std::vector<std::string> arguments;
    if (runAsUser) {
        arguments.push_back("--as-user");
        arguments.push_back(std::to_string(*runAsUser));
    }
    arguments.push_back(digest);
    child_.emplace(helperProgram("lock_holder"), arguments, EnvironmentChanges{}, ChildInput::Pipe,
                   ChildErrors::Inherit);
    report_ = child_->readOutputLine(std::chrono::seconds(30));
}

LockHolderProcess::~LockHolderProcess() {
    kill();
}

void LockHolderProcess::kill() {
    if (child_) {
        child_->kill();
    }
}

// wait() closes the input pipe first, which is the helper's cue; after kill() it gives -1.
int LockHolderProcess::finish() {
    return child_ ? child_->wait() : -1;
}

}  // namespace installer::test_support
