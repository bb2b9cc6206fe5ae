/*
 * Points WINEPREFIX at a new temporary directory and puts the earlier value back on destruction.
 * That value sits in one static slot shared by the whole process, so scopes must not overlap: a
 * second one would overwrite what the first saved.
 */
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "platform/support/named_lock_scope.h"

namespace installer::test_support {

namespace {

namespace fs = std::filesystem;

// `had` keeps an unset variable apart from one set to an empty text; the destructor unsets the
// first and restores the second.
struct Saved {
    bool had = false;
    std::string value;
};

Saved& savedPrefix() {
    static Saved saved;
    return saved;
}

}  // namespace

NamedLockScope::NamedLockScope() {
    std::string pattern = (fs::temp_directory_path() / "vantrell-lock-prefix-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("no throwaway prefix could be made");
    }
    state_ = pattern;
    fs::permissions(state_, fs::perms(0755));
    if (const char* current = std::getenv("WINEPREFIX")) {
        savedPrefix() = {true, current};
    } else {
        savedPrefix() = {};
    }
    ::setenv("WINEPREFIX", state_.c_str(), 1);
}

NamedLockScope::~NamedLockScope() {
    if (savedPrefix().had) {
        ::setenv("WINEPREFIX", savedPrefix().value.c_str(), 1);
    } else {
        ::unsetenv("WINEPREFIX");
    }
    std::error_code ignored;
    fs::remove_all(state_, ignored);
}

}  // namespace installer::test_support
