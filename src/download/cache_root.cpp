/*
 * Opens the cache's root directory and turns platform error codes into the failures that callers
 * see. openCacheRoot has the path checked by requireSecureCachePath, creates the root first when
 * asked, and checks the path once it is open, before handing out the handle. pathBelowCacheRoot
 * works on path text alone and does not touch the disk.
 */
#include "download/cache_root.h"

#include <string>
#include <system_error>

#include "download/download_failures.h"
#include "foundation/preflight_error.h"
#include "platform/secure_path.h"

namespace installer {
namespace {

std::string utf8Text(const std::filesystem::path& path) {
    const std::u8string utf8 = path.u8string();
    return std::string(utf8.begin(), utf8.end());
}

PreflightError cacheRootShared(const std::filesystem::path& root,
                               const std::filesystem::path& exposed) {
    // The exposed directory is passed on only when it differs from the root. Both are normalized
    // first, so "/a/./c" and "/a/c" count as the same.
    return download_failures::cacheRootShared(utf8Text(root),
                                              exposed.lexically_normal() == root.lexically_normal()
                                                  ? std::nullopt
                                                  : std::optional<std::string>(utf8Text(exposed)));
}

}  // namespace

platform::DirectoryHandle openCacheRoot(const std::filesystem::path& cacheRoot, bool create) {
    if (create) {
        // Nothing is created where another user could move it away or add to it.
        requireSecureCachePath(cacheRoot, cacheRoot);
        platform::createDirectoriesWithoutLinks(cacheRoot);
    }
    platform::FileError error = platform::FileError::none;
    std::optional<platform::DirectoryHandle> root =
        platform::DirectoryHandle::open(cacheRoot, &error);
    if (!root) {
        // A missing root is an ordinary result only for callers that did not ask to create it;
        // they get an empty handle and must test for it. After a creation it is a failure.
        if (error == platform::FileError::notFound && !create) {
            return {};
        }
        if (error == platform::FileError::linkRefused ||
            error == platform::FileError::notDirectory ||
            error == platform::FileError::crossesDevice) {
            throw foundation_failures::cacheMemberLinked();
        }
        throw download_failures::cacheUnwritable();
    }
    // With `create` false this is the only check. Otherwise it repeats the first one now that the
    // root exists.
    requireSecureCachePath(cacheRoot, cacheRoot);
    return std::move(*root);
}

void requireSecureCachePath(const std::filesystem::path& cacheRoot,
                            const std::filesystem::path& path) {
    const platform::SecurePathCheck check = platform::checkSecurePath(path);
    if (!check.secure()) {
        throw cacheRootShared(cacheRoot, check.directory);
    }
}

std::filesystem::path pathBelowCacheRoot(const std::filesystem::path& cacheRoot,
                                         const std::filesystem::path& path) {
    const std::filesystem::path relative =
        path.lexically_normal().lexically_relative(cacheRoot.lexically_normal());
    // For the root "/c", "/c/a/../b" gives "b", "/d" gives "../d" and is refused, and "/c" itself
    // gives ".". Links are not resolved.
    if (relative.empty() || *relative.begin() == "..") {
        return {};
    }
    return relative;
}

}  // namespace installer
