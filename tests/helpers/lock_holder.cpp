// Takes one machine-wide lock and holds it until its standard input reaches end of file (the
// test closes the pipe) or it is killed. Reports on standard output, one line, flushed:
//   "locked"        the lock is held
//   "busy"          another holder has it
//   "inaccessible"  the lock cannot be opened (for example another user's lock file)
// Usage: lock_holder [--as-user <uid>] <digest>
//   --as-user  started as root, drop to that user (and group of the same number) first, so a
//              test can hold a lock as another user of the machine.
// Exit status: 0 after holding and releasing the lock, 1 busy, 2 inaccessible, 64 bad usage,
// 70 the user could not be changed.
#include <grp.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/lock.h"

namespace {

bool becomeUser(const char* text) {
    char* end = nullptr;
    const unsigned long id = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0') {
        return false;
    }
    const auto uid = static_cast<uid_t>(id);
    const auto gid = static_cast<gid_t>(id);
    return setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid) == 0 && geteuid() == uid;
}

}  // namespace

int main(int argc, char** argv) {
    int next = 1;
    if (argc == 4 && std::string(argv[1]) == "--as-user") {
        if (!becomeUser(argv[2])) {
            std::cerr << "lock_holder: cannot become user " << argv[2] << "\n";
            return 70;
        }
        next = 3;
    } else if (argc != 2) {
        std::cerr << "usage: lock_holder [--as-user <uid>] <digest>\n";
        return 64;
    }

    using installer::platform::NamedLockStatus;
    installer::platform::NamedLockAttempt attempt =
        installer::platform::tryAcquireNamedLock(argv[next]);
    switch (attempt.status) {
        case NamedLockStatus::heldElsewhere:
            std::cout << "busy" << std::endl;
            return 1;
        case NamedLockStatus::inaccessible:
            std::cout << "inaccessible" << std::endl;
            return 2;
        case NamedLockStatus::acquired:
            break;
    }
    std::cout << "locked" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    attempt.lock.release();
    return 0;
}
