#include "download/cache_root.h"

#include <string>
#include <system_error>

#include "foundation/preflight_error.h"
#include "platform/path_text.h"
#include "platform/secure_path.h"

namespace installer {
namespace {

PreflightError cacheRootLinked() {
    return PreflightError("cache-invalid", "缓存路径含链接或重解析点。", false);
}
PreflightError cacheRootShared(const std::filesystem::path& root,
                               const std::filesystem::path& exposed) {
    const std::string where = exposed.lexically_normal() == root.lexically_normal()
                                  ? "下载缓存目录 " + platform::utf8FromNativePath(root)
                                  : "下载缓存目录 " + platform::utf8FromNativePath(root) +
                                        " 所在的目录 " + platform::utf8FromNativePath(exposed);
    return PreflightError("cache-invalid",
                          where + " 可被其他用户写入。请点击重试，选择“更换下载缓存目录”。", false);
}
PreflightError cacheRootUnwritable() {
    return PreflightError("cache-unwritable", "下载缓存目录不可写。", false);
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
        if (error == platform::FileError::notFound && !create) {
            return {};
        }
        if (error == platform::FileError::linkRefused ||
            error == platform::FileError::notDirectory ||
            error == platform::FileError::crossesDevice) {
            throw cacheRootLinked();
        }
        throw cacheRootUnwritable();
    }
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
    if (relative.empty() || *relative.begin() == "..") {
        return {};
    }
    return relative;
}

}  // namespace installer
