/*
 * Reads volume facts from the platform layer and compares the free space with what an installation
 * will write. volumeInfo turns a directory into a record, and tempVolume reuses it but replaces
 * its errors with one of its own. checkSpace queries no disk: it takes the records already stored
 * in the target, groups the needs by volume identity so that purposes sharing a volume are summed,
 * and compares the sums with the free bytes only after every need has been added.
 */
#include "preflight/space_check.h"

#include <algorithm>
#include <limits>
#include <map>

#include "foundation/preflight_error.h"
#include "foundation/shown_path.h"
#include "platform/volumes.h"
#include "preflight/preflight_failures.h"

namespace installer {

namespace {

using namespace preflight_failures;

constexpr std::uint64_t kTemporaryAllowance = 4194304;
constexpr const char* kMacTemporaryDirectory = "/private/tmp";

// What one volume must hold, as the contributions to it arrive.
struct VolumeNeed {
    // Copied from the first contribution; later ones can only lower its free_bytes.
    VolumeInfo volume;
    std::uint64_t need = 0;
    std::string labels;
    // Set by the first contribution and kept, even when a later one causes the shortfall.
    std::string code;
};

}  // namespace

VolumeInfo volumeInfo(const std::filesystem::path& directory) {
    const auto details = platform::volumeDetails(directory);
    if (!details) {
        throw spaceUnknown();
    }
    if (details->readOnly) {
        throw volumeReadOnly();
    }
    VolumeInfo info;
    info.volume_id = details->identity;
    info.free_bytes = details->freeBytes;
    info.persistent_acls = details->keepsAccessLists;
    info.root_path = details->displayRoot;
    return info;
}

void checkNtfs(const VolumeInfo& installVolume, std::string_view os) {
    if (os == "windows" && !installVolume.persistent_acls) {
        throw cannotKeepPermissions(installVolume.root_path);
    }
}

VolumeInfo tempVolume(std::string_view os) {
    std::optional<std::string> shown;
    try {
        const std::filesystem::path directory = os == "macos"
                                                    ? std::filesystem::path(kMacTemporaryDirectory)
                                                    : platform::systemTemporaryDirectory();
        // Recorded before the volume query so that both handlers can name the directory; it stays
        // empty when finding the directory is what failed.
        shown = os == "macos" ? std::string(kMacTemporaryDirectory) : shownPath(directory);
        return volumeInfo(directory);
    } catch (const PreflightError&) {
        throw temporaryDirectoryUnavailable(shown, os);
    } catch (const std::filesystem::filesystem_error&) {
        throw temporaryDirectoryUnavailable(shown, os);
    }
}

SpaceSummary checkSpace(const ManifestPackage& package, const InstallTarget& target,
                        std::optional<std::uint64_t> cacheNeed) {
    // Manifests written as 2 x installed + 4 MiB overstate the staging space; the installer
    // stages one copy plus the fixed allowance.
    std::uint64_t staging = package.staging_bytes;
    // The lower bound keeps the unsigned subtraction from wrapping, and the parity test keeps the
    // halving from rounding an odd value into a match. With 100 MiB installed and 204 MiB staging,
    // (204 - 4) / 2 = 100, so staging becomes 104 MiB.
    if (staging >= kTemporaryAllowance && staging % 2 == 0 &&
        package.installed_bytes == (staging - kTemporaryAllowance) / 2) {
        staging = addBytes(package.installed_bytes, kTemporaryAllowance);
    }
    const std::uint64_t installNeed = std::max(package.installed_bytes, staging);

    std::uint64_t artifactTotal = 0;
    for (const auto& file : package.files) {
        artifactTotal = addBytes(artifactTotal, file.bytes);
    }
    const std::uint64_t downloadNeed = cacheNeed.value_or(artifactTotal);

    SpaceSummary summary;
    summary.install_bytes = installNeed;
    summary.cache_bytes = downloadNeed;
    summary.shared_volume = target.install_volume.volume_id == target.cache_volume.volume_id;

    std::map<std::string, VolumeNeed> needs;
    const auto contribute = [&needs](const VolumeInfo& volume, std::uint64_t need,
                                     const char* label, std::string_view code) {
        // Tested before the zero need, so a volume without identity fails even when nothing is to
        // be written to it.
        if (volume.volume_id.empty()) {
            throw volumeWithoutIdentity();
        }
        if (need == 0) {
            return;
        }
        auto found = needs.find(volume.volume_id);
        if (found == needs.end()) {
            found = needs.emplace(volume.volume_id, VolumeNeed{volume, 0, label, std::string(code)})
                        .first;
        } else {
            // Records of the same volume can carry different free figures; the lowest one counts.
            found->second.volume.free_bytes =
                std::min(found->second.volume.free_bytes, volume.free_bytes);
            found->second.labels += "、";
            found->second.labels += label;
        }
        found->second.need = addBytes(found->second.need, need);
    };
    contribute(target.install_volume, installNeed, "安装", kSpaceInsufficient);
    contribute(target.cache_volume, downloadNeed, "下载缓存", kCacheSpaceInsufficient);
    if (!target.temp_volume.volume_id.empty()) {
        // On macOS the whole package is counted again here, even when cacheNeed says that little
        // or nothing is left to download.
        const std::uint64_t temporaryNeed = package.platform == "macos"
                                                ? addBytes(artifactTotal, kTemporaryAllowance)
                                                : kTemporaryAllowance;
        contribute(target.temp_volume, temporaryNeed, "系统临时文件", kTempSpaceInsufficient);
    }

    for (const auto& [identity, entry] : needs) {
        // A need equal to the free space passes. Needs of 104, 60 and 4 MiB on one volume make
        // 168, so 150 MiB free fails with the install code and all three labels.
        if (entry.need > entry.volume.free_bytes) {
            const std::string& root =
                entry.volume.root_path.empty() ? identity : entry.volume.root_path;
            throw notEnoughSpace(entry.code, root, entry.labels, entry.need,
                                 entry.volume.free_bytes);
        }
    }
    return summary;
}

}  // namespace installer
