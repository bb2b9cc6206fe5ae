#include "platform/secure_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <optional>
#include <string>
#include <system_error>

namespace installer::platform {

namespace {

namespace fs = std::filesystem;

// The kernel's own limit on links followed in one lookup.
constexpr int kMaximumLinks = 40;

using Verdict = SecurePathCheck::Verdict;

SecurePathCheck verdict(Verdict kind, fs::path directory) {
    return {kind, std::move(directory)};
}

bool belongsToRootOrUser(const struct stat& status) {
    return status.st_uid == 0 || status.st_uid == ::geteuid();
}

bool othersMayWrite(const struct stat& status) {
    return (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

void prependComponents(std::deque<std::string>& pending, const fs::path& path) {
    std::deque<std::string> components;
    for (const auto& component : path.relative_path()) {
        if (!component.empty()) {
            components.push_back(component.native());
        }
    }
    pending.insert(pending.begin(), components.begin(), components.end());
}

// The status of an existing directory, file or link on the way: owner and write bits. A
// directory others may write passes only while it is sticky and the walk goes on below it.
std::optional<SecurePathCheck> refusal(const fs::path& path, const struct stat& status,
                                       bool isPlace) {
    if (!belongsToRootOrUser(status)) {
        return verdict(Verdict::changeableByOthers, path);
    }
    if (S_ISLNK(status.st_mode) || !othersMayWrite(status)) {
        return std::nullopt;  // a link's own mode means nothing
    }
    if (S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX) != 0 && !isPlace) {
        return std::nullopt;
    }
    return verdict(Verdict::changeableByOthers, path);
}

}  // namespace

SecurePathCheck checkSecurePath(const fs::path& place) {
    if (!place.is_absolute()) {
        return verdict(Verdict::unreadable, place);
    }
    std::deque<std::string> pending;
    prependComponents(pending, place);

    fs::path current = "/";
    struct stat status {};
    if (::lstat(current.c_str(), &status) != 0) {
        return verdict(Verdict::unreadable, current);
    }
    if (auto refused = refusal(current, status, pending.empty())) {
        return *refused;
    }
    int links = 0;
    while (!pending.empty()) {
        const std::string name = std::move(pending.front());
        pending.pop_front();
        if (name == ".") {
            continue;
        }
        if (name == "..") {
            current = current.parent_path();  // already checked: no link in `current`
            continue;
        }
        const fs::path next = current / name;
        if (::lstat(next.c_str(), &status) != 0) {
            if (errno == ENOENT || errno == ENOTDIR) {
                // Nothing more exists: what follows is created by the program itself, which
                // checks again once it has.
                return verdict(Verdict::secure, {});
            }
            return verdict(Verdict::unreadable, next);
        }
        if (auto refused = refusal(next, status, pending.empty())) {
            return *refused;
        }
        if (S_ISLNK(status.st_mode)) {
            std::error_code error;
            const fs::path target = fs::read_symlink(next, error);
            if (error || ++links > kMaximumLinks) {
                return verdict(Verdict::unreadable, next);
            }
            // The link lies in a directory only root or the user may change, so it keeps
            // leading where it leads now; where it leads is walked as if written out.
            prependComponents(pending, target);
            if (target.is_absolute()) {
                current = "/";
            }
            continue;
        }
        current = next;
    }
    return verdict(Verdict::secure, {});
}

}  // namespace installer::platform
