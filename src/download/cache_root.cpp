#include "download/cache_root.h"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "foundation/preflight_error.h"

namespace installer {
namespace {

PreflightError cacheRootLinked() {
    return PreflightError("cache-invalid", "缓存路径含链接或重解析点。", false);
}
PreflightError cacheRootShared(const std::filesystem::path& root) {
    const std::u8string utf8 = root.u8string();
    return PreflightError("cache-invalid",
                          "下载缓存目录 " + std::string(utf8.begin(), utf8.end()) +
                              " 可被其他用户写入。请点击重试，选择“更换下载缓存目录”。",
                          false);
}
PreflightError cacheRootUnwritable() {
    return PreflightError("cache-unwritable", "下载缓存目录不可写。", false);
}

bool anotherUserMayWrite(const platform::EntryStatus& status) {
    if (status.owner != ::geteuid() || (status.mode & 0002) != 0) {
        return true;
    }
    // A group-writable root is the user's own only when the group is the user's private one.
    return (status.mode & 0020) != 0 && status.group != ::getegid();
}

}  // namespace

platform::DirectoryHandle openCacheRoot(const std::filesystem::path& cacheRoot, bool create) {
    if (create) {
        platform::createDirectoriesWithoutLinks(cacheRoot);
    }
    int error = 0;
    std::optional<platform::DirectoryHandle> root =
        platform::DirectoryHandle::open(cacheRoot, &error);
    if (!root) {
        if (error == ENOENT && !create) {
            return {};
        }
        if (error == ELOOP || error == ENOTDIR || error == EXDEV) {
            throw cacheRootLinked();
        }
        throw cacheRootUnwritable();
    }
    if (anotherUserMayWrite(root->status())) {
        throw cacheRootShared(cacheRoot);
    }
    return std::move(*root);
}

std::filesystem::path pathBelowCacheRoot(const std::filesystem::path& cacheRoot,
                                         const std::filesystem::path& path) {
    const std::filesystem::path relative =
        path.lexically_normal().lexically_relative(cacheRoot.lexically_normal());
    if (relative.empty() || *relative.begin() == "..") {
        return {};
    }
    return relative;
}

}  // namespace installer
