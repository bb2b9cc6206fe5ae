#pragma once

#include <string_view>

// The failure codes some part of the program decides on (retry, the location choice, the result
// controls, the service's own recovery), each named once. Codes only ever raised and shown need
// no name here. Compared byte for byte.
namespace installer::failure_code {

// Work stopped because the user or the program cancelled it.
inline constexpr std::string_view kCancelled = "cancelled";

// The manifest offers no package for this machine; the next attempt fetches it again.
inline constexpr std::string_view kNoVersion = "no-version";

// Location failures: the user is offered to pick another install or cache place.
inline constexpr std::string_view kPathPrefix = "path-";
inline constexpr std::string_view kPathInaccessible = "path-inaccessible";
inline constexpr std::string_view kPathLink = "path-link";
inline constexpr std::string_view kSpaceUnknown = "space-unknown";
inline constexpr std::string_view kVolumeReadonly = "volume-readonly";
inline constexpr std::string_view kInstalledUnknown = "installed-unknown";
inline constexpr std::string_view kSpaceInsufficient = "space-insufficient";
inline constexpr std::string_view kCacheSpaceInsufficient = "cache-space-insufficient";
inline constexpr std::string_view kCacheUnwritable = "cache-unwritable";
inline constexpr std::string_view kCacheInvalid = "cache-invalid";
inline constexpr std::string_view kDiskWrite = "disk-write";

// Another installer holds the install directory's machine-wide lock.
inline constexpr std::string_view kInstanceLocked = "instance-locked";

// Download and authorization failures the download service retries or answers itself.
inline constexpr std::string_view kDownloadNetwork = "download-network";
inline constexpr std::string_view kDownloadTimeout = "download-timeout";
inline constexpr std::string_view kDownloadHttp = "download-http";
inline constexpr std::string_view kDownloadRange = "download-range";
inline constexpr std::string_view kDownloadIdentity = "download-identity";
inline constexpr std::string_view kDownloadSize = "download-size";
inline constexpr std::string_view kDownloadForbidden = "download-forbidden";
inline constexpr std::string_view kAuthorizeGateway = "authorize-gateway";
inline constexpr std::string_view kAuthorizeLimited = "authorize-limited";

// The pinned package no longer matches the cache: a retry starts over from the feed.
inline constexpr std::string_view kDownloadMissing = "download-missing";
// The downloaded package changed after it was checked: a retry downloads it again.
inline constexpr std::string_view kArtifactChanged = "artifact-changed";

// The product was installed but did not start; the window offers a launch retry.
inline constexpr std::string_view kLaunchFailed = "launch-failed";

}  // namespace installer::failure_code
