/*
 * Builds an InstallTarget step by step, with each step relying on fields set by earlier ones. The
 * install directory is resolved first, because the cache nesting test and the inspection of
 * existing content both read it. The cache directory follows, then the inspection and the optional
 * cache reconciliation, and the volumes are queried last. The first failing check ends the
 * sequence, so the order also decides which error the user sees.
 */
#include "preflight/target_resolution.h"

#include "download/cache_root.h"
#include "download/cache_store.h"
#include "download/download_failures.h"
#include "foundation/install_directory_lock.h"
#include "foundation/package_names.h"
#include "foundation/preflight_cancel.h"
#include "foundation/shown_path.h"
#include "platform/windows_path_text.h"
#include "preflight/install_location_rules.h"
#include "preflight/preflight_failures.h"
#include "preflight/space_check.h"
#include "preflight/target_inspection.h"

namespace installer {

namespace {

using namespace preflight_failures;

// `outer` names `inner` itself or one of its ancestors. A drive root's identity ends in its
// separator ("c:\"), and contains everything on the drive.
bool containsOrEquals(std::string_view outer, std::string_view inner) {
    // A shared prefix is not enough, because it must end at a path boundary. "c:\app" contains
    // "c:\app\cache" but not "c:\apps", where the next character is "s". The equal-size test comes
    // first so that the index into inner stays in range.
    if (!inner.starts_with(outer)) {
        return false;
    }
    return inner.size() == outer.size() ||
           (!outer.empty() && platform::isWindowsSeparator(outer.back())) ||
           platform::isWindowsSeparator(inner[outer.size()]);
}

std::filesystem::path installDirectoryPath(std::string_view locationUtf8, std::string_view os,
                                           std::string_view productId) {
    std::filesystem::path p = installLocationPath(locationUtf8);
    if (os == "macos") {
        const std::string_view bundle =
            productId == kTestProductId ? kTestProductBundleName : kProductBundleName;
        // Built from char8_t so that the name is read as UTF-8, not in the native narrow encoding.
        p /= std::filesystem::path(std::u8string(bundle.begin(), bundle.end()));
    }
    return p;
}

void resolveCacheDirectory(InstallTarget& target, const std::filesystem::path& cacheRoot,
                           std::filesystem::path& cacheExisting) {
    if (!cacheRoot.is_absolute()) {
        throw cacheRootNotAbsolute();
    }
    // Tests the path as given, before the canonical form is taken, since resolving links would
    // hide them from this check.
    if (passesThroughLink(cacheRoot)) {
        throw cacheRootThroughLink(shownPath(cacheRoot));
    }
    requireSecureCachePath(cacheRoot, cacheRoot);
    target.cache_dir = weaklyCanonicalForm(cacheRoot);
    // The cache directory itself may not exist yet, so its nearest existing ancestor answers for
    // write access here and for the volume query in resolve.
    cacheExisting = nearestExistingDirectory(target.cache_dir);
    if (!canCreateEntries(cacheExisting)) {
        throw download_failures::cacheUnwritable();
    }
    const std::string installIdentity = directoryIdentity(target.install_dir);
    const std::string cacheIdentity = directoryIdentity(target.cache_dir);
    // Tested in both directions: neither the cache inside the installation nor the installation
    // inside the cache is accepted.
    if (containsOrEquals(installIdentity, cacheIdentity) ||
        containsOrEquals(cacheIdentity, installIdentity)) {
        throw cacheNested();
    }
}

InstallTarget resolve(std::string_view locationUtf8, const std::filesystem::path& cacheRoot,
                      const HostPlatform& platform, const std::atomic<bool>& cancel,
                      std::string_view productId, const std::string& manifestText) {
    checkInstallPath(locationUtf8, platform.os);
    checkPreflightCancel(cancel);

    const std::filesystem::path p = installDirectoryPath(locationUtf8, platform.os, productId);
    if (passesThroughLink(p)) {
        throw installDirectoryBehindLink();
    }
    requireSecureInstallLocation(p);
    const std::filesystem::path installExisting = nearestExistingDirectory(p);

    InstallTarget target;
    target.install_dir = weaklyCanonicalForm(p);
    // Elevation is needed when the installer may not create the install directory in its
    // parent or may not write into it once it exists.
    target.needs_elevation = !(canCreateEntries(installExisting) &&
                               canCreateEntries(nearestExistingDirectory(p.parent_path())));

    std::filesystem::path cacheExisting;
    resolveCacheDirectory(target, cacheRoot, cacheExisting);

    inspectTarget(target, cancel, productId, platform.os == "windows");

    // Must come before reconcileCache, which works on the cache store and should not be led
    // through a link.
    if (isReparsePoint(target.cache_dir / "downloads-v1")) {
        throw cacheStoreIsLink();
    }
    if (!manifestText.empty()) {
        reconcileCache(target, manifestText, cancel, productId);
    }

    // Queried after the reconciliation, so the free space reflects whatever that step changed. The
    // existing ancestors are used because volumeInfo needs a directory that exists.
    target.install_volume = volumeInfo(installExisting);
    target.cache_volume = volumeInfo(cacheExisting);
    checkNtfs(target.install_volume, platform.os);
    target.temp_volume = tempVolume(platform.os);
    return target;
}

}  // namespace

InstallTarget resolveTarget(std::string_view locationUtf8, const std::filesystem::path& cacheRoot,
                            const HostPlatform& platform, const std::atomic<bool>& cancel,
                            std::string_view productId, const std::string& manifestText) {
    try {
        return resolve(locationUtf8, cacheRoot, platform, cancel, productId, manifestText);
    } catch (const std::filesystem::filesystem_error&) {
        // Only file-system errors are translated; a PreflightError from any step keeps its own
        // code and text.
        throw fileInformationUnreadable();
    }
}

}  // namespace installer
