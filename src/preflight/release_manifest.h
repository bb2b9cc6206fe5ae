#pragma once

#include <cstddef>
#include <string_view>

#include "foundation/preflight_records.h"
#include "preflight/host_platform.h"

namespace installer {

// Largest manifest body accepted, in bytes.
inline constexpr std::size_t kMaxManifestBytes = 1048576;

// Deepest nesting of arrays and objects a manifest may use (the top-level value is depth 0).
inline constexpr int kMaxManifestDepth = 16;

// Validates a release manifest body (UTF-8 JSON, at most 1 MiB) with no tolerance: exact keys in
// every object, no duplicate key anywhere, nesting at most 16 deep, exact JSON types, schema 1,
// product equal to productId, canonical versions, supported platform combinations with their
// system baseline and package format, byte counts 1..2^53-1, valid artifact names, digests and
// URLs (checkUrl with testMode), each URL an immutable path of this version and file name.
// Produces the ReleaseManifest, packages and files in document order, product = productId.
// Raises "manifest-invalid" (not retryable) with message "版本清单无效：" + the reason.
// Pure; any thread; no I/O.
ReleaseManifest parseManifest(std::string_view body, bool testMode, std::string_view productId);

// Refuses a host older than the product's baseline: 10.0.17763 on Windows, 13.3 otherwise.
// Raises "os-too-old" (not retryable); "manifest-invalid" when the host version is no version.
// Pure; runs before the manifest fetch.
void checkOsBaseline(const HostPlatform& platform);

// Refuses a manifest whose version belongs to another release channel than the installer's.
// Raises "release-channel" (not retryable); "manifest-invalid" for an invalid version.
void checkChannel(std::string_view version, std::string_view channel);

// Pins the first package of the manifest for the host's exact platform and architecture.
// Raises "installer-too-old" (this installer is older than the manifest's minimum, not
// retryable), "no-version" (no package for this machine, retryable: a later release may add
// it), "os-too-old" (host below the package's minimum system version, not retryable).
// Returns a copy of the package. Pure.
ManifestPackage selectPackage(const ReleaseManifest& manifest, const HostPlatform& platform,
                              std::string_view installerVersion);

}  // namespace installer
