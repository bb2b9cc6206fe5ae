#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/byte_counts.h"
#include "foundation/preflight_records.h"

// Volumes, free space and the byte arithmetic of the preflight. All failures are PreflightError.
// Any thread; the volume queries block only for a few system calls.
namespace installer {

// The volume holding the existing directory `directory`: identity, free bytes for the current
// user, whether it keeps access lists, and the root shown to the user. Raises "space-unknown"
// "无法读取磁盘空间或卷身份。" when the system cannot tell, and "volume-readonly"
// "目标磁盘为只读。" for a read-only volume (neither retryable).
VolumeInfo volumeInfo(const std::filesystem::path& directory);

// On Windows ("windows"), the install volume must keep access lists; otherwise raises
// "path-volume" (not retryable) with root_path + " 无法保存 Windows 安装权限。请选择 NTFS
// 安装目录。". Other systems: no rule.
void checkNtfs(const VolumeInfo& installVolume, std::string_view os);

// The volume of the system temporary directory ("/private/tmp" on macOS). Every failure,
// including the ones of volumeInfo, becomes "temp-unavailable" (retryable) naming the directory
// when it is known.
VolumeInfo tempVolume(std::string_view os);

// Adds up what the install, the download cache and the temporary files need on each distinct
// volume of `target` and checks it against the free space. cacheNeed is the bytes still to
// download; none means the whole package. A need of 0 leaves its volume out. Raises
// "space-unknown" for a volume without identity, "space-overflow", and, for the first short
// volume in identity order, the code of its first contribution ("space-insufficient",
// "cache-space-insufficient" or "temp-space-insufficient", retryable) with the volume's root,
// what it is used for, the need, the free space and the shortfall.
SpaceSummary checkSpace(const ManifestPackage& package, const InstallTarget& target,
                        std::optional<std::uint64_t> cacheNeed);

}  // namespace installer
